#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Lists the source files whose first line (after a shebang) is not the
# licence line, in the comment form of the file's language:
#
#   // SPDX-License-Identifier: Apache-2.0    C and C++
#   # SPDX-License-Identifier: Apache-2.0     CMake, shell scripts, Python
#
# Shell scripts without an extension are known by their shebang. The files
# are those git tracks or would track (new ones too); outside a git checkout,
# every file outside build/. Exits with 1 when it lists any.
#
#   scripts/check-spdx.sh
set -euo pipefail
cd "$(dirname "$0")/.."

licence='SPDX-License-Identifier: Apache-2.0'

source_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard
  else
    find . -path ./build -prune -o -type f -printf '%P\n'
  fi
}

missing=0
while IFS= read -r file; do
  [ -f "$file" ] || continue # deleted, not yet committed
  case $file in
    *.c | *.cc | *.cpp | *.h | *.hpp) comment='//' ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh | *.py) comment='#' ;;
    *)
      head -c 2 "$file" | grep -q '^#!' || continue
      comment='#'
      ;;
  esac
  first=$(head -n 1 "$file")
  [[ $first == '#!'* ]] && first=$(sed -n 2p "$file")
  if [ "$first" != "$comment $licence" ]; then
    echo "$file"
    missing=$((missing + 1))
  fi
done < <(source_files | sort)
[ "$missing" -eq 0 ]
