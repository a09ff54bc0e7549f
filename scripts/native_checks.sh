#!/usr/bin/env bash
# Builds the portable modules natively with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs their tests (the unit tests, and every fuzz
# target over its seed corpus and regression inputs), then runs all fuzz
# targets side by side for a bounded time (VELTRAP_FUZZ_SECONDS, default 60).
# Prints how many inputs each fuzzer ran; fails on a failed test or on any
# fuzzer finding, whose input is left in build-sanitizers/fuzz/<name>/.
# The build folder is its own: the plain native build (build-native) uses
# the default compiler.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELTRAP_SANITIZER_BUILD_DIR:-$root/build-sanitizers}
seconds=${VELTRAP_FUZZ_SECONDS:-60}

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target sanitizer_checks

status=0
ctest --test-dir "$build" -L sanitizers --output-on-failure -j "$(nproc)" || status=1

names=()
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' TERM INT
for fuzzer in "$build"/fuzz/fuzz_*; do
  name=${fuzzer##*/fuzz_}
  out=$build/fuzz/$name
  mkdir -p "$out/corpus"
  # Inputs large enough for the record walk's block to refill, the check to
  # judge its records in more than one round and read the ignore list in
  # parts, and a learning to take more addresses than a small batch.
  # The header check's model searches every value for every record: a
  # large input takes it seconds.
  timeout=10
  case $name in
    header_check) max_len=2097152 timeout=120 ;;
    database) max_len=262144 ;;
    *) max_len=65536 ;;
  esac
  # New inputs go to the build folder's corpus; the seeds stay as committed
  # (the large ones as the build writes them).
  "$fuzzer" -max_total_time="$seconds" -timeout="$timeout" -max_len="$max_len" -artifact_prefix="$out/" \
    "$out/corpus" "$root/tests/native/corpus/$name" "$build/fuzz/seeds/$name" >"$out/fuzz.log" 2>&1 &
  names+=("$name")
  pids+=("$!")
done
for i in "${!pids[@]}"; do
  name=${names[$i]}
  log=$build/fuzz/$name/fuzz.log
  if wait "${pids[$i]}"; then
    echo "fuzz $name: $(grep -a '^Done ' "$log" | tail -n 1)"
  else
    status=1
    echo "fuzz $name: FAILED (log: $log)"
    grep -a -E 'ERROR|fuzz check failed|Test unit written' "$log" | head -n 5 || true
  fi
done
exit "$status"
