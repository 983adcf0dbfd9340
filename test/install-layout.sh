#!/usr/bin/env bash
# Configures the source tree with the Debian layout, as a Debian package's own
# rules would, and checks what a plain install into /usr puts in the staging
# folder: what Debian's zsh looks for, and no licence, copyright, changelog or
# lintian override, which are the distribution's to write; then the same for
# the RPM layout, as an RPM's spec would.
#     install-layout.sh CMAKE SOURCE_DIR VERSION [CMAKE_OPTION...]
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
cmake=$1 source=$2 version=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each layout, and what a plain install of it into /usr puts in the staging
# folder: the RPM's the upstream one without the licence, which its spec's
# %license installs.
check_layout() {
	local layout=$1 expected=$2 actual reply
	if ! {
		"$cmake" -S "$source" -B "$work/$layout" -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr \
			-DVANDRIL_INSTALL_LAYOUT="$layout" "$@" \
			${VANDRIL_TOOLCHAIN:+"-DCMAKE_TOOLCHAIN_FILE=$VANDRIL_TOOLCHAIN"} \
			${VANDRIL_TRIPLET:+"-DVANDRIL_TRIPLET=$VANDRIL_TRIPLET"} &&
			"$cmake" --build "$work/$layout" --parallel 4 &&
			DESTDIR=$work/stage-$layout "$cmake" --install "$work/$layout"
	} >"$work/log" 2>&1; then
		cat "$work/log" >&2
		exit 1
	fi
	actual=$(cd "$work/stage-$layout" && find . ! -type d -printf '%P\n' | LC_ALL=C sort)
	if [ "$actual" != "$expected" ]; then
		printf 'the %s layout installs:\n%s\n--- expected:\n%s\n' "$layout" "$actual" "$expected" >&2
		exit 1
	fi
	reply=$(run_program "$work/stage-$layout/usr/bin/vandril" --version)
	[ "$reply" = "vandril $version" ] || { echo "installed binary said: $reply" >&2; exit 1; }
}
check_layout debian "usr/bin/vandril
usr/share/bash-completion/completions/vandril
usr/share/doc/vandril/METHODOLOGY.md
usr/share/doc/vandril/README.md
usr/share/fish/vendor_completions.d/vandril.fish
usr/share/man/man1/vandril.1.gz
usr/share/zsh/vendor-completions/_vandril" "$@"
check_layout rpm "usr/bin/vandril
usr/share/bash-completion/completions/vandril
usr/share/doc/vandril/CHANGELOG.md
usr/share/doc/vandril/METHODOLOGY.md
usr/share/doc/vandril/README.md
usr/share/fish/vendor_completions.d/vandril.fish
usr/share/man/man1/vandril.1.gz
usr/share/zsh/site-functions/_vandril" "$@"

if ! "$cmake" -S "$source" -B "$work/wrong" -DBUILD_TESTING=OFF -DVANDRIL_INSTALL_LAYOUT=fedora \
	>"$work/log" 2>&1; then
	grep -F 'VANDRIL_INSTALL_LAYOUT is upstream, debian or rpm, not fedora' "$work/log" >/dev/null
else
	echo "a layout CMake does not know was accepted" >&2
	exit 1
fi
echo "install-layout: the Debian layout installs what Debian looks for, and no licence or changelog; the RPM layout no licence"
