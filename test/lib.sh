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

# The one indented command of a README that holds the text given, which names
# the command by what only it does.
readme_command()
{
	local found
	found=$(sed -n 's/^    //p' "$1" | grep -F -e "$2" || true)
	if [ -z "$found" ] || [ "$(wc -l <<<"$found")" -ne 1 ]; then
		echo "$1 has not one indented command with $2: $found" >&2
		exit 1
	fi
	printf '%s\n' "$found"
}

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
