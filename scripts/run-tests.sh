#!/usr/bin/env bash
# Runs every test of a configured and built tree; exits non-zero on any failure.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
bash scripts/run-sanitizers.sh build-asan  # every test again under ASan and UBSan; any report fails
bash scripts/run-fuzz.sh build-fuzz  # a short run of each libFuzzer target
bash scripts/windows-build.sh build-win && bash scripts/windows-test.sh build-win  # the Windows x64 build, tested under Wine
