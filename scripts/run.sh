#!/usr/bin/env bash
# Installs what is missing, builds, and opens a program in the folder of the
# bundled sample data.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "The window programs are not built yet; this command will open them once they are." >&2
exit 1
