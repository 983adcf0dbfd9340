# shellcheck shell=bash
# Sourced, after lib.sh, by the tests that install and remove again: the
# documents' lines they run, how they compare a tree before and after, and how
# they run a command as an ordinary user.

# Ends the test unless the lines $1 of docs/INSTALL.md are an install and its
# removal: two lines.
install_and_removal()
{
	[ "$(wc -l <<<"$1")" -eq 2 ] ||
		{ printf 'docs/INSTALL.md gives not an install and its removal:\n%s\n' "$1" >&2; exit 1; }
}

# Each member of a tree but those under the folders given: its path, type and
# mode, owner and group, and where a link points. Folders' times change
# whenever an entry comes or goes, so they are left out.
listing()
{
	local tree=$1 skipped=() folder
	shift
	for folder in "$@"; do skipped+=(-path "./$folder" -prune -o); done
	(cd "$tree" && find . -mindepth 1 "${skipped[@]}" -printf '%P %M %u:%g %l\n' | LC_ALL=C sort)
}

# Fails unless the listing $3, after what $1 names, is the listing $2 of
# before it, saying how they differ.
same() { same_list "the tree after $1, against the tree before" "$3" "$2"; }

# An ordinary user: this one when it is not root; as root, a uid and gid that
# no account holds, which setpriv takes on for the command alone.
throwaway=64731
if [ "$(id -u)" -eq 0 ]; then
	while getent passwd "$throwaway" >/dev/null || getent group "$throwaway" >/dev/null; do
		throwaway=$((throwaway + 1))
	done
fi
as_user()
{
	if [ "$(id -u)" -ne 0 ]; then
		"$@"
	else
		setpriv --reuid="$throwaway" --regid="$throwaway" --clear-groups -- "$@"
	fi
}
# Gives the folders to that user, as root; they are this user's already when it
# is not root.
give()
{
	[ "$(id -u)" -ne 0 ] || chown -R "$throwaway:$throwaway" "$@"
}
# Why an ordinary user can't be had to reach the folder $1, or nothing when it can.
no_user()
{
	if [ "$(id -u)" -eq 0 ] && ! command -v setpriv >/dev/null; then
		echo "setpriv is not installed, so no command runs here as an ordinary user"
	elif ! as_user test -x "$1" 2>/dev/null; then
		echo "no ordinary user could be had to reach $1 (setpriv failed, or TMPDIR is a folder only its owner may enter)"
	fi
}
