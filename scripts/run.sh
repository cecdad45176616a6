#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds, and opens a program in the folder of the
# bundled sample data, ready for its start button.
#
#   scripts/run.sh [consecutive|diffmap]     (default: consecutive)
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-consecutive}
case "$program" in
  consecutive | consecutive_snr) program=consecutive ;;
  diffmap | diffmap_snr) program=diffmap ;;
  *)
    echo "usage: scripts/run.sh [consecutive|diffmap]" >&2
    exit 2
    ;;
esac

# Only what the window needs: no test tools, and a build of its own without
# the tests and benchmarks, which would need them.
scripts/install-deps.sh --windows
cmake --preset dev -B build/run -DSNR_BUILD_TESTS=OFF -DSNR_BUILD_BENCH=OFF >/dev/null
cmake --build build/run --target "${program}_snr" sample_data

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
Built, but there is no graphical display to open the window on (DISPLAY is not set).
Run this command from a desktop session, or with a virtual display:
  xvfb-run -a scripts/run.sh $program
MSG
  exit 1
fi

data="build/run/sample_data/$program"
binary="$PWD/build/run/src/$program/${program}_snr"
echo "Opening ${program}_snr in $data"
cd "$data"
exec "$binary"
