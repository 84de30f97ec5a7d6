#!/usr/bin/env bash
# Coverage-guided fuzzing of every reader of outside input (app/fuzz/, libFuzzer under
# AddressSanitizer and UBSan, built with clang-16 in build/fuzz).
#
#   scripts/fuzz.sh [seconds]   every target for `seconds` (default 600) on all cores
#                               (KROA_FUZZ_JOBS at once); what adds coverage is merged into
#                               app/fuzz/corpus/<target>/ (only that, with -merge=1).
#   scripts/fuzz.sh --ci        every target runs its committed corpus, then a fixed number of
#                               mutations of it (ci_runs below) from a fixed seed, in a fixed
#                               environment, as many at once as there are cores; the corpus is
#                               left alone. The same commit makes the same executions on every
#                               machine (the "runs", "cov", "ft" and "corpus" columns match), so
#                               CI's verdict does not hang on luck or speed. Only the fuzz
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
  --ci) ci=1 ;;
  "") ;;
  *) seconds=$1 ;;
esac
cores=$(nproc)
jobs=${KROA_FUZZ_JOBS:-$cores}
build_jobs=${KROA_BUILD_JOBS:-$cores}

# --ci: the mutations each target makes after its corpus, about 10 s of one core each (the
# targets' speeds differ by four orders of magnitude: a sign-in hashes a password).
ci_default_runs=80000
declare -A ci_runs=(
  [level_rows]=500000 [minisign]=500000 [tunnel_client_download_deb]=500000 [wav]=500000
  [web_request]=35000 [tunnel_log]=25000 [update_package]=15000 [tunnel_client_download_index]=12000
  [label_cache]=10000 [camera_frame]=3000 [instance_request]=2000 [phone_routes]=2000
  [notes]=1500 [upload]=1000 [web_signin]=130
)
ci_seed=1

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
# Under --ci the corpus comes as a list sorted by name rather than as a folder, whose order is
# the file system's; with the seed fixed, libFuzzer's shuffle of it is then fixed too. It
# never reads the scratch folder back in (-reload=0), which it would do on a timer, and it
# makes no words from the values the code compared (-use_cmp=0): among them are stack
# addresses (a string's "is it held inline" check), which differ from run to run. Memory is
# bounded per allocation rather than by the process's size: that check is a thread of its own
# whose start allocates, and an allocation during an input makes libFuzzer run the input
# again to look for a leak, one run more or less depending on timing.
run_one() {
  local t=$1 runs=$2
  local dir=$out/$t
  local art=$root/build/fuzz/artifacts/$t/
  local corpus=$root/app/fuzz/corpus/$t
  mkdir -p "$dir/new" "$art" "$corpus"  # a new target may start with no seed
  local args=(-print_final_stats=1 -artifact_prefix="$art")
  [ -f "app/fuzz/$t.dict" ] && args+=(-dict="app/fuzz/$t.dict")
  local runner=()
  if [ "$ci" = 1 ]; then
    # The same environment on every machine: the home and the temporary folder end up in
    # paths the code builds and writes out, and their length would show in the counts.
    local keep=(PATH=/usr/bin:/bin HOME=/nonexistent TMPDIR=/tmp) v
    for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS ASAN_SYMBOLIZER_PATH; do
      [ -n "${!v:-}" ] && keep+=("$v=${!v}")
    done
    runner=(env -i "${keep[@]}")
    local seeds=()
    mapfile -t seeds < <(find "$corpus" -type f | LC_ALL=C sort)
    if [ "${#seeds[@]}" -gt 0 ]; then
      (IFS=,; printf '%s' "${seeds[*]}") >"$dir/seeds"  # libFuzzer takes the list comma-separated
      args+=(-seed_inputs=@"$dir/seeds")
    fi
    # The corpus, the empty input libFuzzer tries first, then the mutations. A slow or loaded
    # machine must not turn a slow input into a failure: only a hang is one.
    args+=(-seed="$ci_seed" -runs=$((${#seeds[@]} + 1 + runs)) -reload=0 -use_cmp=0 -timeout=120
           -rss_limit_mb=0 -malloc_limit_mb=2048 "$dir/new")
  else
    args+=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$dir/new" "$corpus")
  fi
  if "${runner[@]}" "$root/build/fuzz/fuzz/kroa-fuzz-$t" "${args[@]}" >"$dir/log" 2>&1; then
    echo ok >"$dir/result"
  else
    echo failed >"$dir/result"
  fi
}
export -f run_one
export out root seconds ci ci_seed

start=$(date +%s)
# The slowest targets (the fewest mutations) first, so none is left running alone at the end.
for t in "${targets[@]}"; do
  echo "$t ${ci_runs[$t]:-$ci_default_runs}"
done | sort -k2,2n | xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' run_one

failed=0
printf '%-32s %8s %8s %6s %6s %6s %7s  %s\n' target runs exec/s cov ft corpus rss_mb result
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
  runs=$(sed -nE 's/^stat::number_of_executed_units: +([0-9]+)/\1/p' "$log" | tail -n 1)
  printf '%-32s %8s %8s %6s %6s %6s %7s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "${rss:-?}" "$result"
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
if [ "$ci" = 1 ]; then
  what="its corpus and a fixed number of mutations each (seed $ci_seed)"
else
  what="${seconds} s each"
fi
echo "fuzz: ${#targets[@]} targets, $what, $jobs at once: $(( $(date +%s) - start )) s"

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
