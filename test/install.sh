#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the layout and the binary.
#     install.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
cmake=$1 build=$2 version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
expected="bin/vandril
share/bash-completion/completions/vandril
share/doc/vandril/METHODOLOGY.md
share/doc/vandril/README.md
share/doc/vandril/changelog.gz
share/doc/vandril/copyright
share/fish/vendor_completions.d/vandril.fish
share/man/man1/vandril.1.gz
share/zsh/vendor-completions/_vandril"
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
	printf 'installed files differ:\n%s\n--- expected:\n%s\n' "$actual" "$expected" >&2
	exit 1
fi
reply=$("$prefix/bin/vandril" --version)
[ "$reply" = "vandril $version" ] || { echo "installed binary said: $reply" >&2; exit 1; }
for page in share/man/man1/vandril.1.gz share/doc/vandril/changelog.gz; do
	gzip -t "$prefix/$page"
done
echo "install: layout and binary as expected under $prefix"
