#!/usr/bin/env bash
# Configures the source tree off the freestanding backend in each layout and
# checks how the C library is linked by default: statically where the
# toolchain links a static PIE, but dynamically in the debian and rpm layouts,
# so that the distribution's security updates of the C library reach the
# program, unless its rules or specfile ask for VANDRIL_STATIC.
# The tree is configured with the compiler of the tree that the tests test.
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

configure()
{
	rm -rf "$work/build"
	"$cmake" -S "$source" -B "$work/build" -DBUILD_TESTING=OFF -DVANDRIL_FREESTANDING=OFF "$@" \
		${VANDRIL_TOOLCHAIN:+"-DCMAKE_TOOLCHAIN_FILE=$VANDRIL_TOOLCHAIN"} \
		${VANDRIL_TRIPLET:+"-DVANDRIL_TRIPLET=$VANDRIL_TRIPLET"} >"$work/log" 2>&1 ||
		{ cat "$work/log" >&2; exit 1; }
}
cached() { sed -n "s/^$1:[A-Z]*=//p" "$work/build/CMakeCache.txt"; }

configure -DVANDRIL_INSTALL_LAYOUT=upstream "$@"
# A check that fails leaves its entry empty.
grep -q '^VANDRIL_LINKS_STATIC_PIE:' "$work/build/CMakeCache.txt" ||
	{ echo "configuring did not say whether a static PIE links" >&2; exit 1; }
links_static_pie=$(cached VANDRIL_LINKS_STATIC_PIE)
[[ $links_static_pie =~ ^(1|ON|TRUE)$ ]] && upstream=ON || upstream=OFF
# Each case: the options, then the VANDRIL_STATIC that the build gets.
cases=(
	"-DVANDRIL_INSTALL_LAYOUT=upstream|$upstream"
	"-DVANDRIL_INSTALL_LAYOUT=debian|OFF"
	"-DVANDRIL_INSTALL_LAYOUT=debian -DVANDRIL_STATIC=$upstream|$upstream"
	"-DVANDRIL_INSTALL_LAYOUT=rpm|OFF"
	"-DVANDRIL_INSTALL_LAYOUT=rpm -DVANDRIL_STATIC=$upstream|$upstream"
)
for case in "${cases[@]}"; do
	options=${case%|*} expected=${case#*|}
	# shellcheck disable=SC2086 # The options are words.
	configure $options "$@"
	actual=$(cached VANDRIL_STATIC)
	if [ "$actual" != "$expected" ]; then
		printf 'with %s, VANDRIL_STATIC is %s, not %s:\n' "$options" "$actual" "$expected" >&2
		grep -F 'vandril for' "$work/log" >&2
		exit 1
	fi
done
echo "distribution-link: the debian and rpm layouts link the C library dynamically unless VANDRIL_STATIC is asked for"
