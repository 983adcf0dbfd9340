#!/usr/bin/env bash
# Installs the build into a temporary prefix under a loose umask and checks the
# layout, the modes and the binary; run as root, also that another user installs
# from the tree that root built. LAYOUT is the tree's VANDRIL_INSTALL_LAYOUT.
#     install.sh CMAKE BUILD_DIR VERSION [LAYOUT]
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
cmake=$1 build=$2 version=$3 layout=${4:-upstream}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# The lists of what it installs go beside it, leaving those of the user's own
# install in the build tree alone.
export VANDRIL_INSTALL_LISTS=$prefix

# The file, then its mode, in each layout.
case $layout in
upstream)
	expected="bin/vandril 755
share/bash-completion/completions/vandril 644
share/doc/vandril/CHANGELOG.md 644
share/doc/vandril/LICENSE 644
share/doc/vandril/METHODOLOGY.md 644
share/doc/vandril/README.md 644
share/fish/vendor_completions.d/vandril.fish 644
share/man/man1/vandril.1.gz 644
share/zsh/site-functions/_vandril 644"
	;;
debian)
	expected="bin/vandril 755
share/bash-completion/completions/vandril 644
share/doc/vandril/METHODOLOGY.md 644
share/doc/vandril/README.md 644
share/fish/vendor_completions.d/vandril.fish 644
share/man/man1/vandril.1.gz 644
share/zsh/vendor-completions/_vandril 644"
	;;
rpm)
	expected="bin/vandril 755
share/bash-completion/completions/vandril 644
share/doc/vandril/CHANGELOG.md 644
share/doc/vandril/METHODOLOGY.md 644
share/doc/vandril/README.md 644
share/fish/vendor_completions.d/vandril.fish 644
share/man/man1/vandril.1.gz 644
share/zsh/site-functions/_vandril 644"
	;;
*)
	echo "install.sh knows no layout $layout" >&2
	exit 1
	;;
esac
check()
{
	local actual reply
	actual=$(cd "$1" && find . ! -type d ! -name 'install_*.txt' -printf '%P %m\n' | LC_ALL=C sort)
	if [ "$actual" != "$expected" ]; then
		printf 'installed files differ in %s:\n%s\n--- expected:\n%s\n' "$1" "$actual" "$expected" >&2
		exit 1
	fi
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
