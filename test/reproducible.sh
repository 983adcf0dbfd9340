#!/usr/bin/env bash
# Builds one source tree twice, from copies in two folders of different names,
# with different umasks and one SOURCE_DATE_EPOCH, and checks that the
# executables and the Debian packages are byte for byte the same, that the
# packages' directories are 0755 and that neither names the folders it was built in.
#     reproducible.sh CMAKE CPACK SOURCE_DIR CXX_COMPILER
set -euo pipefail
cmake=$1 cpack=$2 source=$3 compiler=$4
# shellcheck source=test/lib.sh
. "$(dirname "$0")/lib.sh"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed: the Debian package was not checked"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1766188800

# Each build: its umask, then its source and build folders under $work, whose
# names must not reach the result.
builds=(
	"022|first-source-alpha|first-build-alpha"
	"002|second-tree/source-beta|second-tree/build-beta"
)
for build in "${builds[@]}"; do
	IFS='|' read -r mask src bin <<<"$build"
	(
		umask "$mask"
		mkdir -p "$work/$src"
		# The files a checkout would have, made afresh under this umask.
		tar -C "$source" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . |
			tar -C "$work/$src" --no-same-permissions --touch -xf -
		if ! {
			"$cmake" -S "$work/$src" -B "$work/$bin" -DBUILD_TESTING=OFF \
				-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler" &&
				"$cmake" --build "$work/$bin" --parallel 4 &&
				"$cpack" --config "$work/$bin/CPackConfig.cmake" -G DEB -B "$work/$bin/package"
		} >"$work/log" 2>&1; then
			echo "building in $work/$bin failed:" >&2
			cat "$work/log" >&2
			exit 1
		fi
	)
done

IFS='|' read -r _ _ first <<<"${builds[0]}"
IFS='|' read -r _ _ second <<<"${builds[1]}"
cmp "$work/$first/vandril" "$work/$second/vandril"
debs=()
for build in "${builds[@]}"; do
	IFS='|' read -r _ _ bin <<<"$build"
	found=("$work/$bin"/package/*.deb)
	[ -f "${found[0]}" ] || { echo "no .deb in $work/$bin/package" >&2; exit 1; }
	debs+=("${found[0]}")
done
cmp "${debs[@]}"

deb=${debs[1]}
loose=$(dpkg-deb -c "$deb" | awk '/^d/ && $1 != "drwxr-xr-x" { print $1, $NF }')
[ -z "$loose" ] || { echo "directories not 0755 in the package: $loose" >&2; exit 1; }
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/root/DEBIAN"
# Everything the package holds, and the executable, with compressed files opened.
contents=$work/contents
find "$work/$second/vandril" "$work/root" -type f -print0 |
	while IFS= read -r -d '' file; do
		case $file in
		*.gz) zcat "$file" ;;
		*) cat "$file" ;;
		esac
	done >"$contents"
for build in "${builds[@]}"; do
	IFS='|' read -r _ src bin <<<"$build"
	for folder in "$(basename "$src")" "$(basename "$bin")" "$work"; do
		if grep -a -q -F -e "$folder" "$contents"; then
			echo "the build embeds the name of a folder it was built in: $folder" >&2
			exit 1
		fi
	done
done
echo "reproducible: two builds give the same executable and the same $(basename "$deb")"
