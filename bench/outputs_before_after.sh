#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs two builds of snrmap through the same table of command lines and
# compares everything they write and print: every file of OUTDIR, the QA log,
# standard output, standard error and the exit status, in English and in
# Japanese (bench/same_outputs.py says how: times of the run, UIDs and DICOM
# dates masked, pictures by their pixels where their bytes differ):
#
#   bench/outputs_before_after.sh BEFORE/snrmap AFTER/snrmap [WRITE_BENCH_SERIES]
#
# The table covers the sample data and a volume of three slices (written by
# write_bench_series, default build/ci/bench/write_bench_series), both
# methods with and without PI, every output option (--report --dicom --json
# --gzip --float32 --scale-bar, --roi auto, named and unnamed ROIs, --log),
# batch, trend, help and version, the usage errors and the failures. Both
# builds run in the same folders, so that paths in the outputs are the same.
# Cases marked "changes" are those whose output is meant to differ; their
# standard error is shown side by side. Exit status 1 when a case that should
# be the same is not.
set -uo pipefail
cd "$(dirname "$0")/.."
before=$(realpath "$1")
after=$(realpath "$2")
writer=$(realpath "${3:-build/ci/bench/write_bench_series}")
python=/usr/bin/python3  # Debian's, with python3-pydicom
here=$PWD/bench
T=$(mktemp -d /tmp/snrmap-outputs-XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$T"' EXIT
unset LC_ALL LC_MESSAGES

# The inputs: the guide's sample data, and a volume of 6 repetitions of 3
# slices with and without PI, whose first two repetitions are also a pair
# of volumes for the difference method.
mkdir -p "$T/data"
"$before" --sample-data "$T/data/sample" >/dev/null
"$writer" "$T/data/vol" scanner-volume 6 3 >/dev/null
for half in nopi pi; do
  suffix=; [ $half = pi ] && suffix=pi
  mkdir -p "$T/data/pair/1$suffix" "$T/data/pair/2$suffix"
  cp "$T/data/vol/$half"/MR.0000[123].IMA "$T/data/pair/1$suffix/"
  cp "$T/data/vol/$half"/MR.0000[456].IMA "$T/data/pair/2$suffix/"
done
printf 'not a QA log\n' > "$T/data/not-a-log.sqlite"
cat > "$T/data/manifest.csv" <<'EOF'
label,method,input1,input2,pi1,pi2,r,roi
week 1,consecutive,sample/consecutive,,,,,
with PI,consecutive,sample/consecutive,,sample/consecutive/PI,,2,"150,100,189,139"
pair,diffmap,sample/diffmap/image1.dcm,sample/diffmap/image2.dcm,sample/diffmap/image1_PI.dcm,sample/diffmap/image2_PI.dcm,2,auto
volume,consecutive,vol/nopi,,vol/pi,,2,"centre=100,100,139,139"
EOF
cat > "$T/data/failing-row.csv" <<'EOF'
label,method,input1
good,consecutive,sample/consecutive
gone,consecutive,sample/nothing-here
EOF
cat > "$T/data/kind-columns.csv" <<'EOF'
label,method,input1,echo,image-type
first echo,consecutive,sample/consecutive,1,M
EOF
cat > "$T/data/bad-value.csv" <<'EOF'
label,method,input1,pi1,r
bad r,consecutive,sample/consecutive,sample/consecutive/PI,abc
EOF

S=$T/data/sample
V=$T/data/vol
P=$T/data/pair
D=$T/data
O=$T/run/out
L=$T/run/qa.sqlite
CON="consecutive $S/consecutive"
CONPI="consecutive $S/consecutive --pi $S/consecutive/PI --r 2"
DIF="diffmap $S/diffmap/image1.dcm $S/diffmap/image2.dcm"
DIFPI="$DIF --pi $S/diffmap/image1_PI.dcm $S/diffmap/image2_PI.dcm --r 2"
VOL="consecutive $V/nopi --pi $V/pi --r 2"
VDIF="diffmap $P/1 $P/2 --pi $P/1pi $P/2pi --r 2"

# name|expect|LANG|arguments (evaluated with the variables above)
cases=(
  'c-plain|same|C|$CON --out $O'
  'c-pi-all|same|C|$CONPI --roi 150,100,189,139 --report --dicom --json --log $L --out $O'
  'c-auto|same|C|$CONPI --roi auto --report --json --log $L --out $O'
  'c-named|same|C|$CONPI --roi centre=100,100,139,139 --roi 150,100,189,139 --roi edge=10,10,30,30 --report --dicom --json --out $O'
  'c-formats|same|C|$CONPI --gzip --float32 --json --out $O'
  'c-scale-bar|same|C|$CONPI --scale-bar --scale-min 40 --scale-step 10 --report --out $O'
  'c-uid-root|same|C|$CON --dicom --uid-root 1.2.826.0.1.3680043.10.999 --out $O'
  'c-ja-warnings|same|ja_JP.UTF-8|$CONPI --roi 0,0,40,40 --report --out $O'
  'c-kind|same|C|$CONPI --echo 1 --image-type M --json --out $O'
  'd-plain|same|C|$DIF --out $O'
  'd-pi-all|same|C|$DIFPI --roi auto --report --dicom --json --gzip --log $L --out $O'
  'd-named|same|C|$DIFPI --roi a=100,100,139,139 --roi b=60,60,79,79 --float32 --report --json --out $O'
  'd-scale-bar|same|C|$DIFPI --scale-bar --report --out $O'
  'v-all|same|C|$VOL --roi 100,100,139,139 --report --dicom --json --log $L --out $O'
  'v-auto|same|C|$VOL --roi auto --report --json --out $O'
  'v-named-formats|same|C|$VOL --roi a=100,100,139,139 --roi b=20,20,59,59 --gzip --float32 --json --report --out $O'
  'v-diffmap|same|C|$VDIF --roi 100,100,139,139 --report --dicom --json --log $L --out $O'
  'batch|same|C|batch $D/manifest.csv --report --dicom --log $L --jobs 2 --out $O'
  'batch-ja|same|ja_JP.UTF-8|batch $D/manifest.csv --jobs 2 --out $O'
  'batch-failing-row|same|C|batch $D/failing-row.csv --out $O'
  'batch-failing-row-ja|same|ja_JP.UTF-8|batch $D/failing-row.csv --out $O'
  'batch-bad-value|changes|C|batch $D/bad-value.csv --out $O'
  'batch-kind-columns|changes|C|batch $D/kind-columns.csv --out $O'
  'trend|same|C|trend $L --out $O'
  'trend-tight|same|C|trend $L --baseline 1 --tolerance 1 --out $O'
  'help|same|C|--help'
  'version|same|C|--version'
  'help-batch|changes|C|batch --help'
  'help-trend|same|C|trend --help'
  'help-listen|changes|C|listen --help'
  'json-to-closed-stdout|same|C|$CON --json --out $O'
)
# Failures (status 1) and usage errors (status 2), in both languages: the
# English must stay as it was, the usage errors are Japanese now.
failures=(
  'input-missing|$CON/nothing --out $O'
  'r-zero|consecutive $S/consecutive --pi $S/consecutive/PI --r 0 --out $O'
  'r-not-number|consecutive $S/consecutive --pi $S/consecutive/PI --r abc --out $O'
  'scale-not-number|$CON --scale-bar --scale-min x --out $O'
  'out-parent-missing|$CON --out $T/nowhere/out'
  'not-dicom|diffmap $D/manifest.csv $S/diffmap/image2.dcm --out $O'
  'not-a-log|$CON --log $D/not-a-log.sqlite --out $O'
  'trend-no-log|trend $T/none.sqlite --out $O'
  'batch-no-manifest|batch $D/none.csv --out $O'
)
usage=(
  'no-arguments|'
  'unknown-method|colour $S --out $O'
  'no-inputs|consecutive --out $O'
  'r-without-pi|$CON --r 2 --out $O'
  'pi-without-r|$CON --pi $S/consecutive/PI --out $O'
  'pi-missing-value|$DIF --pi $S/diffmap/image1_PI.dcm --out $O'
  'roi-syntax|$CON --roi 1,2,3 --out $O'
  'roi-outside|$CON --roi 0,0,300,300 --out $O'
  'scale-bar-volume|$VOL --scale-bar --out $O'
  'roi-order|$CON --roi 5,5,1,1 --out $O'
  'roi-bad-name|$CON --roi bad!=1,2,3,4 --out $O'
  'roi-name-twice|$CON --roi a=1,1,2,2 --roi a=3,3,4,4 --out $O'
  'roi-auto-twice|$CON --roi auto --roi auto --out $O'
  'roi-auto-and-more|$CON --roi auto --roi 1,1,2,2 --out $O'
  'uid-root-without-dicom|$CON --uid-root 1.2 --out $O'
  'uid-root-bad|$CON --dicom --uid-root abc --out $O'
  'log-empty|$CON --log "" --out $O'
  'scale-without-bar|$CON --scale-min 3 --out $O'
  'unknown-option|$CON --colour --out $O'
  'out-missing|$CON'
  'given-twice|$CON --gzip --gzip --out $O'
  'sample-data-wrong|--sample-data'
  'batch-jobs|batch $D/manifest.csv --jobs 0 --out $O'
  'batch-nothing|batch'
  'batch-uid-root|batch $D/manifest.csv --uid-root 1.2 --out $O'
  'trend-baseline|trend $L --baseline 0 --out $O'
  'trend-tolerance|trend $L --tolerance 200 --out $O'
  'listen-port|listen --aet A --port x --rules r --spool s --out $O'
  'listen-aet|listen --aet "A\\B" --port 104 --rules r --spool s --out $O'
  'listen-settle|listen --aet A --port 104 --rules r --spool s --out $O --settle -1'
  'listen-forward|listen --aet A --port 104 --rules r --spool s --out $O --forward nowhere'
)
for entry in "${failures[@]}"; do
  cases+=("failure-${entry%%|*}|same|C|${entry#*|}" "failure-${entry%%|*}-ja|same|ja_JP.UTF-8|${entry#*|}")
done
# The usage of batch and listen lists the columns of manifests and rules,
# which the measurement's options that may be columns added to.
for entry in "${usage[@]}"; do
  english=same
  case ${entry%%|*} in batch-* | listen-*) english=changes ;; esac
  cases+=("usage-${entry%%|*}|$english|C|${entry#*|}" "usage-${entry%%|*}-ja|changes|ja_JP.UTF-8|${entry#*|}")
done

for build in before after; do
  program=$before; [ $build = after ] && program=$after
  rm -rf "$T/run"; mkdir -p "$T/run"
  for entry in "${cases[@]}"; do
    IFS='|' read -r name expect lang arguments <<< "$entry"
    store=$T/$build/$name
    mkdir -p "$store"
    rm -rf "$O"
    eval "args=($arguments)"
    if [ "$name" = json-to-closed-stdout ]; then
      (cd "$T/run" && LANG=$lang "$program" "${args[@]}" >&- 2> "$store/stderr.err"; echo $? > "$store/status.rc")
    else
      (cd "$T/run" && LANG=$lang "$program" "${args[@]}" > "$store/stdout.out" 2> "$store/stderr.err"; echo $? > "$store/status.rc")
    fi
    [ -d "$O" ] && cp -r "$O" "$store/out"
  done
  mkdir -p "$T/log-$build"
  [ -f "$L" ] && cp "$L" "$T/log-$build/qa.sqlite"
done

status=0
same_cases=0
changed_cases=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name expect lang arguments <<< "$entry"
  if result=$("$python" "$here/same_outputs.py" "$T/before/$name" "$T/after/$name"); then
    if [ "$expect" = changes ]; then
      echo "== $name: the same (a change was expected)"
    fi
    same_cases=$((same_cases + 1))
  elif [ "$expect" = changes ]; then
    changed_cases=$((changed_cases + 1))
    echo "== $name (changes): status $(cat "$T/before/$name/status.rc") -> $(cat "$T/after/$name/status.rc")"
    diff "$T/before/$name/stderr.err" "$T/after/$name/stderr.err" | grep '^[<>]' | head -4
  else
    status=1
    echo "== $name DIFFERS:"
    echo "$result" | grep -v 'files compared'
  fi
done
log="the same"
"$python" "$here/same_outputs.py" "$T/log-before" "$T/log-after" >/dev/null || { log="NOT the same"; status=1; }
echo "${#cases[@]} cases: $same_cases the same, $changed_cases changed as meant; the QA log of all runs $log"
exit $status
