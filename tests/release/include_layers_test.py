#!/usr/bin/env python3
"""The tool's includes run one way, bottom to top.

The units of tools/vorn-log-fmt/ stand in layers: the walk (json/), the
entries that run it (reindent_json), the line filter's destination for a
payload's output (reindent_payload), the line filter and the units beside
it, and main.  A file may include files of its own layer or of the layers
below, never above; json/ includes nothing outside json/; and no file
reaches itself through its includes.

    include_layers_test.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

# Bottom first.  A file's layer is that of the first pattern its path
# (relative to tools/vorn-log-fmt/) matches.
LAYERS = [
    ("the walk", re.compile(r"json/")),
    ("its entries", re.compile(r"reindent_json\.")),
    ("the payload's destination", re.compile(r"reindent_payload\.")),
    ("the line filter and its units",
     re.compile(r"(vorn-log-fmt|byte_io|system_io|exit_status|command_line)\.")),
    ("main", re.compile(r"main\.cpp$")),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(rel):
    for i, (_, pattern) in enumerate(LAYERS):
        if pattern.match(rel):
            return i
    return None


def main():
    tool = Path(sys.argv[1]) / "tools" / "vorn-log-fmt"
    files = sorted(p for p in tool.rglob("*") if p.suffix in (".h", ".cpp"))
    includes = {}
    faults = []
    for path in files:
        rel = path.relative_to(tool).as_posix()
        includes[rel] = [name for name in INCLUDE.findall(path.read_text())
                         if (tool / name).is_file()]
        if layer_of(rel) is None:
            faults.append(f"{rel}: in no layer; name its layer in {Path(__file__).name}")
    for rel, names in includes.items():
        for name in names:
            lo, hi = layer_of(rel), layer_of(name)
            if lo is None or hi is None:
                continue
            if hi > lo:
                faults.append(f"{rel} ({LAYERS[lo][0]}) includes {name} ({LAYERS[hi][0]}), a layer above")
            if rel.startswith("json/") and not name.startswith("json/"):
                faults.append(f"{rel} includes {name}, outside json/")

    # A circle: a file that reaches itself through its includes.
    state = {}

    def visit(rel, trail):
        if state.get(rel) == "done":
            return
        if state.get(rel) == "open":
            faults.append("circle: " + " -> ".join(trail[trail.index(rel):] + [rel]))
            return
        state[rel] = "open"
        for name in includes.get(rel, []):
            visit(name, trail + [rel])
        state[rel] = "done"

    for rel in includes:
        visit(rel, [])

    for fault in faults:
        print(fault)
    print(f"{len(files)} files of tools/vorn-log-fmt/, "
          + ("includes run one way" if not faults else f"{len(faults)} faults"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
