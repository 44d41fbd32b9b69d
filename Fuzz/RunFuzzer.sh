#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# RunFuzzer.sh [--fresh] FUZZER SEEDS EXTRA CORPUS [libFuzzer options]: runs
# FUZZER over CORPUS after adding the committed seeds and the build-time extras
# to it; what CORPUS holds already stays (with --fresh it is emptied first).
# Crash artifacts go next to CORPUS, in CORPUS.artifacts/. Options the target
# always needs are in FUZZER.options, one per line.
set -euo pipefail
fresh=0
if [ "${1:-}" = "--fresh" ]; then
  fresh=1
  shift
fi
fuzzer="$1" seeds="$2" extra="$3" corpus="$4"
shift 4
if [ "$fresh" = 1 ]; then
  rm -rf "$corpus"
fi
mkdir -p "$corpus" "$corpus.artifacts"
for dir in "$seeds" "$extra"; do
  if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    cp -r -n "$dir"/. "$corpus"/
  fi
done
options=()
if [ -f "$fuzzer.options" ]; then
  mapfile -t options < "$fuzzer.options"
fi
exec "$fuzzer" -artifact_prefix="$corpus.artifacts/" "${options[@]}" "$corpus" "$@"
