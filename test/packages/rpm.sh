#!/usr/bin/env bash
# Checks the RPM that the test pack made under umask 077: its fields,
# requirements, files, their flags, modes and owners as test/contents.txt gives
# them, and the folders it owns; that it holds the Debian package's files in
# RPM's places; that its binary runs; and that rpmlint finds no error and no
# warning past the filters in packaging/rpmlint.toml.
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
version=$(need VANDRIL_VERSION) source=$(need VANDRIL_SOURCE_DIR) packages=$(need VANDRIL_PACKAGES)
for tool in rpmbuild rpm rpm2cpio cpio rpmlint dpkg-deb; do
	command -v "$tool" >/dev/null || skip "$tool is not installed: the RPM was not checked"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

name=vandril-$version-1.$(rpm_arch).rpm
package=$packages/$name
deb=$packages/vandril_${version}_$(deb_arch).deb
[ -f "$package" ] || { echo "the test pack made no $name: $(ls "$packages")" >&2; exit 1; }
fail() { echo "$name: $*" >&2; exit 1; }
check_fields rpm "$package"

# rpm is asked for each field, since the layout of rpm -qi changes between
# releases.
query() { rpm -qp --qf "$1" "$package"; }
# The summary is project()'s, with the capital that RPM's summaries have, and
# the description packaging/description.txt.
fields=(
	"SUMMARY|$(need VANDRIL_DESCRIPTION)"
	"DESCRIPTION|$(cat "$source/packaging/description.txt")"
)
for pair in "${fields[@]}"; do
	tag=${pair%%|*} value=${pair#*|}
	actual=$(query "%{$tag}")
	[ "$actual" = "$value" ] || fail "$(printf '%s is:\n%s\n--- not:\n%s' "$tag" "$actual" "$value")"
done
when=$(pack_time)
if [ -n "$when" ]; then
	[ "$(query '%{BUILDTIME}')" = "$when" ] || fail "built at $(query '%{BUILDTIME}'), not at the tree's time $when"
fi
latest=$(query '%{CHANGELOGNAME}')
[[ $latest == *" - $version-1" ]] || fail "its changelog's latest entry is $latest, not $version-1"
# A static executable needs nothing but what every rpm has.
if [ "$(build_kind)" = static ]; then
	needs=$(query '[%{REQUIRENAME}\n]' | grep -v '^rpmlib(' || true)
	[ -z "$needs" ] || fail "a static executable requires: $needs"
fi

# Each file with its mode and its flags (d for documentation, l for licence),
# then the folders the package owns, its own alone, and their owners.
same_list "$name holds" "$(rpm_files "$package")" "$(expected_files rpm)"
folders=$(query '[%{FILENAMES} %{FILEMODES:perms}\n]' | awk '$2 ~ /^d/' | LC_ALL=C sort)
[ "$folders" = "$(printf '%s\n' '/usr/share/doc/vandril drwxr-xr-x' '/usr/share/licenses/vandril drwxr-xr-x')" ] ||
	fail "$(printf 'owns other folders than its own, or with other modes:\n%s' "$folders")"
loose=$(rpm_loose "$package")
[ -z "$loose" ] || fail "folders not 0755, or files not root's: $loose"
if [ -n "$when" ]; then
	stamps=$(query '[%{FILEMTIMES}\n]' | sort -u)
	[ "$stamps" = "$when" ] || fail "files not stamped with the tree's time $when: $stamps"
fi

# The same files as the Debian package, byte for byte: those that the table
# gives both, and zsh's function, which each system keeps in a folder of its own.
# The licence and the changelog take each system's own form, and lintian's
# overrides are Debian's alone.
mkdir "$work/rpm"
rpm2cpio "$package" | (cd "$work/rpm" && cpio --extract --make-directories --quiet)
dpkg-deb -x "$deb" "$work/deb"
same=("share/zsh/site-functions/_vandril|share/zsh/vendor-completions/_vandril")
while read -r path _; do
	same+=("$path|$path")
done < <(LC_ALL=C comm -12 <(expected_files rpm | cut -d' ' -f1) <(expected_files deb | cut -d' ' -f1))
[ ${#same[@]} -gt 4 ] || fail "the table gives the RPM and the Debian package few files in common: ${same[*]}"
for pair in "${same[@]}"; do
	cmp "$work/rpm/usr/${pair%%|*}" "$work/deb/usr/${pair#*|}" || fail "${pair%%|*} differs from the Debian package's"
done
cmp "$work/rpm/usr/share/licenses/vandril/LICENSE" "$source/LICENSE" || fail "its licence is not LICENSE"
cmp "$work/rpm/usr/share/doc/vandril/CHANGELOG.md" "$source/CHANGELOG.md" || fail "its changelog is not CHANGELOG.md"
reply=$(run_program "$work/rpm/usr/bin/vandril" -V)
[ "$reply" = "vandril $version" ] || fail "its binary said: $reply"

status=0
findings=$(rpmlint --config "$source/packaging/rpmlint.toml" "$package" 2>&1) || status=$?
printf '%s\n' "$findings"
if grep -E ': [EW]: ' <<<"$findings" >&2 || [ "$status" -ne 0 ]; then
	fail "rpmlint finds errors or warnings (exit status $status)"
fi
echo "rpm: $name holds the Debian package's files in RPM's places, runs, and passes rpmlint"
