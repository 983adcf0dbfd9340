# fish completion for vandril

# vandril takes no file, and the first of its options on the command line
# decides the reply, so nothing is offered once one is there.
set -l answered '__fish_seen_argument -l version -s V -l help -s h'
complete -c vandril -f
complete -c vandril -n "not $answered" -l version -s V -d 'Print the version and exit'
complete -c vandril -n "not $answered" -l help -s h -d 'Print the usage and exit'
