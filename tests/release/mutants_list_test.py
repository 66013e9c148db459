#!/usr/bin/env python3
"""scripts/mutants.py matches each entry of its equivalents list to one site.

On a fixture line with two sites of one_drop, an entry for #2 explains #2
only: #1 killed is just killed (the run passes), #1 surviving is a
survivor, #2 killed is an entry to drop.  An entry that leaves its site in
doubt is refused, naming it; one that no line has is stale.  Then the
tree's own list against the tree's sites: no entry refused.

    mutants_list_test.py SOURCE_DIR
"""
import contextlib
import importlib.util
import io
import sys
import tempfile
from pathlib import Path

FIXTURE = """\
int f(int a) {
  a = a > 0 ? a + 1 : g(a + 1);  // two + 1
  return a - 1;
}
"""
TWINS = "a = a > 0 ? a + 1 : g(a + 1);"

# (entries, the sites they explain as LINE:COL:OP, refused (a word of each
# error), stale (list lines)).
CASES = [
    ([f"a.h | one_drop#2 | the second | {TWINS}"], ["2:27:one_drop"], [], []),
    ([f"a.h | one_drop#1 | the first | {TWINS}"], ["2:17:one_drop"], [], []),
    (["a.h | one_sign | the one | return a - 1;"], ["3:12:one_sign"], [], []),
    # Blanks of the code run together; the entry's #1 on a line with one site.
    (["a.h | one_drop#1 | the one | return   a - 1;"], ["3:12:one_drop"], [], []),
    ([f"a.h | one_drop | either | {TWINS}"], [], ["one_drop#N"], []),
    ([f"a.h | one_drop#3 | none | {TWINS}"], [], ["no #3"], []),
    ([f"a.h | one_drop#2 | once | {TWINS}", f"a.h | one_drop#2 | twice | {TWINS}"],
     ["2:27:one_drop"], ["as scripts/mutants-equivalent.txt:1 does"], []),
    (["a.h | one_drop | gone | return a + 2;", f"b.h | one_drop#2 | elsewhere | {TWINS}",
      "a.h | eq_flip | no == | return a - 1;"], [], [], [1, 2, 3]),
    (["a.h | one_drop#0 | from zero | return a - 1;", "a.h | drop_one | no such | return a;"],
     [], [":1: not FILE", ":2: not FILE"], []),
]


def load(source):
    sys.dont_write_bytecode = True  # no __pycache__ left in the tree's scripts/
    found = importlib.util.spec_from_file_location("mutants", source / "scripts" / "mutants.py")
    m = importlib.util.module_from_spec(found)
    found.loader.exec_module(m)
    return m


def matched(m, fixture_dir, lines):
    sites = m.file_sites(fixture_dir, "a.h", set())
    entries, errors = m.parse_equivalents("\n".join(lines))
    more, stale = m.match_equivalents(sites, entries)
    return sites, errors + more, [e.n for e in stale]


def main():
    source = Path(sys.argv[1])
    m = load(source)
    faults = []
    with tempfile.TemporaryDirectory() as d:
        (Path(d) / "a.h").write_text(FIXTURE)
        for lines, want, refused, want_stale in CASES:
            sites, errors, stale = matched(m, d, lines)
            got = [f"{s.line}:{s.col}:{s.op}" for s in sites if s.explained]
            if got != want or stale != want_stale or len(errors) != len(refused) or \
                    any(w not in e for w, e in zip(refused, errors)):
                faults.append(f"{lines}:\n  explained {got}, want {want}\n  stale {stale}, "
                              f"want {want_stale}\n  errors {errors}, want {refused}")

        # What a run of the twins makes of its verdicts, with #2 listed.
        sites, _, _ = matched(m, d, [f"a.h | one_drop#2 | the second | {TWINS}"])
        one, two = [s for s in sites if s.line == 2 and s.op == "one_drop"]
        killed = m.Verdict("killed", "native", "kernel", "T.t")
        survived = m.Verdict("survived", "native")
        for verdicts, status, words in (
            ((killed, survived), 0, ["explained (listed as equivalent): 1", "survived: 0"]),
            ((survived, killed), 1, ["survived: 1", "listed as equivalent but killed: 1"]),
        ):
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                got = m.summary([one, two], list(verdicts), {}, 1.0, 1)
            missing = [w for w in words if w not in out.getvalue()]
            if got != status or missing:
                faults.append(f"#1 {verdicts[0].kind}, #2 {verdicts[1].kind}: status {got}, "
                              f"want {status}; missing {missing}:\n{out.getvalue()}")

    # The tree's list: every entry names its sites without doubt.
    entries, errors = m.load_equivalents(source)
    more, _ = m.match_equivalents(m.all_sites(source), entries)
    faults += errors + more

    for f in faults:
        print(f, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
