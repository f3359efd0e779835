#!/bin/bash
# Each fuzzer's rate for fuzz/README.md: runs `make fuzz` with every fuzzer
# pinned to one processor for SECONDS seconds, from a fresh corpus of the
# seeds, and prints the inputs a second of each as a markdown table. The
# figures mean something only on a quiet machine: nothing else running.
#
#   tools/fuzz-rates.sh [SECONDS [PROCESSOR]]     # defaults: 20 seconds, processor 2
#
# Inside `make fuzz` it is also the command each fuzzer is started through
# (FUZZ_RUN): then its first argument is --run.
set -euo pipefail

if [ "${1:-}" = "--run" ]; then
  shift
  name=$(basename "$1" _fuzzer)
  log="$FUZZ_RATES_DIR/$name.log"
  load=$(cut -d' ' -f1 /proc/loadavg)
  rc=0
  taskset -c "$FUZZ_RATES_CPU" "$@" >"$log" 2>&1 || rc=$?
  tail -n 12 "$log" >&2
  # libFuzzer's final stats: inputs run over the whole run, seeds included.
  rate=$(sed -n 's/^stat::average_exec_per_sec:[[:space:]]*//p' "$log" | tail -n 1)
  echo "$name ${rate:-?} $rc $load" >>"$FUZZ_RATES_DIR/rates"
  exit "$rc"
fi

seconds=${1:-20}
cpu=${2:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dir=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-rates-XXXXXX")
export FUZZ_RATES_DIR=$dir FUZZ_RATES_CPU=$cpu
: >"$dir/rates"

status=0
make fuzz FUZZ_SECONDS="$seconds" FUZZ_CORPUS="$dir/corpus" \
  FUZZ_RUN="$root/tools/fuzz-rates.sh --run" >"$dir/make.log" 2>&1 || status=$?

echo "Inputs a second of each fuzzer, pinned to processor $cpu, $seconds seconds" \
  "each from a corpus of the seeds."
echo
echo "| target | inputs/s | load average at its start |"
echo "|---|---|---|"
sort -k2,2nr "$dir/rates" | while read -r name rate rc load; do
  if [ "$rc" = 0 ]; then
    echo "| $name | $rate | $load |"
  else
    echo "| $name | $rate (exit $rc: a finding, see $dir/$name.log) | $load |"
  fi
done
if [ "$status" != 0 ]; then
  echo >&2
  echo "fuzz-rates: make fuzz failed (exit $status); see $dir/make.log" >&2
  exit "$status"
fi
rm -rf "$dir/corpus"
echo
echo "Logs: $dir"
