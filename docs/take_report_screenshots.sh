#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Takes the pictures of snrmap's report and QA trend in docs/guide.md and
# docs/guide.ja.md again, from real runs: builds snrmap and the sample data,
# measures the consecutive series with PI with --report (in English and in
# Japanese), then fourteen weekly copies of the difference-method pairs as
# two scanners (their identity written into the headers with pydicom, a
# little extra noise each week and much more on one scanner from week 12, as
# a failing coil element would add) through snrmap batch with --roi auto,
# --report and --log, and the trend of that log in both languages. Chromium
# draws the pages headless; the pictures go to docs/images/.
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

# The report of the consecutive method with PI on the sample data, in both
# languages: its g-factor map.
cp -r "$data" "$scratch/sample_data"
for lang in en ja; do
  (cd "$scratch" && "$snrmap" consecutive sample_data/consecutive --pi sample_data/consecutive/PI --r 2 \
    --roi 150,100,189,139 --report --lang "$lang" --out "report-$lang")
done
shoot "$scratch/report-en/report.html" 520 report_gfactor bottom
shoot "$scratch/report-ja/report.html" 520 report_gfactor_ja bottom

# Fourteen weeks of two scanners: the difference-method pairs without and
# with PI, copied week after week under each scanner's identity.
mkdir "$scratch/weeks"
/usr/bin/python3 - "$scratch/sample_data/diffmap" "$scratch/weeks" <<'PY'
import datetime, os, sys
import numpy as np
import pydicom
from pydicom.uid import generate_uid

source, target = sys.argv[1:3]
scanners = [
    # identity, the extra noise of a healthy week (times the images' own), of weeks 12 to 14
    (dict(Manufacturer="SIEMENS", ManufacturerModelName="MAGNETOM Skyra", DeviceSerialNumber="41234",
          StationName="MR1", ReceiveCoilName="Head/Neck 20", InstitutionName="City Hospital"), 0.2, [0.59, 0.70, 0.93]),
    (dict(Manufacturer="GE MEDICAL SYSTEMS", ManufacturerModelName="SIGNA Premier", DeviceSerialNumber="GE-7731",
          StationName="MR2", ReceiveCoilName="HNU", InstitutionName="City Hospital"), 0.45, []),
]
# The noise of each half's images, measured on the pair.
def noise(first, second):
    a = pydicom.dcmread(os.path.join(source, first)).pixel_array.astype(float)
    b = pydicom.dcmread(os.path.join(source, second)).pixel_array.astype(float)
    return float((a - b)[119:139, 111:131].std() / np.sqrt(2))
sd = {False: noise("image1.dcm", "image2.dcm"), True: noise("image1_PI.dcm", "image2_PI.dcm")}
rng = np.random.default_rng(7)
with open(os.path.join(target, "weeks.csv"), "w") as manifest:
    manifest.write("label,method,input1,input2,pi1,pi2,r,roi\n")
    for week in range(14):
        day = datetime.date(2026, 9, 7) + datetime.timedelta(weeks=week)
        date = day.strftime("%Y%m%d")
        for number, (identity, healthy, failing) in enumerate(scanners):
            folder = os.path.join(target, f"{identity['StationName']}-{date}")
            os.mkdir(folder)
            study = generate_uid()
            extra = failing[week - 11] if week >= 11 and failing else healthy + rng.uniform(-0.1, 0.1)
            for name in ("image1.dcm", "image2.dcm", "image1_PI.dcm", "image2_PI.dcm"):
                ds = pydicom.dcmread(os.path.join(source, name))
                for key, value in identity.items():
                    setattr(ds, key, value)
                ds.AcquisitionDate = ds.StudyDate = ds.SeriesDate = ds.ContentDate = date
                hour = 8 + number
                ds.AcquisitionTime = f"{hour:02d}{ds.AcquisitionTime[2:]}"
                ds.StudyInstanceUID = study
                ds.SeriesInstanceUID = generate_uid()
                ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
                pixels = ds.pixel_array.astype(float) + rng.normal(0, extra * sd["_PI" in name], ds.pixel_array.shape)
                ds.PixelData = np.clip(np.rint(pixels), -32768, 32767).astype(ds.pixel_array.dtype).tobytes()
                ds.save_as(os.path.join(folder, name))
            label = os.path.basename(folder)
            manifest.write(f"{label},diffmap,{label}/image1.dcm,{label}/image2.dcm,"
                           f"{label}/image1_PI.dcm,{label}/image2_PI.dcm,2,auto\n")
PY
# Weeks 1 to 13, then week 14 of both scanners, whose reports judge them
# against the weeks before; the Skyra's week 14 once more in Japanese,
# judged against a copy of the log of the weeks before.
(cd "$scratch/weeks" && head -1 weeks.csv > first.csv && grep -v -e '^label' -e '-20261207,' weeks.csv >> first.csv &&
  head -1 weeks.csv > last.csv && grep -e '-20261207,' weeks.csv >> last.csv)
(cd "$scratch" && "$snrmap" batch weeks/first.csv --out qa-first --log QA.sqlite)
cp "$scratch/QA.sqlite" "$scratch/QA-before.sqlite"
(cd "$scratch" && "$snrmap" batch weeks/last.csv --out qa-last --report --log QA.sqlite)
(cd "$scratch/weeks" && "$snrmap" diffmap MR1-20261207/image1.dcm MR1-20261207/image2.dcm \
  --pi MR1-20261207/image1_PI.dcm MR1-20261207/image2_PI.dcm --r 2 --roi auto --report --lang ja \
  --log "$scratch/QA-before.sqlite" --out "$scratch/report-week14-ja")
shoot "$scratch/qa-last/MR1-20261207/report.html" 1400 report_top
shoot "$scratch/report-week14-ja/report.html" 1400 report_top_ja
for lang in en ja; do
  status=0
  (cd "$scratch" && "$snrmap" trend QA.sqlite --lang "$lang" --out "trend-$lang") || status=$?
  [ "$status" -eq 4 ] || { echo "the trend should find the Skyra beyond its action level (status $status)" >&2; exit 1; }
done
shoot "$scratch/trend-en/trend.html" 1000 trend
shoot "$scratch/trend-ja/trend.html" 1000 trend_ja
# The first tested figure's chart, with the legend of the charts: the page
# with the rest left out.
for lang in en ja; do
  /usr/bin/python3 - "$scratch/trend-$lang/trend.html" "$scratch/trend-$lang/chart.html" <<'PY'
import re, sys
page = open(sys.argv[1], encoding="utf-8").read()
head = page[:page.index("<body>") + len("<body>")]
legend = re.search(r'<p class="legend">.*?</p>', page, re.S).group(0)
chart = re.search(r'<section class="chart".*?</section>', page, re.S).group(0)
open(sys.argv[2], "w", encoding="utf-8").write(head + "\n" + legend + "\n" + chart + "\n</body>\n</html>\n")
PY
done
shoot "$scratch/trend-en/chart.html" 560 trend_chart bottom
shoot "$scratch/trend-ja/chart.html" 560 trend_chart_ja bottom
