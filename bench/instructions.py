#!/usr/bin/env python3
"""Instructions the re-indentation executes a payload byte, per build of
vorn-log-fmt, counted with valgrind's callgrind (bench/instructions.sh) or,
for another processor's builds, under qemu's user-mode emulator
(bench/cross_instructions.sh).

    instructions.py [--counter callgrind|qemu:ARCH:PLUGIN]
                    [--branches] [--sites PATH] --tool NAME=PATH
                    [--tool NAME=PATH ...] INPUT...

For each input and tool, the counter counts the instructions of the whole
process with -p and without it; their difference over the input's payload
bytes is the figure.  Prints that per input with each tool's ratio to the
first tool's, then the raw counts.

The counter is callgrind (Ir) by default.  qemu:ARCH:PLUGIN runs each tool,
a static build for ARCH, under qemu-ARCH with PLUGIN, a build of
bench/qemu_insn_count.c, which counts every guest instruction executed.

With --branches, cachegrind's branch simulation counts the conditional
branches and their mispredictions the same way (a branch a payload byte,
mispredictions a payload KB).  Its predictor is a simple one, far simpler
than a processor's: the figures show where the walk's branches depend on
the data, not how much they cost; time decides.  --sites PATH (a build of
the same sources with -g) lists, for the first input, the source lines
whose branches mispredict most under that simulation.  Both need the
callgrind counter.
"""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile


def payload_bytes(path):
    """The bytes the tool re-indents with -p: from the first '{' to the end
    of each line whose first '{' is not its first byte, without the LF and
    one CR before it."""
    total = 0
    with open(path, "rb") as f:
        for line in f:
            brace = line.find(b"{")
            if brace <= 0:
                continue
            end = len(line)
            if line.endswith(b"\n"):
                end -= 1
            if end > brace and line[end - 1] == ord("\r"):
                end -= 1
            total += end - brace
    return total


# How a program's instructions are counted: the command put before it
# (given the log file to write), the log's name, the count's pattern in it,
# the count's name in the tables and what it counts.
Counter = collections.namedtuple("Counter", "command log pattern unit what")


def counter_of(name):
    """The Counter that --counter's value names."""
    if name == "callgrind":
        return Counter(lambda log: ["valgrind", "--tool=callgrind",
                                    "--callgrind-out-file=/dev/null", "--log-file=" + log],
                       "callgrind.log", r"Collected : (\d+)", "Ir", "Ir")
    kind, _, rest = name.partition(":")
    arch, _, plugin = rest.partition(":")
    if kind != "qemu" or not arch or not plugin:
        sys.exit(f"instructions.py: --counter {name}: neither callgrind nor qemu:ARCH:PLUGIN")
    plugin = os.path.abspath(plugin)
    return Counter(lambda log: ["qemu-" + arch, "-plugin", plugin, "-d", "plugin", "-D", log],
                   "qemu.log", r"guest instructions: (\d+)", "insns",
                   f"guest instructions under qemu-{arch}")


def instructions(counter, tool, args, path, tmp):
    """The instructions `counter` counts in `tool args < path`, its output
    thrown away.  The tool runs as a copy at one path in tmp: its path is on
    its stack, whose depth moves the alignment of what the process keeps
    there and so the instructions it spends (some hundreds a run), and every
    build has to run on the same stack for equal builds to count the same."""
    exe = os.path.join(tmp, "vorn-log-fmt")
    log = os.path.join(tmp, counter.log)
    shutil.copy(tool, exe)
    with open(path, "rb") as fin:
        status = subprocess.run(
            counter.command(log) + [exe] + args,
            stdin=fin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    with open(log) as f:
        text = f.read()
    found = re.search(counter.pattern, text)
    if status != 0 or not found:
        sys.exit(f"instructions.py: {tool} {' '.join(args)} < {path}: status {status}\n{text}")
    return int(found.group(1))


def branches(tool, args, path, tmp):
    """Conditional branches and their simulated mispredictions in
    `tool args < path`, as instructions() runs it."""
    exe = os.path.join(tmp, "vorn-log-fmt")
    log = os.path.join(tmp, "cachegrind.log")
    shutil.copy(tool, exe)
    with open(path, "rb") as fin:
        status = subprocess.run(
            ["valgrind", "--tool=cachegrind", "--cache-sim=no", "--branch-sim=yes",
             "--cachegrind-out-file=/dev/null", "--log-file=" + log, exe] + args,
            stdin=fin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    with open(log) as f:
        text = f.read()
    cond = re.search(r"Branches: +[\d,]+ +\( *([\d,]+) cond", text)
    missed = re.search(r"Mispredicts: +[\d,]+ +\( *([\d,]+) cond", text)
    if status != 0 or not cond or not missed:
        sys.exit(f"instructions.py: {tool} {' '.join(args)} < {path}: status {status}\n{text}")
    return int(cond.group(1).replace(",", "")), int(missed.group(1).replace(",", ""))


def sites(tool, path, tmp, top=12):
    """The source lines of `tool` (built with -g) whose conditional branches
    cachegrind's predictor misses most with -p on `path`."""
    out = os.path.join(tmp, "cachegrind.out")
    with open(path, "rb") as fin:
        subprocess.run(
            ["valgrind", "--tool=cachegrind", "--cache-sim=no", "--branch-sim=yes",
             "--cachegrind-out-file=" + out, tool, "-p"],
            stdin=fin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    text = subprocess.run(["cg_annotate", "--auto=yes", "--show=Bcm,Bc", out],
                          capture_output=True, text=True, check=True).stdout
    # Annotated source lines: "Bcm (pct) Bc (pct)  code", under a header
    # naming their file.
    rows, total, file = [], 0, ""
    for line in text.splitlines():
        head = re.match(r"-- Auto-annotated source: (.*)", line)
        if head:
            file = os.path.basename(head.group(1).strip())
            continue
        m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+([\d,]+) \(\s*[\d.]+%\)\s+(.*)", line)
        if m and file and "PROGRAM TOTALS" not in line and "events annotated" not in line:
            rows.append((int(m.group(1).replace(",", "")), int(m.group(2).replace(",", "")),
                         file, m.group(3).strip()))
        total_m = re.match(r"\s*([\d,]+) \(100.0%\).*PROGRAM TOTALS", line)
        if total_m:
            total = int(total_m.group(1).replace(",", ""))
    rows.sort(reverse=True)
    print(f"\n# where the simulated mispredictions are: {os.path.basename(path)}, -p")
    print("| mispredicted | share of the process's | branches | file | line |")
    print("|---:|---:|---:|---|---|")
    for missed, count, file, code in rows[:top]:
        share = f"{100 * missed / total:.1f} %" if total else ""
        print(f"| {missed:,} | {share} | {count:,} | {file} | `{code[:70]}` |")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", action="append", required=True)
    ap.add_argument("--counter", default="callgrind")
    ap.add_argument("--branches", action="store_true")
    ap.add_argument("--sites")
    ap.add_argument("inputs", nargs="+")
    a = ap.parse_args()
    tools = [t.partition("=")[::2] for t in a.tool]
    names = [name for name, _ in tools]
    base = names[0]
    counter = counter_of(a.counter)
    if a.counter != "callgrind" and (a.branches or a.sites):
        sys.exit("instructions.py: --branches and --sites need --counter callgrind")

    unit = counter.unit
    print(f"# re-indentation: ({unit} with -p - {unit} without) / payload bytes")
    print("| input | payload bytes | " + " | ".join(f"{n} {unit}/B" for n in names) + " | " +
          " | ".join(f"{n}/{base}" for n in names[1:]) + " |")
    print("|---|---:|" + "---:|" * (2 * len(names) - 1), flush=True)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for path in a.inputs:
            payload = payload_bytes(path)
            counts = {name: (instructions(counter, tool, ["-p"], path, tmp),
                             instructions(counter, tool, [], path, tmp))
                      for name, tool in tools}
            cost = {n: p - plain for n, (p, plain) in counts.items()}
            print(f"| {os.path.basename(path)} | {payload:,} | " +
                  " | ".join(f"{cost[n] / payload:.2f}" for n in names) + " | " +
                  " | ".join(f"{cost[n] / cost[base]:.3f}" for n in names[1:]) + " |", flush=True)
            rows.append((os.path.basename(path), counts))

    if a.branches:
        print("\n# branches: conditional branches a payload byte, simulated mispredictions a "
              "payload KB (with -p less without)")
        print("| input | " + " | ".join(f"{n} branches/B | {n} missed/KB" for n in names) +
              " | " + " | ".join(f"{n}/{base} missed" for n in names[1:]) + " |")
        print("|---|" + "---:|" * (3 * len(names) - 1), flush=True)
        with tempfile.TemporaryDirectory() as tmp:
            for path in a.inputs:
                payload = payload_bytes(path)
                cost = {}
                for name, tool in tools:
                    (pc, pm), (qc, qm) = (branches(tool, ["-p"], path, tmp),
                                          branches(tool, [], path, tmp))
                    cost[name] = (pc - qc, pm - qm)
                print(f"| {os.path.basename(path)} | " +
                      " | ".join(f"{cost[n][0] / payload:.2f} | {1024 * cost[n][1] / payload:.1f}"
                                 for n in names) + " | " +
                      " | ".join(f"{cost[n][1] / cost[base][1]:.3f}" for n in names[1:]) + " |",
                      flush=True)
            if a.sites:
                sites(a.sites, a.inputs[0], tmp)

    print(f"\n# raw counts ({counter.what}, whole process)")
    print("| input | build | -p | without -p | difference |")
    print("|---|---|---:|---:|---:|")
    for input_name, counts in rows:
        for n, (p, plain) in counts.items():
            print(f"| {input_name} | {n} | {p:,} | {plain:,} | {p - plain:,} |")


if __name__ == "__main__":
    main()
