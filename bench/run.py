#!/usr/bin/env python3
"""Times hotsift on generated settings files of named shapes.

Cases (sizes at the default --lines 1000000; --lines scales every case but real-20k):
  typical      make_settings' own shape, as before (share --share): ratio <= 1.05,
               own work <= 100 ns an entry
  real-20k     the size of a real settings file: 500 lines whatever --lines, about
               18 KiB, 2/3 of the lines in entries of words-1m's shape; 400 pairs at
               the default --runs, in proportion to --runs: CPU ratio <= 1.05
  words-1m     1M lines, 4/5 in entries, keys of 1-5 words and a number, a third
               upper case, URL companions of 40-60 bytes: ratio <= 1.10, <= 24 B/entry,
               own work <= 100 ns an entry
  words-10m    the same, 10M lines: ratio <= 1.10, <= 24 B/entry, own work <= 120 ns
  words-30m    the same, 30M lines, run only when named (a pair takes half a
               minute, the input 1.1 GiB, above --check-limit): <= 24 B/entry,
               own work <= 140 ns
  prefix200    500k entries, keys a shared 200-byte prefix and 10 mixed-case letters:
               ratio <= 1.15
  one-key      1M entries, one key in random letter case: peak RSS <= 8 MiB
  share-0, share-0.5, share-0.95
               words-1m with no entries, half and 95% of the lines in entries
  short-keys   keys of 4-8 mixed-case letters and digits
  long-keys    keys of 150-250 bytes of words
  dup-90       words-1m where 90% of the entries repeat an earlier key
  front-8      2.5M lines, entries only in the first eighth (4/5 of its lines),
               ordinary lines after them: what an input whose entries all come
               first costs

Each case is generated into a temporary directory (tmpfs when there is room for
the largest input and its tmp.ini) and the tool's output checked against a model
of the rules in Python, for inputs up to --check-limit MiB.

By default the tool and bench/baseline (the floor: lines copied, one write each)
then run alternately after a warm-up of each. "ratio" is the median of the
per-pair wall-time ratios tool/baseline, "worst" their maximum, "CPU ratio" the
same median of CPU time (user + system). "own ns" is the tool's own work per
entry: the median over the pairs of (tool CPU - baseline CPU) / entries, where
entries counts every entry of the input, kept or dropped. B/entry is the tool's
peak RSS beyond the baseline's and beyond the bytes of the unique entries'
lines, per unique entry. After the table, the cost of one write: the baseline's
median wall time per line on share-0 (or on the case of most lines, without
share-0); a ratio to the baseline is read beside it.

With --against OTHER, the tool and OTHER (another build of hotsift) run instead,
after a warm-up of each whose tmp.ini must be the same bytes for both, which
goes first changing from pair to pair. "CPU ratio" is the median of the per-pair
CPU-time ratios tool/OTHER, "worst" their maximum, "user ratio" and "wall ratio"
the medians of the user-time and wall-time ratios, "own ns +/-" the median of
(tool CPU - OTHER CPU) / entries: how much the own work per entry moved. User
time leaves out the writes' system time, which both pay alike and which varies
from run to run: a change to the tool's own work shows there first. Goals: CPU
ratio <= 1.03 for typical, words-1m, words-10m, share-0 and long-keys, <= 1.05
for prefix200.

Goals are judged at full size only (real-20k is always full size). The status
is 1 when an output differs from the model or between the two tools.
"""
import argparse
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from typing import NamedTuple, Optional


class Case(NamedTuple):
    shape: list  # make_settings arguments before LINES
    scale: float  # lines per --lines
    share: Optional[float]  # None: --share
    extra: list = []  # make_settings arguments after OUT
    # "ratio", "cpu" (median paired ratios), "own" (own work, ns an entry), "entry"
    # (B/entry), "rss" (MiB)
    goals: dict = {}
    against: Optional[float] = None  # goal for the CPU ratio against another build
    lines: Optional[int] = None  # lines whatever --lines
    pairs: Optional[int] = None  # pairs at the default --runs
    named: bool = False  # run only when named, not by default


CASES = {
    "typical": Case([], 1, None, goals={"ratio": 1.05, "own": 100}, against=1.03),
    "real-20k": Case(["words"], 0, 2 / 3, goals={"cpu": 1.05}, lines=500, pairs=400),
    "words-1m": Case(["words"], 1, 0.8, goals={"ratio": 1.10, "entry": 24, "own": 100},
                     against=1.03),
    "words-10m": Case(["words"], 10, 0.8, goals={"ratio": 1.10, "entry": 24, "own": 120},
                      against=1.03),
    "words-30m": Case(["words"], 30, 0.8, goals={"entry": 24, "own": 140}, named=True),
    "prefix200": Case(["prefix"], 1, 1, ["prefix=200"], {"ratio": 1.15}, against=1.05),
    "one-key": Case(["one-key"], 2, 1, goals={"rss": 8}),
    "share-0": Case(["words"], 1, 0, against=1.03),
    "share-0.5": Case(["words"], 1, 0.5),
    "share-0.95": Case(["words"], 1, 0.95),
    "short-keys": Case(["short"], 1, 0.8),
    "long-keys": Case(["long"], 1, 0.8, against=1.03),
    "dup-90": Case(["words"], 1, 0.8, ["duplicates=0.9"]),
    "front-8": Case(["words"], 2.5, 0.8, ["front=0.125"]),
}
FULL_LINES = 1_000_000
DEFAULT_RUNS = 7

FOLD = bytes.maketrans(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"abcdefghijklmnopqrstuvwxyz")
MARKER = b"quicklist="

# Written by hand: the rules at their edges, checked (not timed) every run.
EDGE_INPUT = (b"[Top]\r\n"
              b"quicklist= beta\r\nc-beta\r\n"
              b"x quicklist=Alpha\r\nc-alpha\r\n"
              b"quicklist=  two blanks\r\nc-two\r\n"
              b"quicklist= BETA\r\ndropped\r\n"
              b"mid\rdle\r\r\n"
              b"quicklist= \xe9t\xe9\nlf only\n"
              b"quicklist= _under\r\nquicklist= as companion\r\n"
              b"quicklist= [x\r\n\r\n"
              b"quicklist= {x\r\nz\x00\x1az\r\n"
              b"quicklist= 10\r\nten\r\nquicklist= 9\r\nnine\r\n"
              b"quicklist= ab\r\nab\r\nquicklist= a\r\na\r\nquicklist= A\r\nA\r\n"
              b"quicklist=\r\nempty key\r\n"
              b"Quicklist= not a marker\r\nquicklist = nor this\r\n"
              b"\r\n"
              b"quicklist= orphan\x1a")


def model_lines(data):
    """The output lines (without line ends) the rules ask for, and counts."""
    if data.endswith(b"\x1a"):
        data = data[:-1]
    lines = data.replace(b"\r", b"").split(b"\n")
    if lines[-1] == b"":
        lines.pop()  # text after the last line feed, if any, is a line
    ordinary = []
    kept = {}
    entries = 0
    orphan = None
    i = 0
    while i < len(lines):
        line = lines[i]
        at = line.find(MARKER)
        if at < 0:
            ordinary.append(line)
            i += 1
            continue
        if i + 1 == len(lines):
            orphan = line
            break
        key = line[at + len(MARKER):]
        if key.startswith(b" "):
            key = key[1:]
        entries += 1
        kept.setdefault(key.translate(FOLD), (line, lines[i + 1]))
        i += 2
    out = ordinary
    for key in sorted(kept):
        out.extend(kept[key])
    if orphan is not None:
        out.append(orphan)
    unique_bytes = sum(len(m) + len(c) for m, c in kept.values())
    return out, {"entries": entries, "unique": len(kept), "unique_bytes": unique_bytes}


def digest_lines(lines):
    h = hashlib.sha256()
    for start in range(0, len(lines), 65536):
        h.update(b"".join(line + b"\r\n" for line in lines[start:start + 65536]))
    return h.hexdigest()


def digest_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 22):
            h.update(chunk)
    return h.hexdigest()


def check_output(tool, input_path, cwd):
    """What differs between the tool's tmp.ini and the model's (None if nothing), and counts."""
    with open(input_path, "rb") as f:
        expected, counts = model_lines(f.read())
    got = subprocess.run([tool, input_path], cwd=cwd, capture_output=True)
    if got.returncode != 0:
        message = got.stderr.decode(errors="replace").strip()
        return f"exit status {got.returncode}: {message}", counts
    output = os.path.join(cwd, "tmp.ini")
    if digest_file(output) == digest_lines(expected):
        return None, counts
    with open(output, "rb") as f:
        actual = f.read().split(b"\r\n")
    for n, (want, have) in enumerate(zip(expected, actual), 1):
        if want != have:
            return f"line {n}: expected {want[:60]!r}, got {have[:60]!r}", counts
    return f"{len(actual) - 1} lines (or no final CR LF), {len(expected)} expected", counts


def run_once(measure, argv, cwd):
    """Wall, CPU and user seconds and peak resident bytes of one run, through `measure`."""
    got = subprocess.run([measure] + argv, cwd=cwd, check=True, capture_output=True, text=True)
    ns, cpu_ns, user_ns, kib, status = (int(x) for x in got.stdout.split())
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status}")
    return ns / 1e9, cpu_ns / 1e9, user_ns / 1e9, kib * 1024


def run_pairs(measure, programs, data, cwd, pairs, alternate):
    """Wall, CPU and user times of each program's runs and its peak RSS, in pairs,
    in the order of `programs` (which may name one program twice).

    With `alternate`, the second program goes first in every other pair."""
    times = [{"wall": [], "cpu": [], "user": []} for _ in programs]
    peaks = [0 for _ in programs]
    for n in range(pairs):
        for i in (1, 0) if alternate and n % 2 else (0, 1):
            wall, cpu, user, peak = run_once(measure, [programs[i], data], cwd)
            times[i]["wall"].append(wall)
            times[i]["cpu"].append(cpu)
            times[i]["user"].append(user)
            peaks[i] = max(peaks[i], peak)
    return times, peaks


def paired(times, what):
    """The median and the maximum of the per-pair ratios first/second of `what`."""
    ratios = [n / o if o else float("inf") for n, o in zip(times[0][what], times[1][what])]
    return statistics.median(ratios), max(ratios)


def output_digest(measure, argv0, data, cwd):
    """The digest of the tmp.ini of one run (which also warms the program up)."""
    output = os.path.join(cwd, "tmp.ini")
    if os.path.exists(output):
        os.remove(output)  # not to read an earlier run's
    run_once(measure, [argv0, data], cwd)
    return digest_file(output) if os.path.exists(output) else None


def count_writes(tool, input_path, cwd):
    """Write calls of one tool run, and the lines of its tmp.ini."""
    log = os.path.join(cwd, "strace.log")
    subprocess.run(["strace", "-f", "-c", "-o", log, "-e",
                    "trace=write,writev,pwrite64,pwritev,pwritev2", tool, input_path],
                   cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    calls = 0
    with open(log) as f:
        for row in f:
            fields = row.split()
            if fields and fields[-1] in ("write", "writev", "pwrite64", "pwritev", "pwritev2"):
                calls += int(fields[3])
    lines = 0
    with open(os.path.join(cwd, "tmp.ini"), "rb") as f:
        while chunk := f.read(1 << 22):
            lines += chunk.count(b"\n")
    return calls, lines


def mib(size):
    value = size / 2**20
    return f"{value:.1f}" if abs(value) >= 1 else f"{value:.3f}"


def generate(make, case, lines, args, path):
    share = args.share if CASES[case].share is None else CASES[case].share
    argv = ([make] + CASES[case].shape + [str(lines), str(share), str(args.seed), path]
            + CASES[case].extra)
    got = subprocess.run(argv, check=True, capture_output=True, text=True)
    stats = dict((k, int(v)) for k, v in re.findall(r"(\w+)=(\d+)", got.stdout))
    return stats, " ".join(os.path.basename(a) if a in (make, path) else a for a in argv)


LABELS = {"ratio": "ratio<={:.2f}", "cpu": "CPU ratio<={:.2f}", "against": "CPU ratio<={:.2f}",
          "own": "own<={}ns", "entry": "B/entry<={}", "rss": "RSS<={}MiB"}


def judge(goals, row, full):
    if not goals:
        return "-", "-"
    values = {"ratio": row.get("ratio"), "cpu": row["cpu_ratio"], "against": row["cpu_ratio"],
              "own": row.get("own"), "entry": row.get("entry"), "rss": row["rss"] / 2**20}
    met = all(values[name] is not None and values[name] <= limit for name, limit in goals.items())
    shown = ", ".join(LABELS[name].format(limit) for name, limit in goals.items())
    return shown, ("yes" if met else "NO") if full else "(scaled)"


def own_work(times, entries):
    """The median over the pairs of first CPU - second CPU, in ns an entry."""
    if not entries:
        return None
    return statistics.median((n - o) / entries * 1e9
                             for n, o in zip(times[0]["cpu"], times[1]["cpu"]))


# Bytes a line takes on average, with room to spare for every case
# (prefix200's, the longest, average about 140).
LINE_BYTES_MOST = 160


def pick_tmp(requested, lines_most):
    if requested:
        return requested
    shm = "/dev/shm"
    # The input and its tmp.ini are there at once.
    need = max(2 << 30, 2 * lines_most * LINE_BYTES_MOST)
    if os.path.isdir(shm) and os.access(shm, os.W_OK) and shutil.disk_usage(shm).free > need:
        return shm  # no disk writeback to disturb the timing
    return None


def print_table(table):
    widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
    for cells in table:
        print("  ".join(c.ljust(w) if i in (0, len(cells) - 2) else c.rjust(w)
                        for i, (c, w) in enumerate(zip(cells, widths))).rstrip())


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cases", nargs="*", metavar="CASE",
                        help="cases to run (default: all but "
                        f"{', '.join(c for c in CASES if CASES[c].named)}): {', '.join(CASES)}")
    parser.add_argument("--build", default=os.path.join(here, "..", "build-bench"),
                        help="build directory holding hotsift and bench/ "
                        "(default: build-bench, the bench preset's)")
    parser.add_argument("--against", metavar="OTHER_HOTSIFT",
                        help="time the tool against this other build of it, not the baseline")
    parser.add_argument("--lines", type=int, default=FULL_LINES,
                        help="lines of a 1M-line case; every case but real-20k scales with it "
                        "(300000 is the smallest worth timing; goals are judged at 1000000)")
    parser.add_argument("--share", type=float, default=2 / 3,
                        help="entry share of the typical case")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=DEFAULT_RUNS,
                        help="timed pairs per case; real-20k takes 400 at the default 7, "
                        "and in proportion")
    parser.add_argument("--cpu", type=int, help="pin the runs to this CPU")
    parser.add_argument("--tmp", help="directory for the generated inputs")
    parser.add_argument("--check-limit", type=int, default=512, metavar="MIB",
                        help="check the output of inputs up to this size (default 512)")
    parser.add_argument("--strace", action="store_true",
                        help="count write calls too (must equal the lines of tmp.ini)")
    args = parser.parse_args()
    unknown = [c for c in args.cases if c not in CASES]
    if unknown:
        parser.error(f"unknown case {', '.join(unknown)}; known: {', '.join(CASES)}")
    cases = args.cases or [c for c in CASES if not CASES[c].named]
    if args.strace and shutil.which("strace") is None:
        parser.error("strace not found")
    if args.runs < 1:
        parser.error("--runs must be at least 1")

    tool = os.path.abspath(os.path.join(args.build, "hotsift"))
    baseline = os.path.abspath(os.path.join(args.build, "bench", "baseline"))
    make = os.path.abspath(os.path.join(args.build, "bench", "make_settings"))
    measure = os.path.abspath(os.path.join(args.build, "bench", "measure"))
    missing = [p for p in (tool, baseline, make, measure) if not os.access(p, os.X_OK)]
    if missing:
        parser.error(f"{missing[0]} not found; the bench preset builds it: "
                     "cmake --workflow --preset bench")
    other = os.path.abspath(args.against) if args.against else None
    if other and not os.access(other, os.X_OK):
        parser.error(f"{args.against} is not an executable")
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})
    failures = []
    rows = []
    lines_most = max(CASES[c].lines or int(CASES[c].scale * args.lines) for c in cases)
    with tempfile.TemporaryDirectory(prefix="hotsift-bench-",
                                     dir=pick_tmp(args.tmp, lines_most)) as work:
        print(f"inputs in {work}; "
              + (f"{tool} against {other}" if other else f"{tool} against the baseline")
              + (f"; pinned to CPU {args.cpu}" if args.cpu is not None else ""))
        edge = os.path.join(work, "edge.ini")
        with open(edge, "wb") as f:
            f.write(EDGE_INPUT)
        problem, _ = check_output(tool, edge, work)
        if problem:
            failures.append(f"edge cases: {problem}")
        if other and output_digest(measure, tool, edge, work) != output_digest(
                measure, other, edge, work):
            failures.append("edge cases: the two tools' outputs differ")
        data = os.path.join(work, "settings.ini")
        for case in cases:
            setup = CASES[case]
            lines = setup.lines if setup.lines is not None else int(setup.scale * args.lines)
            full = setup.lines is not None or args.lines == FULL_LINES
            pairs = (args.runs if setup.pairs is None
                     else max(1, round(setup.pairs * args.runs / DEFAULT_RUNS)))
            stats, made_by = generate(make, case, lines, args, data)
            size = os.path.getsize(data)
            print(f"{case}: {made_by} ({mib(size)} MiB), "
                  f"{pairs} pair{'s' * (pairs != 1)} after a warm-up", flush=True)
            if size <= args.check_limit << 20:
                problem, counts = check_output(tool, data, work)
                if problem:
                    failures.append(f"{case}: output differs from the model: {problem}")
                for k, v in counts.items():
                    if stats[k] != v:
                        failures.append(f"{case}: make_settings says {k}={stats[k]}, model {v}")
            row = {"case": case, "lines": stats["lines"], "size": size,
                   "entries": stats["entries"], "unique": stats["unique"], "writes": ""}
            if other:
                if output_digest(measure, tool, data, work) != output_digest(
                        measure, other, data, work):
                    failures.append(f"{case}: the two tools' outputs differ")
                times, peaks = run_pairs(measure, (tool, other), data, work, pairs, True)
                row["new"] = statistics.median(times[0]["cpu"])
                row["old"] = statistics.median(times[1]["cpu"])
                row["cpu_ratio"], row["worst"] = paired(times, "cpu")
                row["user_ratio"], _ = paired(times, "user")
                row["wall_ratio"], _ = paired(times, "wall")
                row["rss"], row["old_rss"] = peaks
                goals = {"against": setup.against} if setup.against else {}
            else:
                for argv0 in (tool, baseline):  # warm-up
                    run_once(measure, [argv0, data], work)
                times, peaks = run_pairs(measure, (tool, baseline), data, work, pairs, False)
                unique = stats["unique"]
                row["tool"] = statistics.median(times[0]["wall"])
                row["base"] = statistics.median(times[1]["wall"])
                row["ratio"], row["worst"] = paired(times, "wall")
                row["cpu_ratio"], _ = paired(times, "cpu")
                row["rss"], row["base_rss"] = peaks
                row["entry"] = ((row["rss"] - row["base_rss"] - stats["unique_bytes"]) / unique
                                if unique else None)
                goals = setup.goals
            # Against the baseline or the other build: the second of each pair.
            row["own"] = own_work(times, stats["entries"])
            if args.strace:
                calls, out_lines = count_writes(tool, data, work)
                row["writes"] = f"{calls}/{out_lines}"
                if calls != out_lines:
                    failures.append(f"{case}: {calls} write calls for {out_lines} lines")
            row["goal"], row["met"] = judge(goals, row, full)
            rows.append(row)
            os.remove(data)

    if other:
        header = ["case", "lines", "MiB", "entries", "unique", "new CPU ms", "old CPU ms",
                  "CPU ratio", "worst", "user ratio", "wall ratio", "own ns +/-", "RSS MiB",
                  "old RSS"]
    else:
        header = ["case", "lines", "MiB", "entries", "unique", "tool ms", "base ms", "ratio",
                  "worst", "CPU ratio", "own ns", "RSS MiB", "base RSS", "RSS-input", "B/entry"]
    header += ["writes/lines"] if args.strace else []
    header += ["goal", "met"]
    table = [header]
    for r in rows:
        cells = [r["case"], str(r["lines"]), mib(r["size"]), str(r["entries"]), str(r["unique"])]
        if other:
            cells += [f"{r['new'] * 1000:.2f}", f"{r['old'] * 1000:.2f}", f"{r['cpu_ratio']:.3f}",
                      f"{r['worst']:.3f}", f"{r['user_ratio']:.3f}", f"{r['wall_ratio']:.3f}",
                      f"{r['own']:+.1f}" if r["own"] is not None else "-",
                      mib(r["rss"]), mib(r["old_rss"])]
        else:
            cells += [f"{r['tool'] * 1000:.1f}", f"{r['base'] * 1000:.1f}", f"{r['ratio']:.3f}",
                      f"{r['worst']:.3f}", f"{r['cpu_ratio']:.3f}",
                      f"{r['own']:.1f}" if r["own"] is not None else "-", mib(r["rss"]),
                      mib(r["base_rss"]), mib(r["rss"] - r["size"]) if r["entries"] else "-",
                      f"{r['entry']:.1f}" if r["entry"] is not None else "-"]
        cells += [r["writes"]] if args.strace else []
        cells += [r["goal"], r["met"]]
        table.append(cells)
    print()
    print_table(table)
    if rows and not other:
        # A ratio to the baseline moves with what a write costs: the table is
        # read beside it. share-0's baseline, or the longest run's, weighs its
        # start-up least.
        r = next((r for r in rows if r["case"] == "share-0"), max(rows, key=lambda r: r["lines"]))
        print(f"\none write: {r['base'] / r['lines'] * 1e6:.2f} µs, the baseline's median "
              f"{r['base'] * 1000:.1f} ms over the {r['lines']} lines of {r['case']}")
    if rows:
        key = "cpu_ratio" if other else "ratio"
        worst = max(rows, key=lambda r: r[key])
        print(f"\nworst case: {worst['case']} at {worst[key]:.3f}x"
              + (" CPU" if other else "")
              + "".join(f"; typical: {r[key]:.3f}x" for r in rows if r["case"] == "typical"))
    for failure in failures:
        print(f"FAILED {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
