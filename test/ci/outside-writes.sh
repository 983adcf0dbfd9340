#!/usr/bin/env bash
# Nothing the tests run may write outside this build tree and TMPDIR: each test
# starts through sandbox.sh, where every other folder is read-only, and this
# test, started as every other one is and required before them, finds it so.
# /etc, /usr, /var/log, the user's real home and the source tree must be
# read-only, and a file must be made in the build tree, TMPDIR and the tests'
# home. It makes that home afresh first, with a runtime folder that is the
# user's alone, as a session's is, since the tests run with it as their HOME.
# Where no mount
# namespace can be made (by an ordinary user on a kernel that allows no user
# namespace, or in a chroot whose root is no mount point), the tests ran on the
# machine as it is: it is skipped, saying so, and fails under VANDRIL_CI.
#     VANDRIL_TEST_HOME=TEST_HOME outside-writes.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
build=$(realpath "$(need VANDRIL_BUILD_DIR)")
source=$(realpath "$(need VANDRIL_SOURCE_DIR)")
test_home=$(need VANDRIL_TEST_HOME)
fail() { echo "$*" >&2; exit 1; }
rm -rf "$test_home"
mkdir -p "$test_home"
mkdir -m 700 "$test_home/.run"

writable=("$build" "$(realpath "${TMPDIR:-/tmp}")" "$(realpath "$test_home")")
# Whether the folder $1 lies in one the tests may write.
inside() {
	local folder
	for folder in "${writable[@]}"; do
		[[ $1 == "$folder" || $1 == "$folder"/* ]] && return 0
	done
	return 1
}

for folder in "${writable[@]}"; do
	made=$(mktemp -p "$folder") || fail "no file could be made in $folder, which the tests may write"
	rm -f "$made"
done

# The working folder is the one its path names here, not one left outside the
# namespace, from which a relative path would reach the machine's own folders:
# both are on the same mount.
mount_of() {
	local fd line
	exec {fd}<"$1"
	while read -r line; do
		[[ $line != mnt_id:* ]] || echo "${line#mnt_id:}"
	done </proc/self/fdinfo/"$fd"
	exec {fd}<&-
}
[[ $(mount_of .) == "$(mount_of "$PWD")" ]] ||
	fail "the working folder $PWD is not the one its path names in the namespace, but one outside it"

# The home the user database gives, since HOME here is the tests' own.
real_home=$(getent passwd "$(id -u)" | cut -d: -f6 || true)
outside=(/etc /usr /var/log)
[[ -z $real_home || ! -d $real_home ]] || outside+=("$(realpath "$real_home")")
inside "$source" || outside+=("$source")
# A folder is read-only when the mount that holds it is, which the kernel
# checks before any permission; nothing is written to find it, so that a run
# where the folder is writable leaves nothing there either.
open=()
for folder in "${outside[@]}"; do
	if [[ ! -d $folder ]]; then
		continue
	elif inside "$folder"; then
		echo "outside-writes: $folder lies in a folder the tests may write, so it was not tried"
		continue
	fi
	flags=$(findmnt -n -o VFS-OPTIONS --target "$folder" 2>/dev/null | tail -n 1 || true)
	[[ $flags == ro || $flags == ro,* ]] || open+=("$folder (${flags:-on no mount of its own})")
done
if ((${#open[@]} > 0)); then
	# Root, and an ordinary user where the kernel allows user namespaces, make
	# the mount namespace wherever the root is a mount point: a folder that is
	# not read-only there is a fault.
	if ! mountpoint -q /; then
		why="the root is no mount point (a chroot), which no mount namespace can make read-only"
	elif ((EUID != 0)) && ! unshare --user --map-root-user --mount true 2>/dev/null; then
		why="this user can make no mount namespace (the kernel allows no user namespace)"
	else
		fail "these folders are not read-only to the tests: ${open[*]}"
	fi
	skip "$why, so the tests ran on the machine as it is: ${open[*]} not read-only"
fi
echo "outside-writes: only the build tree, TMPDIR and the tests' home were writable (${outside[*]} read-only)"
