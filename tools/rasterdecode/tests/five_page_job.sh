#!/bin/sh
# A five-page A4 job printed by the spool manager decodes into five pictures:
# the sample printer's text page in five copies, printed to a file by one
# headless run of Varnokel, then decoded page by page; cut off in page 4, it
# gives the pictures of pages 1 to 3 and a message that names page 4.
#   five_page_job.sh <source folder> <build folder> <work folder>
set -eu
src=$1
build=$2
work=$3
rm -rf "$work"
mkdir -p "$work/windows/c/WINDOWS/SYSTEM32" "$work/windows/c/WINDOWS/TEMP" "$work/windows/c/OUT" "$work/pictures"
work=$(cd "$work" && pwd)
PLATFORM_WINDOWS_ROOT="$work/windows"
export PLATFORM_WINDOWS_ROOT
cd "$src"
"$build/tools/samplejob/samplejob" data/model/ij650.model "$build/modules" --paper 9 --copies 5 --job text \
  > "$work/jobs.txt"
journal=$(cut -d' ' -f2- "$work/jobs.txt")
"$build/modules/Varnokel" --view=headless --poll-ms=100 "--do=save-as C:\\OUT\\five.prn;" "$journal" \
  > "$work/varnokel.txt" || { cat "$work/varnokel.txt"; echo "FAIL: the spool manager failed"; exit 1; }
grep -q '5 of 5 Pages' "$work/varnokel.txt" ||
  { cat "$work/varnokel.txt"; echo "FAIL: not five pages printed"; exit 1; }
data=$(find "$work/windows/c" -iname five.prn | head -n 1)
[ -n "$data" ] || { echo "FAIL: no printer data"; exit 1; }
"$build/tools/rasterdecode/decode_printer_data" "$data" "$work/pictures" > "$work/dots.txt" 2> "$work/errors.txt" ||
  { cat "$work/errors.txt"; echo "FAIL: the printer data was refused"; exit 1; }
cat "$work/dots.txt"
pictures=$(ls "$work/pictures" | grep -c '^page_[0-9]*\.png$' || true)
[ "$pictures" = 5 ] || { echo "FAIL: $pictures pictures, not 5"; exit 1; }
for n in 1 2 3 4 5; do
  # A4 at 720 dpi in six inks, each page inked.
  grep -q "^page $n: [0-9]* x [0-9]* dots, 6 planes [1-9]" "$work/dots.txt" ||
    { echo "FAIL: page $n is no inked A4 page of six inks"; exit 1; }
done
cmp -s "$work/pictures/page_1.png" "$work/pictures/page_5.png" || { echo "FAIL: the copies differ"; exit 1; }
# The same data cut off inside page 4 (the five pages take nearly the same
# room each): the pictures of pages 1 to 3 are written as each ended, and the
# message names page 4.
size=$(wc -c < "$data")
head -c $((size * 7 / 10)) "$data" > "$work/cut.prn"
mkdir "$work/cut"
if "$build/tools/rasterdecode/decode_printer_data" "$work/cut.prn" "$work/cut" > /dev/null 2> "$work/cut.txt"; then
  echo "FAIL: data cut off in page 4 decoded"; exit 1
fi
cat "$work/cut.txt"
grep -q '^decode_printer_data: page 4, offset [0-9]*: ' "$work/cut.txt" ||
  { echo "FAIL: the message does not name page 4"; exit 1; }
[ "$(ls "$work/cut")" = "$(printf 'page_1.png\npage_2.png\npage_3.png')" ] ||
  { ls "$work/cut"; echo "FAIL: not the pictures of pages 1 to 3"; exit 1; }
cmp -s "$work/pictures/page_3.png" "$work/cut/page_3.png" || { echo "FAIL: page 3 differs"; exit 1; }
rm -rf "$work"
echo "five pages, five pictures"
