#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages that building, testing and running need, and
# only those that are missing. Works as root or through sudo.
#
#   scripts/install-deps.sh [--windows] [PACKAGE...]
#
# --windows: only what building and running the programs need, not the tests.
set -euo pipefail

# What building snrmap and the windows and running them need.
packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  qt6-translations-l10n  # Qt's own dialogs in Japanese, like the windows
  fonts-noto-cjk
  xvfb xauth  # a virtual display for a machine without one (xvfb-run)
  libnifti2-dev
  libdcmtk-dev libopenjp2-7-dev  # DICOM files, JPEG 2000 pixel data
  libssl-dev  # snrmap listen's TLS (DCMTK's dcmtls), the subject of a peer's certificate
  libgdcm-dev  # Siemens' private image header, which places a mosaic's slices
  libpng-dev  # snrmap writes its pictures without Qt
  libsqlite3-dev  # snrmap's QA log
  libcsv-dev  # snrmap batch reads its manifest
)
# What the tests and benchmarks need beyond: left out with --windows
# (scripts/run.sh), so that a workstation that only opens a window gets no
# test tools, and no PACS among them.
tests=(
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-nibabel  # reads the written NIfTI files back in a test
  python3-pydicom  # real DICOM test files, and an independent reader of them
  # snrmap --dicom checked by others' tools in the tests (the build needs none):
  dicom3tools  # dciodvfy, the DICOM validator
  dcm2niix     # converts the written maps back to NIfTI
  dcmtk        # storescu, which sends them to the archive; echoscu, storescu, storescp for snrmap listen
  orthanc      # the archive they are sent to, and the PACS in snrmap listen's tests
  openssl      # the certificates of snrmap listen's TLS tests
)
if [ "${1:-}" = --windows ]; then
  shift
else
  packages+=("${tests[@]}")
fi
# Extra packages a caller asks for (for example the sanitizer runtime).
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
