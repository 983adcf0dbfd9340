#!/usr/bin/env bash
# Runs the README's commands that install the tarball into /usr/local and remove
# it again, each over a prefix of its own: one laid out as Debian lays out
# /usr/local, its folders 2775 and of group staff, and one empty. Checks that the
# install leaves every folder that was there as it was, and that the removal
# leaves the prefix as it was before the install.
#     tarball-install.sh CPACK BUILD_DIR VERSION SOURCE_DIR
set -euo pipefail
cpack=$1 build=$2 version=$3 source=$4
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
[ "$(id -u)" -eq 0 ] || skip "not run as root: the install over folders of group staff was not tried"
getent group staff >/dev/null || skip "there is no group staff: the install over its folders was not tried"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The README's two commands, found by what only each of them does.
readme() {
	local found
	found=$(sed -n "s/^    \(.*$1.*\)$/\1/p" "$source/README.md")
	if [ -z "$found" ] || [ "$(wc -l <<<"$found")" -ne 1 ]; then
		echo "README.md has not one indented command with $1: $found" >&2
		exit 1
	fi
	printf '%s\n' "$found"
}
install=$(readme --no-overwrite-dir)
remove=$(readme rmdir)

export SOURCE_DATE_EPOCH=1766188800
"$cpack" --config "$build/CPackConfig.cmake" -G TGZ -B "$work/out" >/dev/null

# Each member of a tree: its path, type and mode, owner and group. Folders'
# times change whenever an entry comes or goes, so they are left out.
listing() { (cd "$1" && find . -mindepth 1 -printf '%P %M %u:%g\n' | LC_ALL=C sort); }

# Debian's /usr/local, and what zsh's package adds to it.
debian="bin etc games include lib sbin share share/man src share/zsh share/zsh/site-functions"
for layout in debian empty; do
	prefix=$work/$layout
	mkdir "$prefix"
	if [ "$layout" = debian ]; then
		for folder in $debian; do
			mkdir "$prefix/$folder"
			chgrp staff "$prefix/$folder"
			chmod 2775 "$prefix/$folder"
		done
		echo local >"$prefix/bin/local-tool"
	fi
	before=$(listing "$prefix")
	(cd "$work/out" && bash -euo pipefail -c "${install//\/usr\/local/$prefix}")

	after=$(listing "$prefix")
	kept=$(LC_ALL=C comm -23 <(printf '%s\n' "$before") <(printf '%s\n' "$after"))
	[ -z "$kept" ] || { printf 'the install changed folders of the %s prefix:\n%s\n' "$layout" "$kept" >&2; exit 1; }
	[ "$(run_program "$prefix/bin/vandril" -V)" = "vandril $version" ] ||
		{ echo "the installed executable does not answer in the $layout prefix" >&2; exit 1; }
	loose=$(find "$prefix/share/doc/vandril" "$prefix/share/bash-completion" -type d ! -perm 0755 -printf '%P\n')
	[ -z "$loose" ] || { echo "folders the install made are not 0755: $loose" >&2; exit 1; }

	(cd "$work/out" && bash -euo pipefail -c "${remove//\/usr\/local/$prefix}")
	removed=$(listing "$prefix")
	[ "$removed" = "$before" ] ||
		{ printf 'after the removal the %s prefix differs:\n%s\n' "$layout" "$(diff <(printf '%s\n' "$before") <(printf '%s\n' "$removed"))" >&2; exit 1; }
done
echo "tarball-install: the README's install keeps the prefix's folders, and its removal restores the prefix"
