#!/usr/bin/env bash
# The test command: installs what is missing, then configures, builds and runs every test
# through CTest in the normal build and in the sanitizer builds:
#   default  GCC, optimised: all tests, the end-to-end ones on a private Xvfb included
#   asan     Clang, AddressSanitizer + UndefinedBehaviorSanitizer: all tests
#   tsan     GCC, ThreadSanitizer: the tests labelled "threaded"
# and then the fuzz targets (scripts/fuzz.sh, 10 s each) and a one-minute soak
# (scripts/soak.sh).
# Every step runs even after a failure, so one run shows every broken build; the exit
# status is non-zero when any step failed. Needs no display: the end-to-end tests start
# their own X servers.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=()
step() {
  local name=$1
  shift
  echo "==> $name"
  local start=$SECONDS
  if "$@"; then
    echo "==> $name: ok ($((SECONDS - start)) s)"
  else
    echo "==> $name: FAILED ($((SECONDS - start)) s)"
    failed+=("$name")
    return 1
  fi
}

step "install dependencies" bash scripts/install-deps.sh || exit 1

for preset in default asan tsan; do
  if step "$preset: configure" cmake --preset "$preset" &&
    step "$preset: build" cmake --build --preset "$preset" -j2; then
    # Two at a time: the end-to-end tests spend much of their time waiting on X.
    step "$preset: test" ctest --preset "$preset" -j2 --no-tests=error
  fi
done

# The fuzz targets (preset fuzz): every committed corpus replayed, then 10 s of fuzzing each.
step "fuzz: corpora and 10 s per target" bash scripts/fuzz.sh 10
# One minute of the AddressSanitizer runner under random messages, input and clipboard churn.
step "soak: 1 minute" bash scripts/soak.sh 1

# Windows: the cross build and its tests under Wine come in here, as
# scripts/test-windows.sh, once it exists.
if [ -f scripts/test-windows.sh ]; then
  step "windows" bash scripts/test-windows.sh
fi

echo
if [ ${#failed[@]} -ne 0 ]; then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "all builds and tests passed"
