#!/usr/bin/env bash
# Nothing the tests run may write outside this build tree and their own
# temporary folders. The first test records the time, and whether the user's
# home exists; the last lists what is newer than that in the home and in
# /var/log, less this tree and TMPDIR, where the tests' own files are, and fails
# when anything is: a tool that writes its database or cache into the home
# (rpm, rpmlint), or its log into the system's (dpkg), though the tests run
# with a home of their own. Only CI's machines, where nothing else runs, can
# say the files are the tests': elsewhere the user's own programs may have
# written them, and the check is skipped, listing them, unless VANDRIL_CI is set.
#     VANDRIL_STEP=record|check VANDRIL_STATE=STATE VANDRIL_TEST_HOME=TEST_HOME outside-writes.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
action=$(need VANDRIL_STEP)
build=$(need VANDRIL_BUILD_DIR)
state=$(need VANDRIL_STATE)
test_home=$(need VANDRIL_TEST_HOME)

# Whether the home can be checked: the root folder, as some system users have
# for a home, would list the whole file system.
checked_home() {
	[ -n "${HOME:-}" ] && [ "$(realpath -m "$HOME")" != / ]
}

if [ "$action" = record ]; then
	rm -rf "$test_home"
	# The runtime folder is the user's alone, as a session's is.
	mkdir -p "$test_home"
	mkdir -m 700 "$test_home/.run"
	# The state file is the mark: its time is the record's.
	if checked_home && [ -e "$HOME" ]; then
		echo existed >"$state"
	else
		echo absent >"$state"
	fi
	exit 0
fi

# The path, with the characters that find -path reads as a pattern escaped.
pattern() {
	printf '%s\n' "$1" | sed 's/[][*?\\]/\\&/g'
}

# What is newer than the mark in the folder $1, less the folders after it.
newer() {
	local top=$1 prune=() folder
	shift
	for folder; do
		prune+=(-path "$(pattern "$folder")" -prune -o)
	done
	# Folders an ordinary user may not read are skipped: what the tests run as
	# that user could not have written there either.
	find "$top" "${prune[@]}" -newer "$state" -print 2>/dev/null || true
}

[ -e "$state" ] || { echo "$state is missing: the record test did not run first" >&2; exit 1; }
own=("$(realpath "$build")")
if [ -n "${TMPDIR:-}" ] && [ -d "$TMPDIR" ]; then
	own+=("$(realpath "$TMPDIR")")
fi
found=()
if checked_home; then
	if [ "$(cat "$state")" = existed ]; then
		[ -d "$HOME" ] || { echo "the home $HOME was removed while the tests ran" >&2; exit 1; }
		mapfile -t written < <(newer "$(realpath "$HOME")" "${own[@]}")
		found+=("${written[@]}")
	elif [ -e "$HOME" ] || [ -L "$HOME" ]; then
		found+=("$HOME, which did not exist before the tests")
	fi
fi
# systemd's journal takes every process's messages, the machine's as well as
# the tests', and journald alone writes its files.
if [ -d /var/log ]; then
	mapfile -t written < <(newer /var/log "${own[@]}" /var/log/journal)
	found+=("${written[@]}")
fi
if ((${#found[@]} > 0)); then
	printf 'newer than the first test, outside the build tree and TMPDIR:\n' >&2
	printf '  %s\n' "${found[@]}" >&2
	[ -z "${VANDRIL_CI:-}" ] || { echo "the tests wrote outside their own folders" >&2; exit 1; }
	skip "the home or /var/log changed while the tests ran, which on a machine where" \
		"other programs run may be theirs (listed on standard error)"
fi
if checked_home && [ "$(cat "$state")" = absent ]; then
	echo "outside-writes: the home $HOME is still absent, and nothing in /var/log is newer than the first test"
else
	echo "outside-writes: nothing in ${HOME:-the home} or /var/log is newer than the first test"
fi
