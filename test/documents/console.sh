#!/usr/bin/env bash
# Runs a console session as a document shows it, as cram does: each line that
# starts with "$ " is a command, run by bash with the program on the path as
# vandril, and the lines after it, up to the next command, are what it must
# print on standard output and standard error together. The session read from
# standard input must come out byte for byte; otherwise the differences are
# printed, and the status is 1. Neither colour variable is set, so that the
# failure line is the plain one that a document shows.
#     console.sh PROGRAM WHERE <SESSION
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
program=$1 where=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin" "$work/run"
if [ -n "${VANDRIL_EMULATOR:-}" ]; then
	printf '#!%s\nexec %s %q "$@"\n' "$BASH" "$VANDRIL_EMULATOR" "$program" >"$work/bin/vandril"
	chmod +x "$work/bin/vandril"
else
	ln -s "$(realpath "$program")" "$work/bin/vandril"
fi

cat >"$work/expected"
commands=$(grep -c '^\$ ' "$work/expected" || true)
[ "$commands" -gt 0 ] || { echo "$where holds no command (a line that starts with \"\$ \")" >&2; exit 1; }

: >"$work/actual"
while IFS= read -r line; do
	case $line in
	'$ '*) ;;
	*) continue ;;
	esac
	printf '%s\n' "$line" >>"$work/actual"
	# The command's own status is part of what it prints, when the session asks.
	(cd "$work/run" && env -u NO_COLOR -u CLICOLOR_FORCE PATH="$work/bin:$PATH" \
		bash -c "${line#\$ }" </dev/null >"$work/output" 2>&1) || true
	cat "$work/output" >>"$work/actual"
	if [ -s "$work/output" ] && [ "$(tail -c 1 "$work/output" | od -An -tx1)" != " 0a" ]; then
		printf ' (no-eol)\n' >>"$work/actual"
	fi
done <"$work/expected"

if ! cmp -s "$work/expected" "$work/actual"; then
	printf '%s differs from what its commands print (- as written, + as run):\n' "$where" >&2
	diff -u --label written --label run "$work/expected" "$work/actual" >&2 || true
	exit 1
fi
noun=commands
[ "$commands" -ne 1 ] || noun="command"
echo "console: $where, $commands $noun, prints as shown, byte for byte"
