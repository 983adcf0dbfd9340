#!/usr/bin/env bash
# Configures the source tree with the Debian layout, as a Debian package's own
# rules would, and checks what a plain install into /usr puts in the staging
# folder: what Debian's zsh looks for, and no licence, copyright, changelog or
# lintian override, which are the distribution's to write; then the same for
# the RPM layout, as an RPM's specfile would.
# It configures with the CMake options of the tree that the tests test.
#     install-layout.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
cmake=$(need VANDRIL_CMAKE) source=$(need VANDRIL_SOURCE_DIR) version=$(need VANDRIL_VERSION)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each layout, and what a plain install of it into /usr puts in the staging
# folder: the RPM's is the upstream one without the licence, which its specfile's
# %license installs.
check_layout()
{
	local layout=$1 reply outside
	shift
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
	[ -d "$work/stage-$layout/usr" ] || { echo "the $layout layout installs nothing into /usr" >&2; exit 1; }
	same_list "the $layout layout installs" "$(tree_files "$work/stage-$layout/usr")" \
		"$(expected_files "$(layout_holder "$layout")")"
	outside=$(cd "$work/stage-$layout" && find . -mindepth 1 -maxdepth 1 ! -name usr -printf '%P\n')
	[ -z "$outside" ] || { echo "the $layout layout installs outside /usr: $outside" >&2; exit 1; }
	reply=$(run_program "$work/stage-$layout/usr/bin/vandril" --version)
	[ "$reply" = "vandril $version" ] || { echo "installed binary said: $reply" >&2; exit 1; }
}
configured_options
check_layout debian "${configured[@]}"
check_layout rpm "${configured[@]}"

if ! "$cmake" -S "$source" -B "$work/wrong" -DBUILD_TESTING=OFF -DVANDRIL_INSTALL_LAYOUT=fedora \
	>"$work/log" 2>&1; then
	grep -F 'VANDRIL_INSTALL_LAYOUT is upstream, debian or rpm, not fedora' "$work/log" >/dev/null
else
	echo "a layout CMake does not know was accepted" >&2
	exit 1
fi
echo "install-layout: the Debian layout installs what Debian looks for, and no licence or changelog; the RPM layout no licence"
