#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and gives each a short run. A crash, a sanitizer report
# or a broken property ends the run with a non-zero status; the input that did it is kept as
# <build>/artifacts/<target>-crash-*. Corpora grow in <build>/corpus/<target> from run to run.
#   scripts/run-fuzz.sh [BUILD_DIR] [SECONDS]     (defaults: build-fuzz, FUZZ_SECONDS or 30; the
#   workbook engine's targets cfb, xls and xlsx get 60 s unless a time is given)
# FUZZ_TARGETS="ini answer script cfb xls xlsx" chooses the targets.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-${FUZZ_SECONDS:-30}}
engineSeconds=${2:-${FUZZ_SECONDS:-60}}
targets=(${FUZZ_TARGETS:-ini answer script cfb xls xlsx})

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCHIPREG_FUZZ=ON -DCHIPREG_TESTS=OFF -DCHIPREG_BENCH=OFF -DCHIPREG_QT=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"

corpus="$PWD/$build/corpus"
artifacts="$PWD/$build/artifacts"
mkdir -p "$artifacts"

# Seeds: a reader answer with a card, the tool's settings file, the simulator's scripts.
seed() {
  local dir="$corpus/$1"
  mkdir -p "$dir"
  case $1 in
    answer)
      printf '\x00\x00\xff\x00\xff\x00\x00\x00\xff\x0c\xf4\xd5\x4b\x01\x01\x00\x04\x08\x04\x04\xa1\xb2\xc3\xb4\x00' >"$dir/seed-card"
      printf '\x00\x00\xff\x00\xff\x00\x00\x00\xff\x0f\xf1\xd5\x4b\x01\x01\x00\x44\x00\x07\x04\x7b\xcb\x51\x96\x22' >"$dir/seed-7byte" ;;
    ini)
      printf '\x05[WINDOW]\r\nLeft=10\r\nTop=$20\r\n[TIMER]\r\nInterval=2\r\n[EXCEL]\r\nColumn=0x2\r\nAuto="1"\r\n' >"$dir/seed-settings" ;;
    script)
      cp tests/sim/data/*.script "$dir/" 2>/dev/null || true
      sed -n '/^```$/,/^```$/p' sim/README.md | grep -v '^```' >"$dir/seed-readme" ;;
    cfb|xls)
      cp tests/data/xls/*.xls "$dir/" ;;
    xlsx)  # two bytes of row and column, then the workbook
      for f in tests/data/xlsx/*; do { printf '\x06\x02'; cat "$f"; } >"$dir/seed-$(basename "$f")"; done ;;
  esac
}

status=0
for t in "${targets[@]}"; do
  seed "$t"
  exe="$build/fuzz/$t/${t}_fuzz"
  [[ -x "$exe" ]] || exe="$build/${t}_fuzz"
  extra=()
  [[ $t == answer ]] && extra=(-max_len=25)
  runSeconds=$seconds
  [[ $t == cfb || $t == xls || $t == xlsx ]] && runSeconds=$engineSeconds
  log="$build/fuzz-$t.log"
  if "$exe" "${extra[@]}" -max_total_time="$runSeconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$t-" "$corpus/$t" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz $t: ${runs} inputs in ${runSeconds} s, no failure (corpus $(ls "$corpus/$t" | wc -l) files)"
  else
    echo "fuzz $t: FAILED, see $log" >&2
    tail -40 "$log" >&2
    status=1
  fi
done
exit $status
