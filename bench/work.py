#!/usr/bin/env python3
"""The tool's own work, timed as users run it: whole processes of two or
more builds of vorn-log-fmt on the same log streams, in every mode (-p,
-p -d, none), through a pipe drained by cat and to /dev/null.

Builds take turns round by round (A B A' ..., the first build run twice so
that its second run against its first is the A/A spread), each round in a
shifted order; every figure is the median of the per-round ratios to the
first build, for wall time and for the tool's CPU time (user + system of
the tool alone, from wait4).  Load from other work on the machine hits all
builds of a round alike, so the ratios hold where absolute times do not.

    work.py --tool NAME=PATH [--tool NAME=PATH ...] [--rounds N]
            [--modes "-p,-p -d,"] [--sinks pipe,null] STREAM...

A tool PATH may be preceded by VAR=VALUE words (an environment for it).
Prints one table row per stream, mode and sink.
"""
import argparse
import os
import statistics
import sys

from whole import run_once


def parse_tool(arg):
    name, _, rest = arg.partition("=")
    words = rest.split()
    env = dict(os.environ, LC_ALL="C")
    while words and "=" in words[0] and not words[0].startswith("/"):
        k, _, v = words.pop(0).partition("=")
        env[k] = v
    return name, words, env


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", action="append", required=True)
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--modes", default="-p,-p -d,")
    ap.add_argument("--sinks", default="pipe,null")
    ap.add_argument("streams", nargs="+")
    a = ap.parse_args()

    tools = [parse_tool(t) for t in a.tool]
    # The first build again, last: the A/A.
    runs = tools + [(tools[0][0] + "'", tools[0][1], tools[0][2])]
    modes = a.modes.split(",")
    sinks = a.sinks.split(",")
    others = [t[0] for t in runs[1:]]
    print(f"# {a.rounds} rounds; ratios: median of per-round ratios to {runs[0][0]}, "
          "wall / tool CPU")
    print("| stream | mode | sink | " + runs[0][0] + " ms | " +
          " | ".join(f"{o}/{runs[0][0]}" for o in others) + " |")
    print("|---|---|---|---:|" + "---:|" * len(others))
    for stream in a.streams:
        for mode in modes:
            for sink in sinks:
                wall = {r[0]: [] for r in runs}
                cpu = {r[0]: [] for r in runs}
                for k in range(a.rounds):
                    order = runs[k % len(runs):] + runs[:k % len(runs)]
                    for name, argv, env in order:
                        w, _, status, c = run_once(argv + mode.split(), stream, sink, env)
                        if status != 0:
                            sys.exit(f"work.py: {argv} exited with {status} on {stream}")
                        wall[name].append(w)
                        cpu[name].append(c)
                base = runs[0][0]
                cells = []
                for o in others:
                    rw = statistics.median(x / y for x, y in zip(wall[o], wall[base]))
                    rc = statistics.median(x / y for x, y in zip(cpu[o], cpu[base]))
                    cells.append(f"{rw:.3f} / {rc:.3f}")
                ms = statistics.median(wall[base]) * 1000
                print(f"| {os.path.basename(stream)} | {mode or 'none'} | {sink} | {ms:.0f} | " +
                      " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
