#!/usr/bin/env bash
# Configures the source tree with the flags of coverage and profiling builds,
# whose counters live in the C library's runtime, and checks the backend each
# chooses, or the one line that stops a build the flags can't have; then builds
# the program of clang's profiled case, the one whose start-up differs, and
# runs it.
#     instrumented.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
cmake=$(need VANDRIL_CMAKE)
source=$(need VANDRIL_SOURCE_DIR)
version=$(need VANDRIL_VERSION)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each case: compiler, CXXFLAGS, a CMake option, then the freestanding and
# static settings chosen, or the error that configuring ends with. Only clang's
# -pg is clang's own case; its coverage runtime is a package of its own.
cases=(
	"g++|-O2||ON ON"
	"g++|--coverage||OFF ON"
	"g++|-fprofile-arcs -ftest-coverage||OFF ON"
	"g++|-fprofile-generate||OFF ON"
	"g++||-DVANDRIL_COVERAGE=ON|OFF ON"
	"g++|-pg||OFF OFF"
	"g++|-pg|-DVANDRIL_STATIC=ON|OFF ON"
	"clang++|-pg||OFF OFF"
	"g++|--coverage|-DVANDRIL_FREESTANDING=ON|Coverage and profiling need the C library: add -DVANDRIL_FREESTANDING=OFF"
	"clang++|-pg|-DVANDRIL_STATIC=ON|clang's -pg needs a dynamic executable: add -DVANDRIL_STATIC=OFF"
)
n=0
profiled=""
for entry in "${cases[@]}"; do
	IFS='|' read -r compiler flags option expected <<<"$entry"
	command -v "$compiler" >/dev/null || skip "$compiler is not installed: its instrumented builds were not tried"
	tree=$work/$((++n))
	status=0
	"$cmake" -S "$source" -B "$tree" -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER="$compiler" \
		-DCMAKE_CXX_FLAGS="$flags" ${option:+"$option"} >"$work/log" 2>&1 || status=$?
	if ((status == 0)); then
		freestanding=$(sed -n 's/^VANDRIL_FREESTANDING:BOOL=//p' "$tree/CMakeCache.txt")
		static=$(sed -n 's/^VANDRIL_STATIC:BOOL=//p' "$tree/CMakeCache.txt")
		actual="$freestanding $static"
		[[ $compiler == clang++ && $flags == -pg && -z $option ]] && profiled=$tree
	else
		# CMake folds the message's lines wherever it likes.
		actual=$(tr -s '\n ' '  ' <"$work/log")
		[[ $actual == *"$expected"* ]] && actual=$expected
	fi
	if [[ $actual != "$expected" ]]; then
		printf '%s %s %s: expected %s, got:\n%s\n' "$compiler" "$flags" "$option" "$expected" "$actual" >&2
		exit 1
	fi
done

# The profiled build of clang, which needs the dynamic C library, runs and writes its profile.
"$cmake" --build "$profiled" --target vandril >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
reply=$(cd "$work" && "$profiled/vandril" -V)
[ "$reply" = "vandril $version" ] || { echo "the profiled build said: $reply" >&2; exit 1; }
[ -s "$work/gmon.out" ] || { echo "the profiled build wrote no gmon.out" >&2; exit 1; }
echo "instrumented: ${#cases[@]} configurations choose the C library or stop with the option to use, and a profiled build runs"
