#!/usr/bin/env bash
# Fails when two headers under app/src define a type of the same name in the same namespace.
# The compiler sees only one of them per file, so nothing stops it, but the program then holds
# two different types under one name and the linker keeps one copy of each inline member
# (a destructor, say) for both: the other type's objects are destroyed with the wrong code.
set -euo pipefail
cd "$(dirname "$0")/../app/src"

# "<namespace>::<type> <file>" for every type defined at a header's top level (column 0),
# the namespace taken from the last top-level `namespace ... {` line above it.
find . -name '*.hpp' -print0 | sort -z | xargs -0 awk '
  FNR == 1 { ns = "" }
  /^namespace [A-Za-z_][A-Za-z0-9_:]* *\{/ { ns = $2 }
  /^namespace *\{/ { ns = "(anonymous)" }
  /^(struct|class|union|enum) / {
    line = $0
    sub(/^enum (class|struct) /, "enum ", line)
    if (line ~ /;[[:space:]]*(\/\/.*)?$/ && line !~ /\{/) next  # a declaration only
    if (line ~ /^[a-z]+ [A-Za-z0-9_]+ *</) next  # a specialization of a template above
    split(line, w, /[^A-Za-z0-9_]+/)
    print ns "::" w[2], FILENAME
  }' | sort | awk '
  $1 == prev { printf "check-type-names: %s is defined in %s and in %s\n", $1, prev_file, $2; bad = 1 }
  { prev = $1; prev_file = $2 }
  END { exit bad }' || exit 1
echo "check-type-names: every type name in the headers is defined once"
