#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times whole snrmap processes beside a plain read of the same input files,
# twice over (the floor), and prints the ratio; and the whole difference-map
# g-factor run on its own. Needs the release build and hyperfine:
#
#   scripts/install-deps.sh hyperfine
#   cmake --preset release && cmake --build --preset release
#   bench/snrmap_vs_read.sh [RUNS]
#
# The files are written once into a temporary folder and read from the page
# cache, so the figures are the programs' own work, not the disk's.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
build=build/release
snrmap=$PWD/$build/src/cli/snrmap
writer=$PWD/$build/bench/write_bench_series
reader=$PWD/$build/bench/read_loop
for program in "$snrmap" "$writer" "$reader"; do
  [ -x "$program" ] || { echo "missing $program: build the release preset first" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is missing: scripts/install-deps.sh hyperfine" >&2; exit 1; }

data=$(mktemp -d /tmp/snrmap-bench-XXXXXX)
trap 'rm -rf "$data"' EXIT

# The mean of a command's runs, in milliseconds.
mean_ms() {
  local json="$data/result.json"
  hyperfine --style none --runs "$runs" --warmup 3 -N --export-json "$json" "$@" >/dev/null
  python3 -c 'import json, sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["mean"] * 1000))' "$json"
}

compare() {
  local label=$1 folder=$2
  local files=("$folder"/nopi/* "$folder"/pi/*)
  local read snr
  read=$(mean_ms "$reader ${files[*]}")
  snr=$(mean_ms --prepare "rm -rf $data/out" "$snrmap consecutive $folder/nopi --pi $folder/pi --r 2 --out $data/out")
  printf '%-46s snrmap %8.1f ms   read twice %8.1f ms   ratio %5.2f\n' "$label" "$snr" "$read" \
    "$(python3 -c "print($snr / $read)")"
}

"$writer" "$data/s64" series 64
compare "consecutive g-run, 2 x 64 images of 256 x 256" "$data/s64"
"$writer" "$data/v32" volume 32 20
compare "consecutive g-run, 2 x 32 volumes 256x256x20" "$data/v32"
rm -rf "$data/v32"
"$writer" "$data/s1000" series 1000
compare "consecutive g-run, 2 x 1000 images" "$data/s1000"
rm -rf "$data/s1000"

"$writer" "$data/pair" pair
pair=$(mean_ms --prepare "rm -rf $data/out" \
  "$snrmap diffmap $data/pair/i1.dcm $data/pair/i2.dcm --pi $data/pair/i1pi.dcm $data/pair/i2pi.dcm --r 2 --out $data/out")
printf '%-46s snrmap %8.1f ms\n' "difference-map g-run, 4 images, whole process" "$pair"
