#!/usr/bin/env bash
# Reads the manual page as its reader does, through man, and checks it against
# one table of what it must hold, taken from the program itself (its usage line,
# what each of its options, variables and exit statuses is), from project() and
# from CHANGELOG.md; lays it out with manpage-render.sh; and checks that a plain
# install, the Debian package and the tarball each ship the build tree's page
# byte for byte (rpm.sh compares the RPM's with the Debian package's).
# manpage-claims.sh holds its sentences to its examples, and runs them.
#     VANDRIL_PROGRAM=PROGRAM VANDRIL_DESCRIPTION=SUMMARY VANDRIL_DOCDIR=DOCDIR manpage.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
cmake=$(need VANDRIL_CMAKE)
build=$(need VANDRIL_BUILD_DIR)
program=$(need VANDRIL_PROGRAM)
version=$(need VANDRIL_VERSION)
description=$(need VANDRIL_DESCRIPTION)
docdir=$(need VANDRIL_DOCDIR)
changelog=$(need VANDRIL_SOURCE_DIR)/CHANGELOG.md
for tool in man lexgrog groff dpkg-deb; do
	command -v "$tool" >/dev/null || skip "$tool is not installed: the manual page was not checked"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
page=$build/vandril.1.gz
fail() { printf '%s: %s\n' "$page" "$*" >&2; exit 1; }
# See manpage-render.sh.
export MAN_DISABLE_SECCOMP=1

text=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
# The lines of a section, between its heading and the next line that starts at
# the left margin; and its words on one line.
section() { awk -v name="$1" '/^[^ ]/ { inside = ($0 == name); next } inside' <<<"$text"; }
joined() { section "$1" | awk 'NF { $1 = $1; printf "%s%s", sep, $0; sep = " " } END { print "" }'; }
# The lines of a section that are set in from its text, such as an example's.
set_in() {
	section "$1" | awk '
		{ indent = match($0, /[^ ]/) - 1 }
		indent >= 0 && margin == "" { margin = indent }
		indent > margin { print substr($0, indent + 1) }'
}
# The tags of a section's tagged paragraphs, sorted: a line at the section's
# margin that starts a paragraph, and whose text goes on indented below it, or
# on the same line after a gap to the man macros' indent of 7 ens.
tags() {
	section "$1" | awk '
		{ line[NR] = $0; indent[NR] = match($0, /[^ ]/) - 1 }
		END {
			margin = -1
			for (i = 1; i <= NR; i++)
				if (indent[i] >= 0 && (margin < 0 || indent[i] < margin))
					margin = indent[i]
			for (i = 1; i <= NR; i++) {
				if (indent[i] != margin || (i > 1 && indent[i - 1] >= 0))
					continue
				rest = substr(line[i], margin + 1)
				if (match(rest, /  +/) && RSTART + RLENGTH == 8)
					print substr(rest, 1, RSTART - 1)
				else if (i < NR && indent[i + 1] > margin)
					print rest
			}
		}' | sort
}
words() { tr ' ' '\n' | sed '/^$/d' | sort -u | paste -sd ' '; }

# What the program itself says and does. Each option it recognises gives a
# reply other than the status reply that it gives without one; the usage line
# is the second line of its help reply.
reply() { run_program "$program" "$@"; }
# The failure line, with the variables named present and neither else.
failure() {
	(
		unset NO_COLOR CLICOLOR_FORCE
		for name in "$@"; do export "$name"=; done
		{ reply >/dev/full; } 2>&1
	) || true
}
status_reply=$(reply)
help_reply=$(reply --help)
usage=$(sed -n 2p <<<"$help_reply")
[[ $usage == "usage: vandril "* ]] || fail "the program's help reply has no usage line: $help_reply"
options=$(grep -oE -- '-{1,2}[A-Za-z][-A-Za-z]*' <<<"$usage" | words)
pointer=$(grep -oE 'docs/[A-Za-z.]+\.md' <<<"$help_reply")
# The exit statuses the program gives: a reply written, and one that can't be.
statuses=$(for run in '--version >/dev/null' '>/dev/null' '--help >&-' '-V >/dev/full'; do
	code=0
	eval "reply $run 2>/dev/null" || code=$?
	echo "$code"
done | words)
released=$(sed -nE "s/^## \[${version//./\\.}\] - ([0-9-]+)\$/\1/p" "$changelog")
[ -n "$released" ] || fail "$changelog has no release $version"

# NAME as mandb reads it for whatis and apropos.
whatis=$(lexgrog "$page")
whatis=${whatis#"$page: \""}
whatis=${whatis%\"}
# The footer, as man lays it out: the source, the date, the title.
footer=$(sed '/^$/d' <<<"$text" | tail -n 1 | sed -E 's/ {2,}/|/g')
IFS='|' read -r source date title <<<"$footer"

# What the page must hold: what man shows, what it must be, and where that
# comes from.
facts=0
holds() {
	[ "$2" = "$3" ] || fail "$1: the page has \"$2\", not \"$3\""
	facts=$((facts + 1))
}
holds "the footer's source, as the program's --version" "$source" "$(reply --version)"
holds "the footer's source, as project()'s version" "$source" "vandril $version"
holds "the footer's date, as CHANGELOG.md's release of $version" "$date" "$released"
holds "the footer's title" "$title" "VANDRIL(1)"
holds "NAME as whatis reads it, as project()'s description" "$whatis" "vandril - ${description,}"
holds "SYNOPSIS, as the program's usage line" "$(joined SYNOPSIS)" "${usage#usage: }"
holds "the options of OPTIONS, as the usage line's" "$(tags OPTIONS | tr -d ',' | words)" "$options"
holds "the statuses of EXIT STATUS, as the program's" "$(tags 'EXIT STATUS' | words)" "$statuses"
holds "the variables of ENVIRONMENT" "$(tags ENVIRONMENT | words)" "CLICOLOR_FORCE NO_COLOR"
holds "the line that DIAGNOSTICS shows, as the program's failure line" "$(set_in DIAGNOSTICS)" "$(failure)"

# Each tag of OPTIONS names options that the program recognises and answers
# alike; two tags, two replies.
seen=()
while IFS= read -r tag; do
	first=
	for option in ${tag//,/}; do
		answer=$(reply "$option")
		[ "$answer" != "$status_reply" ] || fail "OPTIONS has $option, which the program does not recognise"
		[ -n "$first" ] || first=$answer
		[ "$answer" = "$first" ] || fail "OPTIONS has \"$tag\", whose options the program answers differently"
	done
	for other in "${seen[@]}"; do
		[ "$other" != "$first" ] || fail "OPTIONS has \"$tag\", which the program answers as another tag's"
	done
	seen+=("$first")
done < <(tags OPTIONS)

# Each variable of ENVIRONMENT changes the failure line, on its own or beside
# the other.
while IFS= read -r variable; do
	changes=false
	for beside in "" CLICOLOR_FORCE NO_COLOR; do
		[ "$beside" != "$variable" ] || continue
		[ "$(failure ${beside:+"$beside"})" = "$(failure ${beside:+"$beside"} "$variable")" ] || changes=true
	done
	$changes || fail "ENVIRONMENT has $variable, which does not change the program's failure line"
done < <(tags ENVIRONMENT)

# SEE ALSO names what the help reply points to, the folder it is installed in
# under the prefix, and that folder under the packages' prefix and the
# tarball installer's default, /usr/local.
see_also=$(joined 'SEE ALSO')
for name in "$pointer" "$docdir" "/usr/$docdir" "/usr/local/$docdir"; do
	grep -qF -- " $name" <<<" $see_also" || fail "SEE ALSO does not name $name: $see_also"
done

"$BASH" "$(dirname "$0")/manpage-render.sh" "$page" "$version"

# What ships: an install into a prefix, the Debian package and the tarball.
prefix="$work/a prefix"
VANDRIL_INSTALL_LISTS=$work "$cmake" --install "$build" --prefix "$prefix" >/dev/null
# The packages that the test pack made.
packages=$(need VANDRIL_PACKAGES)
dpkg-deb -x "$packages/vandril_${version}_$(deb_arch).deb" "$work/root"
mkdir "$work/tarball"
tar -C "$work/tarball" --strip-components=1 -xzf "$packages/vandril-$version-linux-$(processor).tar.gz"
shipped=(
	"$prefix/share/man/man1/vandril.1.gz"
	"$work/root/usr/share/man/man1/vandril.1.gz"
	"$work/tarball/share/man/man1/vandril.1.gz"
)
for copy in "${shipped[@]}"; do
	cmp "$page" "$copy" || fail "${copy#"$work"/} is not the build tree's page"
done
# Where the page says the documentation is, it is.
for file in "$prefix/$docdir" "$work/root/usr/$docdir" "$work/tarball/$docdir"; do
	[ -f "$file/${pointer##*/}" ] || fail "${file#"$work"/} holds no ${pointer##*/}, which the page names there"
done
echo "manpage: the page holds what the program, project() and CHANGELOG.md say ($facts facts)," \
	"and ${#shipped[@]} installs ship it byte for byte"
