#!/usr/bin/env bash
# Holds the manual page to what it says the program does. Its sentences, as man
# shows them, must be those of manpage-claims.txt, in order, each with what
# shows it: examples of the page's EXAMPLES, C++ cases of test/program where
# no session can show it, or the files of test/contents.txt that SEE ALSO
# names, which manpage.sh finds where the page says. Each example is then run as written, as a session of
# bash with the program on the path, through console.sh: real pipes, closed
# descriptors, /dev/full, and a pseudo-terminal that script(1) opens where the
# example is about a terminal.
#     VANDRIL_PROGRAM=PROGRAM manpage-claims.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
build=$(need VANDRIL_BUILD_DIR)
program=$(need VANDRIL_PROGRAM)
version=$(need VANDRIL_VERSION)
source=$(need VANDRIL_SOURCE_DIR)
claims=$(dirname "$0")/manpage-claims.txt
page=$build/vandril.1.gz
for tool in man script; do
	command -v "$tool" >/dev/null || skip "$tool is not installed: the manual page's claims were not checked"
done
script -qc true /dev/null </dev/null >/dev/null 2>&1 ||
	skip "script(1) cannot open a pseudo-terminal here: the manual page's claims were not checked"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { printf '%s: %s\n' "$page" "$*" >&2; exit 1; }
# See manpage-render.sh.
export MAN_DISABLE_SECCOMP=1

# The page as man shows it on a terminal so wide that no line of it breaks: an
# example's lines come out whole, as a shell prints them.
text=$(MANWIDTH=1000 man -E UTF-8 -l "$page" 2>/dev/null)

# The sentences of the sections that say what the program does, each on one
# line, after a line "= SECTION", with {version} for the version. A sentence
# ends at a full stop and a space, or at the end of its section; in EXAMPLES
# the lines set in from the text are the examples, which end a paragraph, and
# elsewhere they are part of a sentence, as DIAGNOSTICS's failure line is.
sentences() {
	awk -v version="$version" '
		function flush() {
			while (match(prose, /\. +/)) {
				emit(substr(prose, 1, RSTART))
				prose = substr(prose, RSTART + RLENGTH)
			}
			if (prose != "")
				emit(prose)
			prose = ""
		}
		function emit(sentence,   at) {
			while ((at = index(sentence, version)) > 0)
				sentence = substr(sentence, 1, at - 1) "{version}" substr(sentence, at + length(version))
			print sentence
		}
		/^[^ ]/ {
			flush()
			name = $0
			inside = name ~ /^(DESCRIPTION|OPTIONS|EXIT STATUS|ENVIRONMENT|DIAGNOSTICS|EXAMPLES|SEE ALSO)$/
			if (inside)
				print "= " name
			margin = ""
			next
		}
		!inside || !NF { next }
		{ indent = match($0, /[^ ]/) - 1 }
		margin == "" { margin = indent }
		name == "EXAMPLES" && indent > margin { flush(); next }
		{ $1 = $1; prose = prose (prose == "" ? "" : " ") $0 }
		END { flush() }' <<<"$text"
}
sentences >"$work/page"
grep -vE '^(#|	|$)' "$claims" >"$work/claimed"
if ! cmp -s "$work/claimed" "$work/page"; then
	printf '%s: its sentences are not those that %s shows, each by what shows it (- as listed, + as the page says):\n' \
		"$page" "$claims" >&2
	diff -u --label listed --label page "$work/claimed" "$work/page" >&2 || true
	echo "A sentence that says something new needs an example in EXAMPLES, or a case, and its row." >&2
	exit 1
fi

# The examples, each block of lines set in from EXAMPLES's text, and the
# commands they run.
awk '/^[^ ]/ { inside = ($0 == "EXAMPLES"); next } inside' <<<"$text" | awk -v dir="$work" '
	{ indent = match($0, /[^ ]/) - 1 }
	indent < 0 { block = 0; next }
	margin == "" { margin = indent }
	indent == margin { block = 0; next }
	!block { block = 1; file = dir "/example." ++n }
	{ print substr($0, indent + 1) > file }'
examples=("$work"/example.*)
[ -f "${examples[0]}" ] || fail "EXAMPLES holds no example"
cat "${examples[@]}" | grep '^\$ ' | sort -u >"$work/commands"

# What each sentence is shown by: each example it names runs in EXAMPLES, each
# case is one of test/program's, each file is one that test/contents.txt gives
# its holder, and a note stands alone.
cases=$(sed -nE 's/^TEST(_F)?\(([A-Za-z]+), ([A-Za-z]+)\)$/\2.\3/p' "$source"/test/program/*.cpp)
awk '
	/^(#|$)/ || /^= / { next }
	!/^\t/ { sentence = $0; next }
	{ print sentence "\t" substr($0, 2) }' "$claims" >"$work/proofs"
while IFS= read -r sentence; do
	shown=$(sentence=$sentence awk -F '\t' '$1 == ENVIRON["sentence"] { print $2 }' "$work/proofs")
	[ -n "$shown" ] || fail "\"$sentence\": $claims gives it nothing that shows it"
	while IFS= read -r proof; do
		case $proof in
		note) [ "$(wc -l <<<"$shown")" -eq 1 ] || fail "\"$sentence\": a note beside what shows it" ;;
		'$ '*) grep -qxF -- "$proof" "$work/commands" ||
			fail "\"$sentence\": EXAMPLES runs no \"$proof\", which $claims says shows it" ;;
		'case '*) grep -qxF -- "${proof#case }" <<<"$cases" ||
			fail "\"$sentence\": test/program has no ${proof#case }, which $claims says shows it" ;;
		'file '*)
			read -r _ holder path <<<"$proof"
			expected_files "$holder" | cut -d ' ' -f 1 | grep -qxF -- "$path" ||
				fail "\"$sentence\": test/contents.txt gives $holder no $path, which $claims says shows it"
			;;
		*) fail "\"$sentence\": $claims says that \"$proof\" shows it, which is no example, case or note" ;;
		esac
	done <<<"$shown"
done < <(grep -v '^= ' "$work/claimed")
while IFS= read -r command; do
	command=$command awk -F '\t' '$2 == ENVIRON["command"] { found = 1 } END { exit !found }' "$work/proofs" ||
		fail "EXAMPLES runs \"$command\", which $claims says shows no sentence"
done <"$work/commands"

for example in "${examples[@]}"; do
	"$BASH" "$(dirname "$0")/console.sh" "$program" "the manual page's example ${example##*.}" <"$example"
done
echo "manpage-claims: the page's $(grep -vc '^= ' "$work/page") sentences are shown by" \
	"$(wc -l <"$work/commands") commands of ${#examples[@]} examples, run as written, and by" \
	"$(grep -c '	case ' "$work/proofs" | tr -d ' ') named cases and $(grep -c '	file ' "$work/proofs" | tr -d ' ') files"
