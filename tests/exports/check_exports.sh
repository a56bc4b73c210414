#!/bin/sh
# Compares the dynamic symbols the library defines with the list of exported names: every
# listed name present, nothing else visible, and (given a version node) every one of them
# defined in that node as its default version. C++ names are compared by their demangled
# qualified name without the parameter list.
set -eu
lib=$1
expected=$2
node=${3:-}
actual=$(mktemp)
want=$(mktemp)
syms=$(mktemp)
trap 'rm -f "$actual" "$want" "$syms"' EXIT
# "value type name[@@node]"; the node's own definition is an absolute symbol named after it.
nm -D --defined-only --with-symbol-versions "$lib" |
  awk -v node="$node" '!($2 == "A" && $3 == node) {print $NF}' |
  grep -v '^_init\(@.*\)\{0,1\}$\|^_fini\(@.*\)\{0,1\}$' >"$syms"
if [ -n "$node" ]; then
  unversioned=$(grep -v "@@$node\$" "$syms" || true)
  if [ -n "$unversioned" ]; then
    echo "not defined in version node $node:" >&2
    printf '%s\n' "$unversioned" >&2
    exit 1
  fi
fi
sed 's/@.*$//' "$syms" | while read -r sym; do
  case "$sym" in
    _Z*) printf 'c++ %s\n' "$(printf '%s' "$sym" | c++filt | sed 's/\[abi:[^]]*\]//g; s/(.*$//')" ;;
    *) printf '%s\n' "$sym" ;;
  esac
done | sort -u >"$actual"
sort -u "$expected" >"$want"
if ! diff -u "$want" "$actual"; then
  echo "exported names differ from the list (- missing, + unexpected)" >&2
  exit 1
fi
echo "exports match: $(wc -l <"$want") names${node:+, all in $node}"
