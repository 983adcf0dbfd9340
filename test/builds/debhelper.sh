#!/usr/bin/env bash
# Builds a Debian package from the release's source tarball as a distribution
# would, in a folder whose path has a space: a minimal debian/ (debhelper
# compat 13, and docs/PACKAGING.md's debian/rules: dh with the cmake build
# system, Debian's hardening flags, the Debian install layout), dpkg-buildpackage -b with the tests, none of which
# may be skipped, then blhc on the build's log, which must find no hardening
# flag missing, the package's files, which must be the Debian layout's, and
# lintian on the package, which must report no error and no warning. It leaves in OUTPUT_DIR the packages, the build's log, the tests'
# JUnit report (suite.xml), blhc's report and lintian's.
# It is no CTest test, since the package's own tests run inside it.
#     VANDRIL_SOURCE_DIR=SOURCE_DIR VANDRIL_OUTPUT_DIR=OUTPUT_DIR debhelper.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
source=$(realpath "$(need VANDRIL_SOURCE_DIR)")
out=$(need VANDRIL_OUTPUT_DIR)
mkdir -p "$out"
out=$(realpath "$out")
for tool in dpkg-buildpackage dh lintian blhc git; do
	command -v "$tool" >/dev/null || skip "$tool is not installed: no Debian package was built"
done
is_checkout "$source" || skip "$source is no git checkout: there is no source tarball to build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A build path with a space, which every step of debhelper's and of the
# project's own tests must quote.
mkdir "$work/with space"

version=$(project_field VERSION "$source/CMakeLists.txt")
cmake -DSOURCE_DIR="$source" -DOUTPUT_DIR="$work" -DNAME=vandril -DVERSION="$version" \
	-P "$source/cmake/scripts/source-tarball.cmake" >/dev/null
tar -C "$work/with space" -xzf "$work/vandril-$version.tar.gz"
tree="$work/with space/vandril-$version"
[[ ! -e $tree/debian ]] || { echo "the source tarball has a debian/ of its own" >&2; exit 1; }

# The fixture. What the tests run is in Build-Depends, so that none is skipped.
mkdir -p "$tree/debian/source"
echo '3.0 (quilt)' >"$tree/debian/source/format"
date=$(date -R -u -d "@$(cat "$tree/packaging/commit-time")")
# A version before Debian's first revision, since this package is uploaded
# nowhere: a first upload of -1 would close the bug that announced it.
revision=1~ci
cat >"$tree/debian/changelog" <<EOF
vandril ($version-$revision) unstable; urgency=medium

  * Built by the project's CI from the release's source tarball.

 -- vandril developers <dev@vandril.invalid>  $date
EOF
cat >"$tree/debian/control" <<'EOF'
Source: vandril
Section: utils
Priority: optional
Maintainer: vandril developers <dev@vandril.invalid>
Build-Depends: debhelper-compat (= 13), cmake, g++, clang, linux-libc-dev, libgtest-dev, git,
 strace, man-db, groff-base, dpkg-dev, lintian, rpm, rpm2cpio, cpio, rpmlint,
 reprotest, faketime, disorderfs, bash-completion, zsh, fish, gpg, gpg-agent, jq, umoci
Standards-Version: 4.7.0
Rules-Requires-Root: no

Package: vandril
Architecture: any
Depends: ${misc:Depends}, ${shlibs:Depends}
EOF
# The description is the project's own, as the release's package has it.
printf 'Description: %s\n' "$(deb_description "$(project_field DESCRIPTION "$tree/CMakeLists.txt")" \
	"$tree/packaging/description.txt")" >>"$tree/debian/control"
# docs/PACKAGING.md's debian/rules, as a distribution writes it, and a rule of
# the test's own after it.
document_lines "$source/docs/PACKAGING.md" 'debian rules' >"$tree/debian/rules"
cat >>"$tree/debian/rules" <<'EOF'

# CTest takes the report's path from the build folder, and make would split
# an absolute one at a space.
override_dh_auto_test:
	dh_auto_test -- ARGS+=--output-junit ARGS+=../debian/suite.xml
EOF
chmod 755 "$tree/debian/rules"
# The freestanding build is a static PIE, which lintian names by one tag or
# another by its version; a distribution overrides that itself with the
# project's own overrides, as the packaging guide says, and the upstream layout
# installs none.
kind=dynamic
case $(dpkg --print-architecture) in
amd64 | arm64 | riscv64)
	cp "$tree/packaging/lintian-overrides" "$tree/debian/vandril.lintian-overrides"
	kind=static
	;;
esac
{
	echo 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
	echo 'Upstream-Name: vandril'
	echo
	echo 'Files: *'
	sed -n 's/^Copyright (c) /Copyright: /p' "$tree/LICENSE"
	echo 'License: Expat'
	sed -n '/^Permission is hereby granted/,$p' "$tree/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$tree/debian/copyright"

# blhc looks for the compile line of each of CMake's "Building" messages within
# twice the build's parallelism, which it reads from the DEB_BUILD_OPTIONS line
# that sbuild writes at the top of its logs, and within ten lines without one:
# the build is as parallel as the machine, and its log starts the same way.
case " ${DEB_BUILD_OPTIONS:-} " in
*" parallel="*) ;;
*) DEB_BUILD_OPTIONS="parallel=$(nproc)${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" ;;
esac
export DEB_BUILD_OPTIONS
status=0
(echo "DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS" && cd "$tree" && VANDRIL_CI=1 dpkg-buildpackage -b -us -uc) \
	>"$out/build.log" 2>&1 || status=$?
cp "$tree/debian/suite.xml" "$out/" 2>/dev/null || true
if ((status != 0)); then
	tail -n 60 "$out/build.log" >&2
	echo "dpkg-buildpackage failed with status $status" >&2
	exit 1
fi
# Debian's archive checks each build's log for the hardening flags of every
# compile and link, -pie among them.
status=0
blhc --all "$out/build.log" >"$out/blhc.txt" 2>&1 || status=$?
if ((status != 0)); then
	cat "$out/blhc.txt" >&2
	echo "blhc finds hardening flags missing in the build's log (status $status)" >&2
	exit 1
fi
cp "$work/with space"/*.deb "$out/"
deb=$(echo "$out/vandril_${version}-${revision}_"*.deb)
[[ -f $deb ]] || { echo "no package vandril_$version-$revision was made" >&2; exit 1; }
# The package holds the Debian layout's install as test/contents.txt gives it,
# with what debhelper adds: README.md compressed, as dh_compress compresses a
# document over 4 kB, the changelogs, the copyright and, for the static PIE,
# the overrides; so a debian/rules whose layout is not the Debian one fails here.
expected=$({
	VANDRIL_CONTENTS=$source/test/contents.txt VANDRIL_STATIC=$([ "$kind" = static ] && echo ON || echo OFF) \
		expected_files debian | sed 's|^\(share/doc/vandril/README.md\) |\1.gz |'
	printf '%s -rw-r--r--\n' share/doc/vandril/changelog.Debian.gz share/doc/vandril/changelog.gz share/doc/vandril/copyright
	[ "$kind" = dynamic ] || echo 'share/lintian/overrides/vandril -rw-r--r--'
} | LC_ALL=C sort)
same_list "$(basename "$deb") holds" "$(deb_files "$deb")" "$expected"
# lintian fails on an error or a warning, and on a failure of its own; an
# override it does not use is a fault of the fixture.
status=0
lintian --info --fail-on error,warning "$deb" >"$out/lintian.txt" 2>&1 || status=$?
if ((status != 0)) || [ -n "$(unused_overrides "$(cat "$out/lintian.txt")")" ]; then
	cat "$out/lintian.txt" >&2
	echo "lintian failed with status $status on $(basename "$deb")" >&2
	exit 1
fi
echo "debhelper: $(basename "$deb") built from the source tarball with its tests, blhc finds no flag missing, and lintian no error or warning"
