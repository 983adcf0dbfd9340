#!/usr/bin/env bash
# Every indented block of the documents that give a user lines to type is
# named by a marker line, <!-- NAME -->, before it, and is either read by a test
# through document_lines, which runs it as written, or declared below with what
# proves it instead: CI's own steps, where the line is one of .ci/run's as it
# stands; scripts/quickstart, which CI and the fresh Debian root run; the
# program's usage; or the presets and tests that a developer's line names,
# which this tree must have. A file's content, such as a specfile, is read by
# the test that builds with it. So a block that a new edit adds, or a marker
# that a test reads and an edit drops, fails here or in that test.
#     VANDRIL_CTEST=CTEST document-lines.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
source=$(need VANDRIL_SOURCE_DIR) build=$(need VANDRIL_BUILD_DIR) version=$(need VANDRIL_VERSION)
cmake=$(need VANDRIL_CMAKE) ctest=$(need VANDRIL_CTEST)
documents=(README.md docs/INSTALL.md docs/PUBLISHING.md docs/PACKAGING.md docs/TESTING.md docs/CONTRIBUTING.md)

# The blocks that no test reads: the document, the marker's name, and what
# proves the block instead.
declared='README.md|quick start build line|quickstart 1
README.md|quick start test line|quickstart 2
README.md|usage line|usage
README.md|dev workflow line|developer
README.md|lint line|ci
docs/INSTALL.md|package workflow line|ci
docs/INSTALL.md|cross tools line|ci packages
docs/TESTING.md|one test line|developer
docs/TESTING.md|dev workflow line|developer
docs/TESTING.md|replies line|developer
docs/TESTING.md|lint line|ci
docs/TESTING.md|coverage workflow line|ci
docs/CONTRIBUTING.md|contributor lines|developer'

cd "$source"
failures=0
fail() {
	echo "$*" >&2
	failures=$((failures + 1))
}

# Each indented block of a document, as markdown takes one: an indented line
# after a blank one, and the lines after it, blank or indented as far, up to
# the first that is not; it prints the line where each starts and the marker
# line before it, or nothing where there is none.
blocks() {
	awk '
		/^```/ { fence = !fence; next }
		fence { next }
		{ match($0, /^ */); indent = RLENGTH }
		open && ($0 == "" || indent >= open) { next }
		{ open = 0 }
		$0 != "" && indent >= 4 && previous == "" {
			open = indent
			name = last ~ /^ *<!-- .* -->$/ ? last : ""
			sub(/^ *<!-- /, "", name); sub(/ -->$/, "", name)
			print NR "|" name
		}
		{ if ($0 != "") last = $0; previous = $0 }' "$1"
}

# The tests that read a document's block: a script under test/ that names the
# document and calls document_lines with the marker's name.
readers() {
	grep -rlF --include='*.sh' -e "'$2'" test | while read -r script; do
		grep -qF -e "${1##*/}" "$script" && grep -F -e document_lines "$script" | grep -qF -e "'$2'" && echo "$script"
	done || true
}

# Checks a declared block $3 of the document $1, named $2, as its kind $4 says.
check_declared() {
	local document=$1 name=$2 lines=$3 kind=$4 line word regex preset
	local -a patterns words
	case $kind in
	ci)
		while IFS= read -r line; do
			grep -qxF -e "$line" .ci/run || fail "$document: '$name': .ci/run does not run '$line'"
		done <<<"$lines"
		;;
	'ci packages')
		read -ra words <<<"${lines#*apt-get install }"
		for word in "${words[@]}"; do
			[[ $word == -* ]] && continue
			grep -qE "(^|[[:space:]])${word//+/\\+}([[:space:]]|$)" .ci/run ||
				fail "$document: '$name': .ci/run installs no package $word"
		done
		;;
	'quickstart '[12])
		[ "$(scripts/quickstart "${kind#quickstart }")" = "$lines" ] ||
			fail "$document: '$name' is not what scripts/quickstart ${kind#quickstart } gives CI"
		;;
	usage)
		expected_reply help "$version" | grep -qxF -e "usage: $lines" ||
			fail "$document: '$name': the program's --help gives no line 'usage: $lines'"
		;;
	developer)
		# Each preset that a line names is one of that kind, each folder that
		# ctest is given is a configure preset's, whose folder is build/NAME, and
		# each pattern of ctest -R selects tests of this tree.
		while read -r preset; do
			"$cmake" --list-presets="${preset%% *}" | grep -qF -e "\"${preset#* }\"" ||
				fail "$document: '$name': there is no ${preset%% *} preset ${preset#* }"
		done < <(sed -nE 's/.*cmake --(workflow) --preset ([^ ]*).*/\1 \2/p; s/.*cmake --preset ([^ ]*).*/configure \1/p
			s/.*cmake --build --preset ([^ ]*).*/build \1/p' <<<"$lines")
		while read -r preset; do
			"$cmake" --list-presets=configure | grep -qF -e "\"$preset\"" ||
				fail "$document: '$name': ctest is given build/$preset, which no configure preset makes"
		done < <(sed -nE 's/.*ctest --test-dir build\/([^ ]*).*/\1/p' <<<"$lines")
		while IFS= read -r regex; do
			[ "$regex" != NAME ] || regex=readme-sample
			# Each alternative of a pattern without groups selects tests of its own.
			[[ $regex == *'('* ]] || regex=${regex//|/ }
			read -ra patterns <<<"$regex"
			for regex in "${patterns[@]}"; do
				"$ctest" --test-dir "$build" -N -R "$regex" | grep -qE '^Total Tests: [1-9]' ||
					fail "$document: '$name': ctest -R '$regex' selects no test of this tree"
			done
		done < <(sed -nE "s/.*ctest .*-R '([^']*)'.*/\\1/p; s/.*ctest .*-R ([^' ]+).*/\\1/p" <<<"$lines")
		;;
	*) fail "$document: '$name' is declared as $kind, which this test does not know" ;;
	esac
}

count=0 ran=0
for document in "${documents[@]}"; do
	[ -f "$document" ] || { fail "there is no $document"; continue; }
	while IFS='|' read -r at name; do
		count=$((count + 1))
		if [ -z "$name" ]; then
			fail "$document:$at: an indented block with no marker <!-- NAME --> before it: $(sed -n "${at}p" "$document")"
			continue
		fi
		lines=$(document_lines "$document" "$name")
		by=$(readers "$document" "$name")
		kind=$(awk -F '|' -v document="$document" -v name="$name" '$1 == document && $2 == name { print $3 }' <<<"$declared")
		if [ -n "$by" ] && [ -n "$kind" ]; then
			fail "$document: '$name' is read by $(tr '\n' ' ' <<<"$by")and declared as $kind as well"
		elif [ -n "$by" ]; then
			ran=$((ran + 1))
		elif [ -n "$kind" ]; then
			check_declared "$document" "$name" "$lines" "$kind"
		else
			fail "$document:$at: no test reads the block '$name', and it is not declared: $(head -n 1 <<<"$lines")"
		fi
	done < <(blocks "$document")
done
# A declaration whose block is gone is one that no longer tells the truth.
while IFS='|' read -r document name kind; do
	grep -qxE " *<!-- $name -->" "$document" || fail "$document has no block '$name', which is declared as $kind"
done <<<"$declared"
((failures == 0)) || { echo "document-lines: $failures failed checks" >&2; exit 1; }
echo "document-lines: of the $count indented blocks of ${#documents[@]} documents, tests run $ran as written;" \
	"the $((count - ran)) others are declared, and each is checked as its kind says"
