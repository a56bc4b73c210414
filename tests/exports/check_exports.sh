#!/bin/sh
# Compares the dynamic symbols the library defines with the list of exported names: every
# listed name present, nothing else visible. C++ names are compared by their demangled
# qualified name without the parameter list.
set -eu
lib=$1
expected=$2
actual=$(mktemp)
want=$(mktemp)
trap 'rm -f "$actual" "$want"' EXIT
nm -D --defined-only "$lib" | awk '{print $NF}' | grep -v '^_init$\|^_fini$' | while read -r sym; do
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
echo "exports match: $(wc -l <"$want") names"
