#!/usr/bin/env bash
# Makes the RPM and the Debian package under a loose umask and checks the RPM's
# fields, requirements, files, their flags and owned folders; that it holds the
# Debian package's files in RPM's places; that its binary runs; and that rpmlint
# finds no error and no warning past the filters in packaging/rpmlint.toml.
#     rpm.sh CPACK BUILD_DIR VERSION SOURCE_DIR STATIC
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
cpack=$1 build=$2 version=$3 source=$4 static=$5
for tool in rpmbuild rpm rpm2cpio cpio rpmlint dpkg-deb; do
	command -v "$tool" >/dev/null || skip "$tool is not installed: the RPM was not checked"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export SOURCE_DATE_EPOCH=1766188800
(umask 002 && "$cpack" --config "$build/CPackConfig.cmake" -G "DEB;RPM" -B "$work/out" >/dev/null)
name=vandril-$version-1.$(rpm_arch).rpm
package=$work/out/$name
[ -f "$package" ] || { echo "no $name in: $(ls "$work/out")" >&2; exit 1; }
fail() { echo "$name: $*" >&2; exit 1; }

# rpm is asked for each field, since the layout of rpm -qi changes between
# releases.
query() { rpm -qp --qf "$1" "$package"; }
# RPM's summary is the first line of the Debian package's description, with a
# capital.
description=$(dpkg-deb -f "$work"/out/*.deb Description)
summary=${description%%$'\n'*}
# The tag, then its value.
fields=(
	"NAME|vandril"
	"VERSION|$version"
	"RELEASE|1"
	"ARCH|$(rpm_arch)"
	"LICENSE|MIT"
	"SUMMARY|${summary^}"
	"DESCRIPTION|$(cat "$source/packaging/description.txt")"
)
for pair in "${fields[@]}"; do
	tag=${pair%%|*} value=${pair#*|}
	actual=$(query "%{$tag}")
	[ "$actual" = "$value" ] || fail "$(printf '%s is:\n%s\n--- not:\n%s' "$tag" "$actual" "$value")"
done
[ "$(query '%{BUILDTIME}')" = "$SOURCE_DATE_EPOCH" ] || fail "built at $(query '%{BUILDTIME}'), not SOURCE_DATE_EPOCH"
[ "$(query '%{PACKAGER}')" != "(none)" ] || fail "no Packager"
# The manual page names /usr/share/doc/vandril: the package must stay in /usr.
[ "$(query '%{PREFIXES}')" = "(none)" ] || fail "it is relocatable, from $(query '[%{PREFIXES} ]')"
latest=$(query '%{CHANGELOGNAME}')
[[ $latest == *" - $version-1" ]] || fail "its changelog's latest entry is $latest, not $version-1"
# A static executable needs nothing but what every rpm has.
if [ "$static" = ON ]; then
	needs=$(query '[%{REQUIRENAME}\n]' | grep -v '^rpmlib(' || true)
	[ -z "$needs" ] || fail "a static executable requires: $needs"
fi

# Each file with its mode and its flags (d for documentation, l for licence),
# then the folders the package owns, its own alone.
files=$(query '[%{FILENAMES} %{FILEMODES:perms} %{FILEFLAGS:fflags}\n]')
expected="/usr/bin/vandril -rwxr-xr-x
/usr/share/bash-completion/completions/vandril -rw-r--r--
/usr/share/doc/vandril/CHANGELOG.md -rw-r--r-- d
/usr/share/doc/vandril/METHODOLOGY.md -rw-r--r-- d
/usr/share/doc/vandril/README.md -rw-r--r-- d
/usr/share/fish/vendor_completions.d/vandril.fish -rw-r--r--
/usr/share/licenses/vandril/LICENSE -rw-r--r-- l
/usr/share/man/man1/vandril.1.gz -rw-r--r-- d
/usr/share/zsh/site-functions/_vandril -rw-r--r--"
actual=$(awk '$2 !~ /^d/ { print }' <<<"$files" | sed 's/ *$//' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "$(printf 'files differ:\n%s\n--- expected:\n%s' "$actual" "$expected")"
folders=$(awk '$2 ~ /^d/ { print $1, $2 }' <<<"$files" | LC_ALL=C sort)
[ "$folders" = "$(printf '%s\n' '/usr/share/doc/vandril drwxr-xr-x' '/usr/share/licenses/vandril drwxr-xr-x')" ] ||
	fail "$(printf 'owns other folders than its own, or with other modes:\n%s' "$folders")"
owners=$(query '[%{FILENAMES} %{FILEUSERNAME}:%{FILEGROUPNAME}\n]' | awk '$2 != "root:root"')
[ -z "$owners" ] || fail "not owned by root: $owners"
stamps=$(query '[%{FILEMTIMES}\n]' | sort -u)
[ "$stamps" = "$SOURCE_DATE_EPOCH" ] || fail "files not stamped with SOURCE_DATE_EPOCH: $stamps"

# The same files as the Debian package, byte for byte: first the RPM's path,
# then the Debian package's. The licence and the changelog take each system's
# own form, and lintian's overrides are Debian's alone.
mkdir "$work/rpm"
rpm2cpio "$package" | (cd "$work/rpm" && cpio --extract --make-directories --quiet)
dpkg-deb -x "$work"/out/*.deb "$work/deb"
same=(
	"usr/bin/vandril|usr/bin/vandril"
	"usr/share/man/man1/vandril.1.gz|usr/share/man/man1/vandril.1.gz"
	"usr/share/bash-completion/completions/vandril|usr/share/bash-completion/completions/vandril"
	"usr/share/fish/vendor_completions.d/vandril.fish|usr/share/fish/vendor_completions.d/vandril.fish"
	"usr/share/zsh/site-functions/_vandril|usr/share/zsh/vendor-completions/_vandril"
	"usr/share/doc/vandril/README.md|usr/share/doc/vandril/README.md"
	"usr/share/doc/vandril/METHODOLOGY.md|usr/share/doc/vandril/METHODOLOGY.md"
)
for pair in "${same[@]}"; do
	cmp "$work/rpm/${pair%%|*}" "$work/deb/${pair#*|}" || fail "${pair%%|*} differs from the Debian package's"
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
