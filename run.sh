#!/usr/bin/env bash
# Installs what is missing, builds the ledger and the family's launcher and
# starts the ledger (or, with --launcher, the launcher) on the demo
# installation.
set -euo pipefail
cd "$(dirname "$0")"
bash .ci/deps
# Configured exactly as .ci/run configures it, so that either command
# builds on what the other left.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build build -j"$(nproc)" --target kpr kpr_launcher
# The installation root is the directory the module starts in; keep it out
# of the source tree.
mkdir -p build/install
cd build/install
cmake --build .. --target kpr_demo >/dev/null && ../demo/kpr_demo
if [ "${1:-}" = "--launcher" ]; then
  shift
  exec ../app/kpr_launcher "$@"
fi
exec ../app/kpr "$@"
