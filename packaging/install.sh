#!/bin/sh
# Installs the program that this archive holds into a prefix, or removes from a
# prefix what an earlier install put there. Each install keeps the list of what
# it installed, and of the folders it made, in the prefix itself, so that the
# removal needs the prefix alone: this script, from any archive of vandril's or
# from the copy that every install leaves in PREFIX/share/vandril/.
#     ./install.sh [--prefix=DIR]               (DIR is /usr/local if not given)
#     ./install.sh --uninstall [--prefix=DIR]
set -eu

program=vandril
# Where the list and the copy of this script lie, under the prefix.
home=share/$program
list=$home/installed
nl='
'

say() { printf '%s\n' "$program: $*"; }
die() { printf '%s\n' "$program: $*" >&2; exit 1; }
usage()
{
	printf '%s\n' "usage: $0 [--prefix=DIR]" "       $0 --uninstall [--prefix=DIR]" \
		"Installs $program into DIR (by default /usr/local), or removes it from there."
}

prefix=/usr/local
action=install
while [ $# -gt 0 ]; do
	case $1 in
	--prefix=*) prefix=${1#--prefix=} ;;
	--prefix)
		[ $# -ge 2 ] || die "--prefix needs a folder"
		prefix=$2
		shift
		;;
	--uninstall) action=uninstall ;;
	--help | -h)
		usage
		exit 0
		;;
	*)
		usage >&2
		exit 2
		;;
	esac
	shift
done

# A prefix given as ~/DIR inside quotes, or after --prefix= where the shell does
# not expand it, is taken as the shell would have taken it; a relative one is
# taken from the current folder.
case $prefix in
\~) prefix=$HOME ;;
\~/*) prefix=$HOME/${prefix#\~/} ;;
esac
[ -n "$prefix" ] || die "the prefix is empty"
case $prefix in
/*) ;;
*) prefix=$(pwd)/$prefix ;;
esac
while [ "$prefix" != / ] && [ "${prefix%/}" != "$prefix" ]; do prefix=${prefix%/}; done
top=${prefix%/}

# Removes what the list in the prefix names: its files, then the folders that
# the installs made, deepest first, then the list. A folder that holds what
# another program put there since is left, with one line saying so; a folder
# left only because a folder inside it was is not named again. Sets kept to
# the folders left, one a line. With "quiet", says nothing of them.
kept=
remove()
{
	[ -f "$top/$list" ] || die "$prefix holds no list of an install of $program ($top/$list)"
	files=$(sed -n 's/^file //p' "$top/$list")
	while read -r path; do
		[ -z "$path" ] || [ "$path" = "$top/$list" ] ||
			rm -f "$path" || die "$path could not be removed; the list $top/$list is kept"
	done <<-EOF
		$files
	EOF
	folders=$(sed -n 's/^folder //p' "$top/$list" | LC_ALL=C sort -ru)
	rm -f "$top/$list"
	kept=
	while read -r folder; do
		[ -d "$folder" ] || continue
		rmdir "$folder" 2>/dev/null && continue
		foreign=
		for entry in "$folder"/* "$folder"/.[!.]* "$folder"/..?*; do
			[ -e "$entry" ] || [ -L "$entry" ] || continue
			case $nl$kept$nl in
			*"$nl$entry$nl"*) ;;
			*) foreign=yes ;;
			esac
		done
		[ -n "$foreign" ] || [ -n "$kept" ] || die "$folder could not be removed"
		kept=${kept:+$kept$nl}$folder
		if [ -n "$foreign" ] && [ "${1:-}" != quiet ]; then
			say "kept $folder, which holds files that are not $program's"
		fi
	done <<-EOF
		$folders
	EOF
}

# Makes each missing folder of the path, from the top down, each 0755, and
# adds each to made.
made=
make_folders()
{
	[ -d "$1" ] && return
	make_folders "$(dirname "$1")"
	mkdir -m 0755 "$1"
	made=$made"folder $1$nl"
}

if [ "$action" = uninstall ]; then
	remove
	say "removed from $prefix"
	exit 0
fi

here=$(cd "$(dirname "$0")" && pwd)
[ -f "$here/bin/$program" ] || die "$here holds no $program to install: run the install.sh of an extracted archive"

# An earlier install is removed first, so that nothing it installed that this
# one no longer does is left; the folders it made that hold another program's
# files stay in the list.
if [ -f "$top/$list" ]; then
	remove quiet
	while read -r folder; do
		[ -z "$folder" ] || made=$made"folder $folder$nl"
	done <<-EOF
		$kept
	EOF
fi

make_folders "$top/$home"
[ -w "$top/$home" ] || die "$top/$home cannot be written here"
printf '%s%s\n' "$made" "file $top/$list" >"$top/$list"
made=

# The manual page names the documentation where an install into /usr/local puts
# it; elsewhere it names the prefix's instead, escaped for roff as the build
# escapes it, with a break allowed after each slash.
page()
{
	if [ "$top" = /usr/local ]; then
		cat "$1"
		return
	fi
	roff=$(printf '%s\n' "$top/share/doc/$program" |
		sed 's/\\/\\e/g; s/"/\\(dq/g; s/-/\\-/g; s|/|/\\:|g; s/[\\&|]/\\&/g')
	gzip -dc "$1" | sed "s|/\\\\:usr/\\\\:local/\\\\:share/\\\\:doc/\\\\:$program|$roff|g" | gzip -9n
}

# Each file goes in under a temporary name, then takes the place of the old one
# at once, so that a running vandril is never overwritten. Every file and folder
# is named in the list before it is written, so that a failed install can be
# removed as well.
put()
{
	make_folders "$(dirname "$top/$2")"
	printf '%s%s\n' "$made" "file $top/$2" >>"$top/$list"
	made=
	case $2 in
	share/man/man1/*.gz) page "$1" >"$top/$2.new.$$" ;;
	*) cp "$1" "$top/$2.new.$$" ;;
	esac
	if [ -x "$1" ]; then mode=0755; else mode=0644; fi
	chmod "$mode" "$top/$2.new.$$"
	mv -f "$top/$2.new.$$" "$top/$2"
}
(cd "$here" && find . -type f ! -path ./install.sh -print | LC_ALL=C sort) | while read -r path; do
	put "$here/${path#./}" "${path#./}"
done
put "$here/install.sh" "$home/install.sh"
say "installed into $prefix; to remove it: sh '$top/$home/install.sh' --uninstall --prefix='$top'"
