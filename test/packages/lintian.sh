#!/usr/bin/env bash
# Fails on any error or warning from lintian, pedantic and experimental tags
# included, on the Debian package that the test pack made under umask 077.
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
command -v lintian >/dev/null || skip "lintian is not installed: the Debian package was not checked"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
deb=$(need VANDRIL_PACKAGES)/vandril_$(need VANDRIL_VERSION)_$(deb_arch).deb

status=0
# lintian leaves files of its own in the temporary folder: here, this test's.
findings=$(TMPDIR=$work lintian -EvIL +pedantic --fail-on error,warning "$deb" 2>"$work/stderr") || status=$?
printf '%s\n' "$findings"
# As root lintian says so on standard error; anything else there is a fault.
if grep -v -x 'running with root privileges is not recommended!' "$work/stderr" >&2; then
	exit 1
fi
if grep -E '^[EW]: ' <<<"$findings" >&2 || [ "$status" -ne 0 ]; then
	echo "lintian: the package has errors or warnings (exit status $status)" >&2
	exit 1
fi
# An override of what lintian no longer raises would hide it when it comes back.
unused=$(unused_overrides "$findings")
if [ -n "$unused" ]; then
	printf '%s\n' "$unused" >&2
	echo "lintian: the package overrides a tag that lintian does not raise" >&2
	exit 1
fi
echo "lintian: no error, no warning and no unused override"
