#!/bin/sh
# Runs a boot command many times at once: COPIES copies of it together, for
# ROUNDS rounds, and passes when every run ends with status 0. Each run's
# output is kept in a folder of its own (printed at the start) and its
# status and time are listed; the last line gives the counts. Bound the
# command with `timeout` and start the script under `taskset` to load a few
# cores: boots that take longer than the secure watchdog's bark time (about
# six seconds) have the board's clock interrupt arrive in the middle of the
# kernel's work.
# Usage: boot_many.sh COPIES ROUNDS COMMAND [ARGUMENT...]
set -u
if [ "$#" -lt 3 ]; then
  echo "usage: $0 COPIES ROUNDS COMMAND [ARGUMENT...]" >&2
  exit 2
fi
copies=$1
rounds=$2
shift 2
case "$copies$rounds" in
  *[!0-9]*) echo "COPIES and ROUNDS are numbers" >&2; exit 2 ;;
esac
dir=$(mktemp -d) || exit 1
echo "output of each run in $dir"
passed=0
failed=0
round=1
while [ "$round" -le "$rounds" ]; do
  copy=1
  while [ "$copy" -le "$copies" ]; do
    (
      start=$(date +%s%N)
      "$@" > "$dir/run$round.$copy" 2>&1
      echo "$? $(( ($(date +%s%N) - start) / 1000000 ))" > "$dir/status$round.$copy"
    ) &
    copy=$((copy + 1))
  done
  wait
  copy=1
  while [ "$copy" -le "$copies" ]; do
    read -r rc ms < "$dir/status$round.$copy"
    echo "round $round copy $copy: status $rc after $ms ms"
    if [ "$rc" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    copy=$((copy + 1))
  done
  round=$((round + 1))
done
echo "$copies copies at once, $rounds rounds: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
