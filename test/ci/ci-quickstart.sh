#!/usr/bin/env bash
# Runs the step of .ci/run that runs the README's test command, as .ci/run has
# it, in a scratch tree that holds scripts/quickstart and a README of its own
# followed by a command that stands for the rest of CI: the README's command
# runs when the README has it, and CI stops at that step when it doesn't.
#     ci-quickstart.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
source=$(need VANDRIL_SOURCE_DIR)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The step: from its comment to the blank line after it.
step=$(awk '
	/^# The README.s test command/ { inside = 1 }
	inside && /^$/ { exit }
	inside { print }
' "$source/.ci/run")
[[ $step == *'scripts/quickstart 2'* ]] ||
	{ echo ".ci/run has no step that runs scripts/quickstart 2" >&2; exit 1; }
mkdir "$work/scripts"
cp "$source/scripts/quickstart" "$work/scripts/"
fail() { echo "$*" >&2; exit 1; }

# Each case: the README's Quick start heading and its commands, whether the
# step must succeed, and what it must print.
readme()
{
	printf '# vandril\n\n%s\n\nBuild and run:\n\n' "$1"
	shift
	for command in "$@"; do
		printf '    %s\n\n' "$command"
	done
	printf '## The folders\n'
}
while IFS='|' read -r name heading first second expected; do
	read -ra commands <<<"$first $second"
	readme "$heading" "${commands[@]/#/echo }" >"$work/README.md"
	status=0
	# The step ends with .ci/run's line of its time, which here says nothing.
	out=$(cd "$work" && bash -c "set -euo pipefail
lap() { :; }
$step
echo the rest of CI" 2>&1) || status=$?
	case $expected in
	runs)
		[ "$status" -eq 0 ] || fail "$name: the step failed with status $status: $out"
		[ "$out" = "$second"$'\n''the rest of CI' ] || fail "$name: the step printed: $out"
		;;
	stops)
		[ "$status" -ne 0 ] || fail "$name: the step succeeded: $out"
		[[ $out != *'the rest of CI'* ]] || fail "$name: CI went on past the step: $out"
		[[ $out == *'README.md has no Quick start command 2'* ]] ||
			fail "$name: the step said no reason: $out"
		;;
	esac
done <<'CASES'
as it stands|## Quick start|build-and-run|run-the-tests|runs
heading renamed|## Quick Start|build-and-run|run-the-tests|stops
one command only|## Quick start|build-and-run||stops
CASES
