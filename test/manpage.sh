#!/usr/bin/env bash
# Renders the built manual page and fails on any warning from the formatter.
#     manpage.sh MAN_PAGE VERSION
set -euo pipefail
page=$1 version=$2
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
command -v man >/dev/null || skip "man is not installed: the manual page was not checked"
warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
	printf 'man warns:\n%s\n' "$warnings" >&2
	exit 1
fi
text=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT DIAGNOSTICS \
	EXAMPLES "SEE ALSO"; do
	grep -qx "$heading" <<<"$text" || { echo "no section $heading" >&2; exit 1; }
done
grep -q "vandril $version: daemon runtime not yet implemented" <<<"$text" ||
	{ echo "the page does not carry version $version" >&2; exit 1; }
echo "manpage: renders without warnings"
