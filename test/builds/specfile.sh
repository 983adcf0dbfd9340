#!/usr/bin/env bash
# Builds an RPM from the source tarball as a distribution's packager would:
# docs/PACKAGING.md's specfile as written, with only what a packager fills in
# filled (the version, the summary and description that it names, the
# changelog's entry), by rpmbuild -bb --nodeps (Debian's rpm database holds
# none of the BuildRequires) with the tarball as Source0. It builds --without
# check, which leaves the tests out of the build and the specfile's %check, the
# whole suite again; and makes no debuginfo package, which the project neither
# ships nor checks, and whose making Debian 13's rpm hands to elfutils' eu-strip.
# The package's files, their modes, flags and owners, and its fields must be
# those that test/contents.txt
# gives a plain install of the RPM layout (rpmbuild) and the specfile's RPM
# (field rpmbuild), with what rpm adds itself: the %license file and the links
# of /usr/lib/.build-id.
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
source=$(need VANDRIL_SOURCE_DIR) build=$(need VANDRIL_BUILD_DIR) version=$(need VANDRIL_VERSION)
packages=$(need VANDRIL_PACKAGES)
for tool in rpmbuild rpm; do
	command -v "$tool" >/dev/null || skip "$tool is not installed: no RPM was built from the specfile"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=vandril-$version
fail() { echo "specfile: $*" >&2; exit 1; }

# rpm's folders, each of this test's own: the tests may write nowhere else, and
# rpm's temporary files go to /var/tmp unless told otherwise.
top=$work/rpmbuild
mkdir -p "$top/SOURCES" "$top/tmp"
if is_checkout "$source"; then
	tarball=$packages/$name.tar.gz
	[ -f "$tarball" ] || fail "the test pack made no $name.tar.gz: $(ls "$packages")"
	cp "$tarball" "$top/SOURCES/"
else
	# A tree from the source tarball, as a distribution's build of it has, is
	# packed again as the tarball it came from, less this build tree.
	[ -f "$source/packaging/commit-time" ] || skip "neither a git checkout nor a tree from the source tarball: no tarball to build"
	tar -C "$source" --exclude="./$(realpath --relative-to="$source" "$build")" --transform="s,^\.,$name," \
		-czf "$top/SOURCES/$name.tar.gz" .
fi

# The parts a packager fills in, as the document says: the version, project()'s
# summary, the description of packaging/description.txt, and a changelog entry
# of the release's time.
recipe=$(document_lines "$source/docs/PACKAGING.md" 'rpm specfile' '' "$version")
when=$(tar -xzOf "$top/SOURCES/$name.tar.gz" "$name/packaging/commit-time")
recipe=${recipe//SUMMARY/$(need VANDRIL_DESCRIPTION)}
recipe=${recipe//$'\n'DESCRIPTION$'\n'/$'\n'$(cat "$source/packaging/description.txt")$'\n'}
recipe=${recipe//'* DATE NAME <EMAIL>'/"* $(LC_ALL=C date -u -d "@$when" '+%a %b %d %Y') vandril developers <dev@vandril.invalid>"}
printf '%s\n' "$recipe" >"$work/vandril.specfile"

jobs=$(nproc)
jobs=$((jobs < 4 ? jobs : 4))
if ! rpmbuild -bb --nodeps --without check --define "_topdir $top" --define "_tmppath $top/tmp" \
	--define "_smp_mflags -j$jobs" --define 'debug_package %{nil}' "$work/vandril.specfile" >"$work/log" 2>&1; then
	tail -n 40 "$work/log" >&2
	fail "rpmbuild of docs/PACKAGING.md's specfile failed"
fi
rpm=$top/RPMS/$(rpm_arch)/$name-1.$(rpm_arch).rpm
[ -f "$rpm" ] || fail "rpmbuild made no $(basename "$rpm"): $(find "$top/RPMS" -type f)"
query() { rpm -qp --qf "$1" "$rpm"; }

check_fields rpmbuild "$rpm"
description=$(cat "$source/packaging/description.txt")
[ "$(query '%{DESCRIPTION}')" = "$description" ] ||
	fail "$(printf 'its DESCRIPTION is:\n%s\n--- not:\n%s' "$(query '%{DESCRIPTION}')" "$description")"
# rpm's dependency generator reads the executable: the freestanding static PIE
# needs only the .gnu.hash table that every glibc-based system's loader reads.
if [ "$(need VANDRIL_FREESTANDING)" = ON ]; then
	needs=$(query '[%{REQUIRENAME}\n]' | grep -v '^rpmlib(' || true)
	[ "$needs" = 'rtld(GNU_HASH)' ] || fail "the static PIE requires: $needs"
fi

# The files are the RPM layout's install, each with the flag that the release's
# RPM gives the same file (rpm marks what lies under /usr/share/doc and
# /usr/share/man as documentation); %license adds the licence, in the folder
# that this rpm names by %_docdir_fmt, by default NAME-VERSION (Fedora's rpm
# sets NAME). rpm links each executable by its build ID in /usr/lib/.build-id,
# a link that names the executable's path from the root.
format=$(rpm --eval '%{?_docdir_fmt}')
case $format in
'' | '%{NAME}-%{VERSION}') licences=vandril-$version ;;
'%{NAME}') licences=vandril ;;
*) fail "this rpm names its documents' folders by $format, which this test does not know" ;;
esac
expected=$({
	awk 'NR == FNR { flag[$1] = $3; next } { print $1, $2 (flag[$1] == "" ? "" : " " flag[$1]) }' \
		<(expected_files rpm) <(expected_files rpmbuild)
	echo "share/licenses/$licences/LICENSE -rw-r--r-- l"
} | LC_ALL=C sort)
same_list "$(basename "$rpm") holds" "$(rpm_files "$rpm" | grep -v '^lib/\.build-id/' || true)" "$expected"
links=$(query '[%{FILENAMES} %{FILEMODES:perms} %{FILELINKTOS}\n]' | awk '$1 ~ /^\/usr\/lib\/\.build-id\// && $2 !~ /^d/')
stray=$(awk '$2 != "lrwxrwxrwx" || $3 != "../../../../usr/bin/vandril"' <<<"$links")
[ -z "$stray" ] || fail "$(printf '/usr/lib/.build-id holds what is no link to the executable:\n%s' "$stray")"
loose=$(rpm_loose "$rpm")
[ -z "$loose" ] || fail "folders not 0755, or files not root's: $loose"
echo "specfile: $(basename "$rpm") built from the source tarball by docs/PACKAGING.md's specfile" \
	"holds the RPM layout's $(wc -l <<<"$expected") files and the fields test/contents.txt gives it"
