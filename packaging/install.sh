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
# A command line that this script does not take: what is wrong with it, then
# the usage, and exit status 2.
misuse()
{
	printf '%s\n' "$program: $*" >&2
	usage >&2
	exit 2
}

prefix=/usr/local
action=install
while [ $# -gt 0 ]; do
	case $1 in
	--prefix=*) prefix=${1#--prefix=} ;;
	--prefix)
		[ $# -ge 2 ] || misuse "--prefix needs a folder"
		prefix=$2
		shift
		;;
	--uninstall) action=uninstall ;;
	--help | -h)
		usage
		exit 0
		;;
	*) misuse "unknown option: $1" ;;
	esac
	shift
done
[ -n "$prefix" ] || misuse "the prefix is empty"
# The lists hold one path a line.
case $prefix in
*"$nl"*) misuse "the prefix holds a line break" ;;
esac

# A prefix given as ~ or ~/DIR inside quotes, or after --prefix= where the shell
# does not expand it, is taken as the shell would have taken it; a relative one
# is taken from the current folder. Its empty parts, . and .. are then taken
# away as cd takes them, so that the lists and messages name each folder one way.
case $prefix in
\~ | \~/*)
	[ -n "${HOME:-}" ] || die "HOME is not set, so $prefix names no folder: give the prefix as a full path"
	prefix=$HOME${prefix#\~}
	;;
esac
case $prefix in
/*) ;;
*) prefix=$(pwd)/$prefix ;;
esac
top=
ifs=$IFS
IFS=/
set -f
for part in $prefix; do
	case $part in
	'' | .) ;;
	..) top=${top%/*} ;;
	*) top=$top/$part ;;
	esac
done
set +f
IFS=$ifs
# Paths are written $top/share/..., so that the prefix / has an empty top.
prefix=${top:-/}

# The text as one word that sh reads back as that text.
quoted() { printf "'%s'" "$(printf '%s\n' "$1" | sed "s/'/'\\\\''/g")"; }

# Removes what the list in the prefix names: its files, then the list, then the
# folders that the installs made, deepest first. A folder that holds what
# another program put there since is left, with one line saying so; a folder
# left only because a folder inside it was is not named again. Sets kept to
# the folders left, one a line. With "quiet", says nothing of them. A folder
# that can't be removed ends it in an error once the others are gone.
kept=
remove()
{
	[ -f "$top/$list" ] || die "$prefix holds no list of an install of $program ($top/$list)"
	listed=$(sed -n 's/^file //p' "$top/$list")
	while IFS= read -r path; do
		[ -z "$path" ] || [ "$path" = "$top/$list" ] ||
			rm -f "$path" || die "$path could not be removed; the list $top/$list is kept"
	done <<-EOF
		$listed
	EOF
	folders=$(sed -n 's/^folder //p' "$top/$list" | LC_ALL=C sort -ru)
	rm -f "$top/$list"
	kept='' failed=''
	while IFS= read -r folder; do
		[ -d "$folder" ] || continue
		why=$(rmdir "$folder" 2>&1) && continue
		left='' foreign=''
		for entry in "$folder"/* "$folder"/.[!.]* "$folder"/..?*; do
			[ -e "$entry" ] || [ -L "$entry" ] || continue
			left=yes
			case $nl$kept$nl in
			*"$nl$entry$nl"*) ;;
			*) foreign=yes ;;
			esac
		done
		if [ -z "$left" ] && [ -z "$failed" ]; then
			failed="$folder could not be removed (${why##*: })"
		fi
		kept=${kept:+$kept$nl}$folder
		if [ -n "$foreign" ] && [ "${1:-}" != quiet ]; then
			say "kept $folder, which holds files that are not $program's"
		fi
	done <<-EOF
		$folders
	EOF
	[ -z "$failed" ] || die "$failed; it and the folders above it that the install made are left"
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
files=$(cd "$here" && find . -type f ! -path ./install.sh -print | LC_ALL=C sort)

# Nothing is touched unless this user may write in every folder that the
# install writes into, or in the deepest of its folders that is there.
while IFS= read -r path; do
	folder=$top/$(dirname "${path#./}")
	while [ ! -d "$folder" ]; do folder=$(dirname "$folder"); done
	[ -w "$folder" ] ||
		die "$folder: Permission denied; install as root, or into a prefix of your own: $0 --prefix=~/.local"
done <<-EOF
	$files
	./$home/install.sh
EOF

# An earlier install is removed first, so that nothing it installed that this
# one no longer does is left; the folders it made that hold another program's
# files stay in the list.
if [ -f "$top/$list" ]; then
	remove quiet
	while IFS= read -r folder; do
		[ -z "$folder" ] || made=$made"folder $folder$nl"
	done <<-EOF
		$kept
	EOF
fi

make_folders "$top/$home"
printf '%s%s\n' "$made" "file $top/$list" >"$top/$list"
chmod 0644 "$top/$list"
made=

# Each file goes in under a temporary name, then takes the place of the old one
# at once, so that a running vandril is never overwritten. Every file and folder
# is named in the list before it is written, so that a failed install can be
# removed as well.
put()
{
	make_folders "$(dirname "$top/$2")"
	printf '%s%s\n' "$made" "file $top/$2" >>"$top/$list"
	made=
	cp "$1" "$top/$2.new.$$"
	if [ -x "$1" ]; then mode=0755; else mode=0644; fi
	chmod "$mode" "$top/$2.new.$$"
	mv -f "$top/$2.new.$$" "$top/$2"
}
while IFS= read -r path; do
	put "$here/${path#./}" "${path#./}"
done <<-EOF
	$files
EOF
put "$here/install.sh" "$home/install.sh"
say "installed into $prefix; to remove it: sh $(quoted "$top/$home/install.sh") --uninstall --prefix=$(quoted "$prefix")"
