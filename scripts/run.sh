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

scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target "${program}_snr" sample_data

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
Built, but there is no graphical display to open the window on (DISPLAY is not set).
Run this command from a desktop session, or with a virtual display:
  xvfb-run -a scripts/run.sh $program
MSG
  exit 1
fi

data="build/dev/sample_data/$program"
binary="$PWD/build/dev/src/$program/${program}_snr"
echo "Opening ${program}_snr in $data"
cd "$data"
exec "$binary"
