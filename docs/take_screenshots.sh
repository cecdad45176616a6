#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Takes the screenshots of docs/guide.md again, for real: builds the window
# programs, starts each on a copy of the sample data under a virtual display
# with a small window manager (for the title bar), drives them with xdotool
# and writes the cropped windows to docs/images/.
#
#   docs/take_screenshots.sh          (SNR_PRESET=ci for another build)
#
# Look at every picture before committing it. The clicks are at fixed
# positions inside the windows' client areas; a change of layout needs them
# changed here too.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

preset=${SNR_PRESET:-dev}
scripts/install-deps.sh xdotool imagemagick openbox x11-utils
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target consecutive_snr diffmap_snr sample_data

# The folder lists show the path from the root down: a short, fixed one
# reads best in the pictures.
scratch=/tmp/snr-guide
rm -rf "$scratch"
mkdir "$scratch"
pids=()
cleanup() {
  for ((k = ${#pids[@]} - 1; k >= 0; k--)); do kill "${pids[k]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

data=$scratch/sample_data
cp -r "build/$preset/sample_data" "$data"

# A display of our own, whatever number is free; 1024 lines, so that
# diffmap_snr's window fits below its title bar.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  [ -s "$scratch/display" ] && break
  sleep 0.2
done
DISPLAY=:$(head -1 "$scratch/display")
export DISPLAY
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# Starts a program in a folder and waits for its window; sets $window.
start() {
  local program=$1 folder=$2 title=$3
  (cd "$folder" && exec "$repo/build/$preset/src/${program%_snr}/$program") >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do
    window=$(xdotool search --name "$title" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || { echo "no window '$title'" >&2; exit 1; }
  sleep 1
}

# Writes the window with its frame and title bar to docs/images/NAME.png.
shoot() {
  local name=$1 frame geometry
  sleep 0.5
  frame=$(xwininfo -id "$window" -tree | awk '/Parent window id/ {print $4}')
  geometry=$(xwininfo -id "$frame" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                                         /Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h "+" x "+" y}')
  import -window root -crop "$geometry" +repage "$scratch/shot.png"
  convert "$scratch/shot.png" -strip +dither -colors 256 "PNG8:docs/images/$name.png"
  echo "docs/images/$name.png"
}

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.4; }
point() { xdotool mousemove --window "$window" "$1" "$2"; sleep 0.4; }

mkdir -p docs/images

# consecutive_snr, started in the series folder: both lists open it.
start consecutive_snr "$data/consecutive" "Rizave 連続撮像法"
shoot consecutive_start
# Open PI in the right-hand list (double click on its row, the sixth from
# the root: / tmp snr-guide sample_data consecutive PI), then start.
xdotool mousemove --window "$window" 297 129 click --repeat 2 --delay 80 1
sleep 0.4
click 312 280
sleep 1.5
# List row k is centred at y 40 + 13 k; the image starts at (504, 16).
click 420 79     # PIなし SNR map
point 600 150    # column 96, row 134
shoot consecutive_snr_map
click 420 144    # g-factor map
point 632 140    # column 128, row 124
shoot consecutive_gfactor
# Drag up 80 and left 300: level 2.00 -> 1.20, width 4.00 -> 1.00.
xdotool mousemove --window "$window" 700 200 mousedown 1 mousemove --window "$window" 550 160 \
  sleep 0.1 mousemove --window "$window" 400 120 sleep 0.2 mouseup 1
point 632 140
shoot consecutive_gfactor_window
click 440 312    # 終了

# diffmap_snr, started in the folder of the pairs: the file dialog opens there.
start diffmap_snr "$data/diffmap" "Rizave 差分マップ法"
shoot diffmap_start
pick() {
  click "$1" "$2"
  sleep 1
  xdotool type --delay 5 "$3"
  xdotool key Return
  sleep 0.8
}
pick 96 28 "$data/diffmap/image1.dcm"
pick 96 60 "$data/diffmap/image2.dcm"
pick 96 148 "$data/diffmap/image1_PI.dcm"
pick 96 180 "$data/diffmap/image2_PI.dcm"
click 392 105    # 処理開始
sleep 1
# List row k is centred at y 332 + 13 k; the image starts at (16, 218).
click 350 462    # g-factor map
point 144 346    # column 128, row 128
shoot diffmap_gfactor
