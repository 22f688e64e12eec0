#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ "${CI:-}" = "true" ]; then
  export KP_WERROR=ON
fi
bash scripts/build.sh
cd "${KP_BUILD_DIR:-build}"
ctest --output-on-failure -j2
