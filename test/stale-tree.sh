#!/usr/bin/env bash
# The first ctest after an edit that adds or removes a GoogleTest case: in a
# copy of the tree, built once, a failing case is added, then removed again,
# and another test is only edited. ctest must run the case as the sources now
# have it, or fail saying that it must run again; a second ctest must then run
# the new list. An edit that changes no list runs at once.
#     stale-tree.sh CMAKE CTEST GENERATOR SOURCE_DIR
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
cmake=$1 ctest=$2 generator=$3 source=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/source"
find "$source" -mindepth 1 -maxdepth 1 ! -name 'build*' ! -name .git \
	-exec cp -a -t "$work/source" {} +
fail() { echo "$*" >&2; exit 1; }
log=$("$cmake" -S "$work/source" -B "$work/build" -G "$generator" -DCMAKE_BUILD_TYPE=Debug 2>&1 &&
	"$cmake" --build "$work/build" -j "$(nproc)" 2>&1) || fail "the copy did not build: $log"

selection=$work/source/test/selection.cpp
cp "$selection" "$work/selection.cpp"
added='TEST(Selection, AddedAfterTheLastBuild) { FAIL() << "the added case ran"; }'
# Runs ctest on the copy's selection tests and the build, and keeps its exit
# status and what it said, its lines joined, since CMake breaks the lines of
# its messages.
selection_tests()
{
	status=0
	out=$("$ctest" --test-dir "$work/build" -R '^(Selection\.|build$)' --output-on-failure 2>&1) ||
		status=$?
	out=$(tr -s ' \n' '  ' <<<"$out")
}
again='run ctest again'
ran='the added case ran'

printf '\n%s\n' "$added" >>"$selection"
selection_tests
[ "$status" -ne 0 ] || fail "a case added since the last build passed unseen: $out"
[[ $out == *"$ran"* || $out == *"$again"* ]] ||
	fail "ctest failed without running the added case or saying why: $out"
selection_tests
[[ $status -ne 0 && $out == *"$ran"* ]] || fail "the second ctest did not run the added case: $out"

cp "$work/selection.cpp" "$selection"
selection_tests
[ "$status" -ne 0 ] || fail "a case removed since the last build passed: $out"
[[ $out == *"$again"* ]] || fail "ctest failed on a removed case without saying why: $out"
selection_tests
[ "$status" -eq 0 ] || fail "the second ctest after the removal failed: $out"

printf '\n// An edit that changes no case.\n' >>"$selection"
selection_tests
[ "$status" -eq 0 ] || fail "an edit that changes no case failed the first ctest: $out"
