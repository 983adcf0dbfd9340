#!/usr/bin/env bash
# Runs the README's commands that install the tarball into /usr/local and remove
# it again, over prefixes of their own: one laid out as a fresh Debian lays out
# /usr/local (folders 0755, owned by root), the same with its folders 2775 and of
# group staff, as a site may keep them, and an empty one. In each, the install
# runs three ways: once; twice; and over the files of an older version that the
# same commands installed from the same folder. Checks that every install leaves
# the folders that were there as they were, and that the removal then leaves the
# prefix as it was before the first install.
#     tarball-install.sh CPACK BUILD_DIR VERSION SOURCE_DIR
set -euo pipefail
cpack=$1 build=$2 version=$3 source=$4
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
[ "$(id -u)" -eq 0 ] || skip "not run as root: the installs over folders that root owns were not tried"
getent group staff >/dev/null || skip "there is no group staff: the install over folders of that group was not tried"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The README's two commands, found by what only each of them does.
readme() {
	local found
	found=$(sed -n 's/^    //p' "$source/README.md" | grep -F -e "$1" || true)
	if [ -z "$found" ] || [ "$(wc -l <<<"$found")" -ne 1 ]; then
		echo "README.md has not one indented command with $1: $found" >&2
		exit 1
	fi
	printf '%s\n' "$found"
}
install=$(readme --no-overwrite-dir)
remove=$(readme "rm vandril-installed")

export SOURCE_DATE_EPOCH=1766188800
"$cpack" --config "$build/CPackConfig.cmake" -G TGZ -B "$work/out" >/dev/null
tarball=$(echo "$work"/out/vandril-*.tar.gz)

# An older version's tarball: another name and top folder, a file and a folder
# that this version no longer ships, and an executable of other bytes.
old=$work/old/vandril-0.0.1-linux-$(processor)
mkdir -p "$old"
tar -C "$old" --strip-components=1 -xzf "$tarball"
mkdir "$old/share/vandril"
echo retired >"$old/share/vandril/retired.txt"
echo old >"$old/bin/vandril"
tar -C "$work/old" --owner=0 --group=0 -czf "$old.tar.gz" "${old##*/}"
rm -r "$old"

# Each member of a tree: its path, type and mode, owner and group, and where a
# link points. Folders' times change whenever an entry comes or goes, so they
# are left out.
listing() { (cd "$1" && find . -mindepth 1 -printf '%P %M %u:%g %l\n' | LC_ALL=C sort); }

# Runs the README's command $1 from the folder $2, for the prefix $3.
run() { (cd "$2" && bash -euo pipefail -c "${1//\/usr\/local/$3}"); }

# Installs the tarball $1 from the folder $2 into the prefix $3 and checks that
# what was there, each folder's mode and owner included, is as it was.
install_from() {
	local folder=$2 prefix=$3 before after changed
	before=$(listing "$prefix")
	cp "$1" "$folder/"
	run "$install" "$folder" "$prefix"
	rm "$folder/${1##*/}"
	after=$(listing "$prefix")
	changed=$(LC_ALL=C comm -23 <(printf "%s\n" "$before") <(printf "%s\n" "$after"))
	[ -z "$changed" ] || { printf 'the install changed what was in %s:\n%s\n' "$prefix" "$changed" >&2; exit 1; }
}

# A fresh Debian's /usr/local (13 adds libexec), with what zsh's package adds to it.
debian="bin etc games include lib libexec sbin share share/man src share/zsh share/zsh/site-functions"
checked=0
for layout in debian staff empty; do
	for how in once twice upgrade; do
		prefix=$work/$layout-$how folder=$work/download-$layout-$how
		mkdir "$prefix" "$folder"
		if [ "$layout" != empty ]; then
			for sub in $debian; do
				mkdir "$prefix/$sub"
				if [ "$layout" = staff ]; then
					chgrp staff "$prefix/$sub"
					chmod 2775 "$prefix/$sub"
				else
					chmod 0755 "$prefix/$sub"
				fi
			done
			ln -s share/man "$prefix/man"
			echo local >"$prefix/bin/local-tool"
		fi
		before=$(listing "$prefix")
		case $how in
		upgrade) install_from "$old.tar.gz" "$folder" "$prefix" ;;
		twice) install_from "$tarball" "$folder" "$prefix" ;;
		esac
		install_from "$tarball" "$folder" "$prefix"
		[ "$(run_program "$prefix/bin/vandril" -V)" = "vandril $version" ] ||
			{ echo "the installed executable does not answer in $prefix" >&2; exit 1; }
		loose=$(find "$prefix/share/doc/vandril" "$prefix/share/bash-completion" -type d ! -perm 0755 -printf '%P\n')
		[ -z "$loose" ] || { echo "folders the install made in $prefix are not 0755: $loose" >&2; exit 1; }

		run "$remove" "$folder" "$prefix"
		removed=$(listing "$prefix")
		[ "$removed" = "$before" ] ||
			{ printf 'after the removal %s differs:\n%s\n' "$prefix" "$(diff <(printf '%s\n' "$before") <(printf '%s\n' "$removed"))" >&2; exit 1; }
		leftover=$(ls -A "$folder")
		[ -z "$leftover" ] || { echo "the removal left in the download folder: $leftover" >&2; exit 1; }
		checked=$((checked + 1))
	done
done
echo "tarball-install: in $checked prefixes the README's install keeps the prefix's folders, and its removal restores the prefix"
