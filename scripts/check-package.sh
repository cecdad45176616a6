#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the three Debian packages and checks them: their versions and
# dependencies, the files each holds, their copyright files and changelogs,
# what lintian says of them, that the command-line package needs no Qt, and
# that the programs, desktop entries and manual pages work from what they
# install. It also checks that every source file carries its licence line
# (scripts/check-spdx.sh). The packages:
#
#   snr-measure-cli   snrmap and its manual page, for servers without a display
#   snr-measure       the window programs, desktop entries, icons, user guide
#   snr-measure-data  the sample data of the user guide, for all architectures
#
#   scripts/check-package.sh            unpack into a scratch folder (default)
#   scripts/check-package.sh --system   also install it with apt-get, check the
#                                       installed programs and remove it again
#                                       (root or sudo; for throwaway machines)
#
# By default the packages are unpacked with dpkg-deb -x into a scratch folder:
# that needs no root, leaves the machine as it was, does not clash with a
# version already installed and is not affected by the path exclusions
# (manual pages, documentation) of minimal container images. What only a real
# installation would show, that every dependency names a real package that
# provides what the programs link, is checked against the system's package
# database instead; --system installs them for real as well.
#
# Installs the Debian packages it needs. The packages are left in build/package/.
set -euo pipefail
cd "$(dirname "$0")/.."

system_install=false
case "${1:-}" in
  "") ;;
  --system) system_install=true ;;
  *)
    echo "usage: scripts/check-package.sh [--system]" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh dpkg-dev desktop-file-utils man-db binutils lintian dcmtk

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

echo "== licence lines"
if unlicensed=$(scripts/check-spdx.sh); then
  ok "every source file begins with its SPDX-License-Identifier line"
else
  fail "source files without the SPDX-License-Identifier line: $(echo "$unlicensed" | tr '\n' ' ')"
fi

# A build folder of its own, without tests and benchmarks, which the packages
# do not hold. The release build must give no compiler warning either.
build=build/package
echo "== building the packages in $build"
cmake --preset release -B "$build" -DSNR_BUILD_TESTS=OFF -DSNR_BUILD_BENCH=OFF -DSNR_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
cli_deb=$(ls "$build"/snr-measure-cli_*.deb 2>/dev/null || true)
gui_deb=$(ls "$build"/snr-measure_*.deb 2>/dev/null || true)
data_deb=$(ls "$build"/snr-measure-data_*_all.deb 2>/dev/null || true)
debs=("$build"/*.deb)
if [ ${#debs[@]} -ne 3 ] || [ ! -f "$cli_deb" ] || [ ! -f "$gui_deb" ] || [ ! -f "$data_deb" ]; then
  echo "FAIL: expected snr-measure-cli, snr-measure and snr-measure-data (all) in $build, found: ${debs[*]}" >&2
  exit 1
fi

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

version=$(dpkg-deb --field "$gui_deb" Version)
for deb in "$cli_deb" "$data_deb"; do
  [ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "$deb has another version than $gui_deb"
done
# The programs' own version: the package's without the packaging revision.
program_version=${version%-*}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# All unpacked into one tree, as all installed; each also alone.
root=$scratch/root

# The package names of a Depends field alone, between blanks: " libc6 ... ".
depends_names() {
  echo " $(echo "$1" | tr ',|' '\n' | awk '{print $1}' | sort -u | tr '\n' ' ') "
}

# Checks one package: its fields, that every shared library its programs
# link comes from a package its Depends names and that its copyright file
# names, its changelog, and the files it holds.
#   check_package DEB LABEL NEEDED_DEPENDS FORBIDDEN_DEPENDS_PATTERN EXPECTED_FILES ALLOWED_FILES_PATTERN
check_package() {
  local deb=$1 label=$2 needed=$3 forbidden=$4 expected=$5 allowed=$6
  local doc=usr/share/doc/$label
  expected="$expected $doc/copyright $doc/changelog.Debian.gz"
  echo "== $deb"
  dpkg-deb --field "$deb"
  dpkg-deb --contents "$deb" | awk '{print "  " $6}'
  local alone=$scratch/$label depends names failures_before=$failures
  dpkg-deb -x "$deb" "$alone"
  dpkg-deb -x "$deb" "$root"
  depends=$(dpkg-deb --field "$deb" Depends)
  names=$(depends_names "$depends")

  echo "== dependencies and their terms ($label)"
  local program soname owners owner found listed
  local copyright=$alone/$doc/copyright
  # The programs, and the codec module they open at the first compressed
  # file: its libraries must be in Depends as much as theirs.
  for program in "$alone"/usr/bin/* "$alone"/usr/lib/*snr-measure/*.so "$alone"/usr/lib/*/snr-measure/*.so; do
    [ -e "$program" ] || continue
    for soname in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      # "libqt6gui6:amd64: /usr/lib/x86_64-linux-gnu/libQt6Gui.so.6" -> libqt6gui6
      owners=$(dpkg -S "*/$multiarch/$soname" 2>/dev/null | sed 's/:.*//' | sort -u)
      [ -n "$owners" ] || {
        fail "$(basename "$program"): no installed package provides $soname"
        continue
      }
      found=false
      listed=false
      for owner in $owners; do
        [[ $names == *" $owner "* ]] && found=true
        # The C and C++ runtimes are the system's; every other library's
        # terms are in the copyright file, which names its package.
        case $owner in libc6 | libstdc++6 | libgcc-s1) listed=true ;; esac
        grep -qw -- "$owner" "$copyright" 2>/dev/null && listed=true
      done
      $found || fail "$(basename "$program") links $soname from ${owners//$'\n'/ }, which Depends does not name"
      $listed || fail "$(basename "$program") links $soname from ${owners//$'\n'/ }, which $doc/copyright does not name"
    done
  done
  local name
  for name in $needed; do
    [[ $names == *" $name "* ]] || fail "$label: Depends does not name $name"
  done
  if [ -n "$forbidden" ] && echo "$names" | tr ' ' '\n' | grep -qE "$forbidden"; then
    fail "$label: Depends names $(echo "$names" | tr ' ' '\n' | grep -E "$forbidden" | tr '\n' ' ')"
  fi
  [ "$failures" -eq "$failures_before" ] && ok "$label Depends: $depends"

  echo "== copyright and changelog ($label)"
  if grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$copyright" &&
    grep -q '^License: Apache-2.0$' "$copyright"; then
    ok "$doc/copyright: machine-readable, Apache-2.0"
  else
    fail "$doc/copyright is missing, not machine-readable or without our licence"
  fi
  # The newest entry is for this very package version.
  local entry
  entry=$(zcat "$alone/$doc/changelog.Debian.gz" 2>/dev/null | head -1)
  if [[ $entry == "snr-measure ($version) "* ]]; then
    ok "changelog.Debian.gz begins with $version"
  else
    fail "$doc/changelog.Debian.gz does not begin with an entry for $version: '$entry'"
  fi

  echo "== files ($label)"
  find "$alone" -type f -printf '%P\n' | sort >"$scratch/$label.files"
  local file
  for file in $expected; do
    grep -qx "$file" "$scratch/$label.files" || fail "$label lacks $file"
  done
  # Nothing but the programs and their data: no libraries, headers, CMake
  # files, tests, benchmarks or the sample-data writer.
  local unexpected
  unexpected=$(grep -vE "$allowed" "$scratch/$label.files" || true)
  [ -z "$unexpected" ] || fail "files that do not belong in $label: $unexpected"
  ok "$label: $(wc -l <"$scratch/$label.files") files, all where they belong"
}

# The codec module, in the project's folder of the library folder (with or
# without the multiarch folder, as the build's prefix gave it).
codec_module=$(dpkg-deb --contents "$cli_deb" | awk '{print $6}' | sed -n 's|^\./||; \|^usr/lib/\([^/]*/\)\{0,1\}snr-measure/snr_codecs\.so$|p')
[ -n "$codec_module" ] || fail "snr-measure-cli holds no codec module usr/lib/[MULTIARCH/]snr-measure/snr_codecs.so"
check_package "$cli_deb" snr-measure-cli "libnifti2-2 libpng16-16 libsqlite3-0 libcsv3 libdcmtk17 libopenjp2-7" '^(libqt|qt6|fonts-|libx|libgl|libegl|snr-measure$)' \
  "usr/bin/snrmap usr/share/man/man1/snrmap.1.gz usr/lib/systemd/system/snr-measure.service
   etc/snr-measure/listen.conf etc/snr-measure/rules.csv usr/share/doc/snr-measure-cli/examples/rules.csv $codec_module" \
  '^(usr/(bin/snrmap|share/man/man1/snrmap\.1\.gz|share/doc/snr-measure-cli/(copyright|changelog\.Debian\.gz|examples/rules\.csv)|lib/systemd/system/snr-measure\.service|lib/([^/]+/)?snr-measure/snr_codecs\.so)|etc/snr-measure/(listen\.conf|rules\.csv))$'
check_package "$gui_deb" snr-measure "fonts-noto-cjk qt6-translations-l10n libqt6widgets6 snr-measure-cli" "" \
  "usr/bin/consecutive_snr usr/bin/diffmap_snr usr/share/applications/consecutive_snr.desktop
   usr/share/applications/diffmap_snr.desktop usr/share/icons/hicolor/scalable/apps/consecutive_snr.svg
   usr/share/icons/hicolor/scalable/apps/diffmap_snr.svg usr/share/doc/snr-measure/guide.md
   usr/share/doc/snr-measure/guide.ja.md
   usr/share/man/man1/consecutive_snr.1.gz usr/share/man/man1/diffmap_snr.1.gz" \
  '^usr/(bin/(consecutive_snr|diffmap_snr)|share/(applications|icons|doc/snr-measure)/|share/man/man1/(consecutive_snr|diffmap_snr)\.1\.gz$)'
grep -q '^usr/share/doc/snr-measure/images/.*\.png$' "$scratch/snr-measure.files" || fail "the guide's pictures are missing"
# The windows' package takes snrmap of exactly its own version.
gui_depends=$(dpkg-deb --field "$gui_deb" Depends)
[[ $gui_depends == *"snr-measure-cli (= $version)"* ]] ||
  fail "snr-measure depends on snr-measure-cli without its version $version: $gui_depends"

# The sample data of the guide: the two series and the two pairs, the same
# for every architecture, recommended by both other packages.
sample=usr/share/snr-measure/sample_data
check_package "$data_deb" snr-measure-data "" "." \
  "$sample/consecutive/PI/pi_001.dcm $sample/diffmap/image1.dcm $sample/diffmap/image2.dcm
   $sample/diffmap/image1_PI.dcm $sample/diffmap/image2_PI.dcm" \
  "^usr/share/(snr-measure/sample_data/|doc/snr-measure-data/(copyright|changelog\\.Debian\\.gz)$)"
series=$(grep -c "^$sample/consecutive/[^/]*\.dcm$" "$scratch/snr-measure-data.files" || true)
series_pi=$(grep -c "^$sample/consecutive/PI/[^/]*\.dcm$" "$scratch/snr-measure-data.files" || true)
if [ "$series" -eq 32 ] && [ "$series_pi" -eq 32 ]; then
  ok "the guide's series: 32 images without and 32 with parallel imaging"
else
  fail "the guide's series hold $series and $series_pi images, not 32 and 32"
fi
[ "$(dpkg-deb --field "$data_deb" Architecture)" = all ] || fail "snr-measure-data is not Architecture: all"
for deb in "$cli_deb" "$gui_deb"; do
  [[ $(dpkg-deb --field "$deb" Recommends) == *"snr-measure-data (= $version)"* ]] ||
    fail "$(dpkg-deb --field "$deb" Package) does not recommend snr-measure-data $version"
done

echo "== lintian"
# Errors fail the check; the warnings and notes are shown.
if lintian_tags=$(lintian --fail-on error --display-info "${debs[@]}" 2>&1); then
  ok "lintian finds no error"
else
  fail "lintian finds errors"
fi
echo "$lintian_tags" | grep -v 'running with root privileges' | sed 's/^/  /'

echo "== headless"
# The command-line program needs no Qt, directly or through another library.
if qt=$(ldd "$scratch/snr-measure-cli/usr/bin/snrmap" | grep -iE 'libqt|libx11|libgl|libegl|libxcb'); then
  fail "snrmap needs display libraries: $qt"
else
  ok "snrmap needs no Qt or display libraries: $(ldd "$scratch/snr-measure-cli/usr/bin/snrmap" | awk '{print $1}' | tr '\n' ' ')"
fi

echo "== decoders on first use"
# No program loads the decoders of compressed files at its start: they come
# with the codec module, opened at the first such file.
for program in "$root"/usr/bin/*; do
  if codecs=$(ldd "$program" | grep -E 'libdcmjpeg|libijg|libdcmimgle|libdcmjpls|charls|libopenjp2'); then
    fail "$(basename "$program") loads the decoders at its start: $(echo "$codecs" | awk '{print $1}' | tr '\n' ' ')"
  else
    ok "$(basename "$program") loads no decoder of compressed files at its start"
  fi
done

# Runs the checks of the programs installed under prefix (a folder with bin/
# and share/).
check_programs() {
  local prefix=$1 label=$2
  echo "== programs ($label)"
  local answer
  answer=$("$prefix/bin/snrmap" --version) || fail "snrmap --version failed"
  if [ "$answer" = "snrmap $program_version" ]; then
    ok "snrmap --version: $answer, the package's version $version"
  else
    fail "snrmap --version says '$answer', the package is $version"
  fi

  # The sample data copied where a user wants them, as the guide says.
  local copy=$scratch/sample-$label
  if "$prefix/bin/snrmap" --sample-data "$copy" && diff -r "$prefix/share/snr-measure/sample_data" "$copy" >/dev/null; then
    ok "snrmap --sample-data copies the installed sample data ($(find "$copy" -type f | wc -l) files)"
  else
    fail "snrmap --sample-data does not copy the installed sample data"
  fi

  # A real measurement on the installed sample data.
  local data=$prefix/share/snr-measure/sample_data/diffmap out=$scratch/out-$label
  if "$prefix/bin/snrmap" diffmap "$data/image1.dcm" "$data/image2.dcm" \
    --pi "$data/image1_PI.dcm" "$data/image2_PI.dcm" --r 2 --out "$out" &&
    [ "$(stat -c %s "$out/gFactorMap.map")" -eq 131072 ] && [ -s "$out/gFactorMap.nii" ] &&
    [ -s "$out/gFactorMap.png" ] && [ -s "$out/summary.csv" ]; then
    ok "snrmap diffmap measures the sample pair"
  else
    fail "snrmap diffmap on the sample pair"
  fi

  # The same pair with its images compressed, the one as JPEG-LS, the other
  # as lossless JPEG (DCMTK's own tools): decoded through the codec module,
  # the maps are the same bytes.
  local packed=$scratch/packed-$label map maps_alike=true
  mkdir -p "$packed"
  if dcmcjpls "$data/image1.dcm" "$packed/image1.dcm" && dcmcjpeg --encode-lossless-sv1 "$data/image2.dcm" "$packed/image2.dcm" &&
    "$prefix/bin/snrmap" diffmap "$packed/image1.dcm" "$packed/image2.dcm" \
      --pi "$data/image1_PI.dcm" "$data/image2_PI.dcm" --r 2 --out "$out-packed"; then
    for map in "$out"/*.map; do
      cmp -s "$map" "$out-packed/$(basename "$map")" || maps_alike=false
    done
    if $maps_alike; then
      ok "snrmap diffmap measures the pair compressed as JPEG-LS and JPEG alike, through the codec module"
    else
      fail "snrmap diffmap gives other maps for the compressed pair"
    fi
  else
    fail "snrmap diffmap on the compressed sample pair"
  fi

  # The window programs have no quit command: started in the background,
  # they must still be running after two seconds; then they are ended.
  local program platform pid
  for platform in offscreen xcb; do
    for program in consecutive_snr diffmap_snr; do
      if [ "$platform" = offscreen ]; then
        QT_QPA_PLATFORM=offscreen "$prefix/bin/$program" >"$scratch/$program.log" 2>&1 &
      else
        # The platform a desktop uses, on the virtual display.
        DISPLAY=$display "$prefix/bin/$program" >"$scratch/$program.log" 2>&1 &
      fi
      pid=$!
      pids+=("$pid")
      sleep 2
      if kill -0 "$pid" 2>/dev/null; then
        ok "$program runs ($platform)"
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
      else
        wait "$pid" 2>/dev/null || true
        fail "$program ended within two seconds ($platform):"
        sed 's/^/    /' "$scratch/$program.log" >&2
      fi
    done
  done

  echo "== desktop entries and manual pages ($label)"
  local entry
  for entry in "$prefix"/share/applications/{consecutive_snr,diffmap_snr}.desktop; do
    if desktop-file-validate "$entry"; then
      ok "$(basename "$entry") is valid"
    else
      fail "$(basename "$entry") does not validate"
    fi
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$prefix/bin/$exec" ] || fail "$(basename "$entry"): Exec=$exec is not an installed program"
    [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
      fail "$(basename "$entry"): Icon=$icon is not an installed icon"
  done
  local name page warnings
  for name in snrmap consecutive_snr diffmap_snr; do
    page=$prefix/share/man/man1/$name.1.gz
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$scratch/man.txt") ||
      fail "man -l $page failed"
    [ -z "$warnings" ] || fail "the manual page of $name gives warnings: $warnings"
    # The name line, however the formatter spaced it.
    if grep -qE "^ *$name +- +SNR +and +g-factor +maps" "$scratch/man.txt"; then
      ok "man -l renders $name(1) ($(wc -l <"$scratch/man.txt") lines)"
    else
      fail "the rendered manual page of $name lacks its name line"
    fi
  done
  grep -q -- '--version' <(LC_ALL=C.UTF-8 man -l "$prefix/share/man/man1/snrmap.1.gz" 2>/dev/null) ||
    fail "the manual page of snrmap lacks --version"
}

# A virtual display of our own, whatever number is free, for the windows on
# the X11 platform that desktops use.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  [ -s "$scratch/display" ] && break
  sleep 0.2
done
[ -s "$scratch/display" ] || {
  echo "FAIL: Xvfb did not start" >&2
  exit 1
}
display=:$(head -1 "$scratch/display")

check_programs "$root/usr" "unpacked"

# snrmap alone, without the data package: it says which package holds them.
if message=$("$scratch/snr-measure-cli/usr/bin/snrmap" --sample-data "$scratch/no-data" 2>&1); then
  fail "snrmap --sample-data succeeded without the sample data"
elif [[ $message == *snr-measure-data* ]]; then
  ok "without the sample data, snrmap --sample-data names snr-measure-data"
else
  fail "snrmap --sample-data without the sample data says: $message"
fi

if $system_install; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "== installing with apt-get"
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "./$cli_deb" "./$gui_deb" "./$data_deb"
  check_programs /usr "installed"
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get remove -y -q snr-measure snr-measure-cli snr-measure-data
fi

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed" >&2
  exit 1
fi
echo "check-package: $cli_deb, $gui_deb and $data_deb are good"
