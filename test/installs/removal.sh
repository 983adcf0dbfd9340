#!/usr/bin/env bash
# Installs each way the README offers, removes again as it says, and compares
# the tree with what it was before: a plain install into a prefix (the two
# lines of docs/INSTALL.md and the README, the install twice, by a table of cases: a prefix in use, an
# empty one under umask 077, other programs' files, hidden ones too, after the
# install or between two, each install's lists checked against what it added
# and gone after the removal, kept apart from the build tree's); as an ordinary
# user, removals that can't remove a file or a folder; the Debian package
# purged from a root of its own (dpkg --root, which apt-get purge runs), and
# the RPM erased from one (rpm --root) laid out as Fedora's, and from a bare one.
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
cmake=$(need VANDRIL_CMAKE) build=$(need VANDRIL_BUILD_DIR) source=$(need VANDRIL_SOURCE_DIR)
# shellcheck source=test/installs/trees.sh
. "$(dirname "$0")/trees.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The lines of docs/INSTALL.md and the README (the same two) that install into
# ~/.local and remove from there, run as written by a user's shell in a folder
# where build/release is this build tree, with the cmake that configured this
# tree first on the path, keeping the lists of what it installs here: for the
# prefix $2, a home's .local, with that home; for another, with that prefix
# in place of ~/.local, as the prefix that a user fills in.
lines=$(document_lines "$source/docs/INSTALL.md" 'cmake install lines')
[ "$(document_lines "$source/README.md" 'cmake install lines')" = "$lines" ] ||
	{ printf 'the README gives other install lines than docs/INSTALL.md:\n%s\n' "$lines" >&2; exit 1; }
install_and_removal "$lines"
install=$(sed -n 1p <<<"$lines") remove=$(sed -n 2p <<<"$lines")
mkdir -p "$work/tree/build"
ln -s "$(realpath "$build")" "$work/tree/build/release"
run() {
	local command=$1 home=$HOME
	if [[ $2 == */.local ]]; then
		home=${2%/.local}
	else
		command=${command//\~\/.local/${2@Q}}
	fi
	(cd "$work/tree" && HOME=$home PATH=$(dirname "$cmake"):$PATH VANDRIL_INSTALL_LISTS=$work/lists bash -c "$command")
}
mkdir "$work/lists"

# Checks that the lists of the install into the prefix $1 name what it added to
# the tree $2 since the paths $3 were there, but for the paths $4 that another
# program added: its files and its folders, each as such.
lists_match() {
	local new
	new=$(LC_ALL=C comm -13 <(printf '%s\n' "$3") <(find "$2" -printf '%p\n' | LC_ALL=C sort) |
		LC_ALL=C comm -23 - <(printf '%s\n' "${4:-}" | LC_ALL=C sort))
	for kind in files folders; do
		local found listed
		if [ "$kind" = files ]; then
			found=$(while read -r path; do [ -d "$path" ] || echo "$path"; done <<<"$new")
			listed=$(sed -n 's/^file //p' "$work/lists/install_list.txt" | LC_ALL=C sort)
		else
			found=$(while read -r path; do [ ! -d "$path" ] || echo "$path"; done <<<"$new")
			listed=$(sed -n 's/^folder //p' "$work/lists/install_list.txt" | LC_ALL=C sort)
		fi
		[ "$found" = "$listed" ] || { printf 'the list of the %s installed into %s is not what is there:\n%s\n' \
			"$kind" "$1" "$(diff <(printf '%s\n' "$listed") <(printf '%s\n' "$found"))" >&2; exit 1; }
	done
}

# Each case of a plain install into a prefix: its name, the umask of the
# install, and what another program adds to it between the two installs
# ("between") or before the removal ("after"), a file, and the folder that the
# removal then leaves, saying so.
#  - in use: a prefix as a user's ~/.local is, a folder in it 0700;
#  - empty: one that does not exist yet, installed under umask 077, whose
#    folders are then 0755 all the same;
#  - fish, hidden: fish's history and a hidden file in a folder the install made;
#  - between: another program's documentation, added between the installs.
inuse="$work/in use/.local"
mkdir -p "$inuse/bin" "$inuse/share/applications" "$inuse/share/man"
echo tool >"$inuse/bin/tool"
chmod 0700 "$inuse/share/man"
cases=(
	"in use|022|||"
	"empty|077|||"
	"fish|022|after|share/fish/fish_history|share/fish"
	"hidden|077|after|share/fish/.hidden|share/fish"
	"between|077|between|share/doc/other/README|share/doc"
)
for case in "${cases[@]}"; do
	IFS='|' read -r name mask when file keeper <<<"$case"
	prefix=$work/$name/.local
	mkdir -p "$(dirname "$prefix")"
	before=$(listing "$(dirname "$prefix")")
	since=$(find "$(dirname "$prefix")" -printf '%p\n' | LC_ALL=C sort)
	(umask "$mask" && run "$install" "$prefix" >/dev/null)
	[ -x "$prefix/bin/vandril" ] || { echo "the README's install put no executable in $prefix" >&2; exit 1; }
	others=
	if [ -n "$when" ]; then
		there=$(find "$prefix" -printf '%p\n' | LC_ALL=C sort)
		mkdir -p "$prefix/${file%/*}"
		echo other >"$prefix/$file"
		others=$(LC_ALL=C comm -13 <(printf '%s\n' "$there") <(find "$prefix" -printf '%p\n' | LC_ALL=C sort))
	fi
	[ "$when" = after ] || (umask "$mask" && run "$install" "$prefix" >/dev/null)
	lists_match "$prefix" "$(dirname "$prefix")" "$since" "$others"
	# The modes of what the install made, as its lists name it.
	loose=$(while read -r path; do
		[ "$(stat -c %a "$path")" = 755 ] || echo "$path $(stat -c %A "$path")"
	done < <(sed -n 's/^folder //p' "$work/lists/install_list.txt")
	while read -r path; do
		mode=644
		[ "$path" != "$prefix/bin/vandril" ] || mode=755
		[ "$(stat -c %a "$path")" = "$mode" ] || echo "$path $(stat -c %A "$path")"
	done < <(sed -n 's/^file //p' "$work/lists/install_list.txt"))
	[ -z "$loose" ] || { printf 'what the install made under umask %s is not 0755 and 0644:\n%s\n' "$mask" "$loose" >&2; exit 1; }
	kept=
	if [ -n "$when" ]; then
		before=$(printf '%s\n' "$before" "$(listing "$(dirname "$prefix")" |
			grep -e '^\.local ' -e '^\.local/share ' -e "^\.local/${keeper}[ /]" | grep -v -e vendor_completions -e 'share/doc/vandril')" |
			sed '/^$/d' | LC_ALL=C sort)
		kept="vandril: kept $prefix/$keeper, which holds files that are not vandril's"
	fi
	said=$(run "$remove" "$prefix" | grep -e '^vandril: kept' || true)
	[ "$said" = "$kept" ] || { printf 'the removal from %s said:\n%s\n--- expected:\n%s\n' "$prefix" "$said" "$kept" >&2; exit 1; }
	same "the README's removal from $prefix" "$before" "$(listing "$(dirname "$prefix")")"
	left=$(ls -A "$work/lists")
	[ -z "$left" ] || { printf 'the removal from %s left its lists: %s\n' "$prefix" "$left" >&2; exit 1; }
done
echo "removal: the README's removal of a plain install restores the prefix in ${#cases[@]} cases, but for folders another program wrote in"

# Installs into one prefix, then into another beside it, whose name is the
# first's with a letter less or more, then the removal: the list is the
# second's alone, so the removal takes the second whole and names nothing of
# the first, which stays as its install left it.
pairs=(
	"x|y"
	"ab|a"
	"a|ab"
)
for pair in "${pairs[@]}"; do
	first=$work/pairs/${pair%|*} second=$work/pairs/${pair#*|}
	mkdir -p "$work/pairs"
	run "$install" "$first" >/dev/null
	after_first=$(listing "$work/pairs")
	run "$install" "$second" >/dev/null
	said=$(run "$remove" "$second")
	if grep -F -e "$first/" <<<"$said" >/dev/null; then
		printf 'the removal from %s, after an install into %s, named the first:\n%s\n' "$second" "$first" "$said" >&2
		exit 1
	fi
	same "an install into $first, then into $second and its removal" "$after_first" "$(listing "$work/pairs")"
	rm -r "$work/pairs"
	rm -f "$work/lists"/*
done
echo "removal: after installs into two prefixes, ${#pairs[@]} pairs, the removal takes the second alone"

# A prefix written with .., . or an empty part installs, lists and removes as
# the folder it names.
spellings=(
	"x/../y/.local"
	"./y/.local"
	"y//.local//"
	"y/./.local/."
)
for spelling in "${spellings[@]}"; do
	mkdir -p "$work/spelled/x"
	before=$(listing "$work/spelled")
	run "$install" "$work/spelled/$spelling" >/dev/null ||
		{ echo "the install into $work/spelled/$spelling failed" >&2; exit 1; }
	[ -x "$work/spelled/y/.local/bin/vandril" ] || { echo "the install into $work/spelled/$spelling put no executable in y/.local" >&2; exit 1; }
	grep -x -F "prefix $work/spelled/y/.local" "$work/lists/install_list.txt" >/dev/null ||
		{ printf 'the list of the install into %s names another prefix:\n%s\n' "$spelling" "$(head -n 1 "$work/lists/install_list.txt")" >&2; exit 1; }
	run "$remove" "$work/spelled/$spelling" >/dev/null
	same "the install into $work/spelled/$spelling and its removal" "$before" "$(listing "$work/spelled")"
	rm -r "$work/spelled"
done
echo "removal: ${#spellings[@]} prefixes written with .., . or empty parts install and are removed as the folder they name"

# A relative prefix is the folder the install runs in's, and the removal there
# takes it away again.
before=$(listing "$work/tree")
run "$install" rel/prefix >/dev/null || { echo "the install into the relative prefix rel/prefix failed" >&2; exit 1; }
[ -x "$work/tree/rel/prefix/bin/vandril" ] ||
	{ echo "the install into the relative prefix rel/prefix put no executable in the folder it ran in" >&2; exit 1; }
grep -x -F "prefix $work/tree/rel/prefix" "$work/lists/install_list.txt" >/dev/null ||
	{ printf 'the list of the install into rel/prefix names another prefix:\n%s\n' "$(head -n 1 "$work/lists/install_list.txt")" >&2; exit 1; }
run "$remove" rel/prefix >/dev/null
same "the install into the relative prefix rel/prefix and its removal" "$before" "$(listing "$work/tree")"
echo "removal: a relative prefix installs into and is removed from the folder the install runs in"

# The last install rule, as the first leaves it, refuses a file outside the
# folders that the first looked at, whose folder no list would name.
mkdir "$work/refusal"
if said=$("$cmake" -Dvandril_listed=ON "-Dvandril_looked_at=$work/p/bin" -Dvandril_lists="$work/refusal" \
	-Dvandril_build_dir="$build" "-DCMAKE_INSTALL_MANIFEST_FILES=$work/p/bin/vandril;$work/p/etc/vandril.conf" \
	-P "$source/cmake/scripts/install-manifest.cmake" 2>&1) ||
	[[ $(tr -s ' \n' ' ' <<<"$said") != *"$work/p/etc/vandril.conf lies outside the folders whose making install_list.txt records"* ]]; then
	printf 'the last install rule took a file outside the folders the first looked at, saying:\n%s\n' "$said" >&2
	exit 1
fi

# As an ordinary user, the removal of an install where a file or a folder can't
# be removed: the uninstall target's script, run as the target runs it, exits
# with an error naming it and keeps both lists, for a removal once it can.
# Each case: the folder made read-only, then what the error names.
chmod 0755 "$work"
why=$(no_user "$work")
if [ -z "$why" ]; then
	mkdir "$work/user"
	cp "$source/cmake/scripts/uninstall.cmake" "$source/packaging/install.sh" "$work/user/"
	blocked=(
		"bin|bin/vandril could not be removed; the list $work/user/lists/install_list.txt is kept"
		"share/doc|share/doc/vandril could not be removed (Permission denied); it and the folders above it that the install made are left"
	)
	for case in "${blocked[@]}"; do
		locked=${case%|*} named=${case#*|}
		prefix=$work/user/${locked//\//-}/.local
		run "$install" "$prefix" >/dev/null
		mkdir "$work/user/lists"
		mv "$work/lists"/* "$work/user/lists/"
		give "$work/user"
		chmod a-w "$prefix/$locked"
		rc=0
		as_user "$cmake" -DLISTS="$work/user/lists" -DINSTALLER="$work/user/install.sh" -P "$work/user/uninstall.cmake" >"$work/user/said" 2>&1 || rc=$?
		chmod u+w "$prefix/$locked"
		said=$(tr -s ' \n' ' ' <"$work/user/said")
		if [ "$rc" -eq 0 ] || [[ $said != *"vandril: $prefix/$named"* ]]; then
			printf 'as an ordinary user, the removal from %s with %s read-only exited %s, saying:\n%s\n' "$prefix" "$locked" "$rc" "$(cat "$work/user/said")" >&2
			exit 1
		fi
		if [ ! -f "$work/user/lists/install_manifest.txt" ] || [ ! -f "$work/user/lists/install_list.txt" ]; then
			echo "the failed removal from $prefix did not keep its lists" >&2
			exit 1
		fi
		rm -r "$work/user/lists"
	done
	echo "removal: as an ordinary user, ${#blocked[@]} removals that can't remove all exit with an error and keep their lists"
fi

command -v dpkg >/dev/null || skip "dpkg is not installed: the Debian package's purge was not tried"
command -v rpm >/dev/null || skip "rpm is not installed: the RPM's removal was not tried"
[ "$(id -u)" -eq 0 ] || skip "not run as root: dpkg and rpm install into a root only as root"
# Debian's rpm keeps a database in ~/.rpmdb, which this home of the test's
# keeps out of the user's.
export HOME=$work/rpm-home
mkdir "$HOME"
# The Debian package and the RPM, from the folder where the suite's pack
# fixture put the packages.
packages=$(need VANDRIL_PACKAGES)
# dpkg logs each action in the root's var/log/dpkg.log, but --root leaves that
# one the system's: each call logs into the test's own.
dpkg_root() { dpkg --log="$work/dpkg.log" "$@"; }
# A cross build's packages are for another processor than this machine's, and
# a dynamic executable's depend on a C library that the roots here lack: only
# the files' placing, not their running, is asked of them here.
deb_options=(--force-depends) rpm_options=()
if [ "$(deb_arch)" != "$(dpkg --print-architecture)" ]; then
	deb_options+=(--force-architecture)
fi
if [ "$(rpm_arch)" != "$(uname -m)" ]; then
	rpm_options+=(--ignorearch)
fi

# The folders the system's own packages hold, which the packages share.
shared="usr usr/bin usr/share usr/share/doc usr/share/man usr/share/man/man1 usr/share/licenses"

# dpkg removes a folder once no package installed holds it: a root where a
# package of the system's holds the shared folders, and a bare one.
mkdir -p "$work/base/DEBIAN"
for folder in $shared; do mkdir -p "$work/base/$folder"; done
printf '%s\n' "Package: system-folders" "Version: 1" "Architecture: all" \
	"Maintainer: nobody <nobody@invalid>" "Description: the folders of a system" >"$work/base/DEBIAN/control"
# The system's own folders are 0755, whatever the umask of the test.
chmod -R u=rwX,go=rX "$work/base"
dpkg-deb --root-owner-group --build "$work/base" "$work/base.deb" >/dev/null
for kind in system bare; do
	root=$work/deb-$kind
	mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
	touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
	[ "$kind" = bare ] || dpkg_root --root="$root" --force-script-chrootless --install "$work/base.deb" >/dev/null
	before=$(listing "$root" var/lib/dpkg)
	dpkg_root --root="$root" --force-script-chrootless "${deb_options[@]}" --install "$packages"/*.deb >/dev/null
	[ -x "$root/usr/bin/vandril" ] || { echo "dpkg installed no executable in $root" >&2; exit 1; }
	dpkg_root --root="$root" --force-script-chrootless --purge vandril >/dev/null
	same "the purge from the $kind root" "$before" "$(listing "$root" var/lib/dpkg)"
done
echo "removal: purging the Debian package restores the root, with or without the system's folders"

# The RPM holds its own folders only, those of the system and of the shells
# belonging to their packages: a root laid out as Fedora's has them before, and
# the removal restores it. Debian's, with the three shells installed, lacks two,
# which rpm makes for the install and leaves, as the README says.
rpm_root() {
	local root=$1 left=$2 before
	rpm --root "$root" --dbpath /var/lib/rpm --initdb
	before=$(listing "$root" var/lib/rpm)
	rpm --root "$root" --dbpath /var/lib/rpm --install --nodeps "${rpm_options[@]}" "$packages"/*.rpm
	[ -x "$root/usr/bin/vandril" ] || { echo "rpm installed no executable in $root" >&2; exit 1; }
	rpm --root "$root" --dbpath /var/lib/rpm --erase vandril
	for folder in $left; do
		if ! rmdir "$root/$folder"; then
			echo "rpm's removal did not leave $folder empty in $root" >&2
			exit 1
		fi
	done
	same "the RPM's removal from $root" "$before" "$(listing "$root" var/lib/rpm)"
}
for folder in $shared usr/share/bash-completion/completions usr/share/fish/vendor_completions.d \
	usr/share/zsh/site-functions; do
	mkdir -p "$work/rpm-fedora/$folder"
done
rpm_root "$work/rpm-fedora" ""
for folder in usr/bin usr/share/doc usr/share/man/man1 usr/share/bash-completion/completions \
	usr/share/fish/vendor_completions.d usr/share/zsh/vendor-completions; do
	mkdir -p "$work/rpm-debian/$folder"
done
rpm_root "$work/rpm-debian" "usr/share/licenses usr/share/zsh/site-functions"
echo "removal: erasing the RPM restores a root laid out as Fedora's, and leaves two empty folders on Debian's"
[ -z "$why" ] || skip "$why: the removals that an ordinary user cannot make were not tried"
