#!/usr/bin/env bash
# Builds a program that calls strlen on the freestanding start-up, with the
# link told to leave what it can't resolve undefined instead of failing, and
# reads the result's symbol table: strlen, and nothing else, must be left
# undefined. Had the link reached the C library, it would have defined strlen
# there; so a plain link of that call fails. Neither the linker's wording nor
# its exit status is read: GNU ld 2.40 aborts on some failed links of objects
# with debug information, which says nothing of the program. The probe is built
# with the tree, as the program is; the test only reads it.
#     VANDRIL_LINK_PROBE=PROBE link.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
probe=$(need VANDRIL_LINK_PROBE)
command -v readelf >/dev/null || skip "readelf is not installed: the link was not checked"

[ -f "$probe" ] || { echo "$probe is not built: build the tree first" >&2; exit 1; }
symbols=$(readelf -sW "$probe")
# A symbol's fields: number, value, size, type, binding, visibility, section, name.
# mold lists a table of its own that the image lacks, _PROCEDURE_LINKAGE_TABLE_,
# among the undefined symbols: the names that linkers keep for their tables (an
# underscore, capitals and underscores, and an underscore last) are no function
# of the C library's.
undefined=$(awk '$7 == "UND" && $8 != "" && $8 !~ /^_[A-Z][A-Z_]*_$/ { print $8 }' <<<"$symbols" | sort -u)
if [ "$undefined" != strlen ]; then
	echo "$probe: expected strlen alone undefined, found: ${undefined:-nothing}" >&2
	exit 1
fi
echo "link: strlen is nowhere in the image's link, and every other symbol is its own"
