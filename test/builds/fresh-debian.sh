#!/usr/bin/env bash
# A TERM sent to scripts/fresh-debian while a step runs stops the step at once and
# lets mmdebstrap clean up: with an mmdebstrap that runs its customize hooks as the
# real one does and deletes its root when one fails, and a chroot that sleeps, the
# script must end with status 143 within seconds, the sleeping step gone, no later
# hook run, and mmdebstrap's own clean-up done, rather than wait for the step to end.
# Given a folder and a release to publish, it tests them as they were when it
# started, whatever runs beside it changes in them while mmdebstrap makes the root.
#     fresh-debian.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
source=$(need VANDRIL_SOURCE_DIR)
((EUID == 0)) || skip "fresh-debian needs root, and this test runs it"
command -v git >/dev/null || skip "git is not installed: fresh-debian reads its repository"
work=$(mktemp -d)
script_pid='' step_pid=''
stop() { [ -z "$1" ] || kill -KILL -- "$1" 2>/dev/null || true; }
# mmdebstrap runs in a process group of its own, which a failed test stops too.
trap 'stop "$script_pid"; stop "$step_pid"; [ ! -s "$work/mmdebstrap.pid" ] || stop "-$(cat "$work/mmdebstrap.pid")"; rm -rf "$work"' EXIT
fail() { echo "$*" >&2; [ ! -e "$work/out" ] || sed 's/^/fresh-debian: /' "$work/out" >&2; exit 1; }

# The script in a repository of its own, since it takes a commit of the one it
# lies in, with the README whose commands it runs.
mkdir -p "$work/repo/scripts" "$work/bin" "$work/roots"
cp "$source/scripts/fresh-debian" "$source/scripts/quickstart" "$work/repo/scripts/"
cp "$source/README.md" "$work/repo/"
git -C "$work/repo" init --quiet
git -C "$work/repo" add --all
git -C "$work/repo" -c user.name=test -c user.email=test@localhost commit --quiet --message test
# mmdebstrap's null format: a root in TMPDIR, each customize hook but the special
# ones run by sh with the root as $1, and the root deleted once a hook fails, and
# at the end unless KEEP_ROOT is set. Where GO names a file, the hooks wait for it.
cat >"$work/bin/mmdebstrap" <<'FAKE'
#!/bin/bash
echo $$ >"$MMDEBSTRAP_PID"
root=$(mktemp -d "$TMPDIR/mmdebstrap.XXXXXX")
echo "$root" >"$ROOT_FILE"
while [ -n "${GO:-}" ] && [ ! -e "$GO" ]; do sleep 0.1; done
for option; do
	case $option in
	--customize-hook=sync-out\ *) ;;
	--customize-hook=*)
		echo "${option#*=}" >>"$HOOKS_RUN"
		sh -c "${option#*=}" exec "$root" || { rm -rf "$root"; echo "hook failed"; exit 1; } ;;
	esac
done
[ -n "${KEEP_ROOT:-}" ] || rm -rf "$root"
FAKE
# The step's environment is cleared, so the chroot names its file itself.
cat >"$work/bin/chroot" <<FAKE
#!/bin/sh
echo \$\$ >"$work/step.pid"
exec sleep 600
FAKE
chmod +x "$work/bin/mmdebstrap" "$work/bin/chroot"

MMDEBSTRAP_PID=$work/mmdebstrap.pid ROOT_FILE=$work/root HOOKS_RUN=$work/hooks PATH=$work/bin:$PATH \
	"$work/repo/scripts/fresh-debian" --one-root HEAD "$work/roots" >"$work/out" 2>&1 &
script_pid=$!
# The limits below guard against a hang; each is far more than it takes.
# Whether the file $1 is there and not empty within 30 s.
appears() {
	local i
	for ((i = 0; i < 300; i++)); do
		[ ! -s "$1" ] || return 0
		sleep 0.1
	done
	return 1
}
appears "$work/step.pid" || fail "no step ever ran in the root"
step_pid=$(cat "$work/step.pid")
root=$(cat "$work/root")
[ -d "$root" ] || fail "mmdebstrap made no root"
hooks=$(wc -l <"$work/hooks")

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
[ "$(wc -l <"$work/hooks")" -eq "$hooks" ] || fail "a hook after the stopped step still ran"
grep -qx 'hook failed' "$work/out" || fail "mmdebstrap did not see the stopped step's hook fail"
[ ! -e "$root" ] || fail "mmdebstrap's clean-up did not run: the root is still there"

# The folder and the release change once mmdebstrap has begun, before its hooks
# copy them into the root, which this mmdebstrap keeps, and whose steps all pass.
mkdir -p "$work/tree/scripts" "$work/dist" "$work/bin2" "$work/roots2"
cp "$work/repo/README.md" "$work/tree/"
cp "$work/repo/scripts/quickstart" "$work/tree/scripts/"
echo before >"$work/tree/file"
echo before >"$work/dist/file"
printf '#!/bin/sh\nexit 0\n' >"$work/bin2/chroot"
chmod +x "$work/bin2/chroot"
rm -f "$work/mmdebstrap.pid"
MMDEBSTRAP_PID=$work/mmdebstrap.pid ROOT_FILE=$work/root HOOKS_RUN=$work/hooks2 GO=$work/go KEEP_ROOT=yes \
	PATH=$work/bin2:$work/bin:$PATH \
	"$work/repo/scripts/fresh-debian" --one-root --published "$work/dist" "$work/tree/" "$work/roots2" >"$work/out" 2>&1 &
script_pid=$!
appears "$work/mmdebstrap.pid" || fail "fresh-debian never started mmdebstrap"
echo after >"$work/tree/file"
echo after >"$work/dist/file"
touch "$work/go"
status=0
wait "$script_pid" || status=$?
script_pid=
[ "$status" -eq 0 ] || fail "fresh-debian ended with status $status where every step passes"
root=$(cat "$work/root")
[ "$(cat "$root/src/vandril tree/file")" = before ] ||
	fail "the root's tree holds the folder as it was changed after fresh-debian started"
[ "$(cat "$root/var/tmp/published-release/file")" = before ] ||
	fail "the root's release is the release as it was changed after fresh-debian started"
