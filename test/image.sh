#!/usr/bin/env bash
# Checks the freestanding executable's ELF image: a static PIE with no
# interpreter and no shared libraries, whose only relocations are the relative
# ones that its start-up applies, with RELRO, no executable stack, no segment
# both writable and executable, no writable data after start-up, bound now.
#     image.sh EXECUTABLE
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
exe=$1
command -v readelf >/dev/null || skip "readelf is not installed: the image was not checked"

fail() { echo "$exe: $*" >&2; exit 1; }
header=$(readelf -hW "$exe")
segments=$(readelf -lW "$exe")
dynamic=$(readelf -dW "$exe")
grep -Eq 'Type: +DYN ' <<<"$header" || fail "not position-independent"
! grep -q 'INTERP' <<<"$segments" || fail "has a program interpreter"
! grep -q '(NEEDED)' <<<"$dynamic" || fail "needs shared libraries"
other=$(readelf -rW "$exe" | grep -E '^[0-9a-f]{16} ' | grep -v ' R_X86_64_RELATIVE ' || true)
[ -z "$other" ] || fail "has relocations that its start-up doesn't apply: $other"
grep -Eq 'GNU_STACK( +[^ ]+){5} +RW +' <<<"$segments" || fail "stack is not RW only"
! grep -Eq '^ +LOAD .*W ?E +0x' <<<"$segments" || fail "has a segment both writable and executable"
grep -q 'GNU_RELRO' <<<"$segments" || fail "no RELRO segment"
# Nothing of the program's stays writable after start-up: no data or bss at all.
written=$(readelf -SW "$exe" | sed -n 's/^ *\[ *[0-9]*\] *//p' | awk '$1 ~ /^\.(data|bss)$/ && $5 !~ /^0+$/ { print $1 }')
[ -z "$written" ] || fail "has writable data: $written"
grep -Eq '\(FLAGS\) +BIND_NOW' <<<"$dynamic" || fail "not bound now"
echo "image: static PIE, no interpreter, relative relocations only, W^X, no data, non-executable stack"
