#!/usr/bin/env bash
# A user installs from a tree of this test's own, configured as this one is,
# runs the tests that install, then removes the install with the uninstall
# target: the tests must not have touched the lists that the removal reads, so
# the prefix, a home's ~/.local that did not exist, is as it was before.
#     install-lists.sh CMAKE CTEST SOURCE_DIR BUILD_DIR [CONFIGURE_OPTION...]
set -euo pipefail
cmake=$1 ctest=$2 source=$3 build=$4/install-lists
shift 4
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work" "$build"' EXIT
rm -rf "$build"
"$cmake" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
"$cmake" --build "$build" -j 4 >/dev/null

home=$work/home
mkdir "$home"
listing() { (cd "$1" && find . -printf '%p %m %u\n' | LC_ALL=C sort); }
before=$(listing "$home")
"$cmake" --install "$build" --prefix "$home/.local" >/dev/null
[ -x "$home/.local/bin/vandril" ] || { echo "the install put no executable in $home/.local" >&2; exit 1; }

# The tests that install, run as the suite runs them; those skipped here say so.
tests='^(install|completions-bash|completions-zsh|completions-fish|manpage|tarball|tarball-install|removal)$'
"$ctest" --test-dir "$build" -R "$tests" -j 4 --output-on-failure >"$work/log" 2>&1 ||
	{ cat "$work/log" >&2; echo "the tests that install failed in $build" >&2; exit 1; }
ran=$(grep -c 'Test *#[0-9]*: ' "$work/log" || true)

"$cmake" --build "$build" --target uninstall >/dev/null
after=$(listing "$home")
[ "$after" = "$before" ] ||
	{ printf 'after the tests and the removal %s differs:\n%s\n' "$home" "$(diff <(printf '%s\n' "$before") <(printf '%s\n' "$after"))" >&2; exit 1; }
echo "install-lists: after $ran tests that install, the user's removal leaves $home as it was"
