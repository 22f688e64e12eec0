#!/usr/bin/env bash
# Installs what is missing, builds, prepares a sample card and shows its calls.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${KP_BUILD_DIR:-build}
DEMO_DIR="$BUILD_DIR/demo"
"$BUILD_DIR/tools/kovparlex-make-demo-card" "$DEMO_DIR/card"
"$BUILD_DIR/tools/kovparlex-calls" "$DEMO_DIR/card/CallLog.dat"
