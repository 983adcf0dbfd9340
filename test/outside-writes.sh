#!/usr/bin/env bash
# Nothing the tests run may write outside this build tree and TMPDIR: each test
# starts through sandbox.sh, where every other folder is read-only, and this
# test, started as every other one is and required before them, finds it so.
# A file made in /etc, /usr, /var/log, the user's real home or the source tree
# must fail with "Read-only file system", which no permission gives, and one
# made in the build tree, TMPDIR and the tests' home must be made. It makes
# that home afresh first, with a runtime folder that is the user's alone, as a
# session's is, since the tests run with it as their HOME. Where this
# user can make no mount namespace (an ordinary user on a kernel that allows
# no user namespace), the tests ran with the machine writable: it is skipped,
# saying so, and fails under VANDRIL_CI.
#     outside-writes.sh BUILD_DIR SOURCE_DIR TEST_HOME
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
build=$(realpath "$1") source=$(realpath "$2") test_home=$3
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

# The home the user database gives, since HOME here is the tests' own.
real_home=$(getent passwd "$(id -u)" | cut -d: -f6 || true)
outside=(/etc /usr /var/log)
[[ -z $real_home || ! -d $real_home ]] || outside+=("$(realpath "$real_home")")
inside "$source" || outside+=("$source")
# A folder is read-only here when a file can't be made in it for that alone,
# whatever this user's permissions, since the kernel checks the mount first.
open=()
for folder in "${outside[@]}"; do
	if [[ ! -d $folder ]]; then
		continue
	elif inside "$folder"; then
		echo "outside-writes: $folder lies in a folder the tests may write, so it was not tried"
		continue
	fi
	file=$folder/.vandril-outside-writes.$$
	if said=$(: 2>&1 >"$file"); then
		rm -f "$file"
		open+=("$folder (written)")
	elif [[ $said != *'Read-only file system'* ]]; then
		open+=("$folder (${said##*: })")
	fi
done
if ((${#open[@]} > 0)); then
	# Root, and an ordinary user where the kernel allows user namespaces, always
	# make the mount namespace: a folder that is not read-only there is a fault.
	if ((EUID == 0)) || unshare --user --map-root-user --mount true 2>/dev/null; then
		fail "these folders are not read-only to the tests: ${open[*]}"
	fi
	skip "this user can make no mount namespace (the kernel allows no user namespace)," \
		"so the tests ran with the machine as it is: ${open[*]} not read-only"
fi
echo "outside-writes: only the build tree, TMPDIR and the tests' home were writable (${outside[*]} read-only)"
