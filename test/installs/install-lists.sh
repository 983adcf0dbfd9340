#!/usr/bin/env bash
# The lists a user's own install leaves in the build tree, which the uninstall
# target reads back, must be as the user left them whatever the suite installs:
# run first, this records them (or that there are none); run last, it checks
# that they are unchanged.
#     VANDRIL_STEP=record|check VANDRIL_STATE=STATE_FILE install-lists.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
mode=$(need VANDRIL_STEP)
build=$(need VANDRIL_BUILD_DIR)
state=$(need VANDRIL_STATE)

lists() {
	local list
	for list in install_manifest.txt install_list.txt; do
		if [ -e "$build/$list" ]; then
			printf '%s %s\n' "$list" "$(sha256sum <"$build/$list")"
		else
			printf '%s absent\n' "$list"
		fi
	done
}

case $mode in
record) lists >"$state" ;;
check)
	now=$(lists)
	if [ "$now" != "$(cat "$state")" ]; then
		printf 'the tests changed the lists of a user'"'"'s install in %s:\n%s\n' "$build" \
			"$(diff "$state" <(printf '%s\n' "$now"))" >&2
		exit 1
	fi
	echo "install-lists: the tests left $build's lists of a user's install as they were"
	;;
*)
	echo "usage: install-lists.sh record|check BUILD_DIR STATE_FILE" >&2
	exit 2
	;;
esac
