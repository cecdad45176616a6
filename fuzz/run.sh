#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs every fuzz target for a while and prints one line of figures each.
#
#   fuzz/run.sh [SECONDS [TARGET...]]        (default: 10 seconds, all targets)
#
# Needs the targets built: cmake --preset fuzz && cmake --build --preset fuzz.
# Each target starts from its checked-in seeds in fuzz/corpus/<target> and
# keeps what it finds in build/fuzz/corpus/<target>, so later runs go on from
# there. A crash leaves its input in build/fuzz/artifacts/ and makes the
# script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_dicom_marker fuzz_dicom_reader fuzz_parse_number fuzz_pixel_reader fuzz_map_file)

build=build/fuzz
mkdir -p "$build/artifacts" "$build/logs"
status=0
for target in "${targets[@]}"; do
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-")
  case "$target" in
    # Files longer than one read chunk of the scan.
    fuzz_dicom_marker) options+=(-max_len=10000 -dict=fuzz/dict/fuzz_dicom_marker.dict) ;;
    # Small files: the header's every element, and pixel data of a few rows;
    # room for the seed that nests sequences 1000 deep.
    fuzz_dicom_reader) options+=(-max_len=24576) ;;
    fuzz_parse_number) options+=(-max_len=400 -dict=fuzz/dict/fuzz_parse_number.dict) ;;
    # Three bytes of length, then content enough for a row of samples.
    fuzz_pixel_reader) options+=(-max_len=1024) ;;
    # The flag byte and up to 256 doubles.
    fuzz_map_file) options+=(-max_len=2049) ;;
  esac
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  log="$build/logs/$target.log"
  if "$build/fuzz/$target" "${options[@]}" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  printf '%-18s %-6s %6ss  runs %-10s cov %-5s ft %-6s corpus %s\n' "$target" "$result" "$seconds" \
    "${runs:-?}" "${cov:-?}" "${ft:-?}" "$(find "$corpus" -type f | wc -l)"
  if [ "$result" != ok ]; then
    tail -40 "$log"
  fi
done
exit $status
