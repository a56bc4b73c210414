#!/bin/sh
# Renders each man page with man(1) and fails on any warning (as Debian's checks render them),
# then checks that every subcommand in `jrlctl --help`, and every subcommand of those that have
# their own (`jrlctl sel --help`), heads an entry of jrlctl(1), and that every long option in
# those help texts (jrlctl's own included) appears in jrlctl(1).
set -eu
jrlctl=$1
jrlctl_page=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

for page in "$jrlctl_page" "$@"; do
  if ! LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" \
    >/dev/null 2>"$work/warnings" || [ -s "$work/warnings" ]; then
    echo "$page: man reports:" >&2
    cat "$work/warnings" >&2
    status=1
  fi
done

# The names listed under "Subcommands:" in a CLI11 help text.
subcommands() {
  "$jrlctl" "$@" --help | sed -n '/^Subcommands:/,/^$/{/^  [a-z]/s/^  \([a-z][a-z0-9-]*\).*/\1/p}'
}

# The long options listed under "Options:" in a CLI11 help text ("  -n,--count UINT ...").
long_options() {
  "$jrlctl" "$@" --help |
    sed -n '/^Options:/,/^$/{s/^  \(-[a-zA-Z0-9],\)\{0,1\}\(--[a-z][a-z0-9-]*\).*/\2/p}'
}

# An option is documented when the page names it as a word of its own.
check_options() {
  long_options "$@" | while read -r opt; do
    if ! grep -Eq -- "(^|[^a-z0-9-])$opt([^a-z0-9-]|\$)" "$work/jrlctl.txt"; then
      echo "jrlctl(1) does not mention option $opt of 'jrlctl${*:+ $*}'" >&2
      echo missing >>"$work/missing"
    fi
  done
}

MANWIDTH=200 man -P cat -l "$jrlctl_page" 2>/dev/null | col -bx >"$work/jrlctl.txt"
check_options
subcommands >"$work/commands"
[ -s "$work/commands" ] || { echo "no subcommands found in jrlctl --help" >&2; exit 1; }
while read -r cmd; do
  subs=$(subcommands "$cmd")
  if [ -z "$subs" ]; then
    names=$cmd
  else
    names=$(printf '%s\n' "$subs" | sed "s/^/$cmd /")
  fi
  printf '%s\n' "$names" | while read -r name; do
    # An entry is a line of its own that starts with the command's name.
    if ! grep -Eq "^ +$name( |\$)" "$work/jrlctl.txt"; then
      echo "jrlctl(1) has no entry for '$name'" >&2
      echo missing >>"$work/missing"
    fi
    # shellcheck disable=SC2086 # "sel list" is two words
    check_options $name
  done
done <"$work/commands"
[ ! -e "$work/missing" ] || status=1
[ "$status" -eq 0 ] && echo "man pages render cleanly; jrlctl(1) covers $(wc -l <"$work/commands") commands"
exit "$status"
