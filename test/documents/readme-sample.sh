#!/usr/bin/env bash
# Runs the README's sample session, the first console block after its title,
# as written, and compares what the program prints with it byte for byte; then
# checks that every version of vandril that the README and the documents in
# docs/ show is project()'s, which CMake gives here apart from the program's
# own settings module.
#     VANDRIL_PROGRAM=PROGRAM readme-sample.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
source=$(need VANDRIL_SOURCE_DIR)
program=$(need VANDRIL_PROGRAM)
version=$(need VANDRIL_VERSION)
readme=$source/README.md

sample=$(awk '
	/^# / { titled = 1 }
	titled && !inside && /^```console$/ { inside = 1; next }
	inside && /^```$/ { found = 1; exit }
	inside { print }
	END { exit !found }
' "$readme") || { echo "$readme has no console block after its title" >&2; exit 1; }
grep -q '^\$ vandril' <<<"$sample" ||
	{ printf '%s: its first console block runs no vandril:\n%s\n' "$readme" "$sample" >&2; exit 1; }
"$BASH" "$(dirname "$0")/console.sh" "$program" "$readme's sample session" <<<"$sample"

cd "$source"
shown=$(grep -noE 'vandril [0-9]+(\.[0-9]+)+' README.md docs/*.md || true)
grep -q '^README\.md:' <<<"$shown" || { echo "$readme shows no version of vandril" >&2; exit 1; }
others=$(grep -vE ":vandril ${version//./\\.}\$" <<<"$shown" || true)
[ -z "$others" ] || { printf 'these show a version other than project()'\''s %s (file:line:text):\n%s\n' \
	"$version" "$others" >&2; exit 1; }
echo "readme-sample: $readme's sample session runs as written, and the $(wc -l <<<"$shown") versions" \
	"that it and docs/ show are $version"
