#!/usr/bin/env bash
# Coverage-guided fuzzing of every reader of outside input (app/fuzz/, libFuzzer under
# AddressSanitizer and UBSan, built with clang-16 in build/fuzz).
#
#   scripts/fuzz.sh [seconds]   every target for `seconds` (default 600) on all cores
#                               (KROA_FUZZ_JOBS at once); what adds coverage is merged into
#                               app/fuzz/corpus/<target>/ (only that, with -merge=1).
#   scripts/fuzz.sh --ci        every target for 8 s, as many at once as there are cores,
#                               from its corpus; the corpus is left alone. Only the fuzz
#                               targets are built (ccache when there is one).
#
# A crash, a leak, a sanitizer report or a broken check fails the run; the input is printed
# as base64 and kept in build/fuzz/artifacts/<target>/. Add it to the target's corpus (or
# a unit test) with the fix.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

ci=0
seconds=600
case "${1:-}" in
  --ci) ci=1; seconds=8 ;;
  "") ;;
  *) seconds=$1 ;;
esac
cores=$(nproc)
jobs=${KROA_FUZZ_JOBS:-$cores}
build_jobs=${KROA_BUILD_JOBS:-$cores}

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S app -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DKROA_FUZZ=ON -DKROA_BUILD_TESTS=OFF -DKROA_BUILD_BENCH=OFF -DKROA_BUILD_TOOLS=OFF \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 "${launcher[@]}" >/dev/null
cmake --build build/fuzz --target kroa_fuzz -j"$build_jobs"

targets=()
for f in app/fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done

# AddressSanitizer keeps 256 MB of freed memory by default to catch late uses; a reader's
# allocations are small and short-lived, so 16 MB keeps every target near 100 MB.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}
# Stack traces with file and line.
[ -x /usr/lib/llvm-16/bin/llvm-symbolizer ] && export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer

out=$root/build/fuzz/runs
rm -rf "$out"
mkdir -p "$out"

# One target's run: new inputs go to a scratch folder, the committed corpus is only read.
run_one() {
  local t=$1
  local dir=$out/$t
  local art=$root/build/fuzz/artifacts/$t/
  mkdir -p "$dir/new" "$art" "app/fuzz/corpus/$t"  # a new target may start with no seed
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
              -print_final_stats=1 -artifact_prefix="$art")
  [ -f "app/fuzz/$t.dict" ] && args+=(-dict="app/fuzz/$t.dict")
  if "$root/build/fuzz/fuzz/kroa-fuzz-$t" "${args[@]}" "$dir/new" "app/fuzz/corpus/$t" >"$dir/log" 2>&1; then
    echo ok >"$dir/result"
  else
    echo failed >"$dir/result"
  fi
}
export -f run_one
export out root seconds

start=$(date +%s)
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

failed=0
printf '%-30s %8s %6s %6s %6s %7s  %s\n' target exec/s cov ft corpus rss_mb result
for t in "${targets[@]}"; do
  log=$out/$t/log
  result=$(cat "$out/$t/result" 2>/dev/null || echo missing)
  # The last status line libFuzzer printed: "#N <event> cov: C ft: F corp: K/S ... exec/s: E ...".
  line=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$line")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$line")
  corp=$(sed -nE 's/.* corp: ([0-9]+).*/\1/p' <<<"$line")
  rate=$(sed -nE 's/^stat::average_exec_per_sec: +([0-9]+)/\1/p' "$log" | tail -n 1)
  rss=$(sed -nE 's/^stat::peak_rss_mb: +([0-9]+)/\1/p' "$log" | tail -n 1)
  printf '%-30s %8s %6s %6s %6s %7s  %s\n' "$t" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "${rss:-?}" "$result"
  if [ "$result" != ok ]; then
    failed=1
    echo "---- $t: the end of its log" >&2
    tail -n 60 "$log" >&2
    for crash in $(sed -nE 's/.*Test unit written to (.*)$/\1/p' "$log"); do
      echo "---- $t: the input ($crash) as base64" >&2
      base64 -w 0 "$crash" >&2
      echo >&2
    done
  fi
done
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $jobs at once: $(( $(date +%s) - start )) s"

if [ "$ci" = 0 ] && [ "$failed" = 0 ]; then
  # Keep the corpus small: only what adds coverage to what is there.
  for t in "${targets[@]}"; do
    before=$(find "app/fuzz/corpus/$t" -type f | wc -l)
    "$root/build/fuzz/fuzz/kroa-fuzz-$t" -merge=1 "app/fuzz/corpus/$t" "$out/$t/new" >"$out/$t/merge.log" 2>&1
    after=$(find "app/fuzz/corpus/$t" -type f | wc -l)
    echo "corpus $t: $before -> $after inputs"
  done
fi
exit "$failed"
