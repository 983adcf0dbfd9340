#!/usr/bin/env bash
# Builds a program that calls strlen on the freestanding start-up, with the
# link told to leave what it can't resolve undefined instead of failing, and
# reads the result's symbol table: strlen, and nothing else, must be left
# undefined. Had the link reached the C library, it would have defined strlen
# there; so a plain link of that call fails. Neither the linker's wording nor
# its exit status is read: GNU ld 2.40 aborts on some failed links of objects
# with debug information, which says nothing of the program. The probe is built
# with the tree, as the program is; the test only reads it. Then it reads the
# shipped program's own link: no interpreter and no shared library, and every
# function and object it makes global is one of the project's own objects', so
# that no member of the C library's archive is in it either.
#     VANDRIL_LINK_PROBE=PROBE VANDRIL_PROGRAM=PROGRAM VANDRIL_OBJECTS=OBJECT[:OBJECT...] link.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
probe=$(need VANDRIL_LINK_PROBE)
program=$(need VANDRIL_PROGRAM)
# The objects are one list, separated by colons as PATH is.
IFS=: read -ra objects <<<"$(need VANDRIL_OBJECTS)"
command -v readelf >/dev/null || skip "readelf is not installed: the link was not checked"
command -v nm >/dev/null || skip "nm is not installed: the program's link was not checked"

for file in "$probe" "$program" "${objects[@]}"; do
	[ -f "$file" ] || { echo "$file is not built: build the tree first" >&2; exit 1; }
done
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

! readelf -lW "$program" | grep -F -q INTERP || { echo "$program names an interpreter" >&2; exit 1; }
needed=$(readelf -dW "$program" | awk '$2 == "(NEEDED)" { print $NF }')
[ -z "$needed" ] || { echo "$program needs shared libraries: $needed" >&2; exit 1; }
# What a program defines and makes global, less the linker's own markers of
# the segments, which have no type, and the names that a compiler makes, which
# have a dot (clang's ThinLTO makes a file's strings global as .str.N.llvm.HASH).
globals()
{
	readelf -sW "$1" | awk '$5 ~ /^(GLOBAL|WEAK)$/ && $4 ~ /^(FUNC|IFUNC|OBJECT|TLS)$/ && $7 != "UND" { print $8 }' |
		sed 's/@.*//' | grep -v -F . | sort -u || true
}
# What the objects define, as nm reads them (through the compiler's plugin when
# they hold LTO code), and the probe, whose link reached nothing else: a symbol
# of top-level assembly, start-up's entry point, is no symbol of GCC's LTO
# code until it is linked.
own=$({
	nm --defined-only --format=posix "${objects[@]}" | awk 'NF >= 2 && $2 ~ /^[A-Z]$/ { print $1 }'
	globals "$probe"
} | sort -u)
foreign=$(comm -23 <(globals "$program") <(echo "$own"))
if [ -n "$foreign" ]; then
	printf '%s defines what none of its objects does, from a library:\n%s\n' "$program" "$foreign" >&2
	exit 1
fi
echo "link: strlen is nowhere in the image's link, every other symbol is its own, and the program links nothing but its objects"
