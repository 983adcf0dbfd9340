#!/usr/bin/env bash
# Runs the step of .ci/run that runs the README's test command, as .ci/run has
# it, on the README itself, followed by a command that stands for the rest of
# CI, in a scratch tree that holds scripts/quickstart, the README and the
# presets. There apt-get and cmake are stand-ins on PATH, which note how they
# were called: apt-get update does nothing, apt-get install simulates the
# install with the real apt-get, which fails on a package that the archive
# doesn't have (its cache built in memory, since it may write none here), and cmake --workflow --preset NAME succeeds when the presets
# have that workflow. As it stands, the README's command must run to its end,
# installing and then running the release workflow, configure, build and every
# test; with its heading renamed, or its command removed, CI must stop at that
# step, saying why.
#     ci-quickstart.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
source=$(need VANDRIL_SOURCE_DIR)
apt_get=$(command -v apt-get) || skip "apt-get is not installed: the README's packages can't be looked up"
cmake=$(command -v cmake)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
	printf '%s\n' "$@" >&2
	exit 1
}

# The step: from its comment to the blank line after it.
step=$(awk '
	/^# The README.s test command/ { inside = 1 }
	inside && /^$/ { exit }
	inside { print }
' "$source/.ci/run")
[[ $step == *'scripts/quickstart 2'* ]] ||
	{ echo ".ci/run has no step that runs scripts/quickstart 2" >&2; exit 1; }
mkdir "$work/scripts" "$work/bin"
cp "$source/scripts/quickstart" "$work/scripts/"
cp "$source/CMakePresets.json" "$work/"

cat >"$work/bin/apt-get" <<EOF
#!/usr/bin/env bash
echo "apt-get \$*" >>"$work/calls"
case \$1 in
update) ;;
install) exec "$apt_get" --simulate -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= "\$@" >"$work/apt.log" 2>&1 ;;
*) exit 1 ;;
esac
EOF
cat >"$work/bin/cmake" <<EOF
#!/usr/bin/env bash
echo "cmake \$*" >>"$work/calls"
[[ \$# -eq 3 && \$1 == --workflow && \$2 == --preset ]] || exit 1
"$cmake" --workflow --list-presets | grep -Fx "  \"\$3\"" >/dev/null
EOF
chmod +x "$work/bin/apt-get" "$work/bin/cmake"

# Each case: its name, the sed program that makes its README from the real
# one, and whether the step must run the command or stop.
while IFS='|' read -r name edit expected; do
	sed "$edit" "$source/README.md" >"$work/README.md"
	rm -f "$work/calls"
	status=0
	# The step ends with .ci/run's line of its time, which here says nothing.
	out=$(cd "$work" && PATH=$work/bin:$PATH bash -c "set -euo pipefail
lap() { :; }
$step
echo the rest of CI" 2>&1) || status=$?
	case $expected in
	runs)
		[ "$status" -eq 0 ] ||
			fail "$name: the step failed with status $status after these calls: $(cat "$work/calls" 2>/dev/null)" \
				"$out" "$(cat "$work/apt.log" 2>/dev/null)"
		[[ $out == 'the rest of CI' ]] || fail "$name: the step printed: $out"
		calls=$(cat "$work/calls")
		[[ $calls == $'apt-get update\napt-get install -y --no-install-recommends '*$'\ncmake --workflow --preset release' ]] ||
			fail "$name: the README's command did not install and then run the release workflow: $calls"
		;;
	stops)
		[ "$status" -ne 0 ] || fail "$name: the step succeeded: $out"
		[[ $out != *'the rest of CI'* ]] || fail "$name: CI went on past the step: $out"
		[[ $out == *'README.md has no Quick start command 2'* ]] ||
			fail "$name: the step said no reason: $out"
		[ ! -e "$work/calls" ] || fail "$name: the step ran a command: $(cat "$work/calls")"
		;;
	esac
done <<'CASES'
as it stands||runs
heading renamed|s/^## Quick start$/## Quick Start/|stops
second command removed|/^## Quick start$/,/^## /{/^    apt-get update .*--preset release$/d}|stops
CASES
echo "ci-quickstart: CI runs the README's command, which installs and runs the release workflow, and stops where the README has none"
