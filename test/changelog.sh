#!/usr/bin/env bash
# Writes both packages' changelogs from a CHANGELOG.md whose points hold what a
# CMake list or file(STRINGS) would cut or join: an em dash, a semicolon and an
# unbalanced bracket. Each point must come out whole, on its own line.
#     changelog.sh CMAKE GZIP SOURCE_DIR
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
cmake=$1 gzip=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/CHANGELOG.md" <<'MARKDOWN'
# Changelog

## [Unreleased]

- Not in a package.

## [0.0.2] - 2026-12-21

### Fixed

- Option [--help was wrong
- A dash — between words; a semicolon
  and a second line

## [0.0.1] - 2026-01-05

### Added

- The first.
MARKDOWN

script=$source/cmake/scripts/changelog.cmake
maintainer='A Maintainer <maintainer@example.org>'
"$cmake" -DFORMAT=debian -DINPUT="$work/CHANGELOG.md" -DOUTPUT="$work/changelog.gz" \
	-DPACKAGE=vandril -DMAINTAINER="$maintainer" -DGZIP="$gzip" -P "$script"
"$cmake" -DFORMAT=rpm -DINPUT="$work/CHANGELOG.md" -DOUTPUT="$work/changelog.rpm" \
	-DRELEASE=1 -DMAINTAINER="$maintainer" -P "$script"

debian=$(cat <<'DEBIAN'
vandril (0.0.2) unstable; urgency=medium

  * Fixed:
    - Option [--help was wrong
    - A dash — between words; a semicolon
      and a second line

 -- A Maintainer <maintainer@example.org>  Mon, 21 Dec 2026 00:00:00 +0000

vandril (0.0.1) unstable; urgency=medium

  * Added:
    - The first.

 -- A Maintainer <maintainer@example.org>  Mon, 05 Jan 2026 00:00:00 +0000
DEBIAN
)
rpm=$(cat <<'RPM'
* Mon Dec 21 2026 A Maintainer <maintainer@example.org> - 0.0.2-1
- Fixed:
  - Option [--help was wrong
  - A dash — between words; a semicolon
    and a second line

* Mon Jan 05 2026 A Maintainer <maintainer@example.org> - 0.0.1-1
- Added:
  - The first.
RPM
)
for format in debian rpm; do
	case $format in
	debian) written=$("$gzip" -dc "$work/changelog.gz") expected=$debian ;;
	rpm) written=$(cat "$work/changelog.rpm") expected=$rpm ;;
	esac
	[ "$written" = "$expected" ] ||
		{ printf 'the %s changelog is:\n%s\n--- not:\n%s\n' "$format" "$written" "$expected" >&2; exit 1; }
done
