# shellcheck shell=bash
# Sourced by the shell tests, first thing after their set line, so that no
# command fails before the trap below is set.

# A command that ends the script says where it was and what it ran; subshells,
# functions and command substitutions end on a failure as the script does.
set -E
shopt -s inherit_errexit
trap 'echo "${BASH_SOURCE[0]}:$LINENO: exit status $?: $BASH_COMMAND" >&2' ERR

# A test that builds a tree of its own runs a make of its own. A make that started
# ctest, as dh_auto_test's make -j test does, names its jobserver's descriptors in
# MAKEFLAGS, but passes them only to the commands of its own rules: here they are
# closed, and a make that is given them stops.
unset MAKEFLAGS MFLAGS

# A test whose tool is missing is skipped (CTest's SKIP_RETURN_CODE 77), except
# when VANDRIL_CI is set and not empty, as the project's CI sets it: there a
# missing tool must not pass as green. A generic CI variable is not read, since
# the build services that set it lack tools that are optional by design.
skip()
{
	if [ -n "${VANDRIL_CI:-}" ]; then
		echo "VANDRIL_CI is set, so this test may not be skipped: $*" >&2
		exit 1
	fi
	echo "skipped: $*"
	exit 77
}

# The processor and the Debian and RPM architectures the packages are for: a
# cross build's, which CMake gives in the environment, or this machine's.
processor() { printf '%s\n' "${VANDRIL_PROCESSOR:-$(uname -m)}"; }
deb_arch() { printf '%s\n' "${VANDRIL_DEB_ARCH:-$(dpkg --print-architecture)}"; }
rpm_arch() { printf '%s\n' "${VANDRIL_RPM_ARCH:-$(uname -m)}"; }

# Runs a program built for that processor: through a cross build's emulator
# (its command and options, split at spaces), or directly.
run_program()
{
	local emulator
	read -ra emulator <<<"${VANDRIL_EMULATOR:-}"
	"${emulator[@]}" "$@"
}

# Whether the folder is the top of a git checkout of its own, not a tree unpacked
# somewhere inside another repository, nor one with no git at all.
is_checkout()
{
	local top
	top=$(git -C "$1" rev-parse --show-toplevel 2>/dev/null) || return 1
	[ "$top" = "$(realpath "$1")" ]
}

# project()'s VERSION or DESCRIPTION, as the CMakeLists.txt $2 gives it, for a
# script that runs apart from any build tree.
project_field()
{
	local value
	value=$(sed -n "s/^  $1 \"\{0,1\}\([^\"]*\)\"\{0,1\}\$/\1/p" "$2")
	[ -n "$value" ] || { echo "$2 gives project() no $1" >&2; exit 1; }
	printf '%s\n' "$value"
}

# The Description field of a Debian package: the summary $1, with a small
# initial, as Debian's summaries have, then the long description of the file $2,
# each line set in by one space and an empty line written " .".
deb_description()
{
	printf '%s\n' "${1,}"
	sed 's/^$/./; s/^/ /' "$2"
}

# The replies of the program of version $2 that test/replies.txt gives, by its
# name $1 (version, help, status or failure), one line of it a line.
expected_reply() { "$(dirname "${BASH_SOURCE[0]}")/../scripts/reply" "$@"; }

# The lines of the block that the marker line <!-- $2 --> names in the
# document $1, as a user types them: the indented block that follows it, as
# markdown takes one (over blank lines, up to a line indented less), with its
# indent taken away (a block in a list item
# is indented past the item's marker), and, where $3 and $4 are given and not
# empty, the address $3 and the version $4 in place of the example's, the parts
# that a user fills in. A marker that is missing, given twice or followed by no block ends
# the script, so that a document's lines can't drop out of their test unseen.
document_lines()
{
	local found
	found=$(awk -v marker="<!-- $2 -->" '
		{ line = $0; sub(/^ */, "", line) }
		line == marker { count++; indent = length($0) - length(line) + 4; inside = 1; blanks = 0; next }
		inside && /^$/ { if (seen) blanks++; next }
		inside && substr($0, 1, indent) == sprintf("%" indent "s", "") {
			for (; blanks > 0; blanks--) print ""
			seen = 1; print substr($0, indent + 1); next }
		inside { inside = 0 }
		END { if (count != 1) exit 2 }' "$1") || {
		echo "$1 has not one marker <!-- $2 -->" >&2
		exit 1
	}
	[ -n "$found" ] || { echo "$1 has no indented lines after its marker <!-- $2 -->" >&2; exit 1; }
	[ -z "${3:-}" ] || found=${found//https:\/\/downloads.example.invalid\/vandril/"$3"}
	[ -z "${4:-}" ] || found=${found//VERSION/"$4"}
	printf '%s\n' "$found"
}

# The prefix that the tarball's installer installs into without --prefix, as its
# usage, the text $1, states it.
stated_default() { sed -nE 's/.*DIR \(by default ([^)]*)\).*/\1/p' <<<"$1" | sed -n 1p; }

# lintian up to 2.122 (Debian 12 and 13) takes a static PIE, which needs no
# library, for a shared library that lacks them; later lintian (2.143 in
# testing) calls it a statically linked binary. A static package overrides
# both, and each lintian uses one of the two.
static_pie_tags='shared-library-lacks-prerequisites|statically-linked-binary'

# Prints the unused overrides among lintian's findings $1, less the one of
# those two that this lintian does not raise while it uses the other.
unused_overrides()
{
	local unused pair
	unused=$(grep -E ' unused-override ' <<<"$1" || true)
	pair=$(grep -cE " unused-override ($static_pie_tags) " <<<"$unused" || true)
	if [ "$pair" -eq 1 ]; then
		unused=$(grep -vE " unused-override ($static_pie_tags) " <<<"$unused" || true)
	fi
	printf '%s' "$unused"
}

# The tests take their inputs by name, from the environment that
# test/CMakeLists.txt gives them all: VANDRIL_CMAKE, VANDRIL_CPACK,
# VANDRIL_BUILD_DIR, VANDRIL_SOURCE_DIR, VANDRIL_VERSION, VANDRIL_DESCRIPTION
# (project()'s one-line summary), VANDRIL_STATIC,
# VANDRIL_INSTALL_LAYOUT, VANDRIL_CONFIG, VANDRIL_CONTENTS and VANDRIL_PACKAGES, the folder
# where the test pack made this tree's packages once, which the tests read and
# never write; the tree's VANDRIL_CXX_COMPILER, VANDRIL_CXX_FLAGS,
# VANDRIL_EXE_LINKER_FLAGS, VANDRIL_FREESTANDING and VANDRIL_SANITIZE; and the
# names of a test's own, which its usage line gives. Each name is checked where
# it is read: need refuses an empty value, given only an unset one.
need() { printf '%s\n' "${!1:?$1 is not set: run this test by ctest}"; }
given() { printf '%s\n' "${!1?$1 is not set: run this test by ctest}"; }

# The CMake options of the tree that the tests test, for a tree of its own
# configured again as this one is: sets configured.
configured_options()
{
	local compiler freestanding static
	compiler=$(need VANDRIL_CXX_COMPILER)
	freestanding=$(need VANDRIL_FREESTANDING)
	static=$(need VANDRIL_STATIC)
	# shellcheck disable=SC2034 # The caller reads it.
	configured=(-DCMAKE_CXX_COMPILER="$compiler" -DVANDRIL_FREESTANDING="$freestanding" -DVANDRIL_STATIC="$static")
}

# Whether this build is static, for the rows of the table that say ?static or
# ?dynamic.
build_kind()
{
	case $(need VANDRIL_STATIC) in
	ON) echo static ;;
	*) echo dynamic ;;
	esac
}

# The files that test/contents.txt gives a holder (deb, rpm, tgz, upstream or
# debian), one a line: the path under the prefix, the mode as ls writes it and,
# for the RPM, its flag, sorted as the readers' listings below are.
expected_files()
{
	awk -v want="$1" -v kind="$(build_kind)" '
	function symbolic(octal,   s, i, d) {
		s = "-"
		for (i = length(octal) - 2; i <= length(octal); i++) {
			d = substr(octal, i, 1) + 0
			s = s (d >= 4 ? "r" : "-") (d % 4 >= 2 ? "w" : "-") (d % 2 ? "x" : "-")
		}
		return s
	}
	$1 == "file" {
		for (i = 4; i <= NF; i++) {
			holder = $i; flag = ""; only = ""
			if (split(holder, part, "?") == 2) { holder = part[1]; only = part[2] }
			if (split(holder, part, ":") == 2) { holder = part[1]; flag = " " part[2] }
			if (holder == want && (only == "" || only == kind))
				print $2, symbolic($3) flag
		}
	}' "$(need VANDRIL_CONTENTS)" | LC_ALL=C sort
}

# The holder in test/contents.txt of a plain install of a layout: the RPM
# layout's is rpmbuild, as a specfile's %install makes it, since rpm is the RPM's.
layout_holder()
{
	case $1 in
	rpm) echo rpmbuild ;;
	*) echo "$1" ;;
	esac
}

# The fields that the table gives an artifact (deb, rpm or rpmbuild), one a
# line: the name, a bar, the value, with the table's names of this build's
# values replaced.
expected_fields()
{
	awk -v want="$1" -v kind="$(build_kind)" -v version="$(need VANDRIL_VERSION)" \
		-v deb_arch="$(deb_arch)" -v rpm_arch="$(rpm_arch)" '
	$1 == "field" && $2 == want {
		name = $3; only = ""
		if (split(name, part, "?") == 2) { name = part[1]; only = part[2] }
		if (only != "" && only != kind)
			next
		value = $4
		for (i = 5; i <= NF; i++)
			value = value " " $i
		gsub(/\{version\}/, version, value)
		gsub(/\{deb_arch\}/, deb_arch, value)
		gsub(/\{rpm_arch\}/, rpm_arch, value)
		print name "|" value
	}' "$(need VANDRIL_CONTENTS)"
}

# Fails with both lists when what a reader lists is not what the table expects.
same_list()
{
	if [ "$2" != "$3" ]; then
		printf '%s:\n%s\n--- expected:\n%s\n--- difference:\n%s\n' "$1" "$2" "$3" \
			"$(diff <(printf '%s\n' "$3") <(printf '%s\n' "$2") || true)" >&2
		exit 1
	fi
}

# Checks each field of the table against what the tool reads of the package:
# dpkg-deb -f gives an absent field as empty, rpm --qf as (none).
check_fields()
{
	local artifact=$1 package=$2 pair name value actual absent
	while IFS= read -r pair; do
		name=${pair%%|*} value=${pair#*|}
		case $artifact in
		deb) actual=$(dpkg-deb -f "$package" "$name") absent= ;;
		rpm | rpmbuild) actual=$(rpm -qp --qf "%{$name}" "$package") absent='(none)' ;;
		esac
		case $value in
		-) [ "$actual" = "$absent" ] || { echo "$(basename "$package"): $name is $actual, and should be absent" >&2; exit 1; } ;;
		\*) [ "$actual" != "$absent" ] || { echo "$(basename "$package"): no $name" >&2; exit 1; } ;;
		*) [ "$actual" = "$value" ] || { echo "$(basename "$package"): $name is $actual, not $value" >&2; exit 1; } ;;
		esac
	done < <(expected_fields "$artifact")
}

# Each reader's listing of what a package or a tree holds, in the table's form:
# the files, each path under the prefix and its mode, sorted; then apart, for a
# package, the folders not 0755 and the members not root's. A member outside the
# prefix keeps the whole path it has, which no row names.
deb_files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6, $1 }' | LC_ALL=C sort; }
deb_loose() { dpkg-deb -c "$1" | awk '($1 ~ /^d/ && $1 != "drwxr-xr-x") || $2 != "root/root" { print $6, $1, $2 }'; }
rpm_files()
{
	rpm -qp --qf '[%{FILENAMES} %{FILEMODES:perms} %{FILEFLAGS:fflags}\n]' "$1" |
		awk '$2 !~ /^d/ { sub(/^\/usr\//, "", $1); print }' | sed 's/ *$//' | LC_ALL=C sort
}
rpm_loose()
{
	rpm -qp --qf '[%{FILENAMES} %{FILEMODES:perms} %{FILEUSERNAME}:%{FILEGROUPNAME}\n]' "$1" |
		awk '($2 ~ /^d/ && $2 != "drwxr-xr-x") || $3 != "root:root"'
}
# The tarball's members lie under its one top folder $2.
tar_files()
{
	tar --numeric-owner -tvzf "$1" |
		awk -v top="$2/" '$1 !~ /^d/ { if (index($6, top) == 1) $6 = substr($6, length(top) + 1); print $6, $1 }' |
		LC_ALL=C sort
}
tar_loose() { tar --numeric-owner -tvzf "$1" | awk '($1 ~ /^d/ && $1 != "drwxr-xr-x") || $2 != "0/0" { print $6, $1, $2 }'; }
tree_files() { (cd "$1" && find . ! -type d ! -name 'install_*.txt' -printf '%P %M\n' | LC_ALL=C sort); }

# The time the test pack's packages carry, packed with no SOURCE_DATE_EPOCH: a
# git checkout's last commit's, or that of the tree of the source tarball;
# nothing for a tree with no time of its own.
pack_time()
{
	local source
	source=$(need VANDRIL_SOURCE_DIR)
	if is_checkout "$source"; then
		git -C "$source" log -1 --format=%ct
	elif [ -f "$source/packaging/commit-time" ]; then
		cat "$source/packaging/commit-time"
	fi
}
