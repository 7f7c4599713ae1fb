#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: Clang with AddressSanitizer + UBSan) and runs
# each of them for the given time, one after the other:
#   scripts/fuzz.sh [seconds per target, default 60] [target...]
# (targets: json method_codec standard_codec channels key_events text_input_model image;
# default all).
# A target first replays its committed seeds (tests/fuzz/<area>/corpus, only read) and what
# earlier runs found (build/fuzz/corpus/<area>, where new inputs go), then fuzzes. A crash,
# leak, sanitizer report, time-out or memory excess (2 GB) stops that target; its input is
# kept in build/fuzz/crashes/<area>/ and the script fails at the end. For each target it
# prints the executions, executions per second and libFuzzer's last cov: and ft: figures;
# the full output is in build/fuzz/logs/<area>.log.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
areas=(json method_codec standard_codec channels key_events text_input_model image)
[ $# -gt 1 ] && areas=("${@:2}")

bash scripts/install-deps.sh || exit 1
cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j2 || exit 1

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for area in "${areas[@]}"; do
  corpus=build/fuzz/corpus/$area
  crashes=build/fuzz/crashes/$area
  log=build/fuzz/logs/$area.log
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 -print_final_stats=1
        -close_fd_mask=1 -artifact_prefix="$crashes/")
  [ -f "tests/fuzz/$area/$area.dict" ] && args+=(-dict="tests/fuzz/$area/$area.dict")

  # Standard output (the runner's log lines) is closed; libFuzzer reports on standard error.
  "build/fuzz/fuzzers/${area}_fuzzer" "${args[@]}" "$corpus" "tests/fuzz/$area/corpus" >"$log" 2>&1
  status=$?

  last=$(grep -E '^#[0-9]+' "$log" | tail -n1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  if [ "$status" -eq 0 ]; then
    printf '%-18s %10s runs, %6s exec/s, cov: %s ft: %s, corpus %s inputs\n' \
      "$area" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
  else
    echo "$area: FAILED (status $status); see $log, input in $crashes/"
    grep -E 'ERROR|fuzz property broken|SUMMARY|runtime error|Test unit written' "$log" | head -n 8
    failed+=("$area")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: every target ran ${seconds} s without a finding"
