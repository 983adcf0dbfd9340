#!/usr/bin/env bash
# Installs the build into a temporary prefix under a loose umask and checks the
# files and their modes, the folders' too, that test/contents.txt gives the tree's
# VANDRIL_INSTALL_LAYOUT, and the binary; run as root, also that another user
# installs from the tree that root built.
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
cmake=$(need VANDRIL_CMAKE) build=$(need VANDRIL_BUILD_DIR) version=$(need VANDRIL_VERSION)
layout=$(need VANDRIL_INSTALL_LAYOUT)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# The lists of what it installs go beside it, leaving those of the user's own
# install in the build tree alone.
export VANDRIL_INSTALL_LISTS=$prefix

expected=$(expected_files "$(layout_holder "$layout")")
[ -n "$expected" ] || { echo "test/contents.txt gives the layout $layout no file" >&2; exit 1; }
check()
{
	local reply loose
	same_list "installed in $1" "$(tree_files "$1")" "$expected"
	# tree_files leaves folders out: those the install made are 0755 whatever the umask.
	loose=$(find "$1" -mindepth 1 -type d ! -perm 0755 -printf '%p %M\n')
	[ -z "$loose" ] || { printf 'folders the install made under umask 002 are not 0755:\n%s\n' "$loose" >&2; exit 1; }
	reply=$(run_program "$1/bin/vandril" --version)
	[ "$reply" = "vandril $version" ] || { echo "installed binary said: $reply" >&2; exit 1; }
	gzip -t "$1/share/man/man1/vandril.1.gz"
}
(umask 002 && "$cmake" --install "$build" --prefix "$prefix" >/dev/null)
check "$prefix"
echo "install: layout, modes and binary as expected under $prefix"

# Another user installs from the tree that root built, into a prefix of their own:
# the install writes nothing into the tree, which that user may not write. It is
# tried where the tests run as root, that user can read the tree and cannot
# write it, so that its lists stay those of root's own install.
user=nobody
if [ "$(id -u)" -eq 0 ] && id "$user" >/dev/null 2>&1; then
	if runuser -u "$user" -- test -r "$build/cmake_install.cmake" && ! runuser -u "$user" -- test -w "$build"; then
		chown "$user" "$prefix"
		runuser -u "$user" -- env -u VANDRIL_INSTALL_LISTS "$cmake" --install "$build" --prefix "$prefix/$user" >/dev/null
		check "$prefix/$user"
		echo "install: $user installs from the tree that root built"
	else
		echo "install: $user cannot read $build, or can write it, so an install by another user was not tried"
	fi
fi
