#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# RunFuzzer.sh FUZZER SEEDS EXTRA SCRATCH [libFuzzer options]: runs FUZZER over a
# fresh scratch corpus made of the committed seeds and the build-time extras.
set -euo pipefail
fuzzer="$1" seeds="$2" extra="$3" scratch="$4"
shift 4
rm -rf "$scratch"
mkdir -p "$scratch"
for dir in "$seeds" "$extra"; do
  if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    cp -r "$dir"/. "$scratch"/
  fi
done
exec "$fuzzer" "$scratch" "$@"
