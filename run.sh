#!/usr/bin/env bash
# Installs what is missing, builds Kroa (Release) and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --run
cmake -S app -B build/release -DCMAKE_BUILD_TYPE=Release \
  -DKROA_BUILD_TESTS=OFF -DKROA_BUILD_BENCH=OFF -DKROA_BUILD_TOOLS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target kroa
exec build/release/kroa "$@"
