#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Scripts/fuzz.sh TARGET [SECONDS]: a longer run of one fuzz target (default 600 s),
# e.g. Scripts/fuzz.sh FuzzUpdateImage 3600. Lists the targets without arguments.
# Scripts/fuzz.sh --all [SECONDS]: every target at once, side by side (confine
# them with e.g. nice -n 10 taskset -c 0-5), each logging to
# build/asan/Fuzz/Long/TARGET.log; ends with one summary line per target.
# A run's corpus, build/asan/Fuzz/Long/TARGET, is kept from run to run and
# grows; crash artifacts land in build/asan/Fuzz/Long/TARGET.artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset sanitize >/dev/null
if [ $# -eq 0 ]; then
  ls Fuzz/Corpus
  exit 0
fi
run() {
  Fuzz/RunFuzzer.sh "build/asan/Fuzz/$1" "Fuzz/Corpus/$1" "build/asan/Fuzz/Corpus/$1" \
    "build/asan/Fuzz/Long/$1" -max_total_time="$2" -print_final_stats=1
}
if [ "$1" != "--all" ]; then
  cmake --build --preset sanitize --target "$1" >/dev/null
  run "$1" "${2:-600}"
  exit
fi
mapfile -t targets < <(ls Fuzz/Corpus)
cmake --build --preset sanitize --target "${targets[@]}" >/dev/null
mkdir -p build/asan/Fuzz/Long
pids=()
for target in "${targets[@]}"; do
  run "$target" "${2:-600}" > "build/asan/Fuzz/Long/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
for target in "${targets[@]}"; do
  log="build/asan/Fuzz/Long/$target.log"
  echo "$target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || echo "stopped, see $log")"
done
exit "$status"
