#!/usr/bin/env bash
# Starts a test where it can write nowhere but in the build tree and TMPDIR
# (/tmp when TMPDIR is unset), the tests' home lying in the build tree: a
# mount namespace of its own in which every file system is read-only but
# /dev and /proc, and those folders are bound back writable, as sbuild and
# autopkgtest give their builds. A stray write then fails at the writer, with
# "Read-only file system", and no other program's write is seen. Root makes
# the namespace itself; an ordinary user makes it in a user namespace of its
# own where the kernel allows that, and runs the test as itself in a second
# one inside it. Where neither can, the test runs as it is: the sandbox test
# says so, once, by being skipped.
#     sandbox.sh BUILD_DIR COMMAND [ARG...]
# /dev keeps the devices that the tests open and write (/dev/null, /dev/full,
# the pseudo-terminals), and /proc each process's own settings, which a user
# namespace's maps are written to.
set -euo pipefail

# The namespace's root is built in an empty folder of the build tree and then
# entered with chroot, since / need not be a mount point (in a chroot, as in
# scripts/fresh-debian's roots) and is then not one that can be made read-only.
#     sandbox.sh --inside UID GID BUILD_DIR COMMAND [ARG...]
if [[ $1 == --inside ]]; then
	user=$2 group=$3 build=$4
	shift 4
	root=$build/.sandbox-root
	writable=()
	for folder in "$build" "${TMPDIR:-/tmp}"; do
		[[ ! -d $folder ]] || writable+=("$(realpath "$folder")")
	done
	mount --rbind / "$root"
	# Each mount under the new root, decoded from mountinfo's escapes, and its
	# own options, which a remount keeps: in a user namespace, those that the
	# mount had when the namespace was made (nosuid, nodev...) may not be dropped.
	mapfile -t mounts < <(awk -v root="$root" '{
		point = $5
		while (match(point, /\\[0-7][0-7][0-7]/)) {
			code = substr(point, RSTART + 1, 3)
			char = sprintf("%c", (substr(code, 1, 1) * 64) + (substr(code, 2, 1) * 8) + substr(code, 3, 1))
			point = substr(point, 1, RSTART - 1) char substr(point, RSTART + 4)
		}
		options = $6
		sub(/^r[ow](,|$)/, "", options)
		if (point == root || index(point, root "/") == 1) print options " " point
	}' /proc/self/mountinfo)
	for entry in "${mounts[@]}"; do
		options=${entry%% *} point=${entry#* }
		path=${point#"$root"}
		# What is mounted in a writable folder stays as it was.
		for folder in "${writable[@]}"; do
			[[ $path != "$folder" && $path != "$folder"/* ]] || continue 2
		done
		case $path in
		/dev | /dev/* | /proc | /proc/*) ;;
		*) mount -o "remount,bind,ro${options:+,$options}" "$point" ;;
		esac
	done
	# Each writable folder is its own copy in the new root, bound onto itself
	# and made writable, so that it holds neither the new root itself nor what
	# is mounted there since; the bind is recursive, since a user namespace
	# binds no folder without the mounts that it found in it.
	for folder in "${writable[@]}"; do
		mount --rbind "$root$folder" "$root$folder"
		options=$(findmnt -n -o VFS-OPTIONS --mountpoint "$root$folder" | tail -n 1)
		options=${options#ro}
		mount -o "remount,bind,rw${options:+,${options#,}}" "$root$folder"
	done
	# An ordinary user's test runs as that user again, in a user namespace
	# made before the root changes, since none can be made in a chroot.
	again=()
	[[ $user == 0 ]] || again=(--user --map-user="$user" --map-group="$group")
	exec unshare "${again[@]}" --root="$root" --wd="$PWD" -- "$@"
fi

build=$(realpath "$1")
shift
self=$(realpath "$0")
mkdir -p "$build/.sandbox-root"
if ((EUID == 0)); then
	exec unshare --mount --propagation private -- "$BASH" "$self" --inside 0 0 "$build" "$@"
fi
if unshare --user --map-root-user --mount true 2>/dev/null; then
	exec unshare --user --map-root-user --mount --propagation private -- \
		"$BASH" "$self" --inside "$(id -u)" "$(id -g)" "$build" "$@"
fi
exec "$@"
