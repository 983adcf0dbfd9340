#!/usr/bin/env bash
# Builds the source tree off the freestanding backend in each layout and reads
# how the program links the C library by default: statically where the
# toolchain links a static PIE, but dynamically in the debian and rpm layouts,
# so that the distribution's security updates of the C library reach the
# program, unless its rules or specfile ask for VANDRIL_STATIC. The tree is
# configured with the compiler of the tree that the tests test, once and then
# again for each case with the options it varies unset, so that each takes its
# defaults as a fresh tree would; only the program is built, once and then
# linked again.
#     distribution-link.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
cmake=$(need VANDRIL_CMAKE)
source=$(need VANDRIL_SOURCE_DIR)
compiler=$(need VANDRIL_CXX_COMPILER)
set -- -DCMAKE_CXX_COMPILER="$compiler"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v readelf >/dev/null || skip "readelf is not installed: the program's link was not read"

# No case keeps the options of the one before; the objects stay, since no
# option here changes how they compile.
configure()
{
	"$cmake" -S "$source" -B "$work/build" -UVANDRIL_INSTALL_LAYOUT -UVANDRIL_STATIC \
		-DBUILD_TESTING=OFF -DVANDRIL_FREESTANDING=OFF "$@" \
		${VANDRIL_TOOLCHAIN:+"-DCMAKE_TOOLCHAIN_FILE=$VANDRIL_TOOLCHAIN"} \
		${VANDRIL_TRIPLET:+"-DVANDRIL_TRIPLET=$VANDRIL_TRIPLET"} >"$work/log" 2>&1 ||
		{ cat "$work/log" >&2; exit 1; }
}
cached() { sed -n "s/^$1:[A-Z]*=//p" "$work/build/CMakeCache.txt"; }
# How the built program links: static, a static PIE with no interpreter and no
# shared library, or dynamic, with the C library's loader and the C library.
linked()
{
	local program=$work/build/vandril
	"$cmake" --build "$work/build" --target vandril --parallel 4 >"$work/log" 2>&1 ||
		{ cat "$work/log" >&2; exit 1; }
	local type interpreter needed
	type=$(readelf -hW "$program" | awk '$1 == "Type:" { print $2 }')
	interpreter=$(readelf -lW "$program" | grep -c 'Requesting program interpreter' || true)
	needed=$(readelf -dW "$program" | awk '$2 == "(NEEDED)" { print $NF }' | tr -d '[]' | tr '\n' ' ')
	if [ "$type" = DYN ] && [ "$interpreter" = 0 ] && [ -z "$needed" ]; then
		echo ON
	elif [ "$type" = DYN ] && [ "$interpreter" = 1 ] && [[ " $needed" == *" libc.so."* ]]; then
		echo OFF
	else
		echo "neither: type $type, $interpreter interpreter, needing ${needed:-nothing}"
	fi
}

configure -DVANDRIL_INSTALL_LAYOUT=upstream "$@"
# A check that fails leaves its entry empty.
grep -q '^VANDRIL_LINKS_STATIC_PIE:' "$work/build/CMakeCache.txt" ||
	{ echo "configuring did not say whether a static PIE links" >&2; exit 1; }
links_static_pie=$(cached VANDRIL_LINKS_STATIC_PIE)
[[ $links_static_pie =~ ^(1|ON|TRUE)$ ]] && upstream=ON || upstream=OFF
# Whether the program of the tree as configured links the C library
# statically as expected.
expect()
{
	local said actual
	said=$(grep -F 'vandril for' "$work/log" || true)
	actual=$(linked)
	if [ "$actual" != "$2" ]; then
		printf 'with %s, the program links the C library statically: %s, not %s:\n%s\n' "$1" "$actual" "$2" "$said" >&2
		exit 1
	fi
}
expect -DVANDRIL_INSTALL_LAYOUT=upstream "$upstream"
# Each other case: the options, then whether the program links the C library
# statically.
cases=(
	"-DVANDRIL_INSTALL_LAYOUT=debian|OFF"
	"-DVANDRIL_INSTALL_LAYOUT=debian -DVANDRIL_STATIC=$upstream|$upstream"
	"-DVANDRIL_INSTALL_LAYOUT=rpm|OFF"
	"-DVANDRIL_INSTALL_LAYOUT=rpm -DVANDRIL_STATIC=$upstream|$upstream"
)
for case in "${cases[@]}"; do
	options=${case%|*}
	# shellcheck disable=SC2086 # The options are words.
	configure $options "$@"
	expect "$options" "${case#*|}"
done
echo "distribution-link: the programs of the debian and rpm layouts link the C library dynamically unless VANDRIL_STATIC is asked for"
