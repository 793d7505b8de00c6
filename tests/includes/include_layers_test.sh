#!/usr/bin/env bash
# The include check itself, on small trees: a tree that keeps the rules
# passes; an include up a layer, one between the programs, one of a layer
# that is not below, a cycle, a header not named from the top, and the
# console, the keyboard, the question or a way out of the program in media/
# or fat/ each fail with their own line.
#
#   include_layers_test.sh CHECKER
set -uo pipefail
checker=${1:?usage: include_layers_test.sh CHECKER}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

# A tree of files "path:included header ..." (a file of no include ends in
# ":"); "path=text" is a file holding text.
make_tree() {
  rm -rf "$tree"/*
  local spec file header
  for spec in "$@"; do
    if [[ $spec == *=* && ${spec%%=*} != *:* ]]; then
      file=${spec%%=*}
      mkdir -p "$tree/$(dirname "$file")"
      printf '%s\n' "${spec#*=}" > "$tree/$file"
      continue
    fi
    file=${spec%%:*}
    mkdir -p "$tree/$(dirname "$file")"
    : > "$tree/$file"
    for header in ${spec#*:}; do echo "#include \"$header\"" >> "$tree/$file"; done
  done
}

# expect WANTED_EXIT TEXT_IN_OUTPUT SPEC...
expect() {
  local want=$1 text=$2
  shift 2
  make_tree "$@"
  local out rc
  out=$("$checker" "$tree" 2>&1)
  rc=$?
  if [ "$rc" -ne "$want" ] || [[ "$out" != *"$text"* ]]; then
    echo "FAIL: $* -> exit $rc, output: $out (wanted exit $want with \"$text\")"
    failures=1
  fi
}

# Trees that keep the layers: one without media/ and fat/ (a missing folder
# is not looked at), and one with them.
expect 0 "" "host/a.h:" "host/a.cpp:host/a.h" "support/b.cpp:host/a.h support/b.h" "support/b.h:" \
  "extraction/c.cpp:support/b.h host/a.h" "imaging/d.cpp:support/b.h"
expect 0 "" "host/a.h:" "media/m.h:host/a.h" "fat/f.h:media/m.h" "extraction/c.cpp:fat/f.h media/m.h" \
  "imaging/d.cpp:media/m.h"
expect 1 "host/a.cpp includes \"support/b.h\": host/ may not include support/" "host/a.cpp:support/b.h" "support/b.h:"
expect 1 "imaging/d.cpp includes \"extraction/c.h\": imaging/ may not include extraction/" \
  "imaging/d.cpp:extraction/c.h" "extraction/c.h:"
expect 1 "extraction/c.cpp includes \"imaging/d.h\": extraction/ may not include imaging/" \
  "extraction/c.cpp:imaging/d.h" "imaging/d.h:"
expect 0 "" "media/m.h:" "fat/f.h:media/m.h" "imaging/d.cpp:fat/f.h media/m.h"
expect 1 "fat/f.cpp includes \"imaging/d.h\": fat/ may not include imaging/" "fat/f.cpp:imaging/d.h" "imaging/d.h:"
expect 1 "media/m.cpp includes \"fat/f.h\": media/ may not include fat/" "media/m.cpp:fat/f.h" "fat/f.h:"
expect 1 "include cycle: host/" "host/a.h:" "host/a.cpp:host/a.h host/b.h" "host/b.h:" "host/b.cpp:host/b.h host/c.h" \
  "host/c.cpp:host/a.h"
expect 1 "support/b.cpp includes \"b.h\": not a header named from the top of the tree" "support/b.cpp:b.h"
expect 1 "media/m.cpp includes \"host/console.h\": media/ neither shows, asks nor ends the program" \
  "media/m.cpp:host/console.h" "host/console.h:"
expect 1 "media/m.cpp includes \"host/runtime.h\": media/ neither shows, asks nor ends the program" \
  "media/m.cpp:host/runtime.h" "host/runtime.h:"
expect 1 "media/m.cpp:1: a way out of the program: media/ returns its failures" \
  "media/m.cpp=  if (bad) host::host_exit(1);"
expect 1 "media/m.cpp:1: a way out of the program: media/ returns its failures" "media/m.cpp=  std::exit(2);"
expect 1 "fat/f.cpp includes \"host/console.h\": fat/ neither shows, asks nor ends the program" \
  "fat/f.cpp:host/console.h" "host/console.h:"
expect 1 "fat/f.cpp includes \"host/keyboard.h\": fat/ neither shows, asks nor ends the program" \
  "fat/f.cpp:host/keyboard.h" "host/keyboard.h:"
expect 1 "fat/f.cpp includes \"support/question.h\": fat/ neither shows, asks nor ends the program" \
  "fat/f.cpp:support/question.h" "support/question.h:"
expect 1 "fat/f.cpp includes \"host/runtime.h\": fat/ neither shows, asks nor ends the program" \
  "fat/f.cpp:host/runtime.h" "host/runtime.h:"
expect 1 "fat/f.cpp:1: a way out of the program: fat/ returns its failures" \
  "fat/f.cpp=  if (bad) host::host_exit(1);"
expect 1 "fat/f.cpp:1: a way out of the program: fat/ returns its failures" "fat/f.cpp=  std::exit(2);"
# A way out named in a comment, or a function whose name ends in one, is none.
expect 0 "" "media/m.cpp=  close_and_exit_code(1);  // not host_exit(1)" "host/console.h:" "extraction/c.cpp:host/console.h"
expect 0 "" "fat/f.cpp=  close_and_exit_code(1);  // not host_exit(1)" "host/console.h:" "extraction/c.cpp:host/console.h"
exit $failures
