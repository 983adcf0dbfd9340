#!/usr/bin/env bash
# Installs the build into a temporary prefix under a loose umask and checks the
# layout, the modes and the binary.
#     install.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
cmake=$1 build=$2 version=$3
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

(umask 002 && "$cmake" --install "$build" --prefix "$prefix" >/dev/null)
# The file, then its mode.
expected="bin/vandril 755
share/bash-completion/completions/vandril 644
share/doc/vandril/CHANGELOG.md 644
share/doc/vandril/LICENSE 644
share/doc/vandril/METHODOLOGY.md 644
share/doc/vandril/README.md 644
share/fish/vendor_completions.d/vandril.fish 644
share/man/man1/vandril.1.gz 644
share/zsh/site-functions/_vandril 644"
actual=$(cd "$prefix" && find . ! -type d -printf '%P %m\n' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
	printf 'installed files differ:\n%s\n--- expected:\n%s\n' "$actual" "$expected" >&2
	exit 1
fi
reply=$(run_program "$prefix/bin/vandril" --version)
[ "$reply" = "vandril $version" ] || { echo "installed binary said: $reply" >&2; exit 1; }
gzip -t "$prefix/share/man/man1/vandril.1.gz"
echo "install: layout, modes and binary as expected under $prefix"
