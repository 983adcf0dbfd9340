#!/usr/bin/env bash
# Checks that SHA256SUMS of the test pack lists exactly this version's packages
# there, each once, and that sha256sum -c accepts it, as docs/INSTALL.md's line
# runs it too; then that the step that
# writes it, run again as cpack runs it after one package alone is made anew
# into a folder of a release, keeps the others listed, leaves out a package of
# another release, and lists the new bytes.
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
cmake=$(need VANDRIL_CMAKE) source=$(need VANDRIL_SOURCE_DIR) version=$(need VANDRIL_VERSION)
packages=$(need VANDRIL_PACKAGES)
command -v rpmbuild >/dev/null || skip "rpmbuild is not installed: the checksums were not checked"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed: the checksums were not checked"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expected="vandril-$version-1.$(rpm_arch).rpm
vandril-$version-linux-$(processor).tar.gz"
is_checkout "$source" && expected+=$'\n'"vandril-$version.tar.gz"
expected+=$'\n'"vandril_${version}_$(deb_arch).deb"
check()
{
	local listed
	listed=$(awk '{ print $2 }' "$1/SHA256SUMS")
	same_list "SHA256SUMS $2 lists" "$listed" "$expected"
	(cd "$1" && sha256sum --check --strict --quiet SHA256SUMS) || { echo "sha256sum -c rejects SHA256SUMS $2" >&2; exit 1; }
}
check "$packages" "of the test pack"
# docs/INSTALL.md's line that checks them, run as written in their folder.
line=$(document_lines "$source/docs/INSTALL.md" 'checksum line')
(cd "$packages" && bash -c "$line") >"$work/said" 2>&1 ||
	{ printf 'docs/INSTALL.md'"'"'s line "%s" fails in the folder of the packages:\n%s\n' "$line" "$(cat "$work/said")" >&2; exit 1; }
# The folder holds the release alone: no staging of CPack's beside it.
made=$(cd "$packages" && find . -mindepth 1 -maxdepth 1 ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort)
same_list "the test pack's folder holds" "$made" "$expected"

# A folder of a release holding the packages, and one of another release whose
# version starts with this one; the tarball is made anew, of other bytes, in
# CPack's staging folder, from where the step reads it before CPack moves it.
out=$work/out
mkdir "$out" "$work/stage"
cp "$packages"/* "$out"
rm "$out/SHA256SUMS"
echo stale >"$out/vandril_${version}0_$(deb_arch).deb"
tarball=vandril-$version-linux-$(processor).tar.gz
{ cat "$out/$tarball"; echo other; } >"$work/stage/$tarball"
"$cmake" -DCPACK_OUTPUT_FILE_PREFIX="$out" -DCPACK_PACKAGE_NAME=vandril -DCPACK_PACKAGE_VERSION="$version" \
	-DCPACK_PACKAGE_FILES="$work/stage/$tarball" -P "$source/cmake/cpack/checksums.cmake"
mv "$work/stage/$tarball" "$out/$tarball"
rm "$out/vandril_${version}0_$(deb_arch).deb"
check "$out" "after the tarball alone was made again"
echo "checksums: SHA256SUMS lists this version's packages and sha256sum -c accepts it"
