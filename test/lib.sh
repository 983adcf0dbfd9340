# shellcheck shell=bash
# Sourced by the shell tests.

# A test whose tool is missing is skipped (CTest's SKIP_RETURN_CODE 77), except
# under CI, where a missing tool must not pass as green.
skip()
{
	if [ -n "${CI:-}" ]; then
		echo "CI is set, so this test may not be skipped: $*" >&2
		exit 1
	fi
	echo "skipped: $*"
	# CTest prints these reasons after its summary.
	if [ -n "${VANDRIL_SKIPPED:-}" ]; then
		echo "${VANDRIL_TEST:-a test} was skipped: $*" >>"$VANDRIL_SKIPPED"
	fi
	exit 77
}
