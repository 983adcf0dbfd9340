#!/usr/bin/env bash
# Configures the source tree with the Debian layout, as a Debian package's own
# rules would, and checks what a plain install into /usr puts in the staging
# folder: what Debian's zsh looks for, and no licence, copyright, changelog or
# lintian override, which are the distribution's to write.
#     install-layout.sh CMAKE SOURCE_DIR VERSION [CMAKE_OPTION...]
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
cmake=$1 source=$2 version=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! {
	"$cmake" -S "$source" -B "$work/build" -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr \
		-DVANDRIL_INSTALL_LAYOUT=debian "$@" \
		${VANDRIL_TOOLCHAIN:+"-DCMAKE_TOOLCHAIN_FILE=$VANDRIL_TOOLCHAIN"} \
		${VANDRIL_TRIPLET:+"-DVANDRIL_TRIPLET=$VANDRIL_TRIPLET"} &&
		"$cmake" --build "$work/build" --parallel 4 &&
		DESTDIR=$work/stage "$cmake" --install "$work/build"
} >"$work/log" 2>&1; then
	cat "$work/log" >&2
	exit 1
fi

expected="usr/bin/vandril
usr/share/bash-completion/completions/vandril
usr/share/doc/vandril/METHODOLOGY.md
usr/share/doc/vandril/README.md
usr/share/fish/vendor_completions.d/vandril.fish
usr/share/man/man1/vandril.1.gz
usr/share/zsh/vendor-completions/_vandril"
actual=$(cd "$work/stage" && find . ! -type d -printf '%P\n' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
	printf 'the Debian layout installs:\n%s\n--- expected:\n%s\n' "$actual" "$expected" >&2
	exit 1
fi
reply=$(run_program "$work/stage/usr/bin/vandril" --version)
[ "$reply" = "vandril $version" ] || { echo "installed binary said: $reply" >&2; exit 1; }

if ! "$cmake" -S "$source" -B "$work/wrong" -DBUILD_TESTING=OFF -DVANDRIL_INSTALL_LAYOUT=fedora \
	>"$work/log" 2>&1; then
	grep -F 'VANDRIL_INSTALL_LAYOUT is upstream or debian, not fedora' "$work/log" >/dev/null
else
	echo "a layout CMake does not know was accepted" >&2
	exit 1
fi
echo "install-layout: the Debian layout installs what Debian looks for, and no licence or changelog"
