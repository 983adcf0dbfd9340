#!/usr/bin/env bash
# Renders the manual page of the build tree, of an install into a prefix, of the
# Debian package and of the tarball; fails on any warning from the formatter, and
# checks that each names the documentation directory of its own install.
#     manpage.sh CMAKE CPACK BUILD_DIR VERSION CONFIGURED_DOCDIR
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
cmake=$1 cpack=$2 build=$3 version=$4 docdir=$5
command -v man >/dev/null || skip "man is not installed: the manual page was not checked"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed: the packaged manual page was not checked"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A hyphen in the prefix checks that the page escapes it for roff.
prefix=$work/opt-vandril
VANDRIL_INSTALL_LISTS=$work "$cmake" --install "$build" --prefix "$prefix" >/dev/null
"$cpack" --config "$build/CPackConfig.cmake" -G "DEB;TGZ" -B "$work/out" >/dev/null
dpkg-deb -x "$work"/out/*.deb "$work/root"
mkdir "$work/tarball"
tar -C "$work/tarball" --strip-components=1 -xzf "$work"/out/*.tar.gz

# Which page, then the documentation directory it must name.
cases=(
	"$build/vandril.1.gz|$docdir"
	"$prefix/share/man/man1/vandril.1.gz|$prefix/share/doc/vandril"
	"$work/root/usr/share/man/man1/vandril.1.gz|/usr/share/doc/vandril"
	"$work/tarball/share/man/man1/vandril.1.gz|/usr/local/share/doc/vandril"
)
for case in "${cases[@]}"; do
	page=${case%%|*} names=${case#*|}
	warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
	if [ -n "$warnings" ]; then
		printf 'man warns on %s:\n%s\n' "$page" "$warnings" >&2
		exit 1
	fi
	text=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
	for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT DIAGNOSTICS \
		EXAMPLES "SEE ALSO"; do
		grep -qx "$heading" <<<"$text" || { echo "$page has no section $heading" >&2; exit 1; }
	done
	grep -q "vandril $version: daemon runtime not yet implemented" <<<"$text" ||
		{ echo "$page does not carry version $version" >&2; exit 1; }
	grep -qF "$names/METHODOLOGY.md" <<<"$text" ||
		{ printf '%s does not name %s/METHODOLOGY.md:\n%s\n' "$page" "$names" "$text" >&2; exit 1; }
	# At 80 columns no line is wider, none is justified (between words one
	# space, two after a full stop; a tagged paragraph's tag is followed by the
	# gap to its text's column), and the status line is printed whole. The
	# first and last lines, heading and footer, are spread across by design.
	faults=$(awk -v n="$(wc -l <<<"$text")" '
		length($0) > 80 { print NR ": " length($0) " columns: " $0; next }
		NR == 1 || NR == n { next }
		{
			line = $0
			start = match(line, /[^ ]/)
			rest = substr(line, start)
			at = start - 1
			while (match(rest, /[^ ]  +[^ ]/)) {
				gap = RLENGTH - 2
				before = substr(rest, RSTART, 1)
				column = at + RSTART + gap
				if (!(gap == 2 && before ~ /[.!?]/) && column != 14)
					print NR ": a gap of " gap " spaces: " line
				at += RSTART + gap
				rest = substr(rest, RSTART + gap + 1)
			}
		}' <<<"$text")
	[ -z "$faults" ] || { printf '%s at 80 columns:\n%s\n' "$page" "$faults" >&2; exit 1; }
	grep -qx " *vandril $version: daemon runtime not yet implemented (crypto tier in progress)" <<<"$text" ||
		{ echo "$page does not print the status line whole on one line" >&2; exit 1; }
done
echo "manpage: ${#cases[@]} pages render without warnings, read cleanly at 80 columns and name their documentation"
