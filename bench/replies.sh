# shellcheck shell=bash
# Sourced by the benchmark's scripts, whose programs print what vandril prints.

# The compiler's definition of VANDRIL_REPLY as a C string: the text $1 of
# test/replies.txt, of the version $2, as the tests expect it.
reply_definition()
{
	local text
	text=$("$(dirname "${BASH_SOURCE[0]}")/../scripts/reply" "$1" "$2") || return 1
	text=${text//\\/\\\\}
	text=${text//$'\n'/\\n}
	printf -- '-DVANDRIL_REPLY="%s\\n"\n' "${text//\"/\\\"}"
}
