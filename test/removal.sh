#!/usr/bin/env bash
# Installs each way the README offers, removes again as it says, and compares
# the tree with what it was before: a plain install into a prefix (the README's
# two commands, the install twice, over a prefix in use and over an empty one,
# with its lists kept apart from the build tree's), the Debian package purged
# from a root of its own (dpkg --root, which apt-get purge runs), and the RPM
# erased from one (rpm --root) laid out as Fedora's, and from a bare one.
#     removal.sh CMAKE CPACK BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1 cpack=$2 build=$3 source=$4
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each member of a tree but those under the folders given: its path, type and
# mode, owner and group, and where a link points. Folders' times change
# whenever an entry comes or goes, so they are left out.
listing() {
	local tree=$1 skipped=()
	shift
	for folder in "$@"; do skipped+=(-path "./$folder" -prune -o); done
	(cd "$tree" && find . -mindepth 1 "${skipped[@]}" -printf '%P %M %u:%g %l\n' | LC_ALL=C sort)
}
same() {
	[ "$2" = "$3" ] ||
		{ printf 'after %s the tree differs:\n%s\n' "$1" "$(diff <(printf '%s\n' "$2") <(printf '%s\n' "$3"))" >&2; exit 1; }
}

# The README's commands that install into ~/.local and remove from there, found
# by what only each does, for this build tree and a prefix of the test's.
install=$(readme_command "$source/README.md" 'cmake --install build/release --prefix ~/.local')
remove=$(readme_command "$source/README.md" 'cmake --build build/release --target uninstall')
# The command $1 for the prefix $2, with the cmake that configured this tree,
# keeping the lists of what it installs here.
run() {
	local command=${1//build\/release/$build}
	command=${command//cmake --/\"$cmake\" --}
	VANDRIL_INSTALL_LISTS=$work/lists bash -euo pipefail -c "${command//\~\/.local/$2}"
}
mkdir "$work/lists"

# A prefix in use, as a user's ~/.local is; an empty one; and one where fish,
# once started, has put its history in a folder that the install made, which
# the removal leaves, saying so in one line, with the folders above it.
inuse=$work/home/.local
mkdir -p "$inuse/bin" "$inuse/share/applications" "$inuse/share/man"
echo tool >"$inuse/bin/tool"
chmod 0700 "$inuse/share/man"
for prefix in "$inuse" "$work/empty/.local" "$work/fish/.local"; do
	mkdir -p "$(dirname "$prefix")"
	before=$(listing "$(dirname "$prefix")")
	run "$install" "$prefix" >/dev/null
	run "$install" "$prefix" >/dev/null
	[ -x "$prefix/bin/vandril" ] || { echo "the README's install put no executable in $prefix" >&2; exit 1; }
	kept=
	if [ "$prefix" = "$work/fish/.local" ]; then
		echo '- cmd: vandril -V' >"$prefix/share/fish/fish_history"
		before=$(printf '%s\n' "$before" "$(listing "$(dirname "$prefix")" |
			grep -e '^\.local ' -e '^\.local/share ' -e '^\.local/share/fish[ /]' | grep -v vendor_completions)" |
			sed '/^$/d' | LC_ALL=C sort)
		kept="-- Kept $prefix/share/fish, which holds files that are not vandril's"
	fi
	said=$(run "$remove" "$prefix" | grep -e '^-- Kept' || true)
	[ "$said" = "$kept" ] || { printf 'the removal from %s said:\n%s\n--- expected:\n%s\n' "$prefix" "$said" "$kept" >&2; exit 1; }
	same "the README's removal from $prefix" "$before" "$(listing "$(dirname "$prefix")")"
done
echo "removal: the README's removal of a plain install restores the prefix, but for a folder fish wrote in"

export SOURCE_DATE_EPOCH=1766188800
command -v dpkg >/dev/null || skip "dpkg is not installed: the Debian package's purge was not tried"
command -v rpm >/dev/null || skip "rpm is not installed: the RPM's removal was not tried"
[ "$(id -u)" -eq 0 ] || skip "not run as root: dpkg and rpm install into a root only as root"
# Debian's rpm keeps a database in ~/.rpmdb, which this home of the test's
# keeps out of the user's.
export HOME=$work/rpm-home
mkdir "$HOME"
"$cpack" --config "$build/CPackConfig.cmake" -G "DEB;RPM" -B "$work/out" >/dev/null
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
	[ "$kind" = bare ] || dpkg --root="$root" --force-script-chrootless --install "$work/base.deb" >/dev/null
	before=$(listing "$root" var/lib/dpkg)
	dpkg --root="$root" --force-script-chrootless "${deb_options[@]}" --install "$work"/out/*.deb >/dev/null
	[ -x "$root/usr/bin/vandril" ] || { echo "dpkg installed no executable in $root" >&2; exit 1; }
	dpkg --root="$root" --force-script-chrootless --purge vandril >/dev/null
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
	rpm --root "$root" --dbpath /var/lib/rpm --install --nodeps "${rpm_options[@]}" "$work"/out/*.rpm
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
