#!/usr/bin/env bash
# Builds the Debian package under a loose umask, checks its fields, its files and
# their modes and times, unpacks it and runs the packaged binary.
#     package.sh CPACK BUILD_DIR VERSION SOURCE_DIR STATIC
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
cpack=$1 build=$2 version=$3 source=$4 static=$5
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed: the Debian package was not checked"
command -v dpkg-parsechangelog >/dev/null ||
	skip "dpkg-parsechangelog (dpkg-dev) is not installed: the package's changelog was not checked"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# With no time given, a git checkout stamps the package with its last commit's.
unset SOURCE_DATE_EPOCH
(umask 002 && "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >/dev/null)
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
	echo "expected one .deb, got: ${debs[*]}" >&2
	exit 1
fi
deb=${debs[0]}
fail() { echo "$(basename "$deb"): $*" >&2; exit 1; }
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vandril ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$(deb_arch)" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
description=$(field Description)
[ "$(wc -l <<<"$description")" -gt 1 ] || fail "no extended description: $description"

# Every directory 0755 whatever the umask, every member root's; each file, then
# its mode, as the package lists them. lintian's override is for what it raises
# on a static PIE alone.
listing=$(dpkg-deb -c "$deb")
overrides=
case $static in
ON | TRUE | 1) overrides=$'\nusr/share/lintian/overrides/vandril -rw-r--r--' ;;
esac
expected="usr/bin/vandril -rwxr-xr-x
usr/share/bash-completion/completions/vandril -rw-r--r--
usr/share/doc/vandril/METHODOLOGY.md -rw-r--r--
usr/share/doc/vandril/README.md -rw-r--r--
usr/share/doc/vandril/changelog.gz -rw-r--r--
usr/share/doc/vandril/copyright -rw-r--r--
usr/share/fish/vendor_completions.d/vandril.fish -rw-r--r--$overrides
usr/share/man/man1/vandril.1.gz -rw-r--r--
usr/share/zsh/vendor-completions/_vandril -rw-r--r--"
actual=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6, $1 }' <<<"$listing" | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "$(printf 'files differ:\n%s\n--- expected:\n%s' "$actual" "$expected")"
loose=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print $6, $1 }' <<<"$listing")
[ -z "$loose" ] || fail "directories not 0755: $loose"
owners=$(awk '$2 != "root/root" { print $6, $2 }' <<<"$listing")
[ -z "$owners" ] || fail "not owned by root: $owners"
dpkg-deb -x "$deb" "$work/root"

doc=$work/root/usr/share/doc/vandril
# The changelog is CHANGELOG.md in Debian's format: the latest entry is this
# version's, of its date, with the same words less the markup of each format.
changelog=$work/changelog
zcat "$doc/changelog.gz" >"$changelog"
entry() { dpkg-parsechangelog -l "$changelog" -S "$1"; }
[ "$(entry Version)" = "$version" ] || fail "the changelog's latest entry is $(entry Version)"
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

if is_checkout "$source"; then
	commit=$(git -C "$source" log -1 --format=%ct)
	stamps=$(cd "$work/root" && find . -mindepth 1 -printf '%T@\n' | cut -d. -f1 | sort -u)
	[ "$stamps" = "$commit" ] || fail "files are not stamped with the last commit's time $commit: $stamps"
fi

reply=$(run_program "$work/root/usr/bin/vandril" -V)
[ "$reply" = "vandril $version" ] || fail "packaged binary said: $reply"
echo "package: $(basename "$deb") holds the expected files and runs"
