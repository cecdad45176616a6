#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Takes the pictures of snrmap's report and QA trend in docs/guide.md again,
# from real runs: builds snrmap and the sample data, measures the sample data
# with --report, then eight weekly copies of the difference-method pair (the
# acquisition date set a week apart with pydicom, a little extra noise each
# week and much more in the last, as a failing coil element would add)
# through snrmap batch with --log, and the trend of that log. Chromium draws
# the pages headless; the pictures go to docs/images/.
#
#   docs/take_report_screenshots.sh          (SNR_PRESET=dev for another build)
#
# Look at every picture before committing it.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${SNR_PRESET:-ci}
scripts/install-deps.sh chromium imagemagick python3-pydicom python3-numpy
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target snrmap sample_data
snrmap=$PWD/build/$preset/src/cli/snrmap
data=$PWD/build/$preset/sample_data

scratch=$(mktemp -d /tmp/snr-report-guide.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p docs/images

# Draws a page 1280 CSS pixels wide into docs/images/NAME.png: its top,
# height pixels high, or with "bottom" the last height pixels of the page.
shoot() {
  local page=$1 height=$2 name=$3 part=${4:-top} window=$2
  [ "$part" = bottom ] && window=12000
  chromium --headless --no-sandbox --disable-gpu --disable-background-networking --disable-component-update \
    --disable-sync --no-first-run --hide-scrollbars --user-data-dir="$scratch/profile-$name" \
    --window-size="1280,$window" --screenshot="$scratch/$name.png" "file://$page" >/dev/null 2>&1
  if [ "$part" = bottom ]; then
    # The white below the page goes, then the bottom of what is left is kept.
    convert "$scratch/$name.png" -background white -gravity South -splice 0x1 -trim +repage \
      -gravity South -crop "0x$height+0+0" +repage -bordercolor white -border 16 "$scratch/$name.png"
  fi
  convert "$scratch/$name.png" -strip +dither -colors 256 "PNG8:docs/images/$name.png"
  echo "docs/images/$name.png"
}

# The report of the consecutive method with PI on the sample data.
cp -r "$data" "$scratch/sample_data"
(cd "$scratch" && "$snrmap" consecutive sample_data/consecutive --pi sample_data/consecutive/PI --r 2 \
  --roi 150,100,189,139 --report --out report)
shoot "$scratch/report/report.html" 1400 report_top
shoot "$scratch/report/report.html" 520 report_gfactor bottom

# Eight weeks of the difference-method pair.
mkdir "$scratch/weeks"
/usr/bin/python3 - "$scratch/sample_data/diffmap" "$scratch/weeks" <<'PY'
import datetime, os, sys
import numpy as np
import pydicom

source, target = sys.argv[1:3]
extra_noise = [0, 3, 1, 4, 2, 3, 1, 14]  # SD added to each image of the week's pair
rng = np.random.default_rng(7)
with open(os.path.join(target, "weeks.csv"), "w") as manifest:
    manifest.write("label,method,input1,input2,roi\n")
    for week, sd in enumerate(extra_noise):
        date = (datetime.date(2026, 10, 19) + datetime.timedelta(weeks=week)).strftime("%Y%m%d")
        folder = os.path.join(target, date)
        os.mkdir(folder)
        for name in ("image1.dcm", "image2.dcm"):
            ds = pydicom.dcmread(os.path.join(source, name))
            ds.AcquisitionDate = ds.StudyDate = ds.SeriesDate = date
            pixels = ds.pixel_array.astype(float) + rng.normal(0, sd, ds.pixel_array.shape)
            ds.PixelData = np.clip(np.rint(pixels), -32768, 32767).astype(ds.pixel_array.dtype).tobytes()
            ds.save_as(os.path.join(folder, name))
        manifest.write(f'week-{date},diffmap,{date}/image1.dcm,{date}/image2.dcm,"150,100,189,139"\n')
PY
(cd "$scratch" && "$snrmap" batch weeks/weeks.csv --out qa --log QA.sqlite)
status=0
(cd "$scratch" && "$snrmap" trend QA.sqlite --out trend) || status=$?
[ "$status" -eq 3 ] || { echo "the trend should find the last week out of tolerance (status $status)" >&2; exit 1; }
shoot "$scratch/trend/trend.html" 900 trend
