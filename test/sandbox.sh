#!/usr/bin/env bash
# Starts a test where it can write nowhere but in the build tree and TMPDIR
# (/tmp when TMPDIR is unset), the tests' home lying in the build tree: a
# mount namespace in which every file system is read-only but the kernel's,
# and those folders are bound back writable, as sbuild and autopkgtest give
# their builds. A stray write then fails at the writer, with
# "Read-only file system", and no other program's write is seen. Root makes
# the namespace itself; an ordinary user makes it in a user namespace of its
# own where the kernel allows that, and runs the test as itself in a second
# one inside it. Where neither can, or in a chroot whose root is no mount
# point, which no namespace can make read-only, the test runs as it is: the
# test outside-writes says so, once, by being skipped.
#     sandbox.sh [--keep] BUILD_DIR COMMAND [ARG...]
# /dev keeps the devices that the tests open and write (/dev/null, /dev/full,
# the pseudo-terminals), /proc each process's own settings, which a user
# namespace's maps are written to, and /sys the kernel's.
set -euo pipefail

# The namespace's root is a copy of the machine's mounts, made in an empty
# folder of the build tree, made read-only and entered with chroot; the
# machine's own mounts stay as they are beside it, so that root binds the
# writable folders from them.
#     sandbox.sh --inside UID GID BUILD_DIR TMPDIR COMMAND [ARG...]
if [[ $1 == --inside ]]; then
	user=$2 group=$3 build=$4 temporary=$5
	shift 5
	root=$build/.sandbox-root
	writable=("$build")
	[[ -z $temporary ]] || writable+=("$temporary")
	mount --rbind / "$root"
	# Each mount under the new root, its point decoded from mountinfo's
	# escapes, with its own options, which a remount keeps: in a user
	# namespace, those that the mount had when the namespace was made (nosuid,
	# nodev...) may not be dropped. Those that are read-only already stay so;
	# /dev, /proc and /sys, and the kernel's file systems wherever they are
	# mounted (a chroot's /proc), are the kernel's interfaces, not files, and
	# stay as they are; what is mounted in a writable folder too.
	points=() options=() changed=()
	while read -r -a fields; do
		point=${fields[4]} own=${fields[5]}
		point=${point//\\040/ } point=${point//\\011/$'\t'} point=${point//\\012/$'\n'}
		point=${point//\\134/\\}
		[[ $point == "$root" || $point == "$root"/* ]] || continue
		points+=("$point")
		rest=${own#r[ow]}
		options+=("${rest#,}")
		for ((i = 6; i < ${#fields[@]}; i++)); do
			[[ ${fields[i]} != - ]] || break
		done
		case ${fields[i + 1]}:${point#"$root"}/ in
		*:/dev/* | *:/proc/* | *:/sys/* | proc:* | sysfs:* | devtmpfs:* | devpts:* | cgroup*:* | mqueue:* | \
			hugetlbfs:* | binfmt_misc:* | autofs:* | fusectl:* | securityfs:* | debugfs:* | tracefs:* | \
			configfs:* | pstore:* | bpf:* | efivarfs:* | nsfs:*)
			changed+=(no)
			;;
		*) [[ $own == ro* ]] && changed+=(no) || changed+=(yes) ;;
		esac
	done </proc/self/mountinfo
	for i in "${!points[@]}"; do
		[[ ${changed[i]} == yes ]] || continue
		path=${points[i]#"$root"}
		for folder in "${writable[@]}"; do
			[[ $path != "$folder" && $path != "$folder"/* ]] || continue 2
		done
		# Another program may unmount its own meanwhile: only a mount that is
		# still there must be read-only.
		if ! mount -o "remount,bind,ro${options[i]:+,${options[i]}}" "${points[i]}" 2>/dev/null &&
			mountpoint -q "${points[i]}"; then
			mount -o "remount,bind,ro${options[i]:+,${options[i]}}" "${points[i]}"
		fi
	done
	# Root binds each writable folder as it is, without what is mounted in it,
	# the new root among them. A user namespace binds no folder without the
	# mounts that it found in it: there each writable folder is its own copy in
	# the new root, bound onto itself and made writable again with the options
	# of the mount that holds it.
	for folder in "${writable[@]}"; do
		if [[ $user == 0 ]]; then
			mount --bind "$folder" "$root$folder"
			continue
		fi
		holder=
		for i in "${!points[@]}"; do
			path=${points[i]#"$root"}
			if [[ $folder == "${path:-/}" || $folder == "$path"/* ]] && ((${#path} >= ${#holder})); then
				holder=$path own=${options[i]}
			fi
		done
		mount --rbind "$root$folder" "$root$folder"
		mount -o "remount,bind,rw${own:+,$own}" "$root$folder"
	done
	# An ordinary user's test runs as that user again, in a user namespace
	# made before the root changes, since none can be made in a chroot.
	again=()
	[[ $user == 0 ]] || again=(--user --map-user="$user" --map-group="$group")
	exec unshare "${again[@]}" --root="$root" --wd="$PWD" -- "$@"
fi

# Root's namespace is kept for a whole run of ctest, since making one takes a
# test ten times as long as entering it: the first test starts with --keep and
# makes it, for a process that waits in it while that ctest runs and writes its
# own number and start time to the build tree, and each later test enters it
# with nsenter. A test started otherwise makes a namespace of its own, as an
# ordinary user's every test does: entering its mount namespace would take the
# rights of the outer of its two user namespaces, where no process stays.
#     sandbox.sh --wait FILE PID START
if [[ $1 == --wait ]]; then
	file=$2 ctest=$3 started=$4
	read -r -a stat </proc/self/stat
	echo "$$ ${stat[21]}" >"$file.new"
	mv "$file.new" "$file"
	while read -r -a stat 2>/dev/null </proc/"$ctest"/stat && [[ ${stat[21]} == "$started" ]]; do
		sleep 1
	done
	exit 0
fi
keep=false
if [[ $1 == --keep ]]; then
	keep=true
	shift
fi

# The folders are given as the kernel resolves them, with no link on the way.
build=$(cd -P -- "$1" && pwd -P)
temporary=
if [[ -d ${TMPDIR:-/tmp} ]]; then
	temporary=$(cd -P -- "${TMPDIR:-/tmp}" && pwd -P)
fi
shift
held=$build/.sandbox-held
# Enters the namespace if the process that holds it still runs: its start
# time tells it from a later process of the same number, and its state from
# one that has ended, with its namespace, but not been reaped.
enter() {
	local pid started stat=()
	read -r pid started 2>/dev/null <"$held" || return 0
	read -r -a stat 2>/dev/null </proc/"$pid"/stat || return 0
	[[ ${stat[21]} == "$started" && ${stat[2]} != Z ]] || return 0
	exec nsenter --target "$pid" --mount --root --wdns="$PWD" -- "$@"
}
if ((EUID != 0)); then
	keep=false
elif ! $keep; then
	enter "$@"
fi
[[ -d $build/.sandbox-root ]] || mkdir -p "$build/.sandbox-root"
while read -r _ _ _ _ point _; do
	[[ $point != / ]] || break
done </proc/self/mountinfo
make=()
if [[ $point != / ]]; then
	exec "$@"
elif ((EUID == 0)); then
	make=(unshare --mount --propagation private -- "$BASH" "${BASH_SOURCE[0]}" --inside 0 0 "$build" "$temporary")
elif unshare --user --map-root-user --mount true 2>/dev/null; then
	make=(unshare --user --map-root-user --mount --propagation private --
		"$BASH" "${BASH_SOURCE[0]}" --inside "$(id -u)" "$(id -g)" "$build" "$temporary")
else
	exec "$@"
fi
if $keep; then
	# ctest, which started this test, and its start time.
	read -r -a stat </proc/"$PPID"/stat
	rm -f "$held"
	setsid "${make[@]}" "$BASH" "${BASH_SOURCE[0]}" --wait "$held" "$PPID" "${stat[21]}" \
		</dev/null >/dev/null 2>&1 &
	for ((i = 0; i < 500; i++)); do
		[[ ! -s $held ]] || enter "$@"
		sleep 0.01
	done
	echo "sandbox.sh: the namespace was not made" >&2
	exit 1
fi
exec "${make[@]}" "$@"
