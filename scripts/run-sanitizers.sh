#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer (gcc) and runs them all.
# Any sanitizer report fails the run: the first one ends the process that made it, and the
# reports of every process (child programs included) are collected under <build>/sanitizer-logs.
#   scripts/run-sanitizers.sh [BUILD_DIR]        (default build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCHIPREG_TESTS=ON -DCHIPREG_BENCH=ON -DCHIPREG_QT=ON -DCHIPREG_FUZZ=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

logs="$PWD/$build/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
chmod 1777 "$logs"  # tests that drop privileges still report here
# A distinct exit code, so that a report in a child program never looks like its expected failure.
common="log_path=$logs/report:exitcode=86:print_summary=1"
export ASAN_OPTIONS="$common:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="$common:print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900 || status=$?

reports=("$logs"/report*)
if [[ -e "${reports[0]}" ]]; then
  echo "run-sanitizers: ${#reports[@]} sanitizer report(s):" >&2
  for r in "${reports[@]}"; do
    echo "==== $r" >&2
    cat "$r" >&2
  done
  status=1
else
  echo "run-sanitizers: no sanitizer reports"
fi
exit $status
