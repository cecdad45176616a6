#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset ci
cmake --build --preset ci
# Window tests drive real widgets without a display.
QT_QPA_PLATFORM=offscreen ctest --preset ci -j "$(nproc)"
