#!/bin/sh
# The demo: the sample printer and its three sample jobs in a fresh Windows
# tree under <out>, each job printed to a file by the spool manager's job
# controller, its printer data decoded into one PNG per page.
#   demo.sh <build folder> <out folder>
set -eu
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out/windows/c/WINDOWS/SYSTEM32" "$out/windows/c/WINDOWS/TEMP" "$out/printer-data" "$out/pictures"
out=$(cd "$out" && pwd)
PLATFORM_WINDOWS_ROOT="$out/windows"
export PLATFORM_WINDOWS_ROOT

"$build/tools/samplejob/samplejob" data/model/ij650.model "$build/modules" > "$out/jobs.txt"
status=0
while read -r name journal; do
  data="$out/printer-data/$name.prn"
  if ! "$build/modules/PlayJob" "$journal" "$data"; then
    status=1
    continue
  fi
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
