#!/usr/bin/env bash
# Makes every package into one folder and checks that SHA256SUMS there lists
# exactly this version's packages and that sha256sum -c accepts it; then that
# making one package again keeps the others listed and the list true.
#     checksums.sh CPACK BUILD_DIR VERSION
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
cpack=$1 build=$2 version=$3
command -v rpmbuild >/dev/null || skip "rpmbuild is not installed: the checksums were not checked"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed: the checksums were not checked"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

out=$work/out
mkdir "$out"
# A package of another release in the folder, whose version starts with this
# one, must stay out of the list.
echo stale >"$out/vandril_${version}0_$(deb_arch).deb"
expected="vandril-$version-1.$(rpm_arch).rpm
vandril-$version-linux-$(processor).tar.gz
vandril_${version}_$(deb_arch).deb"
check()
{
	listed=$(awk '{ print $2 }' "$out/SHA256SUMS")
	[ "$listed" = "$expected" ] ||
		{ printf 'SHA256SUMS %s lists:\n%s\n--- expected:\n%s\n' "$1" "$listed" "$expected" >&2; exit 1; }
	(cd "$out" && sha256sum --check --strict --quiet SHA256SUMS) ||
		{ echo "sha256sum -c rejects SHA256SUMS $1" >&2; exit 1; }
}
"$cpack" --config "$build/CPackConfig.cmake" -G "DEB;RPM;TGZ" -B "$out" >/dev/null
check "after all three packages"
# Another time stamp makes a tarball of other bytes, which the list must follow.
SOURCE_DATE_EPOCH=86400 "$cpack" --config "$build/CPackConfig.cmake" -G TGZ -B "$out" >/dev/null
check "after the tarball alone was made again"
echo "checksums: SHA256SUMS lists the three packages of $version and sha256sum -c accepts it"
