#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Builds the benchmarks in the host tree with a bounded number of jobs, runs
them in rounds and prints one table: per benchmark the median and spread of
its runs, per tracked ratio the median and spread of the ratios measured side
by side, and the image's size by section.

A ratio's two sides run back to back in every round, in a random order, and
the rounds shuffle the order of everything; so both sides of a ratio see the
same machine load, and each ratio is the median of per-round ratios.

Usage: Benchmarks/run_benchmarks.py [--repetitions N] [--jobs N] [--seed N]
                                    [--filter REGEX] [--no-build]"""
import argparse
import json
import os
import random
import re
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "host")
sys.path.insert(0, os.path.join(ROOT, "Benchmarks"))
import image_size  # noqa: E402

BINARIES = ["DetectionBenchmark", "FormatBenchmark", "PlatformBenchmark",
            "ScreenBenchmark", "StartupBenchmark"]
IMAGE_TARGETS = ["FlashUpdateScreenDxe"]
# memchr as glibc picks it on this processor (AVX2 or AVX-512), and restricted
# to SSE2, the widest vectors firmware enables: the same benchmark run with
# glibc's tunables, under the name NAME + SSE2_SUFFIX.
SSE2_SUFFIX = "@sse2"
SSE2_ENVIRONMENT = {"GLIBC_TUNABLES": "glibc.cpu.hwcaps=-AVX2,-AVX512F,-AVX512BW,-AVX512VL,-EVEX,-AVX"}
SSE2_ANCHORED = ("BM_MemchrSame/",)

# (label, numerator, denominator, what is compared, target). "time" compares
# real times, "throughput" bytes per second (numerator over denominator).
RATIOS = [
    ("redraw, image at the end of 32 MiB / redraw without image", "BM_RedrawWithImageAtEndOf32MiB",
     "BM_RedrawWithoutImage", "time", "<= 1.2"),
    ("redraw, 32 MiB image with BVDT at its end / without image", "BM_RedrawWith32MiBImageBvdtAtEnd",
     "BM_RedrawWithoutImage", "time", "<= 1.2"),
    ("driver load+unload / trivial module load+unload", "BM_DriverLoadUnload", "BM_TrivialModuleLoadUnload",
     "time", None),
]
for mib in (1, 16, 32, 256):
    RATIOS.append(("ValidateUpdateImage / memchr SSE2 throughput, %d MiB" % mib, "BM_ValidateUpdateImage/%d" % mib,
                   "BM_MemchrSame/%d%s" % (mib, SSE2_SUFFIX), "throughput", ">= 0.8"))
    RATIOS.append(("ValidateUpdateImage / memchr AVX2+ throughput, %d MiB" % mib,
                   "BM_ValidateUpdateImage/%d" % mib, "BM_MemchrSame/%d" % mib, "throughput", None))
    RATIOS.append(("ValidateUpdateImage, vector off / memchr SSE2, %d MiB" % mib,
                   "BM_ValidateUpdateImageGeneralRegisters/%d" % mib, "BM_MemchrSame/%d%s" % (mib, SSE2_SUFFIX),
                   "throughput", None))
RATIOS.append(("BVDT search / memchr throughput, 32 MiB random", "BM_FindBvdt", "BM_MemchrBvdtBytes", "throughput",
               ">= 0.5"))
# The BVDT search over the 128 MiB file limit: its slowest filler, in ms.
WORST_SEARCH = "BM_FindBvdtIn128MiB/"
# The engine twice: the host library (-O2, what the unit tests link) and the
# image's own code (its compile and link flags, loaded from a PE image).
for group in ("Integers", "Strings", "MixedLine"):
    RATIOS.append(("FormatCore, image code / snprintf, %s" % group, "BM_ImageFormatCore_%s" % group,
                   "BM_Snprintf_%s" % group, "time", "<= 1.0"))
    RATIOS.append(("FormatCore, host -O2 / snprintf, %s" % group, "BM_FormatCore_%s" % group,
                   "BM_Snprintf_%s" % group, "time", None))


def build(jobs):
    subprocess.run(["cmake", "--preset", "host"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    targets = BINARIES + IMAGE_TARGETS
    subprocess.run(["cmake", "--build", "--preset", "host", "-j", str(jobs), "--target"] + targets,
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def list_benchmarks(pattern):
    """{benchmark name: binary} for every benchmark of the built binaries."""
    found = {}
    for name in BINARIES:
        path = os.path.join(BUILD, "Benchmarks", name)
        if not os.access(path, os.X_OK):
            continue
        out = subprocess.run([path, "--benchmark_list_tests"], check=True, capture_output=True, text=True).stdout
        for bench in out.split():
            names = [bench] + [bench + SSE2_SUFFIX] * bench.startswith(SSE2_ANCHORED)
            found.update((name, path) for name in names if re.search(pattern, name))
    return found


def run_one(path, name):
    sse2 = name.endswith(SSE2_SUFFIX)
    bench = name[:-len(SSE2_SUFFIX)] if sse2 else name
    environment = dict(os.environ, **SSE2_ENVIRONMENT) if sse2 else None
    out = subprocess.run([path, "--benchmark_format=json", "--benchmark_filter=^%s$" % re.escape(bench)],
                         check=True, capture_output=True, text=True, env=environment).stdout
    for b in json.loads(out)["benchmarks"]:
        if b["name"] == bench:
            return b
    raise RuntimeError("%s did not report %s" % (path, bench))


def units(benchmarks):
    """The groups that run back to back: the sides of ratios that share a
    benchmark together, then every benchmark that no ratio names on its own."""
    groups = []
    for _, a, b, _, _ in RATIOS:
        if a in benchmarks and b in benchmarks:
            joined = [g for g in groups if a in g or b in g]
            merged = sorted(set([a, b]).union(*joined))
            groups = [g for g in groups if g not in joined] + [merged]
    paired = set().union(*groups)
    groups += [[name] for name in benchmarks if name not in paired]
    return groups


def value(result, kind):
    return result["bytes_per_second"] if kind == "throughput" else result["real_time"]


def spread(values):
    return statistics.median(values), min(values), max(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repetitions", type=int, default=5, help="rounds (default 5)")
    parser.add_argument("--jobs", type=int, default=4, help="build jobs (default 4)")
    parser.add_argument("--seed", type=int, default=None, help="seed of the shuffles (default: random)")
    parser.add_argument("--filter", default=".", help="only benchmarks whose name matches")
    parser.add_argument("--no-build", action="store_true", help="use the binaries as they are")
    args = parser.parse_args()
    if not args.no_build:
        build(args.jobs)
    seed = args.seed if args.seed is not None else random.randrange(1 << 32)
    shuffle = random.Random(seed)
    benchmarks = list_benchmarks(args.filter)
    groups = units(benchmarks)

    runs = {name: [] for name in benchmarks}  # every run of a benchmark
    pairs = {label: [] for label, *_ in RATIOS}  # per-round ratios
    for _ in range(args.repetitions):
        shuffle.shuffle(groups)
        for group in groups:
            order = list(group)
            shuffle.shuffle(order)
            results = {name: run_one(benchmarks[name], name) for name in order}
            for name, result in results.items():
                runs[name].append(result)
            for label, a, b, kind, _ in RATIOS:
                if a in results and b in results:
                    pairs[label].append(value(results[a], kind) / value(results[b], kind))

    print("%d rounds, shuffle seed %d; figures are median [min-max] over the rounds" % (args.repetitions, seed))
    print()
    print("%-40s %26s %24s" % ("benchmark", "time", "extra"))
    for name in benchmarks:
        times = [r["real_time"] for r in runs[name]]
        unit = runs[name][0]["time_unit"]
        extra = ""
        if "bytes_per_second" in runs[name][0]:
            extra = "%.2f [%.2f-%.2f] GB/s" % tuple(v / 1e9 for v in spread([r["bytes_per_second"] for r in runs[name]]))
        # The benchmarks' own counters (console calls, PCD calls, timer reads...): counts, not times.
        extra += " ".join("%s=%g" % (key, runs[name][0][key]) for key in sorted(runs[name][0])
                          if key.endswith(("_calls", "_reads", "_accesses", "_pages", "_messages")))
        print("%-40s %26s %24s" % (name, "%.3f [%.3f-%.3f] %s" % (spread(times) + (unit,)), extra))

    print()
    print("%-62s %22s  %s" % ("ratio (side by side in each round)", "median [min-max]", "target"))
    for label, a, b, kind, target in RATIOS:
        if pairs[label]:
            print("%-62s %22s  %s" % (label, "%.2f [%.2f-%.2f]" % spread(pairs[label]), target or ""))
    if runs.get("BM_DriverLoadUnload") and runs.get("BM_TrivialModuleLoadUnload"):
        differences = [d["real_time"] - t["real_time"]
                       for d, t in zip(runs["BM_DriverLoadUnload"], runs["BM_TrivialModuleLoadUnload"])]
        print("%-62s %22s" % ("start-up + tear-down chains (difference, %s)" % runs["BM_DriverLoadUnload"][0]["time_unit"],
                              "%.0f [%.0f-%.0f]" % spread(differences)))
    for vector in (1, 0):
        medians = {name: statistics.median(r["real_time"] for r in results) for name, results in runs.items()
                   if name.startswith(WORST_SEARCH) and name.endswith("vector:%d" % vector) and results}
        if medians:
            worst = max(medians, key=medians.get)
            print("%-62s %22s" % ("BVDT search over 128 MiB at its worst (%s)" % worst[len(WORST_SEARCH):],
                                  "%.1f %s" % (medians[worst], runs[worst][0]["time_unit"])))
    print()
    image = os.path.join(BUILD, "Driver", "FlashUpdateScreenDxe.efi")
    if os.path.exists(image):
        print("image %s" % os.path.relpath(image, ROOT))
        image_size.main(image)


if __name__ == "__main__":
    main()
