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
# One spool manager for the printer's port (the file port) prints the whole
# queue: each job's print-to-file question is answered with a file of its
# own in C:\OUT, in the order the jobs start.
answers=""
n=0
while read -r name journal; do
  n=$((n + 1))
  answers="$answers save-as C:\\OUT\\job$n.prn;"
done < "$out/jobs.txt"
if ! "$build/modules/Varnokel" --view=headless --poll-ms=200 "--do=$answers" "$first" > "$out/varnokel.txt"; then
  sed 's/^/demo: Varnokel: /' "$out/varnokel.txt"
  echo "demo: the spool manager failed" >&2
  exit 1
fi
sed 's/^/demo: Varnokel: /' "$out/varnokel.txt"
# Which job got which file: the job shown printing next after the answer.
awk '/^save: .* -> /{file=$NF; next} file!="" && /^~OV.*": Printing,/{sub(/ .*/, ""); print $0, file; file=""}' \
  "$out/varnokel.txt" > "$out/files.txt"
status=0
while read -r name journal; do
  base=$(basename "$(printf '%s' "$journal" | tr '\\' '/')")
  file=$(awk -v j="$base" 'toupper($1)==toupper(j){print $2}' "$out/files.txt" | tr '\\' '/' | sed 's|^C:/||')
  printed=""
  [ -n "$file" ] && printed=$(find "$out/windows/c" -ipath "$out/windows/c/$file" | head -n 1)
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
