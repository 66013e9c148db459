#!/usr/bin/env python3
"""vorn-log-fmt -p against its one-write-per-line floor, the whole process,
with what the ratio is made of taken apart (bench/floor_ratio.sh runs it).

Contenders, each reading its input from a file:
  floor                 bench_floor on the corpus
  floor, -p's bytes     bench_floor on the re-indented corpus: the bytes -p
                        writes, one request a line, with no work on them
                        (its input is larger too, by the indentation; to
                        /dev/null that is all it shows)
  tool, -p's bytes      the tool without options on the re-indented corpus:
                        the line filter alone, writing the same bytes
  tool -p               the tool -p on the corpus
  tool -p again         the same, for the A/A spread
  old tool -p           an older build, when --old names one
Output through a pipe drained by cat, and to /dev/null.  Every round runs
every contender once, the first one rotating; the figures are medians of
the wall times and medians of the per-round ratios, so that load from other
work on the machine hits both sides of a ratio alike.  User and system
times are the contender's own (cat's are not in them).
"""
import argparse
import os
import statistics
import subprocess
import time


def run_once(argv, stdin_path, sink):
    """Runs argv with stdin from a file; returns (wall s, user s, sys s)."""
    with open(stdin_path, "rb") as fin:
        t0 = time.perf_counter()
        if sink == "null":
            p = subprocess.Popen(argv, stdin=fin, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            _, _, ru = os.wait4(p.pid, 0)
        else:
            p = subprocess.Popen(argv, stdin=fin, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
            cat = subprocess.Popen(["cat"], stdin=p.stdout, stdout=subprocess.DEVNULL)
            p.stdout.close()
            _, _, ru = os.wait4(p.pid, 0)
            cat.wait()
        wall = time.perf_counter() - t0
    # os.wait4 reaped it; keep Popen from waiting again.
    p.returncode = 0
    return wall, ru.ru_utime, ru.ru_stime


def median_ratio(times, a, b):
    return statistics.median(x / y for x, y in zip(times[a], times[b]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--old", help="an older build of the tool, for an A/B")
    ap.add_argument("--floor", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--reindented", required=True)
    ap.add_argument("--rounds", type=int, default=15)
    a = ap.parse_args()

    cont = [("floor", [a.floor], a.corpus),
            ("floor, -p's bytes", [a.floor], a.reindented),
            ("tool, -p's bytes", [a.tool], a.reindented),
            ("tool -p", [a.tool, "-p"], a.corpus),
            ("tool -p again", [a.tool, "-p"], a.corpus)]
    if a.old:
        cont.append(("old tool -p", [a.old, "-p"], a.corpus))
    # What each ratio isolates: (label, contender, against).
    parts = [("-p against the floor", "tool -p", "floor"),
             ("A/A: -p against itself", "tool -p", "tool -p again"),
             ("the bytes alone: floor with -p's bytes", "floor, -p's bytes", "floor"),
             ("the line filter on those bytes", "tool, -p's bytes", "floor, -p's bytes"),
             ("-p's re-indentation (kernel, layout, dispatch)", "tool -p", "tool, -p's bytes")]
    if a.old:
        parts += [("old -p against the floor", "old tool -p", "floor"),
                  ("A/B: -p against the old -p", "tool -p", "old tool -p")]

    for sink, label in (("pipe", "through a pipe drained by cat"), ("null", "to /dev/null")):
        res = {name: [] for name, _, _ in cont}
        for r in range(a.rounds):
            k = r % len(cont)
            for name, argv, path in cont[k:] + cont[:k]:
                res[name].append(run_once(argv, path, sink))
        wall = {n: [x[0] for x in v] for n, v in res.items()}
        print(f"\nOutput {label}, {a.rounds} rounds:\n")
        print("| contender | wall s | user s | sys s | vs floor |")
        print("|---|---|---|---|---|")
        for name, _, _ in cont:
            med = [statistics.median(x[i] for x in res[name]) for i in range(3)]
            print(f"| {name} | {med[0]:.3f} | {med[1]:.3f} | {med[2]:.3f} | "
                  f"{median_ratio(wall, name, 'floor'):.3f} |")
        print("\n| ratio | median | per-round range |")
        print("|---|---|---|")
        for text, x, y in parts:
            rs = [p / q for p, q in zip(wall[x], wall[y])]
            print(f"| {text} | {statistics.median(rs):.3f} | {min(rs):.3f}-{max(rs):.3f} |")


if __name__ == "__main__":
    main()
