#!/usr/bin/env bash
# Renders one manual page with man as a reader's terminal would, at 80 columns
# and at 50, and fails on any warning from man or from groff itself, on a line
# wider than the terminal, on a justified line, on a missing section, and when
# the status line of the version given, as test/replies.txt gives it, is not
# whole on one line at 80 columns.
# It needs man and groff alone, so that it runs on any groff.
#     manpage-render.sh PAGE VERSION
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
page=$1 version=$2
status_line=$(expected_reply status "$version")
# man-db confines its formatters with seccomp, which ends one that a preloaded
# library makes refused calls in, as libfaketime does under reprotest's time
# variation; the page renders the same either way.
export MAN_DISABLE_SECCOMP=1

render() { MANWIDTH=$1 man -E UTF-8 -l "$page" 2>/dev/null; }
# Each line wider than the width, in characters: awk in the C locale counts
# bytes, so each UTF-8 sequence is first made one byte.
wider() {
	LC_ALL=C awk -v width="$1" '{
		line = $0
		gsub(/[\300-\367][\200-\277]*/, "?", line)
		if (length(line) > width) print NR ": " length(line) " columns: " $0
	}'
}

for width in 80 50; do
	warnings=$(MANWIDTH=$width man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
	[ -z "$warnings" ] || { printf 'man warns on %s at %s columns:\n%s\n' "$page" "$width" "$warnings" >&2; exit 1; }
	faults=$(render "$width" | wider "$width")
	[ -z "$faults" ] || { printf '%s at %s columns:\n%s\n' "$page" "$width" "$faults" >&2; exit 1; }
done

# Every warning groff has, with the man macros that man would load.
warnings=$(gzip -dc "$page" | groff -man -ww -z -Tutf8 2>&1)
[ -z "$warnings" ] || { printf 'groff -ww warns on %s:\n%s\n' "$page" "$warnings" >&2; exit 1; }

text=$(render 80)
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT DIAGNOSTICS \
	EXAMPLES "SEE ALSO"; do
	grep -qx "$heading" <<<"$text" || { echo "$page has no section $heading" >&2; exit 1; }
done
grep -qF "$status_line" <<<"$text" ||
	{ echo "$page does not carry the status line of version $version: $status_line" >&2; exit 1; }
grep -qx " *$status_line" <<<"$text" ||
	{ echo "$page does not print the status line whole on one line at 80 columns" >&2; exit 1; }
# No line is justified: between words one space, two after a full stop. The one
# wider gap is a tagged paragraph's, after the tag that opens a line: its text
# starts at the tag's column plus the man macros' indent of 7 ens, whichever
# column the version of groff sets the tag at. The first and last lines,
# heading and footer, are spread across by design.
faults=$(awk -v n="$(wc -l <<<"$text")" '
	NR == 1 || NR == n { next }
	{
		line = $0
		indent = match(line, /[^ ]/) - 1
		rest = substr(line, indent + 1)
		at = indent
		first = 1
		while (match(rest, /[^ ]  +[^ ]/)) {
			gap = RLENGTH - 2
			before = substr(rest, RSTART, 1)
			column = at + RSTART + gap
			tag = first && RSTART == match(rest, /[^ ] /) && column == indent + 7
			if (!(gap == 2 && before ~ /[.!?]/) && !tag)
				print NR ": a gap of " gap " spaces: " line
			at += RSTART + gap
			rest = substr(rest, RSTART + gap + 1)
			first = 0
		}
	}' <<<"$text")
[ -z "$faults" ] || { printf '%s at 80 columns:\n%s\n' "$page" "$faults" >&2; exit 1; }
