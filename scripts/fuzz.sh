#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: Clang with AddressSanitizer + UBSan) and runs
# each of them for the given time, one after the other:
#   scripts/fuzz.sh [seconds per target, default 60] [target...]
#   scripts/fuzz.sh --long [seconds per target, default 3600] [target...]
# (targets: json method_codec standard_codec channels key_events text_input_model image;
# default all).
# A target first replays its committed seeds (tests/fuzz/<area>/corpus, only read) and what
# earlier runs found (build/fuzz/corpus/<area>, where new inputs go and stay between runs),
# then fuzzes. The long mode fuzzes with two processes at once (libFuzzer's -fork), one a
# core, for deep runs: each target until 10 million executions or the given time, whichever
# comes first. Leaks are looked for once, when the inputs of the run, the new ones
# included, are replayed after it: a leak check after every input costs more than the input.
# A crash, leak, sanitizer report, time-out or memory excess (2 GB) stops that target; its
# input is kept in build/fuzz/crashes/<area>/ and the script fails at the end. For each
# target it prints the executions, executions per second and libFuzzer's last cov: and ft:
# figures, with the load average at the end of the run (the machine is shared); the full
# output is in build/fuzz/logs/<area>.log.
# What costs time here and is not the code under test is cut (measured on the grown corpora):
#  - AddressSanitizer keeps no stack for each allocation (malloc_context_size=0): recording
#    them took about a third of each input's time. A report then lacks the stacks of the
#    allocation and free, so a failing input is replayed once with them, into the log;
#  - a 16 MB quarantine instead of 256 MB: freed memory is reused while still in the cache,
#    not through fresh pages (page faults were a tenth of the time).
# libFuzzer's own bookkeeping stays: its entropic schedule costs a third of a replay of the
# JSON corpus, but picks inputs that run faster, and fuzzing without it was slower.
set -uo pipefail
cd "$(dirname "$0")/.."

long=false
if [ "${1:-}" = "--long" ]; then
  long=true
  shift
fi
seconds=${1:-$($long && echo 3600 || echo 60)}
areas=(json method_codec standard_codec channels key_events text_input_model image)
[ $# -gt 1 ] && areas=("${@:2}")

bash scripts/install-deps.sh || exit 1
cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j2 || exit 1

fuzzing_asan=malloc_context_size=0:quarantine_size_mb=16
export ASAN_OPTIONS=detect_leaks=0:$fuzzing_asan
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for area in "${areas[@]}"; do
  fuzzer="build/fuzz/fuzzers/${area}_fuzzer"
  corpus=build/fuzz/corpus/$area
  crashes=build/fuzz/crashes/$area
  log=build/fuzz/logs/$area.log
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 -print_final_stats=1
        -close_fd_mask=1 -detect_leaks=0 -artifact_prefix="$crashes/")
  [ -f "tests/fuzz/$area/$area.dict" ] && args+=(-dict="tests/fuzz/$area/$area.dict")
  $long && args+=(-fork=2 -runs=10000000 -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)

  # Standard output (the runner's log lines) is closed; libFuzzer reports on standard error.
  "$fuzzer" "${args[@]}" "$corpus" "tests/fuzz/$area/corpus" >"$log" 2>&1
  status=$?
  # Every input of the run once more, now with the leak check (at each input whose
  # allocations outlive it, and at the end).
  if [ "$status" -eq 0 ]; then
    ASAN_OPTIONS=detect_leaks=1:$fuzzing_asan "$fuzzer" -runs=0 -close_fd_mask=1 -timeout=30 \
      -rss_limit_mb=2048 -artifact_prefix="$crashes/" "$corpus" "tests/fuzz/$area/corpus" \
      >>"$log" 2>&1
    status=$?
  fi

  if $long; then
    # A forked run prints a line per job, "#runs: cov: .. ft: .. corp: .. exec/s .. time: Ns";
    # its exec/s is the last job's, so the rate here is over the whole run.
    rate=""
    last=$(grep -E '^#[0-9]+: ' "$log" | tail -n1)
    runs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$last")
    took=$(sed -n 's/.* time: \([0-9]*\)s.*/\1/p' <<<"$last")
    [ -n "$runs" ] && [ "${took:-0}" -gt 0 ] && rate=$((runs / took))
  else
    last=$(grep -E '^#[0-9]+' "$log" | grep -v 'INITED\|DONE' | tail -n1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | head -n1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | head -n1)
  fi
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  if [ "$status" -eq 0 ]; then
    printf '%-18s %10s runs, %6s exec/s, cov: %s ft: %s, corpus %s inputs (load %s)\n' \
      "$area" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$load"
  else
    # The newest input kept, with the allocation stacks a report needs.
    input=$(ls -t "$crashes" 2>/dev/null | head -n1)
    if [ -n "$input" ]; then
      echo "--- $crashes/$input replayed with allocation stacks" >>"$log"
      ASAN_OPTIONS=detect_leaks=1 "$fuzzer" -close_fd_mask=1 "$crashes/$input" >>"$log" 2>&1
    fi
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
