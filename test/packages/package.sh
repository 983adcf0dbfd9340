#!/usr/bin/env bash
# Checks the Debian package that the test pack made under umask 077: its fields,
# its description, which names every option of the program, its files, their
# modes and owners, as test/contents.txt gives them, the members of its ar
# archive, and their times; unpacks it and runs the packaged binary.
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
version=$(need VANDRIL_VERSION) source=$(need VANDRIL_SOURCE_DIR) packages=$(need VANDRIL_PACKAGES)
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed: the Debian package was not checked"
command -v dpkg-parsechangelog >/dev/null ||
	skip "dpkg-parsechangelog (dpkg-dev) is not installed: the package's changelog was not checked"
command -v ar >/dev/null || skip "ar (binutils) is not installed: the Debian package's archive was not checked"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

deb=$packages/vandril_${version}_$(deb_arch).deb
[ -f "$deb" ] || { echo "the test pack made no $(basename "$deb"): $(ls "$packages")" >&2; exit 1; }
fail() { echo "$(basename "$deb"): $*" >&2; exit 1; }
check_fields deb "$deb"
# The description is project()'s summary and the long one of
# packaging/description.txt, line for line.
description=$(dpkg-deb -f "$deb" Description)
expected=$(deb_description "$(need VANDRIL_DESCRIPTION)" "$source/packaging/description.txt")
[ "$description" = "$expected" ] ||
	fail "$(printf 'its description is:\n%s\n--- not:\n%s' "$description" "$expected")"

same_list "$(basename "$deb") holds" "$(deb_files "$deb")" "$(expected_files deb)"
loose=$(deb_loose "$deb")
[ -z "$loose" ] || fail "folders not 0755, or members not root's: $loose"
# The ar archive holds its three members in dpkg's order, each 0644 and root's,
# as dpkg-deb writes them, whatever the umask of whoever packed.
members=$(ar tv "$deb" | awk '{ print $NF, $1, $2 }')
same_list "$(basename "$deb")'s ar members" "$members" "debian-binary rw-r--r-- 0/0
control.tar.gz rw-r--r-- 0/0
data.tar.gz rw-r--r-- 0/0"
dpkg-deb -x "$deb" "$work/root"

doc=$work/root/usr/share/doc/vandril
# The changelog is CHANGELOG.md in Debian's format: the latest entry is this
# version's, of its date, with the same words less the markup of each format.
changelog=$work/changelog
zcat "$doc/changelog.gz" >"$changelog"
entry() { dpkg-parsechangelog -l "$changelog" -S "$1"; }
[ "$(entry Version)" = "$version" ] || fail "the changelog's latest entry is $(entry Version)"
# Its entries are signed by the package's own maintainer, as for any upload
# that is not another's.
[ "$(entry Maintainer)" = "$(dpkg-deb -f "$deb" Maintainer)" ] ||
	fail "the changelog is signed by $(entry Maintainer), the package's maintainer is $(dpkg-deb -f "$deb" Maintainer)"
heading=$(grep -F -m1 "## [$version] - " "$source/CHANGELOG.md") || fail "CHANGELOG.md has no release $version"
[ "$(date -u -d "$(entry Date)" +%F)" = "${heading##* - }" ] ||
	fail "the changelog dates $version $(entry Date), CHANGELOG.md ${heading##* - }"
words() { tr -s '[:space:]' '\n' | sed '/^$/d'; }
markdown=$(awk -v h="$heading" '$0 == h { on = 1; next } /^## / { on = 0 } on' "$source/CHANGELOG.md" |
	sed 's/^### //; s/^- //' | words)
debian=$(entry Changes | sed '1,3d; s/^ *\* \(.*\):$/\1/; s/^ *- //' | words)
[ "$markdown" = "$debian" ] || fail "$(printf 'the changelog differs from CHANGELOG.md:\n%s\n---\n%s' "$debian" "$markdown")"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
	fail "copyright is not in the machine-readable format"
grep -qx 'License: Expat' "$doc/copyright" || fail "copyright names no Expat licence"
notice=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
grep -qxF "Copyright: $notice" "$doc/copyright" || fail "copyright lacks the notice of LICENSE: $notice"
# The text of the stand-alone licence paragraph, unfolded, is that of LICENSE.
licence=$(awk '/^License: Expat$/ { n++; next } n == 2 && /^ / { print } n == 2 && !/^ / { exit }' \
	"$doc/copyright" | sed 's/^ //; s/^\.$//')
cmp -s <(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE") <(printf '%s\n' "$licence") ||
	fail "the licence text in copyright differs from LICENSE"

# With no time given, as the test pack gives none, the package's files and the
# members of its ar archive carry the tree's own time.
when=$(pack_time)
if [ -n "$when" ]; then
	stamps=$(cd "$work/root" && find . -mindepth 1 -printf '%T@\n' | cut -d. -f1 | sort -u)
	[ "$stamps" = "$when" ] || fail "files are not stamped with the tree's time $when: $stamps"
	stamp=$(date -u -d "@$when" '+%b %e %H:%M %Y' | tr -s ' ')
	stamps=$(TZ=UTC0 ar tv "$deb" | awk -v when="$stamp" '$4 " " $5 " " $6 " " $7 != when { print $NF, $4, $5, $6, $7 }')
	[ -z "$stamps" ] || fail "ar members not stamped with the tree's time ($stamp): $stamps"
fi

reply=$(run_program "$work/root/usr/bin/vandril" -V)
[ "$reply" = "vandril $version" ] || fail "packaged binary said: $reply"
# The long description names each option that the program's usage line gives.
usage=$(run_program "$work/root/usr/bin/vandril" --help | sed -n 2p)
options=$(grep -oE -- '-{1,2}[A-Za-z][-A-Za-z]*' <<<"$usage" || true)
[ -n "$options" ] || fail "the packaged binary's help reply names no option: $usage"
while IFS= read -r option; do
	grep -qE -- "(^|[^-A-Za-z])$option([^-A-Za-z]|\$)" "$source/packaging/description.txt" ||
		fail "packaging/description.txt does not name $option, which the usage line gives: $usage"
done <<<"$options"
echo "package: $(basename "$deb") holds the expected files and runs"
