#!/usr/bin/env bash
# Checks the tarball that the test pack made under umask 077: its name, its
# compression header, its members as test/contents.txt gives them, their order,
# owners, modes and times; that its binary runs and its manual page is the build
# tree's; and that its installer puts into a prefix what a plain install into
# that prefix does (in a tree of the Debian layout, an install of the tarball's
# components), its own list and copy aside. Its manual page is rendered with
# the others by manpage.sh.
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
cmake=$(need VANDRIL_CMAKE) build=$(need VANDRIL_BUILD_DIR) version=$(need VANDRIL_VERSION)
layout=$(need VANDRIL_INSTALL_LAYOUT) packages=$(need VANDRIL_PACKAGES)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The lists of what cmake installs stay here, leaving the user's own alone.
export VANDRIL_INSTALL_LISTS=$work

top=vandril-$version-linux-$(processor)
tarball=$packages/$top.tar.gz
[ -f "$tarball" ] || { echo "the test pack made no $top.tar.gz: $(ls "$packages")" >&2; exit 1; }
fail() { echo "$top.tar.gz: $*" >&2; exit 1; }

# The gzip header holds a flag byte, then a 4-byte time: no file name, no time.
read -r flags stamp < <(od -An -tu1 -j3 -N5 "$tarball" | awk '{ print $1, $2 + $3 + $4 + $5 }')
[ "$flags" -eq 0 ] || fail "the gzip header has flags $flags (a name or other extra fields)"
[ "$stamp" -eq 0 ] || fail "the gzip header carries a time stamp"

# Each member, then its mode, under one top folder; the folders are listed apart.
listing=$(TZ=UTC0 tar --numeric-owner --full-time -tvzf "$tarball")
same_list "$top.tar.gz holds" "$(tar_files "$tarball" "$top")" "$(expected_files tgz)"
names=$(awk '{ print $6 }' <<<"$listing")
[ "$names" = "$(LC_ALL=C sort <<<"$names")" ] || fail "$(printf 'members are not sorted by name:\n%s' "$names")"
outside=$(grep -v "^$top/" <<<"$names" || true)
[ -z "$outside" ] || fail "members outside the top folder $top/: $outside"
loose=$(tar_loose "$tarball")
[ -z "$loose" ] || fail "folders not 0755, or members not owned by 0/0: $loose"
when=$(pack_time)
if [ -n "$when" ]; then
	when=$(date -u -d "@$when" '+%F %T')
	stamps=$(awk -v when="$when" '$4 " " $5 != when { print $6, $4, $5 }' <<<"$listing")
	[ -z "$stamps" ] || fail "members not stamped with the tree's time ($when): $stamps"
fi

tar -C "$work" -xzf "$tarball"
reply=$(run_program "$work/$top/bin/vandril" -V)
[ "$reply" = "vandril $version" ] || fail "its binary said: $reply"

# Its manual page is the one page of the build tree.
page=share/man/man1/vandril.1.gz
cmp "$work/$top/$page" "$build/vandril.1.gz" || fail "its manual page is not the build tree's"

# Its installer puts into a prefix what cmake --install puts there, byte for
# byte but for the manual page, which an install writes for its own prefix.
"$work/$top/install.sh" --prefix="$work/extracted" >/dev/null
if [ "$layout" = upstream ]; then
	"$cmake" --install "$build" --prefix "$work/installed" --strip >/dev/null
else
	for component in Unspecified upstream licence; do
		"$cmake" --install "$build" --prefix "$work/installed" --strip --component "$component" >/dev/null
	done
fi
for file in installed install.sh; do
	[ -f "$work/extracted/share/vandril/$file" ] || fail "its installer left no share/vandril/$file"
done
mv "$work/extracted/share/vandril" "$work/installer-own"
if ! differences=$(diff -r "$work/installed" "$work/extracted"); then
	fail "$(printf 'its installer puts into a prefix what differs from an install there:\n%s' "$differences")"
fi
echo "tarball: $top.tar.gz holds the expected members, in order, and installs as cmake does"
