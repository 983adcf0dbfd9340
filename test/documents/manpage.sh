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

# SEE ALSO names what the help reply points to, and the folder it is installed
# in under the prefix.
see_also=$(joined 'SEE ALSO')
for name in "$pointer" "$docdir"; do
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
# Where the page says the documentation is, it is: the file it is installed
# as, in the folder under the prefix, in a plain install; and each place that
# SEE ALSO gives an artifact, "PATH from the ARTIFACT", holds that file, as
# test/contents.txt gives the artifact's files under its prefix, and as the
# test pack's .deb and tarball hold it: the prefix is /usr for the packages,
# and for the tarball the one its installer takes by default, as its --help
# says.
installed=$(sed -nE 's/.* installed as ([^ ,]+) in ([^ ,]+) .*/\1 \2/p' <<<"$see_also")
read -r file folder <<<"$installed"
[ -n "${file:-}" ] || fail "SEE ALSO does not say what its document is installed as, nor where: $see_also"
[ "$folder" = "$docdir" ] || fail "SEE ALSO says $file is installed in $folder under the prefix, not in $docdir"
[ -f "$prefix/$docdir/$file" ] || fail "a plain install holds no $docdir/$file, which SEE ALSO names"
default=$(stated_default "$(sh "$work/tarball/install.sh" --help)")
[ -n "$default" ] || fail "the tarball's install.sh --help names no default prefix"
claimed=()
while IFS='|' read -r path artifacts; do
	artifacts=${artifacts% by default}
	while read -r artifact; do
		case $artifact in
		'the Debian package') holder=deb under=/usr unpacked=$work/root/usr ;;
		'the RPM') holder=rpm under=/usr unpacked= ;;
		'the tarball') holder=tgz under=$default unpacked=$work/tarball ;;
		*) fail "SEE ALSO names $path from \"$artifact\", which is no artifact this test knows" ;;
		esac
		[[ $path == "$under"/* ]] ||
			fail "SEE ALSO names $path from $artifact, which installs under $under"
		expected_files "$holder" | cut -d ' ' -f 1 | grep -qxF -- "${path#"$under"/}/$file" ||
			fail "SEE ALSO names $path/$file from $artifact, which test/contents.txt does not give $holder"
		[ -z "$unpacked" ] || [ -f "$unpacked/${path#"$under"/}/$file" ] ||
			fail "SEE ALSO names $path/$file from $artifact, which the test pack's does not hold"
		claimed+=("$holder")
	done <<<"${artifacts// and /$'\n'}"
done < <(grep -oE '/[^ ,]+ from the [^,.]+' <<<"$see_also" | sed 's/ from /|/')
[ "$(printf '%s\n' "${claimed[@]}" | sort | paste -sd ' ')" = "deb rpm tgz" ] ||
	fail "SEE ALSO does not say once each where the Debian package, the RPM and the tarball install $file: $see_also"
echo "manpage: the page holds what the program, project() and CHANGELOG.md say ($facts facts)," \
	"and ${#shipped[@]} installs ship it byte for byte"
