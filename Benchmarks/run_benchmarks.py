#!/usr/bin/env python3
"""Builds the benchmarks in the host tree, runs each several times and prints
one table of medians, the ratios the project tracks, and the image's size by
section. Usage: Benchmarks/run_benchmarks.py [--repetitions N]"""
import argparse
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "host")
sys.path.insert(0, os.path.join(ROOT, "Benchmarks"))
import image_size  # noqa: E402


def build():
    subprocess.run(["cmake", "--preset", "host"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "host"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def benchmark_binaries():
    folder = os.path.join(BUILD, "Benchmarks")
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name.endswith("Benchmark") and os.access(path, os.X_OK) and os.path.isfile(path):
            yield path


def run(path, repetitions):
    out = subprocess.run([path, "--benchmark_format=json", "--benchmark_repetitions=%d" % repetitions,
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b
    return medians


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()
    build()
    results = {}
    for path in benchmark_binaries():
        results.update(run(path, args.repetitions))

    print("%-44s %14s %18s" % ("benchmark (median of %d)" % args.repetitions, "time", "extra"))
    for name, b in results.items():
        extra = ""
        if "bytes_per_second" in b:
            extra = "%.2f GB/s" % (b["bytes_per_second"] / 1e9)
        elif "console_calls" in b:
            extra = "%d console calls" % b["console_calls"]
        print("%-44s %11.3f %-2s %18s" % (name, b["real_time"], b["time_unit"], extra))

    def ratio(label, a, b, key="real_time", target=None):
        if a in results and b in results:
            value = results[a][key] / results[b][key]
            print("%-60s %6.2f%s" % (label, value, "   (target %s)" % target if target else ""))

    print()
    print("ratios")
    ratio("ValidateUpdateImage / memchr throughput", "BM_ValidateUpdateImage32MiB", "BM_MemchrSame32MiB",
          "bytes_per_second", ">= 0.5")
    ratio("ValidateUpdateImage, vector unit off / memchr throughput", "BM_ValidateUpdateImage32MiBGeneralRegisters",
          "BM_MemchrSame32MiB", "bytes_per_second")
    ratio("redraw, image at the end of 32 MiB / redraw without image", "BM_RedrawWithImageAtEndOf32MiB",
          "BM_RedrawWithoutImage", target="<= 1.2")
    ratio("redraw, 32 MiB image with BVDT at its end / without image", "BM_RedrawWith32MiBImageBvdtAtEnd",
          "BM_RedrawWithoutImage", target="<= 1.2")
    for name in results:
        if "FormatCore" in name:
            ratio("%s / snprintf" % name, name, name.replace("FormatCore", "Snprintf"), target="<= 1.0")
    ratio("driver load+unload / trivial module load+unload", "BM_DriverLoadUnload", "BM_TrivialModuleLoadUnload")
    if "BM_DriverLoadUnload" in results and "BM_TrivialModuleLoadUnload" in results:
        d, t = results["BM_DriverLoadUnload"], results["BM_TrivialModuleLoadUnload"]
        print("%-60s %6.0f %s" % ("start-up + tear-down chains (difference)", d["real_time"] - t["real_time"],
                                  d["time_unit"]))
    print()
    image = os.path.join(BUILD, "Driver", "FlashUpdateScreenDxe.efi")
    print("image %s (target <= 48 KiB)" % os.path.relpath(image, ROOT))
    image_size.main(image)


if __name__ == "__main__":
    main()
