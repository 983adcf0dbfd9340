#!/usr/bin/env bash
# Builds the Debian package, unpacks it and runs the packaged binary.
#     package.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack=$1 build=$2 version=$3
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed: the Debian package was not checked"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >/dev/null
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
	echo "expected one .deb, got: ${debs[*]}" >&2
	exit 1
fi
deb=${debs[0]}
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vandril ] || { echo "Package: $(field Package)" >&2; exit 1; }
[ "$(field Version)" = "$version" ] || { echo "Version: $(field Version)" >&2; exit 1; }
[ "$(field Section)" = utils ] || { echo "Section: $(field Section)" >&2; exit 1; }
[ -n "$(field Maintainer)" ] || { echo "no Maintainer" >&2; exit 1; }
[ -n "$(field Description)" ] || { echo "no Description" >&2; exit 1; }

dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/vandril usr/share/man/man1/vandril.1.gz \
	usr/share/doc/vandril/README.md usr/share/doc/vandril/METHODOLOGY.md; do
	[ -f "$work/root/$f" ] || { echo "the package lacks /$f" >&2; exit 1; }
done
reply=$("$work/root/usr/bin/vandril" -V)
[ "$reply" = "vandril $version" ] || { echo "packaged binary said: $reply" >&2; exit 1; }
echo "package: $(basename "$deb") unpacks and runs"
