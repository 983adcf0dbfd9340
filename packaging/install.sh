#!/bin/sh
# Installs the program that this archive holds into a prefix, or removes from a
# prefix what an earlier install put there. Each install keeps the list of what
# it installed, and of the folders it made, in the prefix itself, so that the
# removal needs the prefix alone: this script, from any archive of vandril's or
# from the copy that every install leaves in PREFIX/share/vandril/.
#     ./install.sh [--prefix=DIR]               (DIR is /usr/local if not given)
#     ./install.sh --uninstall [--prefix=DIR] [--list=FILE]
# The uninstall target of a build tree runs its removal too, with the list that
# a plain cmake --install kept (--list).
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
	printf '%s\n' "usage: $0 [--prefix=DIR]" "       $0 --uninstall [--prefix=DIR] [--list=FILE]" \
		"Installs $program into DIR (by default /usr/local), or removes it from there, as" \
		"the list FILE names it (by default DIR/$list)."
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
given_list=
while [ $# -gt 0 ]; do
	case $1 in
	--prefix=*) prefix=${1#--prefix=} ;;
	--prefix)
		[ $# -ge 2 ] || misuse "--prefix needs a folder"
		prefix=$2
		shift
		;;
	--uninstall) action=uninstall ;;
	--list=?*) given_list=${1#--list=} ;;
	--help | -h)
		usage
		exit 0
		;;
	*) misuse "unknown option: $1" ;;
	esac
	shift
done
[ -n "$prefix" ] || misuse "the prefix is empty"
[ -z "$given_list" ] || [ "$action" = uninstall ] || misuse "--list is for --uninstall alone"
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
# The prefix with its links followed, where every path the install writes and
# every file its removal deletes must lie, so that a link planted in a prefix
# that others may write, or a list that names another folder, touches nothing
# elsewhere.
real=$(realpath -m -- "$prefix")
real=${real%/}
list_file=${given_list:-$top/$list}

# Prints the path $1 with the links and .. of its folder followed, its last part
# as it is, since rm and rmdir act on a link and not on what it points to.
resolved()
{
	case ${1##*/} in
	'' | . | ..) realpath -m -- "$1" ;;
	*) printf '%s/%s\n' "$(realpath -m -- "$(dirname -- "$1")")" "${1##*/}" | sed 's,^//,/,' ;;
	esac
}
# Whether the resolved path $1 lies in the prefix: with "folder", the prefix
# itself and the folders above it are taken too, those that an install makes on
# the way to a prefix that was not there.
inside()
{
	case $1 in
	"$real"/*) return 0 ;;
	esac
	[ "${2:-}" = folder ] || return 1
	case $real/ in
	"${1%/}"/*) return 0 ;;
	esac
	return 1
}

# Nothing is left under a temporary name when the script ends, whatever ends it.
tmp=
trap 'if [ -n "$tmp" ]; then rm -f "$tmp"; fi' EXIT
trap 'exit 1' HUP INT TERM

# The text as one word that sh reads back as that text.
quoted() { printf "'%s'" "$(printf '%s\n' "$1" | sed "s/'/'\\\\''/g")"; }

# Removes what the list names, once every path in it is checked to lie in the
# prefix (nothing is removed otherwise): its files, then the list in the
# prefix, then the folders that the installs made, deepest first, then a list
# given. A folder that holds what another program put there since is left,
# with one line saying so; a folder left only because a folder inside it was is
# not named again. Sets kept to the folders left, one a line. With "quiet",
# says nothing of them. A folder that can't be removed ends it in an error once
# the others are gone.
kept=
remove()
{
	[ ! -L "$list_file" ] || die "$list_file is a symbolic link, not a list: nothing is changed"
	[ -f "$list_file" ] || die "$prefix holds no list of an install of $program ($list_file)"
	inside "$(resolved "$list_file")" || [ -n "$given_list" ] ||
		die "$list_file lies outside $prefix once its links are followed: nothing is changed"
	# Read once: what is removed is what was checked.
	recorded=$(cat "$list_file")
	while IFS= read -r line; do
		case $line in
		"file "*) path=${line#file } kind=file ;;
		"folder "*) path=${line#folder } kind=folder ;;
		*) continue ;;
		esac
		inside "$(resolved "$path")" "$kind" ||
			die "$list_file names $path, which is not in $prefix once its links and .. are followed: nothing is changed"
	done <<-EOF
		$recorded
	EOF
	listed=$(printf '%s\n' "$recorded" | sed -n 's/^file //p')
	while IFS= read -r path; do
		[ -z "$path" ] || [ "$path" = "$list_file" ] ||
			rm -f "$path" || die "$path could not be removed; the list $list_file is kept"
	done <<-EOF
		$listed
	EOF
	folders=$(printf '%s\n' "$recorded" | sed -n 's/^folder //p' | LC_ALL=C sort -ru)
	# The prefix's own list lies in a folder to remove; one given lies elsewhere,
	# and goes once all that it names is gone.
	[ -n "$given_list" ] || rm -f "$list_file"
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
	[ -z "$given_list" ] || rm -f "$list_file"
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

# Nothing is touched unless every folder that the install writes into lies in
# the prefix once its links are followed, and this user may write in it, or in
# the deepest of its folders that is there.
while IFS= read -r path; do
	folder=$top/$(dirname "${path#./}")
	inside "$(realpath -m -- "$folder")" ||
		die "$folder leads outside $prefix once its links are followed: nothing is changed"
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
if [ -f "$top/$list" ] || [ -L "$top/$list" ]; then
	remove quiet
	while IFS= read -r folder; do
		[ -z "$folder" ] || made=$made"folder $folder$nl"
	done <<-EOF
		$kept
	EOF
fi

# Writes the file $3, or without it the list as recorded, into the file $1 with
# the mode $2: under a name that mktemp makes in the file's own folder, that
# nothing else holds and that no link can be planted at, then renamed into
# place, so that the file is always a plain one, whatever lay at its name, and a
# running vandril is never overwritten.
placed()
{
	tmp=$(mktemp "$1.XXXXXXXX")
	if [ $# -gt 2 ]; then cat -- "$3" >"$tmp"; else printf '%s' "$recorded" >"$tmp"; fi
	chmod "$2" "$tmp"
	mv -f -T "$tmp" "$1"
	tmp=
}

make_folders "$top/$home"
recorded="${made}file $top/$list$nl"
made=
placed "$top/$list" 0644

# Every file and folder is named in the list before it is written, so that a
# failed install can be removed as well.
put()
{
	make_folders "$(dirname "$top/$2")"
	recorded="$recorded${made}file $top/$2$nl"
	made=
	placed "$top/$list" 0644
	if [ -x "$1" ]; then mode=0755; else mode=0644; fi
	placed "$top/$2" "$mode" "$1"
}
while IFS= read -r path; do
	put "$here/${path#./}" "${path#./}"
done <<-EOF
	$files
EOF
put "$here/install.sh" "$home/install.sh"
say "installed into $prefix; to remove it: sh $(quoted "$top/$home/install.sh") --uninstall --prefix=$(quoted "$prefix")"
