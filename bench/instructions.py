#!/usr/bin/env python3
"""Instructions the re-indentation executes a payload byte, per build of
vorn-log-fmt, counted with valgrind's callgrind (bench/instructions.sh).

    instructions.py --tool NAME=PATH [--tool NAME=PATH ...] INPUT...

For each input and tool, callgrind counts the instructions (Ir) of the
whole process with -p and without it; their difference over the input's
payload bytes is the figure.  Prints that per input with each tool's ratio
to the first tool's, then the raw counts.
"""
import argparse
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


def instructions(tool, args, path, tmp):
    """The instructions callgrind counts in `tool args < path`, its output
    thrown away.  The tool runs as a copy at one path in tmp: its path is on
    its stack, whose depth moves the alignment of what the process keeps
    there and so the instructions it spends (some hundreds a run), and every
    build has to run on the same stack for equal builds to count the same."""
    exe = os.path.join(tmp, "vorn-log-fmt")
    log = os.path.join(tmp, "callgrind.log")
    shutil.copy(tool, exe)
    with open(path, "rb") as fin:
        status = subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
             "--log-file=" + log, exe] + args,
            stdin=fin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    with open(log) as f:
        text = f.read()
    found = re.search(r"Collected : (\d+)", text)
    if status != 0 or not found:
        sys.exit(f"instructions.py: {tool} {' '.join(args)} < {path}: status {status}\n{text}")
    return int(found.group(1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", action="append", required=True)
    ap.add_argument("inputs", nargs="+")
    a = ap.parse_args()
    tools = [t.partition("=")[::2] for t in a.tool]
    names = [name for name, _ in tools]
    base = names[0]

    print("# re-indentation: (Ir with -p - Ir without) / payload bytes")
    print("| input | payload bytes | " + " | ".join(f"{n} Ir/B" for n in names) + " | " +
          " | ".join(f"{n}/{base}" for n in names[1:]) + " |")
    print("|---|---:|" + "---:|" * (2 * len(names) - 1), flush=True)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for path in a.inputs:
            payload = payload_bytes(path)
            counts = {name: (instructions(tool, ["-p"], path, tmp),
                             instructions(tool, [], path, tmp))
                      for name, tool in tools}
            cost = {n: p - plain for n, (p, plain) in counts.items()}
            print(f"| {os.path.basename(path)} | {payload:,} | " +
                  " | ".join(f"{cost[n] / payload:.2f}" for n in names) + " | " +
                  " | ".join(f"{cost[n] / cost[base]:.3f}" for n in names[1:]) + " |", flush=True)
            rows.append((os.path.basename(path), counts))

    print("\n# raw counts (Ir, whole process)")
    print("| input | build | -p | without -p | difference |")
    print("|---|---|---:|---:|---:|")
    for input_name, counts in rows:
        for n, (p, plain) in counts.items():
            print(f"| {input_name} | {n} | {p:,} | {plain:,} | {p - plain:,} |")


if __name__ == "__main__":
    main()
