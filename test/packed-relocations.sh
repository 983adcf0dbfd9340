#!/usr/bin/env bash
# Builds the program as clang builds it, whose code leaves relative relocations,
# with the linker packing them (-z pack-relative-relocs, as Fedora's and Arch's
# flags link): the image must hold a packed (DT_RELR) table, pass the image test,
# and pass the C++ suite, whose failure paths read the relocated tables.
#     packed-relocations.sh CMAKE CTEST SOURCE_DIR BUILD_DIR
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
cmake=$1 ctest=$2 source=$3 build=$4/packed-relocations
command -v clang++ >/dev/null || skip "clang++ is not installed: no packed build was tried"
command -v readelf >/dev/null || skip "readelf is not installed: the packed table was not read"
help=$(ld --help)
[[ $help == *pack-relative-relocs* ]] || skip "ld predates -z pack-relative-relocs (binutils 2.38)"

"$cmake" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
	-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,pack-relative-relocs >/dev/null
"$cmake" --build "$build" -j 4 >/dev/null
dynamic=$(readelf -dW "$build/vandril")
packed=$(awk '$2 == "(RELRSZ)" { print $3 }' <<<"$dynamic")
if [ "${packed:-0}" = 0 ]; then
	echo "$build/vandril: the linker wrote no packed relocations" >&2
	exit 1
fi
echo "packed relocations: $packed bytes of DT_RELR"
bash "$(dirname "$0")/image.sh" "$build/vandril" "$(processor)"
# Its own test of a packed build is this one.
"$ctest" --test-dir "$build" -LE packaging -E '^packed-relocations$' -j 4 --output-on-failure
