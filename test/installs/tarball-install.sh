#!/usr/bin/env bash
# The tarball's installer, as its users run it, by tables of cases:
#  - each spelling of a prefix (~, ~/DIR, $HOME/DIR, relative, with a trailing
#    slash, with . and .. and empty parts, as two words with a space and a
#    quote), under umask 077 or 022, with a HOME that does not exist yet: where
#    the install lands, what it says, the mode of all it makes, its list equal
#    to what it added, and the removal that restores the tree;
#  - command lines it refuses: exit status, message, and nothing written;
#  - as an ordinary user, a prefix it can't write, and a removal that can't
#    remove a file or a folder: exit status 1, what it says, what is left;
#  - other programs' files, hidden ones too, left by the removal, saying so;
#  - docs/INSTALL.md's lines (the README's) into ~/.local, run by a shell as a
#    user types them (once, twice, over an older version, and with another
#    program's files added between two installs), and from a download that is
#    not a tarball, where the line stops at tar; then, as root, those for
#    /usr/local over prefixes laid out as a fresh Debian's, as a site's with
#    group staff, and empty: every install leaves the folders that were there
#    as they were, and the removal restores the prefix.
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
version=$(need VANDRIL_VERSION) source=$(need VANDRIL_SOURCE_DIR)
# shellcheck source=test/installs/trees.sh
. "$(dirname "$0")/trees.sh"
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

# docs/INSTALL.md's lines, as root into /usr/local and as a user into
# ~/.local, each an install and its removal; the README gives the same four.
root_lines=$(document_lines "$source/docs/INSTALL.md" 'tarball root lines')
user_lines=$(document_lines "$source/docs/INSTALL.md" 'tarball user lines')
readme_lines=$(document_lines "$source/README.md" 'tarball lines')
[ "$readme_lines" = "$root_lines"$'\n'"$user_lines" ] ||
	{ printf 'the README gives other tarball lines than docs/INSTALL.md:\n%s\n' "$readme_lines" >&2; exit 1; }
install_and_removal "$root_lines"
install_and_removal "$user_lines"
install_local=$(sed -n 1p <<<"$root_lines") remove_local=$(sed -n 2p <<<"$root_lines")
install_home=$(sed -n 1p <<<"$user_lines") remove_home=$(sed -n 2p <<<"$user_lines")

# The tarball, from the folder where the suite's pack fixture put the packages.
tarball=$(need VANDRIL_PACKAGES)/vandril-$version-linux-$(processor).tar.gz
[ -f "$tarball" ] || { echo "there is no $tarball" >&2; exit 1; }
top=$(tar -tzf "$tarball" | sed -n '1s,/.*,,p')

# The members of the tarball but its installer, each as the installer must
# write it: path under the prefix and mode.
members=$(tar -tvzf "$tarball" | awk -v top="$top/" '$1 !~ /^d/ && $6 != top "install.sh" {
	sub(top, "", $6); print $6, $1 }' | LC_ALL=C sort)
[ -n "$members" ] || { echo "no members were read from $tarball" >&2; exit 1; }
# The tarball as extracted, which every install must copy.
mkdir -p "$work/out/reference"
tar -C "$work/out/reference" -xzf "$tarball"
reference=$work/out/reference/$top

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

# The text as sh's single quotes give it, as the installer writes the prefix in
# the removal it suggests.
sh_quoted() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# Checks, after an install into the prefix $1 of a tree whose paths before it
# were $2, that what it added is this version, each folder 0755 (with the
# setgid bit where its parent has it) and each file of the tarball's mode, and
# that its list names all of that, but for the paths $3 that another program
# added.
added()
{
	local prefix=$1 before=$2 foreign=${3:-} now new listed modes expected actual
	[ "$(run_program "$prefix/bin/vandril" -V)" = "vandril $version" ] ||
		{ echo "the installed executable does not answer in $prefix" >&2; exit 1; }
	[ ! -e "$prefix/share/doc/vandril/retired" ] || { echo "the upgrade left the older version's files in $prefix" >&2; exit 1; }
	now=$(paths)
	new=$(LC_ALL=C comm -13 <(LC_ALL=C sort <<<"$before") <(printf '%s\n' "$now") |
		LC_ALL=C comm -23 - <(printf '%s\n' "$foreign" | LC_ALL=C sort))
	listed=$(sed 's/^[a-z]* //' "$prefix/share/vandril/installed" | LC_ALL=C sort)
	[ "$new" = "$listed" ] ||
		{ printf 'the list in %s is not what the install added:\n%s\n' "$prefix" "$(diff <(printf '%s\n' "$listed") <(printf '%s\n' "$new"))" >&2; exit 1; }
	# Each path with its mode, from one walk of the tree: path, tab, mode.
	modes=$(awk -F '\t' 'NR == FNR { ours[$0] = 1; next } $1 in ours' <(printf '%s\n' "$new") <(find "$work" \( -path "$work/out" -o -path "$work/old" \) -prune -o -printf '%p\t%M\n'))
	expected=$(printf '%s\n' "$members" "share/vandril/install.sh -rwxr-xr-x" "share/vandril/installed -rw-r--r--" | LC_ALL=C sort)
	actual=$(awk -F '\t' -v top="$prefix/" '$2 !~ /^d/ { print substr($1, length(top) + 1), $2 }' <<<"$modes" | LC_ALL=C sort)
	[ "$actual" = "$expected" ] ||
		{ printf 'the files the install wrote in %s are not as the tarball holds them:\n%s\n' "$prefix" "$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual"))" >&2; exit 1; }
	actual=$(awk -F '\t' '$2 ~ /^d/ && $2 != "drwxr-xr-x" && $2 != "drwxr-sr-x"' <<<"$modes")
	[ -z "$actual" ] || { printf 'folders the install made are not 0755:\n%s\n' "$actual" >&2; exit 1; }
	# Each file is the tarball's, byte for byte, the manual page included.
	while IFS= read -r path; do
		[ -d "$path" ] || [ "$path" = "$prefix/share/vandril/installed" ] || {
			member=${path#"$prefix"/}
			[ "$member" != share/vandril/install.sh ] || member=install.sh
			cmp -s "$reference/$member" "$path" || { echo "$path is not the tarball's $member" >&2; exit 1; }
		}
	done <<<"$new"
}
# The paths in the work folder now, as added takes them.
paths() { find "$work" \( -path "$work/out" -o -path "$work/old" \) -prune -o -printf '%p\n' | LC_ALL=C sort; }

# Sets args to the arguments $1 gives, split at ;, where {empty} is an empty one
# and {nl} a line break.
arguments()
{
	local i
	IFS=';' read -ra args <<<"$1"
	for i in "${!args[@]}"; do
		[ "${args[i]}" != "{empty}" ] || args[i]=
		args[i]=${args[i]//\{nl\}/$'\n'}
	done
}

# Extracts the tarball $1 into a new folder $2 and prints the folder it made.
extracted()
{
	mkdir "$2"
	tar -C "$2" -xzf "$1"
	echo "$2"/vandril-*
}

# Each spelling of a prefix: the umask, the arguments (split at ;) that give
# it, and the folder it names. {home} is HOME, a folder that does not exist yet;
# {here} the extracted tarball's folder, from which the installer runs.
spellings=(
	"077|--prefix=~|{home}"
	"077|--prefix=~/opt|{home}/opt"
	"022|--prefix={home}/opt|{home}/opt"
	"077|--prefix=opt|{here}/opt"
	"077|--prefix=../up/opt|{here}/../up/opt"
	"077|--prefix={home}/opt/|{home}/opt"
	"077|--prefix={home}//a/./b/../opt//|{home}/a/opt"
	"022|--prefix;{home}/o p't|{home}/o p't"
	"077|--prefix=~/|{home}"
	"077|--prefix={home}/opt |{home}/opt "
)
n=0
for case in "${spellings[@]}"; do
	IFS='|' read -r mask words expected <<<"$case"
	n=$((n + 1))
	here=$(extracted "$tarball" "$work/spelling-$n")
	home=$work/home-$n
	expected=${expected//\{home\}/$home}
	expected=$(realpath -m "${expected//\{here\}/$here}")
	arguments "${words//\{home\}/$home}"
	before=$(listing "$work" out old)
	since=$(paths)
	said=$(cd "$here" && umask "$mask" && HOME=$home ./install.sh "${args[@]}") ||
		{ echo "the install with ${args[*]} failed" >&2; exit 1; }
	want="vandril: installed into $expected; to remove it: sh $(sh_quoted "$expected/share/vandril/install.sh") --uninstall --prefix=$(sh_quoted "$expected")"
	[ "$said" = "$want" ] || { printf 'the install with %s said:\n%s\n--- expected:\n%s\n' "${args[*]}" "$said" "$want" >&2; exit 1; }
	added "$expected" "$since"
	said=$(cd "$here" && HOME=$home sh "$expected/share/vandril/install.sh" --uninstall "${args[@]}") ||
		{ echo "the removal with ${args[*]} failed" >&2; exit 1; }
	[ "$said" = "vandril: removed from $expected" ] || { printf 'the removal with %s said:\n%s\n' "${args[*]}" "$said" >&2; exit 1; }
	same "the removal with ${args[*]}" "$before" "$(listing "$work" out old)"
done
echo "tarball-install: ${#spellings[@]} spellings of a prefix install where they name, as the tarball holds it, and are removed"

# Command lines the installer refuses: the arguments (split at ;), the exit
# status and the first line it writes on standard error, after which a status
# of 2 gives the usage. Nothing is written.
here=$(extracted "$tarball" "$work/refused")
home=$work/refused-home
refused=(
	"--frobnicate|2|vandril: unknown option: --frobnicate"
	"--prefix|2|vandril: --prefix needs a folder"
	"--prefix=|2|vandril: the prefix is empty"
	"--prefix;{empty}|2|vandril: the prefix is empty"
	"--prefix={home}/opt;extra|2|vandril: unknown option: extra"
	"--prefix={home}/a{nl}b|2|vandril: the prefix holds a line break"
	"--uninstall;--prefix={home}/a{nl}b|2|vandril: the prefix holds a line break"
	"--uninstall;--prefix={home}/opt|1|vandril: {home}/opt holds no list of an install of vandril ({home}/opt/share/vandril/installed)"
	"--list={home}/list|2|vandril: --list is for --uninstall alone"
)
# The prefix /, whose paths are written without a top: its messages still name it.
if [ -e /share/vandril/installed ]; then
	echo "tarball-install: / holds an install of vandril, so its removal was not tried"
else
	refused+=("--uninstall;--prefix=/|1|vandril: / holds no list of an install of vandril (/share/vandril/installed)")
fi
for case in "${refused[@]}" "unset HOME"; do
	if [ "$case" = "unset HOME" ]; then
		args=(--prefix=~/opt) status=1 message="vandril: HOME is not set, so ~/opt names no folder: give the prefix as a full path"
		env=(env -u HOME)
	else
		IFS='|' read -r words status message <<<"$case"
		arguments "${words//\{home\}/$home}"
		message=${message//\{home\}/$home}
		env=(env "HOME=$home")
	fi
	before=$(listing "$work" out old)
	rc=0
	(cd "$here" && "${env[@]}" ./install.sh "${args[@]}") >"$work/out/stdout" 2>"$work/out/stderr" || rc=$?
	first=$(head -n 1 "$work/out/stderr")
	usage=$(sed -n 2p "$work/out/stderr")
	if [ "$rc" != "$status" ] || [ "$first" != "$message" ] || [ -s "$work/out/stdout" ] ||
		{ [ "$status" = 2 ] && [ "$usage" != "usage: ./install.sh [--prefix=DIR]" ]; }; then
		printf 'install.sh %s exited %s, saying:\n%s\n--- expected %s and:\n%s\n' "${args[*]}" "$rc" "$(cat "$work/out/stdout" "$work/out/stderr")" "$status" "$message" >&2
		exit 1
	fi
	same "install.sh ${args[*]}, refused," "$before" "$(listing "$work" out old)"
done
help=$(cd "$here" && ./install.sh --help)
[ "$(sed -n 1p <<<"$help")" = "usage: ./install.sh [--prefix=DIR]" ] ||
	{ echo "install.sh --help does not give the usage" >&2; exit 1; }
# The default prefix, as the usage states it, which an ordinary user's install
# without --prefix below must take.
default=$(stated_default "$help")
[ -n "$default" ] || { echo "install.sh --help states no default prefix" >&2; exit 1; }
# The installer away from the archive it came in, as the copy an install
# leaves is, has nothing to install.
mkdir "$work/out/alone"
cp "$here/install.sh" "$work/out/alone/"
before=$(listing "$work" out old)
rc=0
said=$(HOME=$home sh "$work/out/alone/install.sh" --prefix=~/opt 2>&1) || rc=$?
if [ "$rc" != 1 ] || [ "$said" != "vandril: $work/out/alone holds no vandril to install: run the install.sh of an extracted archive" ]; then
	printf 'install.sh away from its archive exited %s, saying:\n%s\n' "$rc" "$said" >&2
	exit 1
fi
same "install.sh away from its archive" "$before" "$(listing "$work" out old)"
echo "tarball-install: $((${#refused[@]} + 2)) command lines are refused with their status and message, and write nothing"

# Other programs' files, hidden ones among them, in folders that the install
# made: the removal leaves each with the folders above it, naming each folder
# that holds one, and exits 0.
# Each file another program adds, then the folder of the install's that the
# removal names for it.
foreign=(
	"share/fish/.hidden|share/fish"
	"share/doc/..odd|share/doc"
	"share/bash-completion/.cache/index|share/bash-completion"
)
here=$(extracted "$tarball" "$work/foreign")
prefix=$work/foreign-prefix
before=$(listing "$work" out old)
"$here/install.sh" --prefix="$prefix" >/dev/null
kept=
for case in "${foreign[@]}"; do
	mkdir -p "$(dirname "$prefix/${case%|*}")"
	echo other >"$prefix/${case%|*}"
	kept=$(printf '%s\n' "$kept" "vandril: kept $prefix/${case#*|}, which holds files that are not vandril's" | sed '/^$/d')
done
kept=$(LC_ALL=C sort -r <<<"$kept")
# A second install keeps those folders in its list, saying only where it installed.
said=$("$here/install.sh" --prefix="$prefix") || { echo "the install over other programs' files failed" >&2; exit 1; }
want="vandril: installed into $prefix; to remove it: sh $(sh_quoted "$prefix/share/vandril/install.sh") --uninstall --prefix=$(sh_quoted "$prefix")"
[ "$said" = "$want" ] || { printf 'the install over other programs'"'"' files said:\n%s\n--- expected:\n%s\n' "$said" "$want" >&2; exit 1; }
said=$(sh "$prefix/share/vandril/install.sh" --uninstall --prefix="$prefix") ||
	{ echo "the removal beside other programs' files failed" >&2; exit 1; }
want=$(printf '%s\n' "$kept" "vandril: removed from $prefix")
[ "$said" = "$want" ] || { printf 'the removal beside other programs'"'"' files said:\n%s\n--- expected:\n%s\n' "$said" "$want" >&2; exit 1; }
for case in "${foreign[@]}"; do rm "$prefix/${case%|*}"; done
rmdir "$prefix/share/bash-completion/.cache" "$prefix/share/bash-completion" "$prefix/share/fish" "$prefix/share/doc" \
	"$prefix/share" "$prefix"
same "the removal beside other programs' files, and theirs" "$before" "$(listing "$work" out old)"
echo "tarball-install: the removal keeps ${#foreign[@]} files of other programs, hidden ones too, with their folders"

# A prefix that others may write, where links wait at the names the install
# writes: the final ones, and the temporary ones of an installer that names
# them after itself or its process id (the subshell's, which exec hands on).
# Each file goes in as a plain one, and nothing is written through a link.
here=$(extracted "$tarball" "$work/planted")
prefix=$work/planted-prefix
victims=$work/victims
mkdir "$victims"
names=$(awk '{ print $1 }' <<<"$members"; printf '%s\n' share/vandril/install.sh share/vandril/installed)
plant()
{
	local name link victim
	while read -r name; do
		mkdir -p "$(dirname "$prefix/$name")"
		for link in "$name" "$name.new" "$name.new.$1" "$name.tmp"; do
			victim=$victims/${link//\//_}
			echo victim >"$victim"
			chmod 0600 "$victim"
			ln -s "$victim" "$prefix/$link"
		done
	done <<<"$names"
}
# A link at the list's own name, which the removal would read, is refused.
(
	plant "$BASHPID"
	before=$(listing "$work" out old)
	rc=0
	said=$("$here/install.sh" --prefix="$prefix" 2>&1) || rc=$?
	if [ "$rc" != 1 ] || [ "$said" != "vandril: $prefix/share/vandril/installed is a symbolic link, not a list: nothing is changed" ]; then
		printf 'the install over a link at its list exited %s, saying:\n%s\n' "$rc" "$said" >&2
		exit 1
	fi
	same "the install over a link at its list" "$before" "$(listing "$work" out old)"
	rm "$prefix/share/vandril/installed"
	exec "$here/install.sh" --prefix="$prefix"
) >"$work/out/stdout" 2>&1 || { printf 'the install over planted links failed:\n%s\n' "$(cat "$work/out/stdout")" >&2; exit 1; }
touched=$(find "$victims" -type f ! \( -perm 0600 -size 7c \) -printf '%p %M\n'; grep -L -x victim "$victims"/*)
[ -z "$touched" ] || { printf 'the install wrote or chmoded through links, to:\n%s\n' "$touched" >&2; exit 1; }
while read -r name; do
	if [ -L "$prefix/$name" ] || [ ! -f "$prefix/$name" ]; then
		echo "the install left $prefix/$name a link, not a plain file" >&2
		exit 1
	fi
done <<<"$names"
cmp "$reference/bin/vandril" "$prefix/bin/vandril"
# A folder at a file's name is no place for it: the install ends there, putting
# nothing in that folder and leaving no temporary file.
here=$(extracted "$tarball" "$work/folder-at-name")
prefix=$work/folder-at-name-prefix
mkdir -p "$prefix/bin/vandril"
if "$here/install.sh" --prefix="$prefix" >/dev/null 2>&1; then
	echo "the install over a folder at bin/vandril succeeded" >&2
	exit 1
fi
left=$(find "$prefix/bin" -mindepth 1 -printf '%P\n')
[ "$left" = vandril ] || { printf 'the install over a folder at bin/vandril left in bin:\n%s\n' "$left" >&2; exit 1; }
rm -r "$prefix"
echo "tarball-install: links planted at $(wc -l <<<"$names") names, final and temporary, receive nothing; each file is a plain one, and a folder at its name ends the install"

# A folder of the prefix that is a link leading out of it, or an earlier list
# that names a path outside it (itself, by .., by a link), is refused in one
# line, before anything is written or removed.
here=$(extracted "$tarball" "$work/outside")
prefix=$work/outside-prefix
mkdir -p "$prefix/share" "$work/elsewhere/sub"
echo theirs >"$work/elsewhere/file"
ln -s "$work/elsewhere" "$prefix/share/vandril"
before=$(listing "$work" out old)
rc=0
"$here/install.sh" --prefix="$prefix" >"$work/out/stdout" 2>"$work/out/stderr" || rc=$?
if [ "$rc" != 1 ] || [ -s "$work/out/stdout" ] ||
	[ "$(cat "$work/out/stderr")" != "vandril: $prefix/share/vandril leads outside $prefix once its links are followed: nothing is changed" ]; then
	printf 'the install through a link out of the prefix exited %s, saying:\n%s\n' "$rc" "$(cat "$work/out/stdout" "$work/out/stderr")" >&2
	exit 1
fi
same "the install through a link out of the prefix" "$before" "$(listing "$work" out old)"
rm "$prefix/share/vandril"
"$here/install.sh" --prefix="$prefix" >/dev/null
ln -s "$work/elsewhere" "$prefix/share/doc/elsewhere"
list=$prefix/share/vandril/installed
outside=(
	"file $work/elsewhere/file"
	"file $prefix/bin/../../elsewhere/file"
	"file $prefix/share/doc/elsewhere/file"
	"folder $work/elsewhere/sub"
	"folder $prefix/share/doc/elsewhere/sub"
)
for line in "${outside[@]}"; do
	cp "$list" "$work/out/list"
	echo "$line" >>"$list"
	before=$(listing "$work" out old)
	rc=0
	sh "$prefix/share/vandril/install.sh" --uninstall --prefix="$prefix" >"$work/out/stdout" 2>"$work/out/stderr" || rc=$?
	want="vandril: $list names ${line#* }, which is not in $prefix once its links and .. are followed: nothing is changed"
	if [ "$rc" != 1 ] || [ -s "$work/out/stdout" ] || [ "$(cat "$work/out/stderr")" != "$want" ]; then
		printf 'the removal of a list naming %s exited %s, saying:\n%s\n--- expected 1 and:\n%s\n' "$line" "$rc" "$(cat "$work/out/stdout" "$work/out/stderr")" "$want" >&2
		exit 1
	fi
	same "the removal of a list naming $line" "$before" "$(listing "$work" out old)"
	cp "$work/out/list" "$list"
done
rm "$prefix/share/doc/elsewhere"
sh "$prefix/share/vandril/install.sh" --uninstall --prefix="$prefix" >/dev/null
rm -r "$prefix" "$work/elsewhere"
echo "tarball-install: a link out of the prefix and ${#outside[@]} lists naming paths outside it are refused, changing nothing"

# As an ordinary user: a prefix it can't write (given, or the default when it
# can't write there either), a file and a folder it can't remove. Each exits 1
# with one line, and writes or removes nothing more than it says.
chmod 0755 "$work"
why=$(no_user "$work")
if [ -z "$why" ]; then
	mkdir "$work/user"
	here=$(extracted "$tarball" "$work/user/download")
	mkdir -p "$work/user/share-locked/bin" "$work/user/share-locked/share"
	give "$work/user"
	chmod a-w "$work/user/share-locked/share"
	locked=$work/locked
	# Root's folders, which the user may enter but not write, whatever the umask.
	mkdir -p "$locked/bin"
	chmod 0755 "$locked" "$locked/bin"
	[ "$(id -u)" -eq 0 ] || chmod a-w "$locked" "$locked/bin"
	hint="Permission denied; install as root, or into a prefix of your own: ./install.sh --prefix=~/.local"
	# The arguments, the exit status and the line written on standard error,
	# then, for a removal, the folder of an install before it that is made
	# read-only, what is left of the prefix after it, and another program's
	# file added before it, whose folder the removal keeps first, saying so.
	cases=(
		"--prefix=$locked|1|vandril: $locked/bin: $hint"
		"--prefix=$locked/opt|1|vandril: $locked: $hint"
		"--prefix=$work/user/share-locked|1|vandril: $work/user/share-locked/share: $hint"
		"--uninstall;--prefix=$work/user/bin-locked|1|vandril: $work/user/bin-locked/bin/vandril could not be removed; the list $work/user/bin-locked/share/vandril/installed is kept|bin|all"
		"--uninstall;--prefix=$work/user/doc-locked|1|vandril: $work/user/doc-locked/share/doc/vandril could not be removed (Permission denied); it and the folders above it that the install made are left|share/doc|,share,share/doc,share/doc/vandril"
		"--uninstall;--prefix=$work/user/fish-doc-locked|1|vandril: $work/user/fish-doc-locked/share/doc/vandril could not be removed (Permission denied); it and the folders above it that the install made are left|share/doc|,share,share/doc,share/doc/vandril,share/fish,share/fish/fish_history|share/fish/fish_history"
	)
	# The default prefix that the usage states, where no folder the install
	# could write into lets this user write.
	if [ -z "$(as_user find / /usr -maxdepth 0 -writable 2>/dev/null)" ] &&
		[ -z "$(as_user find /usr/local -maxdepth 3 -type d -writable 2>/dev/null)" ]; then
		deepest=$default/bin
		while [ ! -d "$deepest" ] && [ "$deepest" != . ]; do deepest=$(dirname "$deepest"); done
		cases+=("|1|vandril: $deepest: $hint")
	else
		echo "tarball-install: this user may write under /usr/local, so the install without a prefix was not tried"
	fi
	for case in "${cases[@]}"; do
		IFS='|' read -r words status message lock left other <<<"$case"
		arguments "$words"
		prefix=${words#*--prefix=}
		if [ -n "$lock" ]; then
			as_user "$here/install.sh" --prefix="$prefix" >/dev/null
			chmod a-w "$prefix/$lock"
		fi
		kept=
		if [ -n "$other" ]; then
			echo other | as_user tee "$prefix/$other" >/dev/null
			kept="vandril: kept $prefix/${other%/*}, which holds files that are not vandril's"
		fi
		before=$(listing "$work" out old)
		rc=0
		(cd "$here" && HOME=$work/user/home as_user ./install.sh "${args[@]}") >"$work/out/stdout" 2>"$work/out/stderr" || rc=$?
		said=$(grep -v '^rm: ' "$work/out/stderr" || true)
		if [ "$rc" != "$status" ] || [ "$said" != "$message" ] || [ "$(cat "$work/out/stdout")" != "$kept" ]; then
			printf 'as an ordinary user, install.sh %s exited %s, saying:\n%s\n--- expected %s and:\n%s\n' "${args[*]}" "$rc" "$(cat "$work/out/stdout" "$work/out/stderr")" "$status" "$message" >&2
			exit 1
		fi
		if [ "${left:-all}" = all ]; then
			same "install.sh ${args[*]} as an ordinary user" "$before" "$(listing "$work" out old)"
		else
			remains=$(find "$prefix" -printf '%P\n' | LC_ALL=C sort | paste -sd ,)
			[ "$remains" = "$left" ] ||
				{ printf 'the failed removal from %s left: %s\n--- expected: %s\n' "$prefix" "$remains" "$left" >&2; exit 1; }
		fi
		[ -z "$lock" ] || chmod u+w "$prefix/$lock"
	done
	echo "tarball-install: as an ordinary user, ${#cases[@]} installs and removals that can't write exit 1 and say why"
fi

# Runs the document's line $1 from the folder $2 as a user's shell runs it,
# without set -e, with the prefix it names replaced by $3 where one is given,
# and this processor's tarball.
run()
{
	local command=${1//x86_64/$(processor)}
	[ -z "${3:-}" ] || command=${command//\/usr\/local/$3}
	(cd "$2" && bash -c "$command")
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
	run "$3" "$folder" "${4:-}" >/dev/null || { echo "\"$3\" failed for the prefix $prefix" >&2; exit 1; }
	rm -r "${folder:?}"/*
	after=$(listing "$prefix")
	changed=$(LC_ALL=C comm -23 <(printf "%s\n" "$before") <(printf "%s\n" "$after"))
	[ -z "$changed" ] || { printf 'the install changed what was in %s:\n%s\n' "$prefix" "$changed" >&2; exit 1; }
}

# Runs the removal $1 from the folder $2 for the prefix $3, which $4 replaces
# in the command where given, and checks that it exits 0 and says nothing but
# that it removed vandril and the lines $5, where given.
removal()
{
	local said
	said=$(run "$1" "$2" "${4:-}") || { printf 'the removal from %s failed:\n%s\n' "$3" "$said" >&2; exit 1; }
	said=$(grep -v -x "vandril: removed from $3" <<<"$said" || true)
	[ "$said" = "${5:-}" ] || { printf 'the removal from %s said:\n%s\n--- expected:\n%s\n' "$3" "$said" "${5:-}" >&2; exit 1; }
}

# A user's ~/.local that does not exist yet, given as ~/.local; fish, started
# once, then keeps its history and a completion it generated there, which the
# removal leaves with the folders that hold them, saying so. Without fish (the
# second case), the removal takes ~/.local too. In the last case, fish and
# another program's documentation come between an older version's install and
# this one's.
checked=0
for how in once twice upgrade between; do
	home=$work/home-$how folder=$work/download-home-$how
	mkdir "$home" "$folder"
	before=$(listing "$home")
	since=$(paths)
	fish=$home/.local/share/fish fish_own='' kept='' others=''
	case $how in
	upgrade) HOME=$home install_from "$old.tar.gz" "$folder" "$install_home" ;;
	twice) HOME=$home install_from "$tarball" "$folder" "$install_home" ;;
	between)
		HOME=$home install_from "$old.tar.gz" "$folder" "$install_home"
		mkdir "$home/.local/share/doc/other"
		echo other >"$home/.local/share/doc/other/README"
		echo '- cmd: vandril -V' >"$fish/fish_history"
		others=$(printf '%s\n' "$home/.local/share/doc/other" "$home/.local/share/doc/other/README" "$fish/fish_history")
		;;
	esac
	HOME=$home install_from "$tarball" "$folder" "$install_home"
	added "$home/.local" "$since" "$others"
	if [ "$how" != twice ]; then
		mkdir -p "$fish/generated_completions"
		echo '- cmd: vandril -V' >"$fish/fish_history"
		echo 'complete -c vandril' >"$fish/generated_completions/vandril.fish"
		fish_own=$(listing "$home" | grep -e '^\.local ' -e '^\.local/share ' -e '^\.local/share/fish[ /]' |
			grep -v vendor_completions)
		kept="vandril: kept $fish, which holds files that are not vandril's"
	fi
	if [ "$how" = between ]; then
		fish_own=$(printf '%s\n' "$fish_own" "$(listing "$home" | grep -e '^\.local/share/doc ' -e '^\.local/share/doc/other')")
		kept=$(printf '%s\n' "$kept" "vandril: kept $home/.local/share/doc, which holds files that are not vandril's")
	fi
	HOME=$home removal "$remove_home" "$folder" "$home/.local" "" "$kept"
	same "the removal from $home" "$(printf '%s\n%s\n' "$before" "$fish_own" | sed '/^$/d' | LC_ALL=C sort)" "$(listing "$home")"
	checked=$((checked + 1))
done

# A download that is not a tarball: each install line stops at tar, whose
# complaint is all it says, and nothing is made.
for line in "$install_home" "$install_local"; do
	home=$work/home-broken folder=$work/download-broken prefix=$work/prefix-broken
	mkdir "$home" "$folder"
	: >"$folder/vandril-$version-linux-$(processor).tar.gz"
	rc=0
	HOME=$home run "$line" "$folder" "$prefix" >"$work/out/stdout" 2>"$work/out/stderr" || rc=$?
	said=$(grep -v -E -e '^tar( \(child\))?: ' -e '^gzip: ' "$work/out/stderr" || true)
	if [ "$rc" -eq 0 ] || [ -n "$said" ] || [ -s "$work/out/stdout" ] || [ -e "$prefix" ] || [ -e "$home/.local" ]; then
		printf '"%s", given a download that is not a tarball, exited %s, saying:\n%s\n' "$line" "$rc" \
			"$(cat "$work/out/stdout" "$work/out/stderr")" >&2
		exit 1
	fi
	rm -r "$home" "$folder"
done

if [ "$(id -u)" -ne 0 ]; then
	skip "not run as root: the installs over folders that root owns were not tried ($checked into ~/.local were)"
fi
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
		since=$(paths)
		case $how in
		upgrade) install_from "$old.tar.gz" "$folder" "$install_local" "$prefix" ;;
		twice) install_from "$tarball" "$folder" "$install_local" "$prefix" ;;
		esac
		install_from "$tarball" "$folder" "$install_local" "$prefix"
		added "$prefix" "$since"
		removal "$remove_local" "$folder" "$prefix" "$prefix"
		same "the removal from $prefix" "$before" "$(listing "$prefix")"
		checked=$((checked + 1))
	done
done
echo "tarball-install: in $checked prefixes docs/INSTALL.md's install keeps the prefix's folders, and its removal restores the prefix"
[ -z "$why" ] || skip "$why: the installs and removals that an ordinary user can't make were not tried"
