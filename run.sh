#!/usr/bin/env bash
# Installs what is missing, builds the ledger and the family's launcher and
# starts the ledger (or, with --launcher, the launcher) on the demo
# installation.
set -euo pipefail
cd "$(dirname "$0")"
bash .ci/deps
mkdir -p build
# The compiler's output goes to a log, not into the terminal: one line
# shows how far the build is, and a failed build shows the log's end.
log=build/run-build.log
echo "Building kpr; the compiler's output goes to $log"
build() {
  # Configured exactly as .ci/run configures it, so that either command
  # builds on what the other left.
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" &&
    cmake --build build -j"$(nproc)" --target kpr kpr_launcher kpr_demo
}
progress() {
  local line shown=""
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [[ -t 1 && $line =~ ^\[([0-9]+/[0-9]+)\] ]]; then
      shown=1
      printf '\r  %s' "${BASH_REMATCH[1]}"
    fi
  done
  if [[ -n $shown ]]; then printf '\r\033[K'; fi
}
: >"$log"
if ! build 2>&1 | progress; then
  tail -n 25 "$log" >&2
  echo "The build failed; its whole output is in $log" >&2
  exit 1
fi
if grep -q "warning:" "$log"; then
  echo "The build gave compiler warnings; see $log"
fi
# The installation root is the directory the module starts in; keep it out
# of the source tree.
mkdir -p build/install
cd build/install
../demo/kpr_demo
if [ "${1:-}" = "--launcher" ]; then
  shift
  exec ../app/kpr_launcher "$@"
fi
exec ../app/kpr "$@"
