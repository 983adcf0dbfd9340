#!/usr/bin/env bash
# Builds one source tree three times as the calling build tree is configured,
# with one SOURCE_DATE_EPOCH, and checks that the executables, the packages and
# their checksums are byte for byte the same, that the Debian package's
# directories are 0755 and that nothing made names the folders it was built in.
# reprotest makes two of the builds, the second varied in every way it knows
# that applies here: build path, host and domain name, time, time zone, locale,
# umask (022, then 002), HOME, PATH, the environment, the order in which the
# file system lists folders, the kernel's name and version, address-space
# randomisation and the processors given. Its variation of the user takes sudo
# and a second account set up for it, which a test may not count on, and none
# of its folders has a space: the third build, made here, runs under umask 077
# as another user (nobody), on a host of another name, from folders whose names
# have spaces. Where a chroot refuses user namespaces, only the third build
# varies the host name; where FUSE can't mount, the order of the files is not
# varied, and the test says so.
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
for tool in reprotest faketime disorderfs; do
	command -v "$tool" >/dev/null || skip "$tool is not installed: the builds were not varied"
done
# reprotest names another host in a user namespace of its own, as root does
# the third build without one.
variations=+all,-user_group
unvaried=()
if ! unshare --map-root-user --uts true 2>/dev/null; then
	[ "$(id -u)" = 0 ] || skip "this system gives no user namespace: the host name and the user were not varied"
	variations+=,-domain_host
fi
# reprotest gives each build processors by their numbers, counted from 0 up to
# as many as this process may use: on others, a container's say, the build
# could not start.
processors=$(nproc)
allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
if [ "$allowed" != 0 ] && [ "$allowed" != "0-$((processors - 1))" ]; then
	variations+=,-num_cpus
	unvaried+=("the processors given: this process may use $allowed, not the first $processors")
fi
work=$(mktemp -d)
# A build still running when the test ends is waited for before its folder goes.
trap 'wait; rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1766188800
# reprotest's folders and, since packages whose folder has a space in its path
# stage in the temporary folder, the packages' staging: folders of this test.
mkdir "$work/tmp" "$work/reprotest"
# disorderfs mounts with FUSE, which a container or a chroot may not give.
mkdir "$work/fuse" "$work/fused"
if disorderfs -q "$work/fuse" "$work/fused" 2>/dev/null; then
	fusermount -u "$work/fused"
else
	variations+=,-fileordering
	unvaried+=("the order of the files: disorderfs can't mount here (FUSE)")
fi
# The third build's user may enter this folder and use the staging's.
chmod 0711 "$work"
chmod 1777 "$work/tmp"

# The files a checkout would have, made afresh under the umask of each build:
# what git tracks, or in a tree that is no checkout of its own, all but build
# trees, which change while the tests run.
copy_source()
{
	mkdir -p "$1"
	if is_checkout "$source"; then
		git -C "$source" ls-files -z | tar -C "$source" --null -T - -cf -
	else
		tar -C "$source" --exclude=./.git --exclude-tag-all=CMakeCache.txt -cf - .
	fi | tar -C "$1" --no-same-permissions --touch -xf -
}
copy_source "$work/source"

# One build, in the folder it starts in, into build/ there: the executable
# build/vandril and the packages in build/package.
build=$work/build.sh
{
	echo 'set -euo pipefail'
	printf '%q ' "$cmake" -S . -B build -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE="$config" "${options[@]}" \
		${VANDRIL_TOOLCHAIN:+"-DCMAKE_TOOLCHAIN_FILE=$VANDRIL_TOOLCHAIN"} \
		${VANDRIL_TRIPLET:+"-DVANDRIL_TRIPLET=$VANDRIL_TRIPLET"}
	echo '>build.log 2>&1 || { cat build.log >&2; exit 1; }'
	printf '%q ' "$cmake" --build build --config "$config" --parallel 4
	echo '>>build.log 2>&1 || { cat build.log >&2; exit 1; }'
	printf '%q ' env TMPDIR="$work/tmp" "$cpack" --config build/CPackConfig.cmake -C "$config" \
		-G "DEB;RPM;TGZ" -B build/package
	echo '>>build.log 2>&1 || { cat build.log >&2; exit 1; }'
} >"$build"

# The third build, while reprotest makes its two: as nobody, who owns its
# folders, on a host of another name, which root names in a UTS namespace and
# anyone else in a user namespace where they are root.
src="third tree/source gamma"
named='hostname vandril-third-host && domainname vandril-third-domain && exec "$@"'
(
	umask 077
	copy_source "$work/$src"
	mkdir "$work/third home"
	cd "$work/$src"
	if [ "$(id -u)" = 0 ]; then
		chown -R nobody:nogroup "$work/third tree" "$work/third home"
		HOME="$work/third home" unshare --uts sh -c "$named" - \
			setpriv --reuid=nobody --regid=nogroup --clear-groups bash "$build"
	else
		HOME="$work/third home" unshare --map-root-user --uts sh -c "$named" - \
			unshare --map-user=nobody --map-group=nogroup bash "$build"
	fi
) &
third=$!

# The time varied is a fixed distance ahead, not one that reprotest draws and
# at times leaves unchanged. The locale is Estonian, whose order of letters is
# its own, where the system has it, and else POSIX, which differs from the
# tests' C.UTF-8 in its character set.
locale=POSIX
locale -a 2>/dev/null | grep -qix 'et_EE.utf-\?8' && locale=et_EE.UTF-8
store=$work/store
if ! TMPDIR=$work/reprotest reprotest --verbosity 0 --no-diffoscope --store-dir "$store" \
	--variations="$variations,time.faketimes+=+400days,locales.locale+=$locale" \
	-c "bash $(printf %q "$build")" "$work/source" 'build/vandril build/package/*' >"$work/log" 2>&1; then
	echo "reprotest's builds differ, or one failed:" >&2
	cat "$work/log" >&2
	exit 1
fi
first=$store/control/source-root/build
[ -d "$first" ] || { echo "reprotest kept no first build in $first" >&2; exit 1; }
made=$(cd "$first/package" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort)
[ "$(wc -l <<<"$made")" -eq 4 ] || { printf 'expected three packages and SHA256SUMS, got:\n%s\n' "$made" >&2; exit 1; }

# The third build against reprotest's first, made under umask 022.
wait "$third" || { echo "the third build, as nobody under umask 077, failed" >&2; exit 1; }
second=$work/$src/build

cmp "$first/vandril" "$second/vandril"
while read -r file; do
	cmp "$first/package/$file" "$second/package/$file"
done <<<"$made"

deb=$(echo "$second"/package/*.deb)
loose=$(dpkg-deb -c "$deb" | awk '/^d/ && $1 != "drwxr-xr-x" { print $1, $NF }')
[ -z "$loose" ] || { echo "directories not 0755 in the package: $loose" >&2; exit 1; }
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/root/DEBIAN"
mkdir "$work/rpm" "$work/tarball"
rpm2cpio "$second"/package/*.rpm | (cd "$work/rpm" && cpio --extract --make-directories --quiet)
tar -C "$work/tarball" -xzf "$second"/package/*.tar.gz
# Everything the packages hold, the RPM's header, and the executable, with
# compressed files opened.
contents=$work/contents
find "$second/vandril" "$second"/package/*.rpm "$work/root" "$work/rpm" "$work/tarball" \
	-type f -print0 |
	while IFS= read -r -d '' file; do
		case $file in
		*.gz) zcat "$file" ;;
		*) cat "$file" ;;
		esac
	done >"$contents"
# This test's folder holds reprotest's builds as well as the third.
for folder in "third tree" "source gamma" "third home" "$work"; do
	if grep -a -q -F -e "$folder" "$contents"; then
		echo "the build embeds the name of a folder it was built in: $folder" >&2
		exit 1
	fi
done
echo "reproducible: reprotest's varied builds and one as nobody under umask 077 give the same executable and the same $(echo "$made" | tr '\n' ' ')"
for what in "${unvaried[@]}"; do
	echo "reproducible: not varied here: $what"
done
