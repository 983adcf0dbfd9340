#!/usr/bin/env bash
# Configures the source tree with the Debian layout, as a Debian package's own
# rules would, and checks what a plain install into /usr puts in the staging
# folder: what Debian's zsh looks for, and no licence, copyright, changelog or
# lintian override, which are the distribution's to write.
# Its arguments are the CMake options of the tree that the tests test.
#     install-layout.sh [CMAKE_OPTION...]
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
cmake=$(need VANDRIL_CMAKE) source=$(need VANDRIL_SOURCE_DIR) version=$(need VANDRIL_VERSION)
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

[ -d "$work/stage/usr" ] || { echo "the Debian layout installs nothing into /usr" >&2; exit 1; }
same_list "the Debian layout installs" "$(tree_files "$work/stage/usr")" "$(expected_files debian)"
outside=$(cd "$work/stage" && find . -mindepth 1 -maxdepth 1 ! -name usr -printf '%P\n')
[ -z "$outside" ] || { echo "the Debian layout installs outside /usr: $outside" >&2; exit 1; }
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
