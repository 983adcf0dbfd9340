# bash completion for vandril
# shellcheck shell=bash

# The first of these options on the command line decides the reply and every
# argument after it is ignored, so nothing is offered once one is there.
_vandril()
{
	# shellcheck disable=SC2034 # _init_completion sets all four.
	local cur prev words cword
	_init_completion || return

	local options='--version -V --help -h' word
	for word in "${words[@]:1:cword-1}"; do
		[[ " $options " == *" $word "* ]] && return
	done
	[[ $cur == -* ]] || return
	mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
} &&
	complete -F _vandril vandril
