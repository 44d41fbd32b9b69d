#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Scripts/fuzz.sh TARGET [SECONDS]: a longer run of one fuzz target (default 600 s),
# e.g. Scripts/fuzz.sh FuzzUpdateImage 3600. Lists the targets without arguments.
# The run's corpus, build/asan/Fuzz/Long/TARGET, is kept from run to run and
# grows; crash artifacts land in build/asan/Fuzz/Long/TARGET.artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset sanitize >/dev/null
if [ $# -eq 0 ]; then
  ls Fuzz/Corpus
  exit 0
fi
cmake --build --preset sanitize --target "$1" >/dev/null
exec Fuzz/RunFuzzer.sh "build/asan/Fuzz/$1" "Fuzz/Corpus/$1" "build/asan/Fuzz/Corpus/$1" \
  "build/asan/Fuzz/Long/$1" -max_total_time="${2:-600}" -print_final_stats=1
