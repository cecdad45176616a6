#!/usr/bin/env bash
# Builds the Debian package and checks it: its version and dependencies, the
# files it holds, and that the programs, desktop entries and manual page
# work from what it installs.
#
#   scripts/check-package.sh            unpack into a scratch folder (default)
#   scripts/check-package.sh --system   also install it with apt-get, check the
#                                       installed programs and remove it again
#                                       (root or sudo; for throwaway machines)
#
# By default the package is unpacked with dpkg-deb -x into a scratch folder:
# that needs no root, leaves the machine as it was, does not clash with a
# version already installed and is not affected by the path exclusions
# (manual pages, documentation) of minimal container images. What only a real
# installation would show, that every dependency names a real package that
# provides what the programs link, is checked against the system's package
# database instead; --system installs it for real as well.
#
# Installs the Debian packages it needs. The package is left in build/package/.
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

scripts/install-deps.sh dpkg-dev desktop-file-utils man-db binutils

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

# A build folder of its own, without tests and benchmarks, which the package
# does not hold.
build=build/package
echo "== building the package in $build"
cmake --preset release -B "$build" -DSNR_BUILD_TESTS=OFF -DSNR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one package in $build, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "== $deb"
dpkg-deb --field "$deb"
dpkg-deb --contents "$deb" | awk '{print "  " $6}'

version=$(dpkg-deb --field "$deb" Version)
depends=$(dpkg-deb --field "$deb" Depends)
# The package names alone, between blanks: " fonts-noto-cjk libc6 ... ".
depends_names=" $(echo "$depends" | tr ',|' '\n' | awk '{print $1}' | sort -u | tr '\n' ' ') "

echo "== dependencies"
# Every shared library the programs link must come from a package in
# Depends; the font is not linked and must be named too.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
root=$scratch/root
dpkg-deb -x "$deb" "$root"
for program in "$root"/usr/bin/*; do
  for soname in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # "libqt6gui6:amd64: /usr/lib/x86_64-linux-gnu/libQt6Gui.so.6" -> libqt6gui6
    owners=$(dpkg -S "*/$multiarch/$soname" 2>/dev/null | sed 's/:.*//' | sort -u)
    [ -n "$owners" ] || {
      fail "$(basename "$program"): no installed package provides $soname"
      continue
    }
    found=false
    for owner in $owners; do [[ $depends_names == *" $owner "* ]] && found=true; done
    $found || fail "$(basename "$program") links $soname from ${owners//$'\n'/ }, which Depends does not name"
  done
done
for needed in fonts-noto-cjk libqt6widgets6 libnifti2-2; do
  [[ $depends_names == *" $needed "* ]] || fail "Depends does not name $needed"
done
[ "$failures" -eq 0 ] && ok "Depends: $depends"

echo "== files"
find "$root" -type f -printf '%P\n' | sort >"$scratch/files"
expected_files=(
  usr/bin/consecutive_snr usr/bin/diffmap_snr usr/bin/snrmap
  usr/share/applications/consecutive_snr.desktop usr/share/applications/diffmap_snr.desktop
  usr/share/icons/hicolor/scalable/apps/consecutive_snr.svg
  usr/share/icons/hicolor/scalable/apps/diffmap_snr.svg
  usr/share/man/man1/snrmap.1.gz usr/share/doc/snr-measure/guide.md
)
for file in "${expected_files[@]}"; do
  grep -qx "$file" "$scratch/files" || fail "the package lacks $file"
done
# Nothing but the programs and their data: no libraries, headers, CMake
# files, tests, benchmarks or the sample-data writer.
unexpected=$(grep -vE '^usr/(bin/(consecutive_snr|diffmap_snr|snrmap)|share/(applications|icons|man|doc/snr-measure)/)' \
  "$scratch/files" || true)
[ -z "$unexpected" ] || fail "files that do not belong in the package: $unexpected"
grep -q '^usr/share/doc/snr-measure/images/.*\.png$' "$scratch/files" || fail "the guide's pictures are missing"
ok "$(wc -l <"$scratch/files") files, all where they belong"

# Runs the checks of the programs installed under prefix (a folder with bin/
# and share/).
check_programs() {
  local prefix=$1 label=$2
  echo "== programs ($label)"
  local answer
  answer=$("$prefix/bin/snrmap" --version) || fail "snrmap --version failed"
  if [ "$answer" = "snrmap $version" ]; then
    ok "snrmap --version: $answer, the package's version"
  else
    fail "snrmap --version says '$answer', the package is $version"
  fi

  # A real measurement on the sample data of the build.
  local data=$build/sample_data/diffmap out=$scratch/out-$label
  if "$prefix/bin/snrmap" diffmap "$data/image1.dcm" "$data/image2.dcm" \
    --pi "$data/image1_PI.dcm" "$data/image2_PI.dcm" --r 2 --out "$out" &&
    [ "$(stat -c %s "$out/gFactorMap.map")" -eq 131072 ] && [ -s "$out/gFactorMap.nii" ] &&
    [ -s "$out/gFactorMap.png" ] && [ -s "$out/summary.csv" ]; then
    ok "snrmap diffmap measures the sample pair"
  else
    fail "snrmap diffmap on the sample pair"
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

  echo "== desktop entries and manual page ($label)"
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
  local page=$prefix/share/man/man1/snrmap.1.gz warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$scratch/man.txt") ||
    fail "man -l $page failed"
  [ -z "$warnings" ] || fail "the manual page gives warnings: $warnings"
  if grep -q 'snrmap - SNR and g-factor maps' "$scratch/man.txt" && grep -q -- '--version' "$scratch/man.txt"; then
    ok "man -l renders snrmap(1) ($(wc -l <"$scratch/man.txt") lines)"
  else
    fail "the rendered manual page lacks its name line or --version"
  fi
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

if $system_install; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "== installing with apt-get"
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "./$deb"
  check_programs /usr "installed"
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get remove -y -q snr-measure
fi

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed" >&2
  exit 1
fi
echo "check-package: $deb is good"
