#!/usr/bin/env bash
# The include rules of the source folders under ROOT (the top of the tree),
# from their #include "..." lines:
# - a folder includes its own headers and those of the folders below it,
#   lowest first: host, support, media, fat, then extraction on one side
#   and imaging on the other (which reads a volume's order through fat);
#   extraction and imaging never include each other, nor fat either;
# - no include cycle between modules (a module is a .h and its .cpp);
# - every project header is named from the top: "folder/name.h";
# - a library below the programs that returns its failures as values
#   (stays_running) includes neither the console, the keyboard, the
#   question of the programs (support/question.h) nor the ways out of the
#   program (host/runtime.h, host/run_time_error.h), and
#   calls no way out (host_exit, run_time_error, exit, abort, ...).
# A folder of the table that does not exist is simply not looked at.
# Prints every fault found and exits 1; exits 0 when there is none.
#
#   include_layers.sh ROOT
set -euo pipefail
root=${1:?usage: include_layers.sh ROOT}

# Each folder, with the folders it may include besides itself.
declare -A may_include=(
  [host]=""
  [support]="host"
  [media]="host support"
  [fat]="host support media"
  [extraction]="host support media fat"
  [imaging]="host support media fat"
)

# The folders that never show, ask or end the process themselves, with the
# headers that do.
stays_running="media fat"
program_headers="host/console.h host/keyboard.h host/runtime.h host/run_time_error.h support/question.h"
way_out='(^|[^[:alnum:]_])(host_exit|run_time_error|exit|_exit|_Exit|quick_exit|abort|terminate)[[:space:]]*\('

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
faults=0
for folder in "${!may_include[@]}"; do
  [ -d "$root/$folder" ] || continue
  while IFS= read -r -d '' file; do
    rel=${file#"$root"/}
    module=${rel%.*}
    while IFS= read -r header; do
      target=${header%%/*}
      if [ "$target" = "$header" ] || [ -z "${may_include[$target]+set}" ]; then
        echo "$rel includes \"$header\": not a header named from the top of the tree"
        faults=1
        continue
      fi
      if [ "$target" != "$folder" ] && ! [[ " ${may_include[$folder]} " == *" $target "* ]]; then
        echo "$rel includes \"$header\": $folder/ may not include $target/"
        faults=1
      fi
      if [[ " $stays_running " == *" $folder "* && " $program_headers " == *" $header "* ]]; then
        echo "$rel includes \"$header\": $folder/ neither shows, asks nor ends the program"
        faults=1
      fi
      included=${header%.*}
      [ "$included" = "$module" ] || echo "$module $included" >> "$edges"
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    if [[ " $stays_running " == *" $folder "* ]]; then
      # Comments are no calls.
      while IFS= read -r line; do
        echo "$rel:${line%%:*}: a way out of the program: $folder/ returns its failures"
        faults=1
      done < <(sed 's://.*$::' "$file" | grep -nE "$way_out" || true)
    fi
  done < <(find "$root/$folder" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done

# The cycles of the module graph: a depth-first walk that meets a module
# still on its path.
cycles=$(sort -u "$edges" | awk '
  { next_of[$1] = next_of[$1] " " $2; seen[$1]; seen[$2] }
  function visit(m,   n, parts, i, j, path) {
    state[m] = 1; stack[++depth] = m
    n = split(next_of[m], parts, " ")
    for (i = 1; i <= n; i++) {
      if (state[parts[i]] == 1) {
        path = parts[i]
        for (j = depth; j >= 1 && stack[j] != parts[i]; j--) path = stack[j] " -> " path
        print "include cycle: " parts[i] " -> " path
      } else if (state[parts[i]] == 0) {
        visit(parts[i])
      }
    }
    depth--; state[m] = 2
  }
  END { for (m in seen) if (state[m] == 0) visit(m) }')
if [ -n "$cycles" ]; then
  echo "$cycles"
  faults=1
fi
exit $faults
