#!/usr/bin/env bash
# Builds Kroa as users get it (Release, warnings as errors) with its tests, and runs every
# test there: CI's second run after ./test.sh's sanitizer build, for faults only the
# optimiser shows. Its own folder, build/release-tests: build/release is ./run.sh's and the
# published copies'. The tools are built for their own tests; the benchmarks are left out.
# Arguments go to ctest (e.g. -L 'e2e|page').
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S app -B build/release-tests -DCMAKE_BUILD_TYPE=Release -DKROA_BUILD_TESTS=ON -DKROA_WERROR=ON \
  -DKROA_BUILD_BENCH=OFF -DKROA_BUILD_TOOLS=ON -DCMAKE_UNITY_BUILD=ON "${launcher[@]}" >/dev/null
cmake --build build/release-tests -j"$(nproc)"
cd build/release-tests
ctest --output-on-failure -j"$(nproc)" --timeout 600 "$@"
