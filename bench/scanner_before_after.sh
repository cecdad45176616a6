#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times two builds of snrmap side by side on series laid out as scanners
# write them (write_bench_series scanner-*), alternating between the builds
# round after round, beside read_loop, a plain read of the same files twice,
# and one_read_job, the same job done reading each file once; and checks that
# both builds write the same outputs. Needs hyperfine and two release builds:
#
#   bench/scanner_before_after.sh BEFORE/snrmap AFTER/snrmap [RUNS] [ROUNDS]
#
# Prints, per row, the median over the rounds of each build's mean time, and
# for the batch row series per second and CPU time per series. The files are
# written once into a temporary folder and read from the page cache.
set -euo pipefail
cd "$(dirname "$0")/.."
before=$(realpath "$1")
after=$(realpath "$2")
runs=${3:-5}
rounds=${4:-3}
build=build/release
writer=$PWD/$build/bench/write_bench_series
reader=$PWD/$build/bench/read_loop
job=$PWD/$build/bench/one_read_job
for program in "$before" "$after" "$writer" "$reader" "$job"; do
  [ -x "$program" ] || { echo "missing $program: build the release preset first" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is missing: scripts/install-deps.sh hyperfine" >&2; exit 1; }

data=$(mktemp -d /tmp/snrmap-scanner-XXXXXX)
trap 'rm -rf "$data"' EXIT

# The mean of a command's runs, in milliseconds.
mean_ms() {
  local json="$data/result.json"
  hyperfine --style none --runs "$runs" --warmup 1 -N --export-json "$json" "$@" >/dev/null
  python3 -c 'import json, sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["mean"] * 1000))' "$json"
}
median() { python3 -c 'import statistics, sys; print("%.1f" % statistics.median(map(float, sys.argv[1:])))' "$@"; }

# The outputs of both builds, byte for byte; a summary's column of the time
# of the run aside, and pictures by their pixels.
same_outputs() {
  local one=$1 two=$2 file
  while IFS= read -r file; do
    case "$file" in
      *.csv) cmp -s <(sed -E 's/,[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9:]{5}//' "$one/$file") \
               <(sed -E 's/,[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9:]{5}//' "$two/$file") || { echo "differs: $file"; return 1; } ;;
      # Pictures compressed otherwise are the same when their pixels are.
      *.png) cmp -s "$one/$file" "$two/$file" || bench/same_png_pixels.py "$one/$file" "$two/$file" ||
               { echo "differs: $file"; return 1; } ;;
      *) cmp -s "$one/$file" "$two/$file" || { echo "differs: $file"; return 1; } ;;
    esac
  done < <(cd "$one" && find . -type f | sort)
  # A later build may write files an earlier one did not (figures.csv):
  # those are named, and every file both write must be the same.
  local added
  added=$(comm -13 <(cd "$one" && find . -type f | sort) <(cd "$two" && find . -type f | sort) | sed 's|^\./||' |
    sed -E 's|^[^/]+/||' | sort -u | tr '\n' ' ')
  [ -z "$(comm -23 <(cd "$one" && find . -type f | sort) <(cd "$two" && find . -type f | sort))" ] ||
    { echo "files missing in the second"; return 1; }
  echo "outputs identical${added:+ (the second also writes: $added)}"
}

# row LABEL FILES SERIES SERIES_PI COMMAND...
row() {
  local label=$1 files=$2 nopi=$3 pi=$4; shift 4
  local command="$*"
  local read one b=() a=()
  # The read takes milliseconds: more runs of it, or its noise is the ratio's.
  read=$(runs=$((runs * 6)) mean_ms "$reader $files")
  one=$(mean_ms --prepare "rm -rf $data/oj" "$job $nopi $pi 2 $data/oj")
  rm -rf "$data/outB" "$data/outA"
  ${command//SNRMAP/$before} --out "$data/outB" 2>/dev/null || true
  ${command//SNRMAP/$after} --out "$data/outA" 2>/dev/null || true
  local same
  same=$(same_outputs "$data/outB" "$data/outA" || true)
  for _ in $(seq "$rounds"); do
    b+=("$(mean_ms --prepare "rm -rf $data/out" "${command//SNRMAP/$before} --out $data/out")")
    a+=("$(mean_ms --prepare "rm -rf $data/out" "${command//SNRMAP/$after} --out $data/out")")
  done
  local mb ma
  mb=$(median "${b[@]}")
  ma=$(median "${a[@]}")
  printf '%-40s read twice %7.1f ms, one_read_job %7.1f ms | before %8.1f ms (%5.2f x the job; %s) | after %8.1f ms (%5.2f x the job; %s) | %s\n' \
    "$label" "$read" "$one" "$mb" "$(python3 -c "print($mb / $one)")" "${b[*]}" "$ma" "$(python3 -c "print($ma / $one)")" \
    "${a[*]}" "$same"
}

series_row() {
  local label=$1 folder=$2
  row "$label" "$(echo "$folder"/nopi/* "$folder"/pi/*)" "$folder/nopi" "$folder/pi" \
    SNRMAP consecutive "$folder/nopi" --pi "$folder/pi" --r 2
  rm -rf "$folder"
}
"$writer" "$data/s64" scanner-series 64
series_row "consecutive g-run 2 x 64" "$data/s64"
"$writer" "$data/v32" scanner-volume 32 20
series_row "volume 2 x 32 repetitions x 20 slices" "$data/v32"
"$writer" "$data/s1000" scanner-series 1000
series_row "consecutive g-run 2 x 1000" "$data/s1000"
"$writer" "$data/s4000" scanner-series 4000
series_row "consecutive g-run 2 x 4000" "$data/s4000"
# Two files of 1000 frames of 512 x 512 (500 MiB each).
"$writer" "$data/mf" scanner-multiframe 1000 512
row "multi-frame pair 2 x (512 x 512 x 1000)" "$data/mf/nopi.dcm $data/mf/pi.dcm" "$data/mf/nopi.dcm" \
  "$data/mf/pi.dcm" SNRMAP consecutive "$data/mf/nopi.dcm" --pi "$data/mf/pi.dcm" --r 2
rm -rf "$data/mf"

# A batch of 20 series of 2 x 64, two at a time: series per second and the
# CPU time per series, from the median of the rounds' wall times.
"$writer" "$data/b20" scanner-batch 20 64
for build in before after; do
  program=$before; [ "$build" = after ] && program=$after
  rm -rf "$data/bout-$build"
  "$program" batch "$data/b20/manifest.csv" --out "$data/bout-$build" --jobs 2 2>/dev/null
done
same=$(same_outputs "$data/bout-before" "$data/bout-after" || true)
declare -A wall cpu
for _ in $(seq "$rounds"); do
  for build in before after; do
    program=$before; [ "$build" = after ] && program=$after
    for _ in $(seq "$runs"); do
      rm -rf "$data/bout"
      /usr/bin/time -f '%e %U %S' -o "$data/time" "$program" batch "$data/b20/manifest.csv" --out "$data/bout" --jobs 2 2>/dev/null
      read -r e u s < "$data/time"
      wall[$build]+="$e "
      cpu[$build]+="$(python3 -c "print($u + $s)") "
    done
  done
done
for build in before after; do
  # shellcheck disable=SC2086
  w=$(median ${wall[$build]})
  # shellcheck disable=SC2086
  c=$(median ${cpu[$build]})
  printf 'batch of 20 series of 2 x 64, 2 jobs, %-6s %5.1f series/s (wall %s s), %4.0f ms CPU per series\n' \
    "$build:" "$(python3 -c "print(20 / $w)")" "$w" "$(python3 -c "print($c * 1000 / 20)")"
done
echo "batch: $same"
