#!/usr/bin/env bash
# Builds one source tree three times as the calling build tree is configured,
# from copies in folders of different names, with different umasks and one
# SOURCE_DATE_EPOCH, and checks that the executables, the packages and their
# checksums are byte for byte the same, that the Debian package's directories
# are 0755 and that nothing made names the folders it was built in.
# It configures with the CMake options of the tree that the tests test.
#     reproducible.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
cmake=$(need VANDRIL_CMAKE) cpack=$(need VANDRIL_CPACK) source=$(need VANDRIL_SOURCE_DIR)
config=$(need VANDRIL_CONFIG)
configured_options
flags=$(given VANDRIL_CXX_FLAGS)
link_flags=$(given VANDRIL_EXE_LINKER_FLAGS)
sanitize=$(need VANDRIL_SANITIZE)
options=("${configured[@]}" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$link_flags"
	-DVANDRIL_SANITIZE="$sanitize")
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed: the Debian package was not checked"
command -v rpmbuild >/dev/null || skip "rpmbuild is not installed: the RPM was not checked"
command -v rpm2cpio >/dev/null || skip "rpm2cpio is not installed: the RPM was not checked"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1766188800
# Packages whose folder has a space in its path stage in the temporary
# folder, here one of this test's own.
mkdir "$work/tmp"

# Each build: its umask, then its source and build folders under $work, one with
# spaces in its names, whose names must not reach the result.
builds=(
	"022|first-source-alpha|first-build-alpha"
	"002|second tree/source beta|second tree/build beta"
	"077|third-source-gamma|third-build-gamma"
)
for build in "${builds[@]}"; do
	IFS='|' read -r mask src bin <<<"$build"
	(
		umask "$mask"
		mkdir -p "$work/$src"
		# The files a checkout would have, made afresh under this umask: what git
		# tracks, or in a tree that is no checkout of its own, all but build
		# trees, which change while the tests run.
		if is_checkout "$source"; then
			git -C "$source" ls-files -z | tar -C "$source" --null -T - -cf -
		else
			tar -C "$source" --exclude=./.git --exclude-tag-all=CMakeCache.txt -cf - .
		fi | tar -C "$work/$src" --no-same-permissions --touch -xf -
		if ! {
			"$cmake" -S "$work/$src" -B "$work/$bin" -DBUILD_TESTING=OFF \
				-DCMAKE_BUILD_TYPE="$config" "${options[@]}" \
				${VANDRIL_TOOLCHAIN:+"-DCMAKE_TOOLCHAIN_FILE=$VANDRIL_TOOLCHAIN"} \
				${VANDRIL_TRIPLET:+"-DVANDRIL_TRIPLET=$VANDRIL_TRIPLET"} &&
				"$cmake" --build "$work/$bin" --config "$config" --parallel 4 &&
				TMPDIR=$work/tmp "$cpack" --config "$work/$bin/CPackConfig.cmake" -C "$config" \
					-G "DEB;RPM;TGZ" -B "$work/$bin/package"
		} >"$work/log" 2>&1; then
			echo "building in $work/$bin failed:" >&2
			cat "$work/log" >&2
			exit 1
		fi
	)
done

IFS='|' read -r _ _ first <<<"${builds[0]}"
made=$(cd "$work/$first/package" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort)
[ "$(wc -l <<<"$made")" -eq 4 ] || { printf 'expected three packages and SHA256SUMS, got:\n%s\n' "$made" >&2; exit 1; }
# Every other build against the first, made under umask 022.
for build in "${builds[@]:1}"; do
	IFS='|' read -r _ _ second <<<"$build"
	cmp "$work/$first/vandril" "$work/$second/vandril"
	while read -r file; do
		cmp "$work/$first/package/$file" "$work/$second/package/$file"
	done <<<"$made"
done

deb=$(echo "$work/$second"/package/*.deb)
loose=$(dpkg-deb -c "$deb" | awk '/^d/ && $1 != "drwxr-xr-x" { print $1, $NF }')
[ -z "$loose" ] || { echo "directories not 0755 in the package: $loose" >&2; exit 1; }
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/root/DEBIAN"
mkdir "$work/rpm" "$work/tarball"
rpm2cpio "$work/$second"/package/*.rpm | (cd "$work/rpm" && cpio --extract --make-directories --quiet)
tar -C "$work/tarball" -xzf "$work/$second"/package/*.tar.gz
# Everything the packages hold, the RPM's header, and the executable, with
# compressed files opened.
contents=$work/contents
find "$work/$second/vandril" "$work/$second"/package/*.rpm "$work/root" "$work/rpm" "$work/tarball" \
	-type f -print0 |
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
echo "reproducible: builds under umasks 022, 002 and 077 give the same executable and the same $(echo "$made" | tr '\n' ' ')"
