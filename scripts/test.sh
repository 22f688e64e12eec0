#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: first
# in the ordinary build (build/), then again in the sanitizer build
# (build-sanitize/: AddressSanitizer with leak checks and
# UndefinedBehaviorSanitizer, no recovery). CI runs exactly this.
#
# KP_SKIP_SANITIZERS=1 skips the second run (a quicker check while working).
set -euo pipefail
source "$(dirname "$0")/caller-paths.sh"
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ "${CI:-}" = "true" ]; then
  export KP_WERROR=ON
fi

bash scripts/build.sh
(cd "${KP_BUILD_DIR:-build}" && ctest --output-on-failure -j2)

if [ "${KP_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== The same tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
  KP_SANITIZE=ON bash scripts/build.sh
  (cd "${KP_SANITIZE_BUILD_DIR:-build-sanitize}" && ctest --output-on-failure -j2)
fi
