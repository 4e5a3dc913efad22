#!/usr/bin/env python3
"""Times hotsift against the baseline on one generated settings file.

Runs the two alternately, after a warm-up of each, and prints the median
wall time of each, their ratio (tool/baseline) and the peak resident memory
of each. With --strace it also counts the write calls of one tool run.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(measure, argv, cwd):
    """Wall seconds and peak resident bytes of one run, through `measure`."""
    got = subprocess.run([measure] + argv, cwd=cwd, check=True, capture_output=True, text=True)
    ns, kib, status = (int(x) for x in got.stdout.split())
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status}")
    return ns / 1e9, kib * 1024


def count_writes(tool, input_path, cwd):
    if shutil.which("strace") is None:
        return "strace not found: write calls not counted"
    log = os.path.join(cwd, "strace.log")
    subprocess.run(["strace", "-o", log, "-e", "trace=write,writev,pwrite64", tool, input_path],
                   cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    with open(log, "rb") as f:
        calls = [line for line in f if line.startswith((b"write(", b"writev(", b"pwrite64("))]
    with open(os.path.join(cwd, "tmp.ini"), "rb") as f:
        lines = f.read().count(b"\r\n")
    return f"write calls: {len(calls)} for {lines} lines of tmp.ini"


def mib(size):
    return f"{size / 2**20:.1f} MiB" if abs(size) >= 2**20 else f"{size / 2**10:.1f} KiB"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(here, "..", "build"),
                        help="build directory holding hotsift and bench/")
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--share", type=float, default=2 / 3,
                        help="part of the lines that belong to entries")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--strace", action="store_true", help="count write calls too")
    args = parser.parse_args()

    tool = os.path.abspath(os.path.join(args.build, "hotsift"))
    baseline = os.path.abspath(os.path.join(args.build, "bench", "baseline"))
    make = os.path.abspath(os.path.join(args.build, "bench", "make_settings"))
    measure = os.path.abspath(os.path.join(args.build, "bench", "measure"))
    with tempfile.TemporaryDirectory(prefix="hotsift-bench-") as work:
        data = os.path.join(work, "settings.ini")
        subprocess.run([make, str(args.lines), str(args.share), str(args.seed), data], check=True)
        size = os.path.getsize(data)
        times = {tool: [], baseline: []}
        peaks = {tool: 0, baseline: 0}
        for argv0 in (tool, baseline):  # warm-up
            run_once(measure, [argv0, data], work)
        for _ in range(args.runs):
            for argv0 in (tool, baseline):
                elapsed, peak = run_once(measure, [argv0, data], work)
                times[argv0].append(elapsed)
                peaks[argv0] = max(peaks[argv0], peak)
        t_tool = statistics.median(times[tool])
        t_base = statistics.median(times[baseline])
        print(f"input: {args.lines} lines, {mib(size)}, entry share {args.share:.3f}")
        print(f"hotsift:  median {t_tool * 1000:.2f} ms, peak RSS {mib(peaks[tool])}")
        print(f"baseline: median {t_base * 1000:.2f} ms, peak RSS {mib(peaks[baseline])}")
        print(f"ratio hotsift/baseline: {t_tool / t_base:.3f}")
        print(f"peak RSS - input size: {mib(peaks[tool] - size)}")
        if args.strace:
            print(count_writes(tool, data, work))


if __name__ == "__main__":
    main()
