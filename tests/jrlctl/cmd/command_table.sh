#!/bin/sh
# jrlctl's command table against what is written by hand from it: the completion script's words,
# jrlctl(1)'s entries, its list of the commands that create a store and of those that page, and
# the README's list of the commands that create a store.
#   command_table.sh JRLCTL SOURCE_DIR
set -eu
jrlctl=$1
src=$2
completion=$src/tools/jrlctl/completion/jrlctl.bash
man=$src/man/jrlctl.1.scd
readme=$src/tools/jrlctl/README.md
table=$("$jrlctl" --list-commands)
status=0
complain() {
  echo "$*" >&2
  status=1
}
sorted() { tr ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' '; }

# Completion: the first words, and the second words of each group.
want=$(printf '%s\n' "$table" | cut -f1 | cut -d' ' -f1 | sorted)
have=$(sed -n '/local commands="/,/"/p' "$completion" | sed 's/.*commands="//; s/"//' | sorted)
[ "$want" = "$have" ] || complain "completion commands: table has '$want', script has '$have'"
for group in $(printf '%s\n' "$table" | cut -f1 | grep ' ' | cut -d' ' -f1 | sort -u); do
  want=$(printf '%s\n' "$table" | cut -f1 | sed -n "s/^$group //p" | sorted)
  have=$(sed -n "/^        $group)/,/;;/p" "$completion" | sed -n 's/.*"") opts="\([^"]*\)".*/\1/p' | sorted)
  [ "$want" = "$have" ] || complain "completion of $group: table has '$want', script has '$have'"
done

# jrlctl(1): an entry per command ("*sel list* ..." or "*version*").
printf '%s\n' "$table" | cut -f1 | while read -r name; do
  grep -q "^\*$name\*" "$man" || { echo "jrlctl(1) has no entry for '$name'" >&2; exit 1; }
done || status=1

# The commands that create a store, and those that page, as the prose lists them.
writers=$(printf '%s\n' "$table" | awk -F'\t' '$2 == "write" { print $1 }' | tr ' ' '_' | sorted)
listed() { tr '\n' ' ' | sed 's/\*\([a-z-]*\) \([a-z-]*\)\*/*\1_\2*/g; s/`\([a-z-]*\) \([a-z-]*\)`/`\1_\2`/g' |
  grep -o '[`*][a-z_-]*[`*]' | tr -d '`*' | sorted; }
man_writers=$(sed -n '/^Only the commands that write/,/create a missing store/p' "$man" | listed)
[ "$writers" = "$man_writers" ] ||
  complain "jrlctl(1) THE STORE: table's writers '$writers', page lists '$man_writers'"
readme_writers=$(sed -n '/Only commands that write/,/create a store/p' "$readme" | listed)
[ "$writers" = "$readme_writers" ] ||
  complain "README: table's writers '$writers', README lists '$readme_writers'"
pagers=$(printf '%s\n' "$table" | awk -F'\t' '$3 == "yes" { print $1 }' | tr ' ' '_' | sorted)
man_pagers=$(grep '^On a terminal, \*list\*' "$man" | sed 's/ go through a pager.*//' |
  sed 's/(without \*-f\*)//' | listed)
[ "$pagers" = "$man_pagers" ] ||
  complain "jrlctl(1) pager: table's '$pagers', page lists '$man_pagers'"
exit $status
