#!/usr/bin/env bash
# Installs the build into a temporary prefix and completes vandril command lines
# in a real shell, which finds the completion where that shell looks for it.
# The tree's VANDRIL_INSTALL_LAYOUT says where zsh's goes.
#     VANDRIL_SHELL=bash|zsh|fish completions.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
shell=$(need VANDRIL_SHELL)
cmake=$(need VANDRIL_CMAKE)
build=$(need VANDRIL_BUILD_DIR)
layout=$(need VANDRIL_INSTALL_LAYOUT)
install_doc=$(dirname "$0")/../../docs/INSTALL.md
case $layout in
debian) zsh_folder=vendor-completions ;;
*) zsh_folder=site-functions ;;
esac
command -v "$shell" >/dev/null || skip "$shell is not installed: its completion was not checked"
framework=/usr/share/bash-completion/bash_completion
if [ "$shell" = bash ] && [ ! -f "$framework" ]; then
	skip "bash-completion is not installed: the bash completion was not checked"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# The lists of what it installs stay here, leaving the user's own alone.
export VANDRIL_INSTALL_LISTS=$work
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
# A shell of the user's, with no start-up file of theirs, and vandril on its path.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_DATA_DIRS=$prefix/share:/usr/share PATH=$prefix/bin:$PATH
mkdir -p "$HOME"
# fish is tried as a login session leaves it, with no XDG_DATA_DIRS: from
# ~/.local, which it searches itself, and from another prefix, which it finds
# through the line docs/INSTALL.md gives for ~/.config/fish/config.fish.
if [ "$shell" = fish ]; then
	unset XDG_DATA_DIRS
	"$cmake" --install "$build" --prefix "$HOME/.local" >/dev/null
	fish_line=$(grep -o 'set -p fish_complete_path /usr/local/[^`]*' "$install_doc")
	[ -n "$fish_line" ] || { echo "$install_doc gives no fish_complete_path line" >&2; exit 1; }
	mkdir -p "$XDG_CONFIG_HOME/fish"
fi

# Each prints the candidates for the end of the line $1, one a line, as the word,
# then a tab and its description where the shell shows one.
complete_bash()
{
	bash --norc --noprofile -c '
		. "$1"
		__load_completion vandril || { echo "no completion found for vandril" >&2; exit 1; }
		registered=$(complete -p vandril)
		function=${registered#*-F }
		function=${function%% *}
		COMP_LINE=$2 COMP_POINT=${#2}
		read -ra COMP_WORDS <<<"$COMP_LINE"
		[[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
		COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
		"$function" vandril "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
		printf "%s\n" "${COMPREPLY[@]}"
	' bash "$framework" "$1"
}

# zsh completes only inside its line editor, so a zsh runs on a pseudo-terminal
# and has the line typed with a tab. Its compadd is wrapped to print what the
# completion functions offer, between two marks.
complete_zsh()
{
	cat >"$work/setup.zsh" <<-'EOF'
		PS1= PS2= RPS1=
		unsetopt prompt_cr prompt_sp
		fpath=($site $fpath)
		autoload -Uz compinit && compinit -u -D
		zstyle ':completion:*' list-grouped false
		compadd() {
			if [[ ${@[1,(i)(-|--)]} == *-[OAD]\ * ]]; then
				builtin compadd "$@"
				return
			fi
			local -a found shown
			local at=${@[(i)-d]}
			(( at < $# )) && shown=("${(@P)${@[at+1]}}")
			builtin compadd -A found -D shown "$@"
			local i
			for (( i = 1; i <= $#found; i++ )); do
				print -r -- "offered:$found[i]"$'\t'"${shown[i]#*  -- }"
			done
			builtin compadd "$@"
		}
		compprefuncs=(mark-start)
		comppostfuncs=(mark-end)
		mark-start() { print -r -- $'\n'${(U):-start-of-candidates} }
		mark-end() { print -r -- ${(U):-end-of-candidates} }
		bindkey '^I' complete-word
		# Until the line editor reads, the terminal is in cooked mode, where ^U
		# would erase what was typed ahead.
		zle-line-init() { print -r -- ${(U):-editor-reads} }
		zle -N zle-line-init
	EOF
	# shellcheck disable=SC2016 # zsh expands these, not this script.
	zsh -f -c '
		zmodload zsh/zpty || exit 1
		zpty shell zsh -f -i
		zpty -w shell "site=${(q)1}; source ${(q)2}"
		out=
		while [[ $out != *EDITOR-READS* ]] && zpty -r shell chunk; do
			out+=$chunk
		done
		zpty -n -w shell "$3"$'\''\t\x15exit\n'\''
		while [[ $out != *END-OF-CANDIDATES* ]] && zpty -r shell chunk; do
			out+=$chunk
		done
		zpty -d shell
		print -r -- "${out//$'\''\r'\''/}"
	' zsh "$prefix/share/zsh/$zsh_folder" "$work/setup.zsh" "$1" >"$work/screen"
	sed -n '/^START-OF-CANDIDATES$/,/^END-OF-CANDIDATES$/p' "$work/screen" >"$work/between"
	if ! grep -qx START-OF-CANDIDATES "$work/screen" || ! grep -qx END-OF-CANDIDATES "$work/screen"; then
		printf 'zsh ran no completion; its screen:\n' >&2
		cat "$work/screen" >&2
		return 1
	fi
	# Anything else between the marks is what the completion printed itself.
	if grep -v -x -e START-OF-CANDIDATES -e END-OF-CANDIDATES -e 'offered:.*' "$work/between" >&2; then
		return 1
	fi
	sed -n 's/^offered://p' "$work/between"
}

# What the line holds once the shell has completed it: the shell runs on a
# pseudo-terminal of zsh's, has the line typed with a tab, then a key bound to
# print the line between marks. The marks are typed in two pieces, so that the
# terminal's echo of what was typed never matches them. Each shell is first told
# how to load its completion, unless its start-up files do, then how to show
# the line.
# shellcheck disable=SC2016 # the shells expand these, not this script.
load_zsh='fpath=($site $fpath); autoload -Uz compinit && compinit -u -D; bindkey "^I" complete-word; '
load_bash='. /usr/share/bash-completion/bash_completion; '
# shellcheck disable=SC2016
show_zsh='PS1= PS2= RPS1=; unsetopt prompt_cr prompt_sp; show() { print -r -- "LI""NE<$BUFFER>" }; zle -N show; bindkey "^X" show; print RE""ADY'
# shellcheck disable=SC2016
show_bash='PS1= PS2=; bind -x '\''"\C-x": printf "LI""NE<%s>\n" "$READLINE_LINE"'\''; echo RE""ADY'
show_fish='set -g fish_greeting; function fish_prompt; end; function fish_right_prompt; end; bind \cx '\''echo "LI""NE<"(commandline)">"'\''; echo RE""ADY'
# Starts the command $1 (a command line for zsh to parse), types $2, then the
# line $3 and a tab.
line_after_tab()
{
	# shellcheck disable=SC2016 # zsh expands these, not this script.
	TERM=dumb zsh -f -c '
		zmodload zsh/zpty || exit 1
		zpty shell "$1"
		zpty -w shell "$2"
		out=
		while [[ $out != *READY* ]] && zpty -r shell chunk; do
			out+=$chunk
		done
		zpty -n -w shell "$3"$'\''\t\x18'\''
		out=
		while [[ $out != *LINE\<*\>* ]] && zpty -r shell chunk; do
			out+=$chunk
		done
		zpty -d shell
		out=${out##*LINE<} out=${out%%>*}
		print -r -- "${out//$'\''\r'\''/}"
	' zsh "$1" "$2" "$3"
}
# The shell as the cases start it, with no start-up file of the user's.
case $shell in
bash) start="bash --norc --noprofile -i" typed=$load_bash$show_bash ;;
zsh) start="zsh -f -i" typed=${load_zsh//\$site/\'$prefix/share/zsh/$zsh_folder\'}$show_zsh ;;
fish) start="fish -i" typed=$show_fish ;;
esac

complete_fish()
{
	# shellcheck disable=SC2016 # fish expands it, not this script.
	fish --login -c 'complete -C $argv[1]' "$1"
}

# The options are the program's own, as its help reply's usage line gives them:
# a group in brackets for each reply, its options apart by bars.
usage=$(run_program "$build/vandril" --help | sed -n 2p)
[[ $usage == "usage: vandril "* ]] || { echo "the program's help reply has no usage line: $usage" >&2; exit 1; }
groups=()
while IFS= read -r group; do
	groups+=("$group")
done < <(grep -oE '\[[^]]+\]' <<<"$usage" | tr -d '[]' | tr '|' ' ')
read -ra options <<<"${groups[*]}"
longs=()
for option in "${options[@]}"; do
	[[ $option != --* ]] || longs+=("$option")
done
((${#groups[@]} > 0 && ${#longs[@]} > 0)) || { echo "the usage line names no long option: $usage" >&2; exit 1; }
# The longest start that the words share, which a tab leaves on the line.
shared() {
	local start=$1 word
	for word in "$@"; do
		while [[ $word != "$start"* ]]; do start=${start%?}; done
	done
	printf '%s\n' "$start"
}
# The shortest start of the long option $1 that no other option has.
unique_start() {
	local start=--${1:2:1} option
	while [ "$start" != "$1" ]; do
		for option in "${options[@]}"; do
			[ "$option" = "$1" ] || [[ $option != "$start"* ]] || continue 2
		done
		break
	done
	printf '%s\n' "$start"
}
starts=()
for long in "${longs[@]}"; do
	starts+=("$(unique_start "$long")")
done

# A line, the words offered for its end, and what the line holds after a tab;
# the words of one option must share one description. Each long option is
# completed from its shortest start; a dash offers every option, which must be
# exactly those of the usage line. An option once given ends what can usefully
# follow it, whatever follows: a dash, two, nothing, or another option's start.
cases=()
for i in "${!longs[@]}"; do
	if [ "${starts[i]}" != "${longs[i]}" ]; then
		cases+=("vandril ${starts[i]}|${longs[i]}|vandril ${longs[i]} ")
	fi
done
for line in "vandril -" "vandril --" "vandril unrecognised -"; do
	offered=()
	for option in "${options[@]}"; do
		[[ $option != "${line##* }"* ]] || offered+=("$option")
	done
	if [ ${#offered[@]} -eq 1 ]; then
		after="${line% *} ${offered[0]} "
	else
		after="${line% *} $(shared "${offered[@]}")"
	fi
	cases+=("$line|${offered[*]}|$after")
done
cases+=("vandril |")
for i in "${!options[@]}"; do
	case $((i % 4)) in
	0) after=- ;;
	1) after=-- ;;
	2) after= ;;
	3) after=${starts[(i + 1) % ${#starts[@]}]} ;;
	esac
	cases+=("vandril ${options[i]} $after|")
done
# Completes every case; counts what fails in failures.
complete_cases()
{
	local case line words expected output offered group described after
	for case in "${cases[@]}"; do
		line=${case%%|*}
		read -ra words <<<"$(cut -d'|' -f2 <<<"$case")"
		expected=$(printf '%s\n' "${words[@]}" | LC_ALL=C sort)
		if ! output=$("complete_$shell" "$line" 2>"$work/errors"); then
			printf "%s failed on '%s':\n%s\n" "$shell" "$line" "$(cat "$work/errors")" >&2
			failures=$((failures + 1))
			continue
		fi
		if [ -s "$work/errors" ]; then
			printf "%s wrote errors on '%s':\n%s\n" "$shell" "$line" "$(cat "$work/errors")" >&2
			failures=$((failures + 1))
		fi
		offered=$(cut -f1 <<<"$output" | sed '/^$/d' | LC_ALL=C sort)
		if [ "$offered" != "$expected" ]; then
			printf "%s offers for '%s':\n%s\n--- expected:\n%s\n" "$shell" "$line" "$offered" "$expected" >&2
			failures=$((failures + 1))
		fi
		if [ "$shell" != bash ]; then
			for group in "${groups[@]}"; do
				grep -qxF -f <(tr ' ' '\n' <<<"$group") <<<"$offered" || continue
				described=$(awk -F '\t' -v group=" $group " 'index(group, " " $1 " ") { print $2 }' <<<"$output" |
					LC_ALL=C sort -u)
				if [ -z "$described" ] || [ "$(wc -l <<<"$described")" -ne 1 ]; then
					printf "%s describes %s on '%s' as:\n%s\n" "$shell" "$group" "$line" "${described:-(nothing)}" >&2
					failures=$((failures + 1))
				fi
			done
		fi
		# What a tab leaves on the line; where nothing is offered, the line as typed.
		[ -n "$driver" ] || continue
		expected=$(cut -d'|' -f3 <<<"$case")
		[ -n "$expected" ] || expected=$line
		after=$(line_after_tab "$start" "$typed" "$line")
		if [ "$after" != "$expected" ]; then
			printf "%s leaves '%s' after a tab on '%s', not '%s'\n" "$shell" "$after" "$line" "$expected" >&2
			failures=$((failures + 1))
		fi
	done
}
# A shell's line is read through a pseudo-terminal of zsh's.
driver=
if command -v zsh >/dev/null; then driver=zsh; fi
failures=0
if [ "$shell" = fish ]; then
	# From ~/.local, with no configuration, then from the prefix, once the
	# line of docs/INSTALL.md names it, and from ~/.local no more.
	complete_cases
	rm -r "$HOME/.local/share/fish"
	# The folder is quoted, since the temporary folder's path may have a space.
	quote="'"
	printf '%s\n' "${fish_line/\/usr\/local/$quote$prefix}$quote" >"$XDG_CONFIG_HOME/fish/config.fish"
	complete_cases
else
	complete_cases
fi

# A login of the user's after the install into ~/.local that docs/INSTALL.md
# gives, in a home of its own made as useradd -m makes one, from /etc/skel. The
# commands that page gives this shell are typed first, as the user types them;
# then a login shell started as login(1) starts one must find vandril and its
# manual page, and a tab must complete vandril there. bash-completion needs a
# line more where the home's path has a space, as it has when the temporary
# folder's has one.
missing=()
login_checks()
{
	local home=$work/login user install_command command probe expected got show after
	local -a login setup probes
	mkdir "$home"
	[ ! -d /etc/skel ] || cp -R /etc/skel/. "$home/"
	if [ "$shell" = bash ] && [ ! -f "$home/.profile" ]; then
		missing+=("/etc/skel has no .profile, which puts ~/.local/bin on a bash login's PATH")
		return
	fi
	install_command=$(document_lines "$install_doc" 'cmake install lines' | sed -n 1p)
	mkdir -p "$work/tree/build"
	ln -s "$(realpath "$build")" "$work/tree/build/release"
	(cd "$work/tree" && HOME=$home PATH=$(dirname "$cmake"):$PATH bash -c "$install_command") >/dev/null
	user=$(id -un)
	login=(env -i "HOME=$home" PATH=/usr/local/bin:/usr/bin:/bin TERM=dumb "USER=$user" "LOGNAME=$user"
		"SHELL=$(command -v "$shell")")
	case $shell in
	zsh) setup=("$(document_lines "$install_doc" 'zsh path line')" "$(document_lines "$install_doc" 'zsh completion line')") ;;
	fish) setup=("$(document_lines "$install_doc" 'fish path line')") ;;
	*) setup=() ;;
	esac
	if [ "$shell" = bash ] && [[ $home == *[[:space:]]* ]]; then
		setup+=("$(document_lines "$install_doc" 'bash-completion line')")
	fi
	for command in "${setup[@]}"; do
		"${login[@]}" "$shell" -c "$command"
	done
	# Each probe: what the login shell runs, and what it must print.
	probes=("command -v vandril|$home/.local/bin/vandril")
	if command -v man >/dev/null; then
		probes+=("man -w vandril|$home/.local/share/man/man1/vandril.1.gz")
	else
		missing+=("man is not installed: a login's search for the manual page was not checked")
	fi
	# A cross build's program runs only through its emulator, which a shell does not name.
	[ -n "${VANDRIL_EMULATOR:-}" ] || probes+=("vandril -V|$(run_program "$build/vandril" -V)")
	for probe in "${probes[@]}"; do
		expected=${probe#*|}
		got=$("${login[@]}" "$shell" -l -c "${probe%%|*}" 2>"$work/errors") || true
		if [ "$got" != "$expected" ]; then
			printf "%s's login prints '%s' for '%s', not '%s'; it said:\n%s\n" "$shell" "$got" "${probe%%|*}" \
				"$expected" "$(cat "$work/errors")" >&2
			failures=$((failures + 1))
		fi
	done
	[ -n "$driver" ] || return 0
	# The lines docs/INSTALL.md gives zsh load completion from the upstream
	# layout's folder; Debian's own zsh package loads it from its own.
	if [ "$shell" = zsh ] && [ "$layout" = debian ]; then
		return
	fi
	show=show_$shell
	after=$(line_after_tab "$(printf '%q ' "${login[@]}" "$shell" -l -i)" "${!show}" "vandril ${starts[0]}")
	if [ "$after" != "vandril ${longs[0]} " ]; then
		printf "%s's login leaves '%s' after a tab on 'vandril %s'\n" "$shell" "$after" "${starts[0]}" >&2
		failures=$((failures + 1))
	fi
}
login_checks

[ "$failures" -eq 0 ] || { echo "$shell: $failures failed checks" >&2; exit 1; }
[ -n "$driver" ] || missing+=("zsh is not installed: the candidates were checked, but not what $shell leaves on the line")
if ((${#missing[@]} > 0)); then
	skip "${missing[*]}"
fi
echo "completions: $shell completes ${#cases[@]} lines as expected, and a login after the install into ~/.local finds vandril, its manual page and its completion"
