#!/usr/bin/env bash
# Renders the manual page of the build tree, of an install into a prefix, of the
# Debian package and of the tarball with manpage-render.sh, which fails on any
# warning from the formatter and on a line that does not read cleanly, and
# checks that each names the documentation directory of its own install.
#     manpage.sh CMAKE BUILD_DIR VERSION CONFIGURED_DOCDIR
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
cmake=$1 build=$2 version=$3 docdir=$4
command -v man >/dev/null || skip "man is not installed: the manual page was not checked"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed: the packaged manual page was not checked"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A hyphen in the prefix checks that the page escapes it for roff.
prefix=$work/opt-vandril
VANDRIL_INSTALL_LISTS=$work "$cmake" --install "$build" --prefix "$prefix" >/dev/null
# The packages that the test pack made.
packages=$(need VANDRIL_PACKAGES)
dpkg-deb -x "$packages/vandril_${version}_$(deb_arch).deb" "$work/root"
mkdir "$work/tarball"
tar -C "$work/tarball" --strip-components=1 -xzf "$packages/vandril-$version-linux-$(processor).tar.gz"

# Which page, then the documentation directory it must name.
cases=(
	"$build/vandril.1.gz|$docdir"
	"$prefix/share/man/man1/vandril.1.gz|$prefix/share/doc/vandril"
	"$work/root/usr/share/man/man1/vandril.1.gz|/usr/share/doc/vandril"
	"$work/tarball/share/man/man1/vandril.1.gz|/usr/local/share/doc/vandril"
)
for case in "${cases[@]}"; do
	"$BASH" "$(dirname "$0")/manpage-render.sh" "${case%%|*}" "$version" "${case#*|}"
done
echo "manpage: ${#cases[@]} pages render without warnings, read cleanly at 80 and 50 columns and name their documentation"
