#!/bin/sh
# The demo: the sample printer and its three sample jobs in a fresh Windows
# tree under <out>, queued in the printer's spool folder and printed by one
# run of the spool manager (headless, its lines shown), each job's printer
# data decoded into one PNG per page.
#   demo.sh <build folder> <out folder>
set -eu
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out/windows/c/WINDOWS/SYSTEM32" "$out/windows/c/WINDOWS/TEMP" "$out/windows/c/OUT" \
  "$out/printer-data" "$out/pictures"
out=$(cd "$out" && pwd)
PLATFORM_WINDOWS_ROOT="$out/windows"
export PLATFORM_WINDOWS_ROOT

"$build/tools/samplejob/samplejob" data/model/ij650.model "$build/modules" > "$out/jobs.txt"
first=$(head -n 1 "$out/jobs.txt" | cut -d' ' -f2-)
# One spool manager for the printer's port prints the whole queue; each job
# goes to a file of its own in C:\OUT.
if ! "$build/modules/Varnokel" --view=headless --poll-ms=200 '--print-to-folder=C:\OUT' "$first" |
     sed 's/^/demo: Varnokel: /'; then
  echo "demo: the spool manager failed" >&2
  exit 1
fi
status=0
while read -r name journal; do
  base=$(basename "$(printf '%s' "$journal" | tr '\\' '/')" | sed 's/\.[^.]*$//')
  printed=$(find "$out/windows/c/OUT" -maxdepth 1 -iname "$base.prn" | head -n 1)
  if [ -z "$printed" ]; then
    echo "demo: $name job: no printer data" >&2
    status=1
    continue
  fi
  data="$out/printer-data/$name.prn"
  cp "$printed" "$data"
  mkdir -p "$out/pictures/$name"
  if ! "$build/tools/rasterdecode/decode_printer_data" "$data" "$out/pictures/$name" > "$out/pictures/$name/dots.txt" &&
     ! "$build/tools/rasterdecode/decode_printer_data" --framed "$data" "$out/pictures/$name" > "$out/pictures/$name/dots.txt"; then
    status=1
    continue
  fi
  for png in "$out/pictures/$name"/page_*.png; do
    echo "demo: $name job: $png"
  done
done < "$out/jobs.txt"
if [ $status -ne 0 ]; then
  echo "demo: not every sample job printed (see above)" >&2
  exit 1
fi
