#!/usr/bin/env python3
"""Whole-process benchmarks of vorn-log-fmt against the floor program and the
tools people use today, plus memory and linearity checks.

Contenders in a group run interleaved (A B C A B C ...); each figure is the
median of the runs, and ratios are ratios of medians within one group, so
that load from other work on the machine hits every contender alike.  Peak
RSS comes from /usr/bin/time wrapped around the measured program alone.

Writes the tables (--out, a Markdown file in the build folder, naming the
commit and date of the run) and data files for the plot.
"""
import argparse
import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time

DEVNULL = subprocess.DEVNULL


def run_once(argv, stdin_path, sink, env=None):
    """Runs argv with stdin from a file, stdout (and stderr) to /dev/null or
    through a pipe drained by cat.  Returns (seconds, peak RSS of argv in KiB,
    exit status, CPU seconds of argv: user and system, from wait4)."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".rss") as rss:
        cmd = ["/usr/bin/time", "-f", "%M", "-o", rss.name] + argv
        with open(stdin_path, "rb") as fin:
            t0 = time.perf_counter()
            if sink == "null":
                p = subprocess.Popen(cmd, stdin=fin, stdout=DEVNULL, stderr=DEVNULL, env=env)
                _, status, ru = os.wait4(p.pid, 0)
            else:
                p = subprocess.Popen(cmd, stdin=fin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
                c1 = subprocess.Popen(["cat"], stdin=p.stdout, stdout=DEVNULL)
                c2 = subprocess.Popen(["cat"], stdin=p.stderr, stdout=DEVNULL)
                p.stdout.close()
                p.stderr.close()
                _, status, ru = os.wait4(p.pid, 0)
                c1.wait()
                c2.wait()
            dt = time.perf_counter() - t0
        text = rss.read().split()
        kib = int(text[-1]) if text and text[-1].isdigit() else -1
    return dt, kib, os.waitstatus_to_exitcode(status), ru.ru_utime + ru.ru_stime


def group(contenders, reps, sink):
    """contenders: list of (name, argv, stdin_path).  Returns
    {name: {"times": [...], "rss": max KiB, "median": s}}."""
    res = {name: {"times": [], "rss": 0} for name, _, _ in contenders}
    for _ in range(reps):
        for name, argv, path in contenders:
            env = dict(os.environ, LC_ALL="C")
            dt, kib, status, _ = run_once(argv, path, sink, env)
            res[name]["times"].append(dt)
            res[name]["rss"] = max(res[name]["rss"], kib)
            res[name]["status"] = status
    for r in res.values():
        r["median"] = statistics.median(r["times"])
    return res


def mib(kib):
    return f"{kib / 1024:.1f}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--gen", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--lines", type=int, default=1000000)
    ap.add_argument("--peer-lines", type=int, default=100000)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--out", required=True, help="markdown file to write")
    ap.add_argument("--commit", default="unknown commit", help="the commit measured")
    ap.add_argument("--plot-data", required=True, help="directory for plot data")
    a = ap.parse_args()

    tool, floor, gen, d = a.tool, a.floor, a.gen, a.data
    corpus = os.path.join(d, "corpus.log")
    md = []
    log = lambda *x: print(*x, file=sys.stderr, flush=True)

    md.append("# Benchmark results (bench/run.sh)\n")
    md.append(f"Commit {a.commit}, {time.strftime('%Y-%m-%d %H:%M', time.gmtime())} UTC.\n")
    cpu = "unknown"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    md.append(f"Machine: {cpu}, {os.cpu_count()} CPUs, {platform.system()} {platform.release()}. "
              f"Corpus: {a.lines} lines, {os.path.getsize(corpus) / 1e6:.0f} MB. "
              f"Runs per contender: {a.reps}, interleaved; medians.\n")

    # --- 1. Split and re-indent on the corpus, every mode, both sinks.
    modes = [("none", []), ("-d", ["-d"]), ("-p", ["-p"]), ("-p -d", ["-p", "-d"])]
    split_rows = {}
    for sink in ("null", "pipe"):
        log(f"corpus, sink={sink}")
        cont = [("floor", [floor], corpus), ("floor -d", [floor, "-d"], corpus)]
        cont += [(f"tool {m}", [tool] + args, corpus) for m, args in modes]
        cont.append(("sed", ["sed", "s/^[^{]*{/{/"], corpus))
        split_rows[sink] = group(cont, a.reps, sink)
    size_mb = os.path.getsize(corpus) / 1e6
    md.append("## Corpus, every mode\n")
    md.append("Ratios are against the one-write floor (`floor`), and against the two-write "
              "floor (`floor -d`) for the modes with `-d`.\n")
    md.append("| contender | /dev/null s | MB/s | ratio | pipe s | MB/s | ratio | peak RSS MiB |")
    md.append("|---|---|---|---|---|---|---|---|")
    plot_rows = []
    for name in split_rows["null"]:
        cells = [name]
        for sink in ("null", "pipe"):
            r = split_rows[sink]
            base = r["floor -d"] if "-d" in name and name != "floor -d" else r["floor"]
            med = r[name]["median"]
            cells += [f"{med:.3f}", f"{size_mb / med:.0f}", f"{med / base['median']:.2f}"]
        cells.append(mib(max(split_rows[s][name]["rss"] for s in ("null", "pipe"))))
        md.append("| " + " | ".join(cells) + " |")
        plot_rows.append((name, size_mb / split_rows["pipe"][name]["median"]))

    # --- 2. Re-indentation against the peers, on the same payloads.
    n = a.peer_lines
    payloads, headed, array = (os.path.join(d, f) for f in
                               ("payloads.jsonl", "headed.log", "array.json"))
    log("peers")
    cont = [("floor", [floor], headed), ("tool -p", [tool, "-p"], headed),
            ("jq .", ["jq", "."], payloads),
            ("json_reformat", ["json_reformat"], array),
            ("python3 -m json.tool --json-lines", ["python3", "-m", "json.tool", "--json-lines"],
             payloads)]
    cont = [c for c in cont if subprocess.call(["sh", "-c", f"command -v {c[1][0]}"],
                                               stdout=DEVNULL) == 0]
    peers = group(cont, max(3, a.reps // 2), "pipe")
    psize = os.path.getsize(payloads) / 1e6
    md.append(f"\n## Re-indentation against the peers ({n} payloads, {psize:.0f} MB, through a pipe)\n")
    md.append("The tool and the floor read each payload behind the head `x `; jq and python read "
              "the bare payloads, one per line; json_reformat takes one text only, so it reads "
              "them as one array.\n")
    md.append("| contender | s | MB/s | tool -p is faster by | peak RSS MiB |")
    md.append("|---|---|---|---|---|")
    for name, r in peers.items():
        md.append(f"| {name} | {r['median']:.3f} | {psize / r['median']:.0f} | "
                  f"{r['median'] / peers['tool -p']['median']:.2f} x | {mib(r['rss'])} |")
        if name not in ("floor", "tool -p"):
            plot_rows.append((name, psize / r["median"]))
    with open(os.path.join(a.plot_data, "throughput.dat"), "w") as f:
        for name, mbs in plot_rows:
            f.write(f"\"{name}\" {mbs:.1f}\n")

    # --- 3. Memory on adversarial input.
    log("adversarial")
    nested = os.path.join(d, "nested-32000.log")
    nolf = os.path.join(d, "nolf-100.log")
    md.append("\n## Memory on adversarial input (output to /dev/null)\n")
    md.append("| input | mode | s | peak RSS MiB | exit |")
    md.append("|---|---|---|---|---|")
    for label, path in (("64 KiB line, 32,000 nested arrays (2 GB re-indented)", nested),
                        ("100 MiB line without LF", nolf)):
        for m, args in modes:
            dt, kib, st, _ = run_once([tool] + args, path, "null")
            md.append(f"| {label} | {m} | {dt:.2f} | {mib(kib)} | {st} |")

    # --- 4. Linearity: input size.
    log("linearity")
    md.append("\n## Linearity in input size (output to /dev/null)\n")
    md.append("| lines | MB | mode | s | ns per input byte |")
    md.append("|---|---|---|---|---|")
    lin = []
    sizes = [a.lines // 16, a.lines // 4, a.lines]
    for lines in sizes:
        path = corpus if lines == a.lines else os.path.join(d, f"corpus-{lines}.log")
        mb = os.path.getsize(path) / 1e6
        r = group([("none", [tool], path), ("-p", [tool, "-p"], path)], 3, "null")
        for m in ("none", "-p"):
            ns = r[m]["median"] * 1e9 / (mb * 1e6)
            md.append(f"| {lines} | {mb:.0f} | {m} | {r[m]['median']:.3f} | {ns:.2f} |")
            lin.append((lines, mb, m, r[m]["median"]))
    with open(os.path.join(a.plot_data, "size.dat"), "w") as f:
        for m in ("none", "-p"):
            for lines, mb, mm, s in lin:
                if mm == m:
                    f.write(f"{mb:.1f} {s:.4f}\n")
            f.write("\n\n")

    # --- 5. Linearity: nesting depth.  Output grows as depth squared (the
    # indentation itself); time per output byte should stay flat.
    md.append("\n## Linearity in nesting depth (`-p`, one line of D nested arrays, to /dev/null)\n")
    md.append("| depth | output MB | s | ns per output byte |")
    md.append("|---|---|---|---|")
    with open(os.path.join(a.plot_data, "depth.dat"), "w") as f:
        for depth in (2000, 4000, 8000, 16000, 32000):
            path = os.path.join(d, f"nested-{depth}.log")
            # {"a": [...]} with the arrays one level in: D-1 opener and D-1
            # closer lines at depths 2..D and 1..D-1 (LF, indent, bracket),
            # the innermost "[]", the frame of the object and the final LF.
            out = 14 + 6 * (depth - 1) + 4 * (depth * (depth - 1) // 2)
            r = group([("p", [tool, "-p"], path)], 3, "null")
            s = r["p"]["median"]
            md.append(f"| {depth} | {out / 1e6:.0f} | {s:.3f} | {s * 1e9 / out:.3f} |")
            f.write(f"{depth} {s:.4f} {out}\n")

    with open(a.out, "w") as f:
        f.write("\n".join(md) + "\n")
    log(f"wrote {a.out}")


if __name__ == "__main__":
    main()
