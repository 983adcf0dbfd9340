#!/usr/bin/env bash
# Checks the freestanding executable's ELF image: a static PIE with no
# interpreter and no shared libraries, whose only relocations are the relative
# ones that its start-up applies, in RELA or packed RELR tables, with RELRO, no executable stack, no segment
# both writable and executable, no writable data after start-up, no unwind tables, bound now.
# On aarch64 it is also marked for BTI and pointer authentication, and each
# segment is aligned to 64 KiB, so that it loads on kernels of 4, 16 and 64 KiB
# pages alike.
# It has two loadable segments, one read-only and executable, one RELRO. With
# one-page, the first holds the headers, code and read-only data in a single 4 KiB
# page, and RELRO another, so that a run maps two pages of its image (on aarch64,
# two of a 4 KiB-page kernel's, whatever the gap between them in the file).
# unwind-asked says that the build's flags ask for unwind tables, as Fedora's
# -fasynchronous-unwind-tables and Arch's -fexceptions do: GCC's LTO then keeps
# them whatever the program's own options say, and they are the packager's.
#     VANDRIL_PROGRAM=EXECUTABLE VANDRIL_PROCESSOR=PROCESSOR VANDRIL_IMAGE_WORDS='[unwind-asked] [one-page]' image.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
exe=$(need VANDRIL_PROGRAM)
processor=$(need VANDRIL_PROCESSOR)
words=$(given VANDRIL_IMAGE_WORDS)
read -ra words <<<"$words"
set -- "${words[@]}"
unwind_asked='' one_page=''
for word; do
	case $word in
	unwind-asked) unwind_asked=asked ;;
	one-page) one_page=yes ;;
	*) echo "image.sh: unknown word $word" >&2; exit 2 ;;
	esac
done
command -v readelf >/dev/null || skip "readelf is not installed: the image was not checked"

fail() { echo "$exe: $*" >&2; exit 1; }
case $processor in
x86_64) relative=R_X86_64_RELATIVE ;;
aarch64) relative=R_AARCH64_RELATIVE ;;
riscv64) relative=R_RISCV_RELATIVE ;;
*) fail "no image checks for $processor" ;;
esac
header=$(readelf -hW "$exe")
segments=$(readelf -lW "$exe")
dynamic=$(readelf -dW "$exe")
grep -Eq 'Type: +DYN ' <<<"$header" || fail "not position-independent"
! grep -q 'INTERP' <<<"$segments" || fail "has a program interpreter"
! grep -q '(NEEDED)' <<<"$dynamic" || fail "needs shared libraries"
# Start-up applies RELA and packed RELR tables; the dynamic section names every
# table the linker wrote. A RELA entry's fields are offset, info and type, where
# a packed entry has no type, being relative by its form.
tables=$(awk '$2 ~ /^\(REL[A-Z]*\)$/ { print $2 }' <<<"$dynamic" | tr -d '()' | sort -u | xargs)
for table in $tables; do
	case $table in
	RELA | RELASZ | RELAENT | RELACOUNT | RELR | RELRSZ | RELRENT) ;;
	*) fail "has a relocation table that its start-up doesn't apply: $table" ;;
	esac
done
! grep -q '(TEXTREL)' <<<"$dynamic" || fail "relocates its code"
other=$(readelf -rW "$exe" | awk -v relative="$relative" \
	'$1 ~ /^[0-9a-f]{16}$/ && $2 ~ /^[0-9a-f]{16}$/ && $3 != relative { print $3 }' | sort -u | xargs)
[ -z "$other" ] || fail "has relocations that its start-up doesn't apply: $other"
applied=$(awk '$2 ~ /^\((RELASZ|RELRSZ)\)$/ && $3 != 0 { print substr($2, 2, 4) }' <<<"$dynamic" | xargs)
grep -Eq 'GNU_STACK( +[^ ]+){5} +RW +' <<<"$segments" || fail "stack is not RW only"
! grep -Eq '^ +LOAD .*W ?E +0x' <<<"$segments" || fail "has a segment both writable and executable"
grep -q 'GNU_RELRO' <<<"$segments" || fail "no RELRO segment"
# Nothing of the program's stays writable after start-up: no data or bss at all.
written=$(readelf -SW "$exe" | sed -n 's/^ *\[ *[0-9]*\] *//p' | awk '$1 ~ /^\.(data|bss)$/ && $5 !~ /^0+$/ { print $1 }')
[ -z "$written" ] || fail "has writable data: $written"
# Nothing unwinds a process with no C library: it ships no unwind tables.
unwind=$(readelf -SW "$exe" | sed -n 's/^ *\[ *[0-9]*\] *//p' | awk '$1 ~ /^\.eh_frame(_hdr)?$/ && $5 !~ /^0+$/ { print $1 }' | xargs)
[ -z "$unwind" ] || [ "$unwind_asked" = asked ] || fail "has unwind tables that nothing reads: $unwind"
! grep -q 'GNU_EH_FRAME' <<<"$segments" || fail "has an unwind table header segment"
grep -Eq '\(FLAGS\) +BIND_NOW' <<<"$dynamic" || fail "not bound now"
# The GOT holds addresses that start-up relocates, the canary's among them where
# the compiler reaches it through the GOT: it must lie within RELRO, to be sealed
# with the rest. A section's fields: name, type, address, offset, size; RELRO's:
# type, offset, address, physical address, file size, memory size.
read -r -a relro < <(grep -E '^ +GNU_RELRO ' <<<"$segments")
got=()
read -r -a got < <(readelf -SW "$exe" | sed -n 's/^ *\[ *[0-9]*\] *//p' | awk '$1 == ".got"') || true
if ((${#got[@]} > 0)) &&
	((0x${got[2]} < relro[2] || 0x${got[2]} + 0x${got[4]} > relro[2] + relro[5])); then
	fail "has a GOT outside RELRO: ${got[*]}"
fi
# A loadable segment's fields: type, file offset, address, physical address,
# file size, memory size, flags (one or two words), alignment.
loads=$(awk '$1 == "LOAD" { n++ } END { print n + 0 }' <<<"$segments")
((loads == 2)) || fail "has $loads loadable segments, not 2: read-only and executable, then RELRO"
# The 4 KiB pages that the memory from ADDRESS, SIZE bytes long, touches.
pages() { echo $((($1 + $2 + 4095) / 4096 - $1 / 4096)); }
if [ -n "$one_page" ]; then
	read -r -a first < <(awk '$1 == "LOAD"' <<<"$segments")
	# The headers, code and read-only data are that one segment's, the only
	# executable one: the other is RELRO.
	if ((first[1] != 0)) || [ "${first[6]} ${first[7]}" != "R E" ]; then
		fail "its first segment is not its headers, code and read-only data: ${first[*]}"
	fi
	code_pages=$(pages "${first[2]}" "${first[5]}")
	((code_pages == 1)) ||
		fail "its headers, code and read-only data take $code_pages pages, not 1: $((first[5])) bytes"
	relro_pages=$(pages "${relro[2]}" "${relro[5]}")
	((relro_pages == 1)) || fail "its RELRO takes $relro_pages pages, not 1: $((relro[5])) bytes"
fi
if [ "$processor" = aarch64 ]; then
	notes=$(readelf -nW "$exe")
	# Newer toolchains add features to the list, GCS among them.
	features=$(sed -n 's/.*Properties: AArch64 feature: //p' <<<"$notes" | tr -d ' ')
	[[ ,$features, == *,BTI,* && ,$features, == *,PAC,* ]] ||
		fail "not marked for BTI and PAC: $(grep -F 'Properties:' <<<"$notes" || echo no property note)"
	while read -r -a field; do
		[ "${field[0]:-}" = LOAD ] || continue
		if ((field[-1] < 65536 || (field[2] - field[1]) % 65536 != 0)); then
			fail "has a segment that a 64 KiB-page kernel can't map: ${field[*]}"
		fi
	done <<<"$segments"
fi
pages_said=
[ -z "$one_page" ] || pages_said=", a page of code and one of RELRO"
echo "image ($processor): static PIE, no interpreter, relative relocations only (${applied:-none}), W^X, no data, non-executable stack, two segments$pages_said"
