#!/usr/bin/env bash
# Runs the README's commands that install the tarball and remove it again. Into
# ~/.local, as a user whose ~/.local does not exist yet, given as the README
# writes it, with fish's own files added there between the install and the
# removal. Then, as root, the commands for /usr/local over prefixes of their
# own: one laid out as a fresh Debian lays out /usr/local (folders 0755, owned
# by root), the same with its folders 2775 and of group staff, as a site may
# keep them, and an empty one. In each, the install runs three ways: once;
# twice; and over the files of an older version. Checks that every install
# leaves the folders that were there as they were, and that the removal exits 0
# and leaves the prefix as it was before the first install.
#     tarball-install.sh CPACK BUILD_DIR VERSION SOURCE_DIR
set -euo pipefail
cpack=$1 build=$2 version=$3 source=$4
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The README's commands, found by what only each of them does.
install_local=$(readme_command "$source/README.md" "./install.sh --prefix=/usr/local")
remove_local=$(readme_command "$source/README.md" "--uninstall --prefix=/usr/local")
install_home=$(readme_command "$source/README.md" "./install.sh --prefix=~/.local")
remove_home=$(readme_command "$source/README.md" "--uninstall --prefix=~/.local")

export SOURCE_DATE_EPOCH=1766188800
"$cpack" --config "$build/CPackConfig.cmake" -G TGZ -B "$work/out" >/dev/null
tarball=$(echo "$work"/out/vandril-*.tar.gz)

# An older version's tarball: another name and top folder, a file and a folder
# that this version no longer ships, and an executable of other bytes.
old=$work/old/vandril-0.0.1-linux-$(processor)
mkdir -p "$old"
tar -C "$old" --strip-components=1 -xzf "$tarball"
mkdir "$old/share/doc/vandril/retired"
echo retired >"$old/share/doc/vandril/retired/notes.txt"
printf '#!/bin/sh\necho old\n' >"$old/bin/vandril"
tar -C "$work/old" --owner=0 --group=0 -czf "$old.tar.gz" "${old##*/}"
rm -r "$old"

# Each member of a tree: its path, type and mode, owner and group, and where a
# link points. Folders' times change whenever an entry comes or goes, so they
# are left out.
listing() { (cd "$1" && find . -mindepth 1 -printf '%P %M %u:%g %l\n' | LC_ALL=C sort); }

# Runs the README's command $1 from the folder $2, with the prefix it names
# replaced by $3 where one is given, and this processor's tarball.
run()
{
	local command=${1//x86_64/$(processor)}
	[ -z "${3:-}" ] || command=${command//\/usr\/local/$3}
	(cd "$2" && bash -euo pipefail -c "$command")
}

# Installs the tarball $1 from the folder $2 with the command $3, for the
# prefix $4 (or ~/.local), then deletes what was downloaded and extracted, and
# checks that what was in the prefix, each folder's mode and owner included,
# is as it was, but for what an earlier install's list names.
install_from()
{
	local folder=$2 prefix=${4:-$HOME/.local} before after changed list
	list=$prefix/share/vandril/installed
	before=$( [ ! -d "$prefix" ] || listing "$prefix")
	if [ -f "$list" ]; then
		before=$(awk -v top="$prefix/" 'NR == FNR { sub(/^[a-z]+ /, ""); ours[substr($0, length(top) + 1)] = 1; next }
			!($1 in ours)' "$list" - <<<"$before")
	fi
	cp "$1" "$folder/"
	run "$3" "$folder" "${4:-}" >/dev/null
	rm -r "${folder:?}"/*
	after=$(listing "$prefix")
	changed=$(LC_ALL=C comm -23 <(printf "%s\n" "$before") <(printf "%s\n" "$after"))
	[ -z "$changed" ] || { printf 'the install changed what was in %s:\n%s\n' "$prefix" "$changed" >&2; exit 1; }
}

# Checks the install in the prefix $1, and that its folders that the install
# made are 0755 and let no one else write.
installed()
{
	[ "$(run_program "$1/bin/vandril" -V)" = "vandril $version" ] ||
		{ echo "the installed executable does not answer in $1" >&2; exit 1; }
	[ ! -e "$1/share/doc/vandril/retired" ] || { echo "the upgrade left the older version's files in $1" >&2; exit 1; }
	loose=$(find "$1/share/doc/vandril" "$1/share/bash-completion" -type d \( ! -perm -0755 -o -perm /0022 \) -printf '%P\n')
	[ -z "$loose" ] || { echo "folders the install made in $1 are not 0755: $loose" >&2; exit 1; }
}

# Runs the removal $1 from the folder $2 for the prefix $3, which $4 replaces
# in the command where given, and checks that it exits 0 and says nothing but
# that it removed vandril and the line $5, where given.
removal()
{
	local said
	said=$(run "$1" "$2" "${4:-}") || { printf 'the removal from %s failed:\n%s\n' "$3" "$said" >&2; exit 1; }
	said=$(grep -v -x "vandril: removed from $3" <<<"$said" || true)
	[ "$said" = "${5:-}" ] || { printf 'the removal from %s said:\n%s\n--- expected:\n%s\n' "$3" "$said" "${5:-}" >&2; exit 1; }
}
same()
{
	[ "$2" = "$3" ] ||
		{ printf 'after the removal %s differs:\n%s\n' "$1" "$(diff <(printf '%s\n' "$2") <(printf '%s\n' "$3"))" >&2; exit 1; }
}

# A user's ~/.local that does not exist yet, given as ~/.local; fish, started
# once, then keeps its history and a completion it generated there, which the
# removal leaves with the folders that hold them, saying so. Without fish (the
# second case), the removal takes ~/.local too.
checked=0
for how in once twice upgrade; do
	home=$work/home-$how folder=$work/download-home-$how
	mkdir "$home" "$folder"
	before=$(listing "$home")
	case $how in
	upgrade) HOME=$home install_from "$old.tar.gz" "$folder" "$install_home" ;;
	twice) HOME=$home install_from "$tarball" "$folder" "$install_home" ;;
	esac
	HOME=$home install_from "$tarball" "$folder" "$install_home"
	installed "$home/.local"
	fish=$home/.local/share/fish fish_own='' kept=''
	if [ "$how" != twice ]; then
		mkdir "$fish/generated_completions"
		echo '- cmd: vandril -V' >"$fish/fish_history"
		echo 'complete -c vandril' >"$fish/generated_completions/vandril.fish"
		fish_own=$(listing "$home" | grep -e '^\.local ' -e '^\.local/share ' -e '^\.local/share/fish[ /]' |
			grep -v vendor_completions)
		kept="vandril: kept $fish, which holds files that are not vandril's"
	fi
	HOME=$home removal "$remove_home" "$folder" "$home/.local" "" "$kept"
	same "$home" "$(printf '%s\n%s\n' "$before" "$fish_own" | sed '/^$/d' | LC_ALL=C sort)" "$(listing "$home")"
	checked=$((checked + 1))
done

[ "$(id -u)" -eq 0 ] || skip "not run as root: the installs over folders that root owns were not tried ($checked into ~/.local were)"
getent group staff >/dev/null || skip "there is no group staff: the install over folders of that group was not tried"

# A fresh Debian's /usr/local (13 adds libexec), with what zsh's package adds to it.
debian="bin etc games include lib libexec sbin share share/man src share/zsh share/zsh/site-functions"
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
		upgrade) install_from "$old.tar.gz" "$folder" "$install_local" "$prefix" ;;
		twice) install_from "$tarball" "$folder" "$install_local" "$prefix" ;;
		esac
		install_from "$tarball" "$folder" "$install_local" "$prefix"
		installed "$prefix"
		removal "$remove_local" "$folder" "$prefix" "$prefix"
		same "$prefix" "$before" "$(listing "$prefix")"
		checked=$((checked + 1))
	done
done
echo "tarball-install: in $checked prefixes the README's install keeps the prefix's folders, and its removal restores the prefix"
