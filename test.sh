#!/usr/bin/env bash
# Installs what is missing, builds Kroa with AddressSanitizer and UBSan, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S app -B build/test -DCMAKE_BUILD_TYPE=Debug -DKROA_SANITIZE=ON >/dev/null
cmake --build build/test -j"$(nproc)"
cd build/test
ctest --output-on-failure -j"$(nproc)" --timeout 600
