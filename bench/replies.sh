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

# The version that the build tree $1 generated into its settings header; it
# fails where the header gives none.
built_version()
{
	local version
	version=$(sed -n 's/^inline constexpr std::string_view version = "\(.*\)";$/\1/p' \
		"$1/generated/options.hpp")
	[ -n "$version" ] && printf '%s\n' "$version"
}
