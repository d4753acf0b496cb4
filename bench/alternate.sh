#!/bin/sh
# alternate.sh ROUNDS BEFORE AFTER [ARGUMENTS...]
#
# Runs two builds of one benchmark program in alternating order (BEFORE
# first in odd rounds, AFTER first in even ones), ROUNDS times each, and
# prints every run's output behind its label, so that a change is measured
# against the build before it in one run on one machine.
set -eu
if [ $# -lt 3 ]; then
  echo "usage: alternate.sh ROUNDS BEFORE AFTER [ARGUMENTS...]" >&2
  exit 2
fi
rounds=$1 before=$2 after=$3
shift 3
echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
round=1
while [ "$round" -le "$rounds" ]; do
  if [ $((round % 2)) -eq 1 ]; then order="before after"; else order="after before"; fi
  for side in $order; do
    if [ "$side" = before ]; then program=$before; else program=$after; fi
    "$program" "$@" | sed "s/^/round $round $side: /"
  done
  round=$((round + 1))
done
