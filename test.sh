#!/usr/bin/env bash
# Installs what is missing, builds Kroa with AddressSanitizer and UBSan, and runs every test.
# The benchmarks and tools are built too (not run); warnings fail the build.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --test
# Line tables are all the sanitizers' reports need (file:line), and a unity build compiles
# the headers every file shares once per batch: together they take the build to about a third.
cmake -S app -B build/test -DCMAKE_BUILD_TYPE=Debug -DKROA_SANITIZE=ON -DKROA_WERROR=ON \
  -DKROA_BUILD_TESTS=ON -DKROA_BUILD_BENCH=ON -DKROA_BUILD_TOOLS=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build build/test -j"$(nproc)"
cd build/test
ctest --output-on-failure -j"$(nproc)" --timeout 600
