#!/usr/bin/env python3
"""Prints the benchmark table from Google Benchmark's JSON output: each of ours
beside its reference, the ratio (our throughput over the reference's, which is
the reference's time over ours) and the target it must meet.
usage: report.py RESULTS.json"""
import json
import sys

KiB = 1024


def medians(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    times = {}
    for run in runs:
        if run.get("aggregate_name", "median") == "median":
            times[run["run_name"]] = run["cpu_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[run["time_unit"]]
    return times


def size_text(size):
    return f"{size // (1 << 20)} MiB" if size >= 1 << 20 else f"{size // KiB} KiB" if size >= KiB else f"{size} B"


def time_text(seconds):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def rows(times):
    """(benchmark, ours, reference, ratio, target text, met) for each pair."""
    for name in ("Md5Digest", "TextDigest", "MarkedTextDigest"):
        for size in (64, 4 * KiB, KiB * KiB, 64 * KiB * KiB):
            ours, ref = times[f"{name}/ours/{size}"], times[f"Md5Digest/reference/{size}"]
            ratio = ref / ours
            rate = lambda t: f"{size / t / 1e6:.0f} MB/s"
            ofMd5 = times[f"Md5Digest/ours/{size}"] / ours
            if size < 4 * KiB:
                target, met = "-", None
            elif name == "Md5Digest":
                target, met = ">= 1.0", ratio >= 1.0
            elif name == "MarkedTextDigest":
                target, met = f"- (is {ofMd5:.2f} x our MD5)", None
            else:
                least = 0.9 if size < KiB * KiB else 0.95
                target, met = f">= {least} x our MD5 (is {ofMd5:.2f})", ofMd5 >= least
            yield f"{name} {size_text(size)}", rate(ours), rate(ref), ratio, target, met
    ours, ref = times["DsaVerify/ours"], times["DsaVerify/reference"]
    yield "DsaVerify", time_text(ours), time_text(ref), ref / ours, ">= 0.5 (time <= 2x)", ref / ours >= 0.5
    for mib in (64, 256):
        ours = times[f"ReadPackageDescription/ours/{mib}"]
        ref = times[f"ReadPackageDescription/reference/{mib}"]
        yield (f"ReadPackageDescription {mib} MiB", time_text(ours), time_text(ref), ref / ours,
               ">= 0.91 (time <= 1.1x)", ref / ours >= 1 / 1.1)
    hostile = times["ReadPackageDescription/hostile24"]
    yield ("ReadPackageDescription hostile 24 B", time_text(hostile), "-", float("nan"),
           "time < 0.1 s", hostile < 0.1)


def main():
    table = list(rows(medians(sys.argv[1])))
    header = ("benchmark", "ours", "reference", "ratio", "target", "met")
    cells = [header] + [(b, o, r, f"{x:.2f}", t, "-" if m is None else "met" if m else "NOT MET")
                        for b, o, r, x, t, m in table]
    widths = [max(len(row[i]) for row in cells) for i in range(len(header))]
    for n, row in enumerate(cells):
        print("| " + " | ".join(c.ljust(w) for c, w in zip(row, widths)) + " |")
        if n == 0:
            print("|" + "|".join("-" * (w + 2) for w in widths) + "|")


if __name__ == "__main__":
    main()
