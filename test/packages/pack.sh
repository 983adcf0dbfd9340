#!/usr/bin/env bash
# Packs this build tree once, as the package preset does, for every packaging
# test to read: the .deb, the RPM and the tarball, each that this machine can
# make, the source tarball of a git checkout, and SHA256SUMS, into
# VANDRIL_PACKAGES. It packs under umask 077 with no SOURCE_DATE_EPOCH, so that
# the packages carry the last commit's time and modes that no umask gave them.
# It builds nothing: the tree's install rules do not depend on its build.
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
cpack=$(need VANDRIL_CPACK) build=$(need VANDRIL_BUILD_DIR) out=$(need VANDRIL_PACKAGES)
unset SOURCE_DATE_EPOCH
generators=TGZ
command -v dpkg-deb >/dev/null && generators+=";DEB"
command -v rpmbuild >/dev/null && generators+=";RPM"
rm -rf "$out"
mkdir -p "$out"
# Packages whose folder has a space in its path stage in the temporary folder,
# here one of this test's own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/log
if ! (umask 077 && TMPDIR=$work "$cpack" --config "$build/CPackConfig.cmake" -G "$generators" \
	-D CPACK_VANDRIL_SOURCE_TARBALL=ON -B "$out") >"$log" 2>&1; then
	cat "$log" >&2
	echo "pack: cpack -G $generators failed" >&2
	exit 1
fi
cat "$log"
echo "pack: $(cd "$out" && find . -mindepth 1 -maxdepth 1 -printf '%P ' | LC_ALL=C sort) in $out"
