#!/usr/bin/env bash
# Makes the tarball under umask 077 and checks its name, its compression
# header, its members, their order, owners, modes and times; that its binary
# runs; and that its installer puts into a prefix what a plain install into
# that prefix does (in a tree of another VANDRIL_INSTALL_LAYOUT, LAYOUT, an
# install of the tarball's components), its own list and copy aside. Its manual
# page is rendered with the others by manpage.sh.
#     tarball.sh CMAKE CPACK BUILD_DIR VERSION [LAYOUT]
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
cmake=$1 cpack=$2 build=$3 version=$4 layout=${5:-upstream}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The lists of what cmake installs stay here, leaving the user's own alone.
export VANDRIL_INSTALL_LISTS=$work

export SOURCE_DATE_EPOCH=1766188800
(umask 077 && "$cpack" --config "$build/CPackConfig.cmake" -G TGZ -B "$work/out" >/dev/null)
top=vandril-$version-linux-$(processor)
tarball=$work/out/$top.tar.gz
found=$(cd "$work/out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n')
[ "$found" = "$top.tar.gz" ] || { echo "expected $top.tar.gz alone, got: $found" >&2; exit 1; }
fail() { echo "$top.tar.gz: $*" >&2; exit 1; }

# The gzip header holds a flag byte, then a 4-byte time: no file name, no time.
read -r flags stamp < <(od -An -tu1 -j3 -N5 "$tarball" | awk '{ print $1, $2 + $3 + $4 + $5 }')
[ "$flags" -eq 0 ] || fail "the gzip header has flags $flags (a name or other extra fields)"
[ "$stamp" -eq 0 ] || fail "the gzip header carries a time stamp"

# Each member, then its mode; the directories are listed apart.
listing=$(TZ=UTC0 tar --numeric-owner --full-time -tvzf "$tarball")
expected="$top/bin/vandril -rwxr-xr-x
$top/install.sh -rwxr-xr-x
$top/share/bash-completion/completions/vandril -rw-r--r--
$top/share/doc/vandril/CHANGELOG.md -rw-r--r--
$top/share/doc/vandril/LICENSE -rw-r--r--
$top/share/doc/vandril/METHODOLOGY.md -rw-r--r--
$top/share/doc/vandril/README.md -rw-r--r--
$top/share/fish/vendor_completions.d/vandril.fish -rw-r--r--
$top/share/man/man1/vandril.1.gz -rw-r--r--
$top/share/zsh/site-functions/_vandril -rw-r--r--"
actual=$(awk '$1 !~ /^d/ { print $6, $1 }' <<<"$listing" | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "$(printf 'members differ:\n%s\n--- expected:\n%s' "$actual" "$expected")"
names=$(awk '{ print $6 }' <<<"$listing")
[ "$names" = "$(LC_ALL=C sort <<<"$names")" ] || fail "$(printf 'members are not sorted by name:\n%s' "$names")"
outside=$(grep -v "^$top/" <<<"$names" || true)
[ -z "$outside" ] || fail "members outside the top folder $top/: $outside"
loose=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print $6, $1 }' <<<"$listing")
[ -z "$loose" ] || fail "directories not 0755: $loose"
owners=$(awk '$2 != "0/0" { print $6, $2 }' <<<"$listing")
[ -z "$owners" ] || fail "not owned by root: $owners"
when=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T')
stamps=$(awk -v when="$when" '$4 " " $5 != when { print $6, $4, $5 }' <<<"$listing")
[ -z "$stamps" ] || fail "members not stamped with SOURCE_DATE_EPOCH ($when): $stamps"

tar -C "$work" -xzf "$tarball"
reply=$(run_program "$work/$top/bin/vandril" -V)
[ "$reply" = "vandril $version" ] || fail "its binary said: $reply"

# Its installer puts into a prefix what cmake --install puts there, byte for
# byte but for the manual page, which names the documentation of its own prefix.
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
if ! differences=$(diff -r --exclude=vandril.1.gz "$work/installed" "$work/extracted"); then
	fail "$(printf 'its installer puts into a prefix what differs from an install there:\n%s' "$differences")"
fi
echo "tarball: $top.tar.gz holds the expected members, in order, and installs as cmake does"
