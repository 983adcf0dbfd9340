#!/usr/bin/env bash
# Writes both packages' changelogs from a CHANGELOG.md that has a release in
# every month and on a leap day, and points that hold what a CMake list or
# file(STRINGS) would cut or join (an em dash, a semicolon, an unbalanced
# bracket), a line that goes on, and a percent sign, which rpm would take for a
# macro; and reads them, and the build tree's own, with the parsers their
# readers use: dpkg-parsechangelog, and rpmspec, which reads the %changelog of a
# specfile as rpmbuild puts it in the package. Neither may warn, and each must give
# every release with its day, whose weekday the table spells out.
#     VANDRIL_GZIP=GZIP changelog.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
cmake=$(need VANDRIL_CMAKE)
gzip=$(need VANDRIL_GZIP)
source=$(need VANDRIL_SOURCE_DIR)
build=$(need VANDRIL_BUILD_DIR)
version=$(need VANDRIL_VERSION)
for tool in dpkg-parsechangelog rpmspec; do
	command -v "$tool" >/dev/null || skip "$tool is not installed: the changelogs were not read"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
script=$source/cmake/scripts/changelog.cmake
maintainer='A Maintainer <maintainer@example.org>'
write() {
	"$cmake" -DFORMAT=debian -DINPUT="$1" -DOUTPUT="$2/changelog.gz" \
		-DPACKAGE=vandril -DMAINTAINER="$maintainer" -DGZIP="$gzip" -P "$script"
	"$cmake" -DFORMAT=rpm -DINPUT="$1" -DOUTPUT="$2/changelog.rpm" \
		-DRELEASE=1 -DMAINTAINER="$maintainer" -P "$script"
}

# Each release, newest first: its version and day, then the date each format
# must carry, the Debian one as dpkg-parsechangelog gives it and the RPM's as
# rpm prints its day.
releases=(
	"0.1.13|2025-12-31|Wed, 31 Dec 2025 00:00:00 +0000|Wed Dec 31 2025"
	"0.1.12|2025-11-30|Sun, 30 Nov 2025 00:00:00 +0000|Sun Nov 30 2025"
	"0.1.11|2025-10-01|Wed, 01 Oct 2025 00:00:00 +0000|Wed Oct 01 2025"
	"0.1.10|2025-09-15|Mon, 15 Sep 2025 00:00:00 +0000|Mon Sep 15 2025"
	"0.1.9|2025-08-31|Sun, 31 Aug 2025 00:00:00 +0000|Sun Aug 31 2025"
	"0.1.8|2025-07-04|Fri, 04 Jul 2025 00:00:00 +0000|Fri Jul 04 2025"
	"0.1.7|2025-06-30|Mon, 30 Jun 2025 00:00:00 +0000|Mon Jun 30 2025"
	"0.1.6|2025-05-01|Thu, 01 May 2025 00:00:00 +0000|Thu May 01 2025"
	"0.1.5|2025-04-15|Tue, 15 Apr 2025 00:00:00 +0000|Tue Apr 15 2025"
	"0.1.4|2025-03-01|Sat, 01 Mar 2025 00:00:00 +0000|Sat Mar 01 2025"
	"0.1.3|2025-02-28|Fri, 28 Feb 2025 00:00:00 +0000|Fri Feb 28 2025"
	"0.1.2|2024-02-29|Thu, 29 Feb 2024 00:00:00 +0000|Thu Feb 29 2024"
	"0.1.1|2024-01-05|Fri, 05 Jan 2024 00:00:00 +0000|Fri Jan 05 2024"
)
# The newest release's points, as CHANGELOG.md has them and as both formats
# must carry them.
cat >"$work/newest.md" <<'MARKDOWN'
### Fixed

- Option [--help was wrong
- A dash — between words; a semicolon
  and a second line
- 100% of the replies; %{name} and %% stay as written
MARKDOWN
debian_points=$(cat <<'DEBIAN'
  * Fixed:
    - Option [--help was wrong
    - A dash — between words; a semicolon
      and a second line
    - 100% of the replies; %{name} and %% stay as written
DEBIAN
)
rpm_points=$(cat <<'RPM'
- Fixed:
  - Option [--help was wrong
  - A dash — between words; a semicolon
    and a second line
  - 100% of the replies; %{name} and %% stay as written
RPM
)

{
	printf '# Changelog\n\n## [Unreleased]\n\n- Not in a package.\n'
	for release in "${releases[@]}"; do
		IFS='|' read -r number day _ _ <<<"$release"
		printf '\n## [%s] - %s\n\n' "$number" "$day"
		if [ "$number" = 0.1.13 ]; then
			cat "$work/newest.md"
		else
			printf '### Added\n\n- Release %s.\n' "$number"
		fi
	done
} >"$work/CHANGELOG.md"
mkdir "$work/fixture"
write "$work/CHANGELOG.md" "$work/fixture"

# What a parser printed on standard output, after checking that it printed
# nothing on standard error.
quiet() {
	local what=$1
	shift
	"$@" >"$work/out" 2>"$work/err" || { echo "$what: $* failed: $(cat "$work/err")" >&2; exit 1; }
	[ ! -s "$work/err" ] || { printf '%s: %s warns:\n%s\n' "$what" "$*" "$(cat "$work/err")" >&2; exit 1; }
	cat "$work/out"
}
# Each entry of a Debian changelog as dpkg-parsechangelog reads it: its version
# and date, one a line.
debian_entries() {
	"$gzip" -dc "$1" >"$work/changelog"
	quiet "$1" dpkg-parsechangelog -l "$work/changelog" --all --format rfc822 |
		awk '/^Version: / { v = substr($0, 10) } /^Date: / { print v "|" substr($0, 7) }'
}
# Each entry of an RPM's %changelog as rpm reads it from a specfile: its day, its
# name line and its text, each entry ended by a line that holds a lone "=".
rpm_entries() {
	printf '%s\n' 'Name: vandril' 'Version: 0' 'Release: 1' 'Summary: a changelog' 'License: MIT' \
		'%description' 'A changelog.' '%changelog' >"$work/changelog.specfile"
	cat "$1" >>"$work/changelog.specfile"
	quiet "$1" rpmspec -q --qf '[%{CHANGELOGTIME:day}|%{CHANGELOGNAME}\n%{CHANGELOGTEXT}\n=\n]' \
		"$work/changelog.specfile"
}
differs() { printf '%s:\n%s\n--- not:\n%s\n' "$1" "$2" "$3" >&2; exit 1; }

expected_debian=$(for release in "${releases[@]}"; do
	IFS='|' read -r number _ date _ <<<"$release"
	printf '%s|%s\n' "$number" "$date"
done)
written=$(debian_entries "$work/fixture/changelog.gz")
[ "$written" = "$expected_debian" ] || differs "dpkg-parsechangelog reads the Debian changelog's entries as" \
	"$written" "$expected_debian"
written=$("$gzip" -dc "$work/fixture/changelog.gz" >"$work/changelog" &&
	dpkg-parsechangelog -l "$work/changelog" -S Changes | awk 'past; /^\.$/ { past = 1 }')
[ "$written" = "$debian_points" ] || differs "dpkg-parsechangelog reads the newest Debian entry as" \
	"$written" "$debian_points"

expected_rpm=$(for release in "${releases[@]}"; do
	IFS='|' read -r number _ _ day <<<"$release"
	printf '%s|%s - %s-1\n' "$day" "$maintainer" "$number"
done)
entries=$(rpm_entries "$work/fixture/changelog.rpm")
written=$(grep -E '^[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{4}\|' <<<"$entries")
[ "$written" = "$expected_rpm" ] || differs "rpm reads the RPM changelog's entries as" "$written" "$expected_rpm"
written=$(awk 'NR > 1 && /^=$/ { exit } NR > 1' <<<"$entries")
[ "$written" = "$rpm_points" ] || differs "rpm reads the newest RPM entry as" "$written" "$rpm_points"

# A day that the calendar does not have is refused, not given a weekday.
sed 's/^## \[0\.1\.3\] - 2025-02-28$/## [0.1.3] - 2025-02-29/' "$work/CHANGELOG.md" >"$work/no-such-day.md"
mkdir "$work/refused"
if write "$work/no-such-day.md" "$work/refused" 2>/dev/null; then
	echo "a release dated 2025-02-29 was written, not refused" >&2
	exit 1
fi

# The build tree's changelogs, from CHANGELOG.md: every release, newest first,
# each on its day, by the parsers alone; the newest is this build's version.
releases_md=$(sed -nE 's/^## \[([^]]+)\] - ([0-9-]+)$/\1|\2/p' "$source/CHANGELOG.md")
[ "${releases_md%%|*}" = "$version" ] ||
	{ echo "CHANGELOG.md's newest release is ${releases_md%%|*}, not project()'s $version" >&2; exit 1; }
stamps=$(debian_entries "$build/changelog.gz" | while IFS='|' read -r number date; do
	printf '%s|%s\n' "$number" "$(date -u -d "$date" +%F)"
done)
[ "$stamps" = "$releases_md" ] || differs "the build tree's Debian changelog holds" "$stamps" "$releases_md"
entries=$(rpm_entries "$build/changelog.rpm")
stamps=$(grep -E '^[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{4}\|' <<<"$entries" |
	while IFS='|' read -r day name; do
		printf '%s|%s\n' "${name##* - }" "$(date -u -d "$day" +%F)"
	done)
expected=${releases_md//|/-1|}
[ "$stamps" = "$expected" ] || differs "the build tree's RPM changelog holds" "$stamps" "$expected"
echo "changelog: ${#releases[@]} releases of every month and a leap day, and the build tree's" \
	"$(wc -l <<<"$releases_md"), read back by dpkg-parsechangelog and rpm without a warning"
