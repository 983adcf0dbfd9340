#!/usr/bin/env bash
# In a git checkout: makes the source tarball from two clones of the last commit
# and checks that they are the same bytes, that it holds exactly the files git
# tracks there, sorted, owned by root, with the commit's time, that the release's
# SHA256SUMS lists it, one of the clones making it by docs/PACKAGING.md's line;
# then runs docs/INSTALL.md's lines that extract it and the README's build
# command, with no git above it, and checks that the packages made there are
# those made from a clone. The README's test command in that tree is a step of
# CI's own, since it runs the whole suite. In a tree extracted from the source
# tarball: checks that packages made there, with no SOURCE_DATE_EPOCH, carry
# the tree's commit time. Either way, configuring a tree that has no time of its
# own must warn that its packages will not repeat. tar lists times in the time
# zone of its environment, and the expected ones are given in UTC. The clones'
# .git are left as they were by the build's and the release's git calls.
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
cmake=$(need VANDRIL_CMAKE) cpack=$(need VANDRIL_CPACK) source=$(need VANDRIL_SOURCE_DIR)
version=$(need VANDRIL_VERSION) packages=$(need VANDRIL_PACKAGES)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH
utc_tar() { TZ=UTC0 tar "$@"; }
fail() { echo "source tarball: $*" >&2; exit 1; }
name=vandril-$version
# Runs a command with its output in a log that is shown whole if it fails.
logged() {
	if ! "$@" >"$work/log" 2>&1; then
		cat "$work/log" >&2
		fail "failed: $*"
	fi
}

# A tree with no time of its own: configuring it says so, unless
# SOURCE_DATE_EPOCH is set. Its files are those of the checkout, or of the tree.
warning='will carry the build time and will not repeat'
# CMake folds a warning's lines wherever it likes.
warned() { [[ $(tr -s '\n ' '  ' <"$work/log") == *"$warning"* ]]; }
mkdir "$work/timeless"
tar -C "$source" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - CMakeLists.txt cmake src docs \
	completions packaging README.md CHANGELOG.md LICENSE | tar -C "$work/timeless" -xf -
rm "$work/timeless/packaging/commit-time"
for epoch in "" 86400; do
	logged env ${epoch:+SOURCE_DATE_EPOCH=$epoch} "$cmake" -S "$work/timeless" -B "$work/timeless/build" \
		-DBUILD_TESTING=OFF
	if [ -z "$epoch" ]; then
		warned || fail "configuring a tree with no time gave no warning"
	elif warned; then
		fail "configuring with SOURCE_DATE_EPOCH set warned that packages will not repeat"
	fi
done

if ! is_checkout "$source"; then
	epoch=$(cat "$source/packaging/commit-time")
	[[ $epoch =~ ^[0-9]+$ ]] || skip "neither a git checkout nor a tree from the source tarball: nothing to check"
	stamps=$(utc_tar --full-time -tvzf "$packages/$name-linux-$(processor).tar.gz" | awk '{ print $4, $5 }' | sort -u)
	[ "$stamps" = "$(date -u -d "@$epoch" '+%F %T')" ] ||
		fail "packages made from the tree are not stamped with its commit time $epoch: $stamps"
	echo "source tarball: a tree extracted from it stamps its packages with its commit time"
	exit 0
fi
command -v rpmbuild >/dev/null || skip "rpmbuild is not installed: the packages from the source tarball were not checked"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed: the packages from the source tarball were not checked"
commit=$(git -C "$source" rev-parse HEAD)
when=$(git -C "$source" log -1 --format=%ct)
# The clones, as the release's source tarball, hold the last commit: a tree of
# another version than its commit's, as a version bump is until it is
# committed, would make packages of one version and a tarball of the other.
committed=$(project_field VERSION <(git -C "$source" show "$commit:CMakeLists.txt"))
[ "$committed" = "$version" ] || fail "this tree is version $version, and its last commit $committed:" \
	"the source tarball is made of the last commit, so commit the change of version first"

# Two clones of the commit: the release's packages of one, built as the README
# builds, and the source tarball alone of the other.
for clone in first second; do
	git clone -q --no-hardlinks "$source" "$work/$clone"
	git -C "$work/$clone" checkout -q --detach "$commit"
done
# What a clone's .git holds, each file with its size, time and bytes: the
# release's git calls read a clone and write nothing into it, not even the
# index that git status refreshes when a tracked file's time has changed.
git_state() { (cd "$1/.git" && find . -printf '%p %y %s %T@\n' -type f -exec sha256sum {} + | LC_ALL=C sort); }
same_git()
{
	local now
	now=$(git_state "$2")
	[ "$now" = "$3" ] || fail "$(printf '%s changed %s/.git:\n%s' "$1" "$2" "$(diff <(printf '%s\n' "$3") <(printf '%s\n' "$now"))")"
}
first_git=$(git_state "$work/first")
(cd "$work/first" && logged "$cmake" --preset release -DBUILD_TESTING=OFF)
logged "$cmake" --build "$work/first/build/release"
logged "$cpack" --config "$work/first/build/release/CPackConfig.cmake" -G "DEB;RPM;TGZ" \
	-D CPACK_VANDRIL_SOURCE_TARBALL=ON -B "$work/release"
same_git "the build and the release" "$work/first" "$first_git"
touch -d @86400 "$work/second/README.md"
second_git=$(git_state "$work/second")
# docs/PACKAGING.md's line, run as written at the top of the clone, with the
# cmake that configured this tree first on the path.
line=$(document_lines "$source/docs/PACKAGING.md" 'source tarball line')
(cd "$work/second" && PATH=$(dirname "$cmake"):$PATH logged bash -c "$line")
same_git "the source tarball, a tracked file's time changed," "$work/second" "$second_git"
tarball=$work/release/$name.tar.gz
[ -f "$work/second/build/dist/$name.tar.gz" ] ||
	fail "docs/PACKAGING.md's line wrote no build/dist/$name.tar.gz: $line"
cmp "$tarball" "$work/second/build/dist/$name.tar.gz" || fail "two clones of $commit make different bytes"
# With a tracked file changed, the tarball would not hold the tree that was
# built: that is said, and refused when VANDRIL_CI is set; a generic CI, as
# build services set it, is not read. Each case: VANDRIL_CI|CI|refused.
echo changed >>"$work/second/README.md"
for case in "||no" "|true|no" "1||yes" "1|true|yes"; do
	IFS='|' read -r vandril_ci ci refused <<<"$case"
	status=0
	VANDRIL_CI=$vandril_ci CI=$ci "$cmake" -DSOURCE_DIR="$work/second" -DOUTPUT_DIR="$work/changed-out" \
		-DNAME=vandril -DVERSION="$version" -P "$source/cmake/scripts/source-tarball.cmake" \
		>"$work/log" 2>&1 || status=$?
	[[ $(tr -s '\n ' '  ' <"$work/log") == *'changes that are not committed'* ]] ||
		fail "VANDRIL_CI=$vandril_ci CI=$ci: a tree with changes not committed made its tarball unremarked"
	if [ "$refused" = yes ] && [ "$status" -eq 0 ]; then
		fail "VANDRIL_CI=$vandril_ci CI=$ci: a tree with changes not committed made its tarball"
	elif [ "$refused" = no ] && [ "$status" -ne 0 ]; then
		fail "VANDRIL_CI=$vandril_ci CI=$ci: a tree with changes not committed made no tarball: $(cat "$work/log")"
	fi
done
git -C "$work/second" checkout -q -- README.md
(cd "$work/release" && sha256sum --check --strict --quiet SHA256SUMS) || fail "sha256sum -c rejects SHA256SUMS"
grep -q -x "[0-9a-f]*  $name.tar.gz" "$work/release/SHA256SUMS" || fail "SHA256SUMS does not list $name.tar.gz"

# The gzip header holds a flag byte, then a 4-byte time: no file name, no time.
read -r flags stamp < <(od -An -tu1 -j3 -N5 "$tarball" | awk '{ print $1, $2 + $3 + $4 + $5 }')
if [ "$flags" -ne 0 ] || [ "$stamp" -ne 0 ]; then
	fail "the gzip header carries a name or a time"
fi
listing=$(utc_tar --numeric-owner --full-time -tvzf "$tarball")
names=$(awk '{ print $6 }' <<<"$listing")
[ "$names" = "$(LC_ALL=C sort <<<"$names")" ] || fail "$(printf 'members are not sorted by name:\n%s' "$names")"
files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing")
tracked=$(git -C "$source" ls-tree -r --name-only "$commit" | sed "s,^,$name/," | LC_ALL=C sort)
[ "$files" = "$tracked" ] || fail "$(printf 'members differ from the files git tracks:\n%s' "$(diff <(echo "$tracked") <(echo "$files"))")"
owners=$(awk '$2 != "0/0" { print $6, $2 }' <<<"$listing")
[ -z "$owners" ] || fail "not owned by 0/0: $owners"
stamps=$(awk -v when="$(date -u -d "@$when" '+%F %T')" '$4 " " $5 != when { print $6, $4, $5 }' <<<"$listing")
[ -z "$stamps" ] || fail "members without the commit's time: $stamps"
modes=$(awk '$1 != "drwxr-xr-x" && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x" { print $6, $1 }' <<<"$listing")
[ -z "$modes" ] || fail "members of other modes than 0755 and 0644: $modes"

# docs/INSTALL.md's lines that extract the tarball, then the README's build
# command, less what it installs, in the tree of the tarball alone; its
# packages, stamped with the commit time the tree carries.
mkdir "$work/empty"
if git -C "$work/empty" rev-parse --git-dir >/dev/null 2>&1; then
	skip "$work is inside a git repository: the tree from the source tarball would not stand alone"
fi
cp "$tarball" "$work/empty/"
extract=$(document_lines "$source/docs/INSTALL.md" 'source tarball lines' '' "$version")
command=$("$source/scripts/quickstart" 1)
command=${command#apt-get update && apt-get install * && }
(cd "$work/empty" && PATH=$(dirname "$cmake"):$PATH logged bash -c "$extract && $command")
tree=$work/empty/$name
[ "$(cat "$tree/packaging/commit-time")" = "$when" ] || fail "packaging/commit-time does not hold $when"
if warned; then
	fail "configuring the tree from the source tarball warned that its packages will not repeat"
fi
logged "$cpack" --config "$tree/build/release/CPackConfig.cmake" -G "DEB;RPM;TGZ" -B "$work/from-tarball"
for package in "$work"/from-tarball/*.deb "$work"/from-tarball/*.rpm "$work/from-tarball/$name"-*.tar.gz; do
	cmp "$package" "$work/release/$(basename "$package")" ||
		fail "$(basename "$package") made from the source tarball differs from the clone's"
done
echo "source tarball: $name.tar.gz repeats from two clones, and its tree builds by the README's command and packages as the checkout does"
