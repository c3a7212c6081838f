#!/usr/bin/env bash
# Runs every test of a configured and built tree; exits non-zero on any failure.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
