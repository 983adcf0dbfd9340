#!/usr/bin/env bash
# A TERM sent to scripts/fresh-debian while a step runs stops the step and
# cleans up at once: with an mmdebstrap that makes the root and then sleeps,
# the script must end with status 143 within seconds, the sleeping step gone
# and the root removed, rather than wait for the step to end.
#     fresh-debian.sh SOURCE_DIR
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
source=$1
((EUID == 0)) || skip "fresh-debian needs root, and this test runs it"
command -v git >/dev/null || skip "git is not installed: fresh-debian reads its repository"
work=$(mktemp -d)
script_pid='' step_pid=''
stop() { [ -z "$1" ] || kill -KILL "$1" 2>/dev/null || true; }
trap 'stop "$script_pid"; stop "$step_pid"; rm -rf "$work"' EXIT
fail() { echo "$*" >&2; [ ! -e "$work/out" ] || sed 's/^/fresh-debian: /' "$work/out" >&2; exit 1; }

# The script in a repository of its own, since it takes a commit of the one it
# lies in; and an mmdebstrap whose root is its last argument but one.
mkdir -p "$work/repo/scripts" "$work/bin"
cp "$source/scripts/fresh-debian" "$work/repo/scripts/"
git -C "$work/repo" init --quiet
git -C "$work/repo" add --all
git -C "$work/repo" -c user.name=test -c user.email=test@localhost commit --quiet --message test
cat >"$work/bin/mmdebstrap" <<'FAKE'
#!/bin/sh
mkdir -p "$(eval echo "\${$(($# - 1))}")"
echo $$ >"$STEP_PID"
exec sleep 600
FAKE
chmod +x "$work/bin/mmdebstrap"

STEP_PID=$work/step.pid PATH=$work/bin:$PATH \
	"$work/repo/scripts/fresh-debian" --one-root HEAD "$work/roots" >"$work/out" 2>&1 &
script_pid=$!
# The limits below guard against a hang; each is far more than it takes.
for ((i = 0; i < 300; i++)); do
	[ ! -s "$work/step.pid" ] || break
	sleep 0.1
done
[ -s "$work/step.pid" ] || fail "the mmdebstrap step never started"
step_pid=$(cat "$work/step.pid")
[ -d "$work/roots/root-1" ] || fail "the mmdebstrap step made no root"

kill -TERM "$script_pid"
for ((i = 0; i < 200; i++)); do
	kill -0 "$script_pid" 2>/dev/null || break
	sleep 0.1
done
kill -0 "$script_pid" 2>/dev/null && fail "fresh-debian still runs 20 s after TERM: it waits for the step"
status=0
wait "$script_pid" || status=$?
script_pid=
[ "$status" -eq 143 ] || fail "fresh-debian ended with status $status after TERM, not 143"
kill -0 "$step_pid" 2>/dev/null && fail "the step still runs after fresh-debian ended"
step_pid=
[ ! -e "$work/roots/root-1" ] || fail "the clean-up left the root in place"
