#!/bin/sh
# Two cold boots of the board: runs the given QEMU command, then runs it
# again, and passes when both runs pass and the line starting with LABEL
# (an app's code address) differs between them. Apps are placed at random
# with the physical page's offset in its 2 MB block kept, so two boots draw
# the same address about once in 1,400: a third boot settles that case.
# Usage: two_boots.sh LABEL COMMAND [ARGUMENT...]
set -u
label=$1
shift
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
first=""
for n in 1 2 3; do
  "$@" > "$dir/boot$n" 2>&1
  rc=$?
  cat "$dir/boot$n"
  if [ "$rc" -ne 0 ]; then
    echo "boot $n failed (status $rc)"
    exit 1
  fi
  at=$(grep -m1 "^$label" "$dir/boot$n" | cut -c$((${#label} + 1))-)
  if [ -z "$at" ]; then
    echo "boot $n printed no line starting with '$label'"
    exit 1
  fi
  echo "boot $n: $label$at"
  if [ -z "$first" ]; then
    first=$at
  elif [ "$at" != "$first" ]; then
    echo "two cold boots placed the app at two addresses"
    exit 0
  fi
done
echo "three cold boots placed the app at the same address $first"
exit 1
