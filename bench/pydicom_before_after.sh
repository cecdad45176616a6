#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Reads each of pydicom's test files through "snrmap consecutive" on a folder of
# two copies of it (the second with an instance UID of its own), with two builds, and compares what they write, print and
# exit with (the CSV files' column of the time of the run aside, pictures by
# their pixels, and files that only the second build writes named):
#
#   bench/pydicom_before_after.sh BEFORE/snrmap AFTER/snrmap
set -uo pipefail
B=$(realpath "$1")
N=$(realpath "$2")
T=$(mktemp -d /tmp/pydcmp-XXXX)
here=$(cd "$(dirname "$0")" && pwd)
same=0; diff=0; added=""
for f in /usr/lib/python3/dist-packages/pydicom/data/test_files/*.dcm /usr/lib/python3/dist-packages/pydicom/data/charset_files/*.dcm; do
  n=$(basename "$f" .dcm)
  mkdir -p "$T/$n/in"; cp "$f" "$T/$n/in/a.dcm"
  # The second copy another instance (a folder may not hold one image
  # twice), rewritten by pydicom as it stands where it can be; else the bytes.
  /usr/bin/python3 "$here/another_instance.py" "$f" "$T/$n/in/b.dcm" 2>/dev/null || cp "$f" "$T/$n/in/b.dcm"
  for w in B N; do
    p=$B; [ $w = N ] && p=$N
    (cd "$T/$n"; $p consecutive in --out out$w > stdout$w 2> stderr$w; echo $? > rc$w)
    for csv in summary.csv figures.csv; do
      [ -f "$T/$n/out$w/$csv" ] && sed -i -E 's/,[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9:]{5}//' "$T/$n/out$w/$csv"
    done
  done
  for file in "$T/$n"/outN/*; do
    [ -e "$file" ] || continue
    old="$T/$n/outB/$(basename "$file")"
    if [ ! -e "$old" ]; then
      added+=" $(basename "$file")"; rm -r "$file"
    elif [[ $file == *.png ]] && ! cmp -s "$file" "$old" && "$here/same_png_pixels.py" "$file" "$old"; then
      cp "$old" "$file"  # the same picture, compressed otherwise
    fi
  done
  if { { [ ! -e "$T/$n/outB" ] && [ ! -e "$T/$n/outN" ]; } || diff -r "$T/$n/outB" "$T/$n/outN" >/dev/null 2>&1; } && cmp -s "$T/$n/stderrB" "$T/$n/stderrN" && cmp -s "$T/$n/rcB" "$T/$n/rcN" && cmp -s "$T/$n/stdoutB" "$T/$n/stdoutN"; then
    same=$((same+1))
  else
    diff=$((diff+1)); echo "DIFFERS: $n rc $(cat $T/$n/rcB) $(cat $T/$n/rcN)"; head -2 "$T/$n/stderrB" "$T/$n/stderrN"
  fi
done
echo "same $same differ $diff; measured (rc 0): $(cat $T/*/rcN | grep -c '^0$')"
[ -n "$added" ] && echo "files only the second build writes: $(echo $added | tr ' ' '\n' | sort | uniq -c | tr '\n' ' ')"
rm -rf "$T"
