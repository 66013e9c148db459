#!/usr/bin/env python3
"""Mutation testing of the tool's C++ sources (tools/vorn-log-fmt/: *.h,
*.cpp, json/*.h): every one-line mutant that the operators below make, each
built and run against the test tiers until one fails.

    scripts/mutants.py [--file F]... [--site FILE:LINE:COL:OP]...
                       [--listed] [--sample N --seed S] [-j N]
                       [--tiers T,...] [--builds B,...] [--list]
                       [--scratch DIR]

A site is FILE:LINE:COLUMN:OPERATOR.  The operators:

  rel_shift   a comparison moved by one: < to <=, <= to <, > to >=, >= to >
  rel_flip    a comparison turned round: < to >, > to <, <= to >=, >= to <=
  eq_flip     == to !=, != to ==
  logic_swap  && to ||, || to &&
  one_drop    + 1 or - 1 dropped
  one_sign    + 1 to - 1, - 1 to + 1
  bool_flip   true to false, false to true
  ret_negate  return X; to return !(X); in a function returning bool (not
              where X is true or false: bool_flip has those)

Left alone: comments, string and character literals, #include lines,
template angle brackets (after `template`, a cast, a name of std:: or a
template declared in these sources), the shifts << and >>, ->, a && glued
to a type (an rvalue reference, as clang-format lays it out), and the lines
excluded from coverage (GCOVR_EXCL_LINE, GCOVR_EXCL_START to _STOP).
Preprocessor conditions (#if, #elif) are mutated like code.

Each worker copies the tree (the files git tracks or would track) into
SCRATCH/wN/src (default SCRATCH: build-mutants/) and builds it there with
Ninja, warnings as errors, the tests on, through ccache; the cross builds
live in one copy, SCRATCH/cross/, which the workers take in turn.  A mutant is
written into the copy and goes through the builds below in order, each
built (objects only) before anything is linked:

  native    the tests' build (Release)
  checks    the same with VORN_JSON_CHECKS, the output window's checks of
            the debug, sanitizer and fuzz builds
  s390x     cross-built, big-endian, the byte-at-a-time scanner
  aarch64   cross-built, the NEON scanner (both run by qemu-user, as
            scripts/cross-test.sh does)

A build whose objects are byte for byte the unmutated build's cannot tell
the mutant apart and is passed over.  Where native's objects differ, its
tiers run; a survivor there goes on to checks, where the mutant is in the
walk (json/) or the code that hands it its window (reindent_*): the window
checks are the walk's.  Only a mutant that neither
native build compiles differently (code under #elif or #else of the
scanner's choice, a big-endian branch) goes to the cross builds.  A mutant
that no build compiles differently is equivalent by construction ("same
object code").  One that fails to compile (a warning counts, as every
build of the project has -Werror) is killed by the compiler ("build").

In a build that compiles it differently a mutant runs the CTest tiers
(tests/CMakeLists.txt) one by one, cheapest likely killer first, until one
fails: the kernel (json/, reindent_json*, reindent_payload*) first
`kernel`, then differential, unit, process, release; the command line, the
line filter and byte_io first `unit`, then process, kernel, differential,
release; main.cpp first `process`.  Only the test binaries of the tier
are linked.  A tier that runs past ten times its unmutated time (20 s at
least) is stopped and counts as a kill.  The release tier runs without
uninstall_beside_deb, which installs the Debian package on the machine;
the checks build skips the tier (the window checks change what the kernel
does, not what the release checks look at).

A survivor that scripts/mutants-equivalent.txt explains (an entry a
site: FILE | OPERATOR[#N] | WHY | THE LINE'S CODE, anchored by the text of
its line rather than its number, #N the site's place among those of the
operator on the line, from the left, as --list shows it) is "explained";
any other makes the run exit 1, as does an entry whose own site is killed
(a twin on its line, killed, is only killed).  An entry that matches no
site is reported; one that leaves its site in doubt (no #N where the line
has several sites of the operator, a #N the line lacks) stops the script
before it runs anything (exit 1).  --listed runs the sites the list names,
to see each survive as its entry argues.  A tree that fails a tier
unmutated stops the run (exit 2).

Time (2026-12-18, one worker pinned to one core of two, the other core
busy with benchmarks; means over 40 sites drawn from all files, and over
command_line.cpp, vorn-log-fmt.cpp and byte_io.cpp whole): compiling a
mutant 1.4-2.4 s (reindent_json.cpp holds the whole kernel); then, its
binaries linked and run, kernel 1.9 s, unit 1.2-4.5 s, process 7 s,
differential 1 s, release 31-36 s; kernel under qemu (s390x) 8 s.  A
killed mutant costs 2-7 s, a survivor a minute (every tier, release the
most of it; another 25 s in the checks build), a hang the tier's
time-out.  The 40 sites took 12 min, a survivor or an explained one in
eight taking two thirds of it: all 364 sites project to about 95 min on
one core, 50 min with -j 2, and 4 min more to build build-mutants/ from
nothing (a tree takes about a minute, native or cross; 4 s from ccache).
A fresh copy and tree a mutant would add that and CMake's configuring to
every one, and Make 0.4 s a step to Ninja's 0.05 s; so each worker keeps
one tree, rebuilds the objects the mutant reaches, and links only the
tier's binaries (1.1 s for unit's, against 1.2-2.7 s for all).
"""

import argparse
import bisect
import hashlib
import json
import os
import queue
import random
import re
import shutil
import subprocess
import sys
import threading
import time
from dataclasses import dataclass

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL_DIR = "tools/vorn-log-fmt"
EQUIVALENTS = "scripts/mutants-equivalent.txt"

OPERATORS = ("rel_shift", "rel_flip", "eq_flip", "logic_swap", "one_drop", "one_sign",
             "bool_flip", "ret_negate")
REL_SHIFT = {"<": "<=", "<=": "<", ">": ">=", ">=": ">"}
REL_FLIP = {"<": ">", ">": "<", "<=": ">=", ">=": "<="}

# ---- Sites ------------------------------------------------------------------


@dataclass
class Token:
    text: str
    start: int  # offset in the file
    line: int  # 1-based
    col: int  # 1-based
    glued: bool  # no blank between it and the token before


@dataclass
class Site:
    file: str
    line: int
    col: int
    op: str
    what: str  # the change, as "< -> <="
    edits: list  # (start, end, replacement), offsets into the file
    code: str = ""  # the line's code, without its comment: the list's anchor
    nth: int = 1  # among the sites of op on that line, from the left
    explained: str = ""  # why it is equivalent, from the list

    @property
    def ident(self):
        return f"{self.file}:{self.line}:{self.col}:{self.op}"


def source_files(root):
    base = os.path.join(root, TOOL_DIR)
    names = [n for n in os.listdir(base) if n.endswith((".h", ".cpp"))]
    names += ["json/" + n for n in os.listdir(os.path.join(base, "json")) if n.endswith(".h")]
    return sorted(f"{TOOL_DIR}/{n}" for n in names)


def blank_literals(text, literals=True):
    """The text with comments and the insides of string and character
    literals (or comments only) turned to blanks, line breaks kept, so that
    offsets still match."""
    out = list(text)
    i, n = 0, len(text)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif text[i] == '"' or text[i] == "'":
            q = text[i]
            k = i
            while k > 0 and (text[k - 1].isalnum() or text[k - 1] == "_"):
                k -= 1
            word = text[k:i]
            if q == "'" and word[:1].isdigit():  # a digit separator
                i += 1
                continue
            if q == '"' and word.endswith("R"):  # raw string R"d(...)d"
                p = text.find("(", i)
                end = text.find(")" + text[i + 1:p] + '"', p)
                end = n if end < 0 else end + p - i + 1
                j = text.find('"', end) if end < n else n
                if literals:
                    blank(i + 1, j)
                i = j + 1
                continue
            j = i + 1
            while j < n and text[j] != q and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            if literals:
                blank(i + 1, min(j, n))
            i = j + 1
        else:
            i += 1
    return "".join(out)


PUNCTUATORS = sorted(
    "<<= >>= <=> ->* ... -> << >> <= >= == != && || ++ -- += -= *= /= %= &= |= ^= :: "
    "[ ] ( ) { } < > + - * / % & | ^ ! ~ = ? : ; , . #".split(), key=len, reverse=True)
TOKEN_RE = re.compile(r"\s+|(?P<str>\"[^\"\n]*\"|'[^'\n]*')|(?P<id>[A-Za-z_]\w*)"
                      r"|(?P<num>\.?\d(?:[eEpP][+-]|[\w.'])*)|(?P<punct>" +
                      "|".join(re.escape(p) for p in PUNCTUATORS) + r")|(?P<other>.)")


def tokenize(code, line_starts):
    toks = []
    prev_end = -1
    for m in TOKEN_RE.finditer(code):
        if m.lastgroup is None:
            continue
        line = bisect.bisect_right(line_starts, m.start())
        toks.append(Token(m.group(), m.start(), line, m.start() - line_starts[line - 1] + 1,
                          m.start() == prev_end))
        prev_end = m.end()
    return toks


CASTS = {"static_cast", "reinterpret_cast", "const_cast", "dynamic_cast", "bit_cast"}


def skip_balanced(toks, i, opener, closer):
    """The index after the closer that matches the opener at toks[i]."""
    depth = 0
    for k in range(i, len(toks)):
        if toks[k].text == opener:
            depth += 1
        elif toks[k].text == closer:
            depth -= 1
            if depth == 0:
                return k + 1
    return len(toks)


def template_names(toks):
    """Names declared after a template header: what a '<' after them opens."""
    names = set()
    for i, t in enumerate(toks):
        if t.text != "template" or i + 1 >= len(toks) or toks[i + 1].text != "<":
            continue
        k = skip_angles(toks, i + 1)
        last = None
        while k < len(toks) and toks[k].text not in ("(", "{", "=", ";", ":"):
            if toks[k].text == "[" and k + 1 < len(toks) and toks[k + 1].text == "[":
                k = skip_balanced(toks, k, "[", "]")
                continue
            if re.match(r"[A-Za-z_]", toks[k].text):
                last = toks[k].text
            k += 1
        if last:
            names.add(last)
    return names


def skip_angles(toks, i):
    """The index after the '>' that closes the template bracket at toks[i]
    (a '>>' closes two; brackets inside parentheses are comparisons)."""
    depth = 0
    parens = 0
    for k in range(i, len(toks)):
        s = toks[k].text
        if s in ("(", "["):
            parens += 1
        elif s in (")", "]"):
            parens -= 1
        elif parens == 0 and s == "<":
            depth += 1
        elif parens == 0 and s in (">", ">>"):
            depth -= len(s)
            if depth <= 0:
                return k + 1
        elif s in (";", "{", "}"):
            return k
    return len(toks)


def angle_brackets(toks, templates):
    """Indices of the '<' and '>' tokens that are template brackets."""
    marked = set()
    for i, t in enumerate(toks):
        if t.text != "<" or i == 0 or i in marked:
            continue
        before = toks[i - 1].text
        qualified = i >= 3 and toks[i - 2].text == "::" and toks[i - 3].text == "std"
        if before in ("template", "operator") or before in CASTS or before in templates or \
                qualified:
            end = skip_angles(toks, i)
            marked.add(i)
            if toks[end - 1].text in (">", ">>"):
                marked.add(end - 1)
            # Brackets nested inside are marked as the scan reaches them.
    return marked


def bool_bodies(toks):
    """(start, end) token ranges of the bodies of functions and lambdas that
    return bool, lambdas of other functions cut out."""
    bodies = []
    lambdas = []
    for i, t in enumerate(toks):
        if t.text == "bool" and i + 2 < len(toks) and re.match(r"[A-Za-z_]", toks[i + 1].text):
            k = i + 1
            while k + 2 < len(toks) and toks[k + 1].text == "::":
                k += 2
            if toks[k + 1].text != "(":
                continue
            k = skip_balanced(toks, k + 1, "(", ")")
            while k < len(toks) and toks[k].text in ("const", "noexcept", "override"):
                k += 1
            if k < len(toks) and toks[k].text == "{":
                bodies.append((k, skip_balanced(toks, k, "{", "}")))
        elif t.text == "[" and i > 0 and toks[i - 1].text not in ("]", ")") and \
                not re.match(r"\w", toks[i - 1].text) and toks[i + 1].text != "[" and \
                toks[i - 1].text != "[":
            k = skip_balanced(toks, i, "[", "]")
            returns_bool = False
            if k < len(toks) and toks[k].text == "(":
                k = skip_balanced(toks, k, "(", ")")
                while k < len(toks) and toks[k].text in ("mutable", "constexpr", "noexcept"):
                    k += 1
                if k + 1 < len(toks) and toks[k].text == "->":
                    returns_bool = toks[k + 1].text == "bool"
                    k += 2
            if k < len(toks) and toks[k].text == "{":
                body = (k, skip_balanced(toks, k, "{", "}"))
                (bodies if returns_bool else lambdas).append(body)
    return bodies, lambdas


def bool_returns(toks):
    """(first, semicolon) token indices of each `return X;` of a bool body."""
    bodies, lambdas = bool_bodies(toks)
    found = []
    for a, b in bodies:
        i = a
        while i < b:
            inner = [l for l in lambdas + bodies if a < l[0] < b and l[0] <= i < l[1]]
            if inner:
                i = max(l[1] for l in inner)
                continue
            if toks[i].text == "return":
                k = i + 1
                depth = 0
                while k < b and not (toks[k].text == ";" and depth == 0):
                    if toks[k].text in ("(", "[", "{"):
                        depth += 1
                    elif toks[k].text in (")", "]", "}"):
                        depth -= 1
                    k += 1
                if k - i > 2 or toks[i + 1].text not in ("true", "false"):
                    found.append((i + 1, k))
                i = k
            i += 1
    return found


def excluded_lines(lines):
    out = set()
    inside = False
    for n, text in enumerate(lines, 1):
        if re.search(r"(GCOVR|LCOV)_EXCL_START", text):
            inside = True
        if inside or re.search(r"(GCOVR|LCOV)_EXCL_LINE", text) or \
                re.match(r"\s*#\s*include\b", text):
            out.add(n)
        if re.search(r"(GCOVR|LCOV)_EXCL_STOP", text):
            inside = False
    return out


def line_code(line):
    """A line's code as the equivalents list anchors it: without its
    comment, runs of blanks made one."""
    return " ".join(line.split())


def file_sites(root, rel, templates):
    with open(os.path.join(root, rel), encoding="utf-8") as f:
        text = f.read()
    code = blank_literals(text)
    line_starts = [0] + [m.end() for m in re.finditer("\n", text)]
    code_lines = code.split("\n")
    anchor_lines = blank_literals(text, literals=False).split("\n")
    toks = tokenize(code, line_starts)
    templates = templates | template_names(toks)
    angles = angle_brackets(toks, templates)
    skip = excluded_lines(text.split("\n"))
    sites = []

    def add(tok, op, what, edits):
        if tok.line not in skip:
            sites.append(Site(rel, tok.line, tok.col, op, what, edits))

    for i, t in enumerate(toks):
        s = t.text
        end = t.start + len(s)
        if s in REL_SHIFT and i not in angles:
            add(t, "rel_shift", f"{s} -> {REL_SHIFT[s]}", [(t.start, end, REL_SHIFT[s])])
            add(t, "rel_flip", f"{s} -> {REL_FLIP[s]}", [(t.start, end, REL_FLIP[s])])
        elif s in ("==", "!="):
            r = "!=" if s == "==" else "=="
            add(t, "eq_flip", f"{s} -> {r}", [(t.start, end, r)])
        elif s == "||" or (s == "&&" and not t.glued):
            r = "&&" if s == "||" else "||"
            add(t, "logic_swap", f"{s} -> {r}", [(t.start, end, r)])
        elif s in ("true", "false"):
            r = "false" if s == "true" else "true"
            add(t, "bool_flip", f"{s} -> {r}", [(t.start, end, r)])
        elif s in ("+", "-") and i + 1 < len(toks) and re.fullmatch(r"1[uU]?", toks[i + 1].text):
            before = toks[i - 1]
            after = toks[i + 2].text if i + 2 < len(toks) else ";"
            binary = re.match(r"[\w)\]]", before.text[-1]) and before.text not in (
                "return", "case", "else", "do")
            if not binary or after in ("*", "/", "%", ".", "[", "(", "++", "--"):
                continue
            one = toks[i + 1]
            r = "-" if s == "+" else "+"
            add(t, "one_drop", f"{s} 1 dropped",
                [(before.start + len(before.text), one.start + len(one.text), "")])
            add(t, "one_sign", f"{s} 1 -> {r} 1", [(t.start, end, r)])
    for first, semi in bool_returns(toks):
        a, b = toks[first], toks[semi]
        add(a, "ret_negate", "return !(...)", [(a.start, a.start, "!("), (b.start, b.start, ")")])

    sites.sort(key=lambda s: (s.line, s.col, OPERATORS.index(s.op)))
    count = {}
    for s in sites:
        s.code = line_code(anchor_lines[s.line - 1])
        key = (s.line, s.op)
        count[key] = count.get(key, 0) + 1
        s.nth = count[key]
    for s in sites:  # the #N an entry for it needs
        if count[(s.line, s.op)] > 1:
            s.what += f" (#{s.nth} of {count[(s.line, s.op)]})"
    return sites


def all_sites(root):
    files = source_files(root)
    templates = set()
    for rel in files:  # templates declared in one file are used in others
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            code = blank_literals(f.read())
        templates |= template_names(tokenize(code, [0] + [m.end() for m in re.finditer(
            "\n", code)]))
    return [s for rel in files for s in file_sites(root, rel, templates)]


def mutated_text(root, site):
    with open(os.path.join(root, site.file), encoding="utf-8") as f:
        text = f.read()
    for a, b, r in sorted(site.edits, reverse=True):
        text = text[:a] + r + text[b:]
    return text


# ---- The equivalents list ---------------------------------------------------


@dataclass
class Entry:
    """An entry of the equivalents list: the one site it names, and why."""
    file: str
    op: str
    nth: int  # the site's place among those of op on its line; 0 when not given
    code: str  # the line's code, as line_code() gives it
    why: str
    n: int  # its line in the list

    def __str__(self):
        op = f"{self.op}#{self.nth}" if self.nth else self.op
        return f"{EQUIVALENTS}:{self.n}: {self.file} | {op} | {self.code}"


def parse_equivalents(text):
    """(entries, errors) of the list's text; its lines: FILE | OP[#N] | WHY | CODE."""
    entries, errors = [], []
    for n, line in enumerate(text.split("\n"), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = [p.strip() for p in line.split(" | ", 3)]
        m = re.fullmatch(r"(\w+)(?:#([1-9]\d*))?", parts[1]) if len(parts) == 4 else None
        if not m or m.group(1) not in OPERATORS:
            errors.append(f"{EQUIVALENTS}:{n}: not FILE | OPERATOR[#N] | WHY | CODE")
            continue
        entries.append(Entry(parts[0], m.group(1), int(m.group(2) or 0), line_code(parts[3]),
                             parts[2], n))
    return entries, errors


def load_equivalents(root):
    path = os.path.join(root, EQUIVALENTS)
    if not os.path.exists(path):
        return [], []
    with open(path, encoding="utf-8") as f:
        return parse_equivalents(f.read())


def match_equivalents(sites, entries):
    """Marks each site that an entry names as explained; returns (errors, stale).

    An entry names one site on each line of its file whose code is its code
    (a line written the same in several places carries the same argument):
    the site of its operator there, or, where the line has several, the Nth
    from the left, which the entry must then give.  An error: an entry with
    no #N on such a line, one whose #N the line does not have, two entries
    for one site.  Stale: an entry whose code no line of its file has, or
    that has no site of its operator."""
    on_line = {}  # (file, code, op) -> {line: [its sites of op]}
    for s in sites:
        on_line.setdefault((s.file, s.code, s.op), {}).setdefault(s.line, []).append(s)
    errors, stale, named = [], [], {}
    for e in entries:
        lines = on_line.get((e.file, e.code, e.op))
        if not lines:
            stale.append(e)
            continue
        most = max(len(v) for v in lines.values())
        if not e.nth and most > 1:
            errors.append(f"{e}: the line has {most} sites of {e.op}; name one as "
                          f"{e.op}#N (1 to {most}, from the left)")
            continue
        if e.nth > most:
            errors.append(f"{e}: the line has {most} site(s) of {e.op}, no #{e.nth}")
            continue
        for s in (x for v in lines.values() for x in v if x.nth == max(e.nth, 1)):
            if s.ident in named:
                errors.append(f"{e}: names {s.ident}, as {EQUIVALENTS}:{named[s.ident]} does")
                continue
            named[s.ident] = e.n
            s.explained = e.why
    return errors, stale


# ---- Builds -------------------------------------------------------------------

BUILDS = ("native", "checks", "s390x", "aarch64")
CROSS = ("s390x", "aarch64")
TIERS = ("kernel", "unit", "process", "differential", "release")
TOOL = f"{TOOL_DIR}/vorn-log-fmt"
# Tests left out: they change the machine rather than a build tree (the
# Debian package installed as root, under a lock that every test run on the
# machine waits for), and what they check, the package's files and the
# uninstall, the tool's code does not decide.
MACHINE_TESTS = ("uninstall_beside_deb",)


def default_tiers(rel):
    """The tiers in the order a mutant of `rel` runs them: the likeliest
    killer first, then the rest, release (the costliest) last."""
    name = rel[len(TOOL_DIR) + 1:]
    if name.startswith(("json/", "reindent_json")):
        return ["kernel", "differential", "unit", "process", "release"]
    if name.startswith("reindent_payload"):
        return ["kernel", "unit", "process", "differential", "release"]
    if name.startswith("main."):
        return ["process", "unit", "kernel", "differential", "release"]
    return ["unit", "process", "kernel", "differential", "release"]


def default_builds(rel):
    """The builds a mutant of `rel` may go through: the window checks only
    where the walk's code is, or the code that hands it its window."""
    name = rel[len(TOOL_DIR) + 1:]
    if name.startswith(("json/", "reindent_")):
        return BUILDS
    return tuple(b for b in BUILDS if b != "checks")


def build_args(build, src):
    if build == "checks":
        return ["-DVORN_JSON_CHECKS=ON"]
    if build in CROSS:
        return [f"-DCMAKE_TOOLCHAIN_FILE={src}/cmake/toolchain/{build}-linux-gnu.cmake"]
    return []


def run(cmd, cwd=None, timeout=None, log=None, env=None):
    """Runs `cmd` in a session of its own (a timeout ends all it started);
    returns (status or None on timeout, output)."""
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         stdin=subprocess.DEVNULL, start_new_session=True, env=env)
    try:
        out, _ = p.communicate(timeout=timeout)
        status = p.returncode
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, 9)
        try:
            out, _ = p.communicate(timeout=30)
        except subprocess.TimeoutExpired:  # a process that left the group holds the pipe
            p.stdout.close()
            p.wait()
            out = b""
        status = None
    out = out.decode(errors="replace")
    if log:
        with open(log, "w", encoding="utf-8") as f:
            f.write(out)
    return status, out


def compile_failure(out):
    """'warning' when every error of a failed build is a warning made one."""
    errors = [l for l in out.splitlines() if re.search(r"\berror:", l)]
    return "warning" if errors and all("[-Werror" in l for l in errors) else "error"


class Fatal(Exception):
    pass


class Tree:
    """One build of a worker's copy: its objects' hashes when unmutated, its
    tiers' tests and their unmutated times."""

    def __init__(self, copy, build):
        self.copy = copy
        self.build = build
        self.dir = os.path.join(copy.base, build)
        self.ready = False
        self.objects = []
        self.clean = {}  # object -> sha256 of the unmutated build
        self.seen = {}  # object -> ((mtime, size), sha256)
        self.targets = {}  # tier -> what to build for it
        self.base_time = {}  # tier -> seconds, unmutated

    def ninja(self, targets):
        return run(["ninja", "-C", self.dir, "-j", str(self.copy.jobs)] + targets,
                   env=self.copy.env, log=os.path.join(self.copy.base, "build.log"))

    def setup(self):
        """Configures and builds the unmutated copy (the caller restored it)."""
        if self.build in CROSS:
            need_packages(f"$(packages_cross {self.build})")
        c = self.copy
        if not os.path.exists(os.path.join(self.dir, "build.ninja")):
            shutil.rmtree(self.dir, ignore_errors=True)
            status, out = run(["cmake", "-G", "Ninja", "-S", c.src, "-B", self.dir,
                               "-DVORN_TESTS=ON", "-DVORN_WERROR=ON",
                               "-DCMAKE_BUILD_TYPE=Release"] + build_args(self.build, c.src),
                              env=c.env)
            if status != 0:
                raise Fatal(f"configuring {self.dir} failed:\n{out[-3000:]}")
        c.say(f"building the unmutated {self.build} tree in {self.dir}")
        status, out = self.ninja([])
        if status != 0:
            raise Fatal(f"the unmutated tree does not build in {self.dir}:\n{out[-3000:]}")
        _, out = run(["ninja", "-C", self.dir, "-t", "targets", "all"], env=c.env)
        # Those that `all` builds (the soak run's generator is left out).
        self.objects = sorted(m.group(1) for m in re.finditer(
            r"^(\S+\.o): CXX_COMPILER", out, re.M)
                              if os.path.exists(os.path.join(self.dir, m.group(1))))
        self.clean = {o: self.digest(o) for o in self.objects}
        outputs = set(re.findall(r"^(\S+):", out, re.M))
        _, out = run(["ctest", "--show-only=json-v1"], cwd=self.dir, env=c.env)
        tests = json.loads(out)["tests"]
        for tier in TIERS:
            want = {TOOL}
            found = False
            for t in tests:
                props = {p["name"]: p["value"] for p in t.get("properties", [])}
                if tier not in props.get("LABELS", []):
                    continue
                found = True
                for arg in t.get("command", []):
                    rel = os.path.relpath(arg, self.dir) if arg.startswith("/") else ""
                    if rel in outputs:
                        want.add(rel)
            if found:
                self.targets[tier] = ["all"] if tier == "release" else sorted(want)
        self.ready = True

    def digest(self, obj):
        path = os.path.join(self.dir, obj)
        st = os.stat(path)
        key = (st.st_mtime_ns, st.st_size)
        if obj not in self.seen or self.seen[obj][0] != key:
            with open(path, "rb") as f:
                self.seen[obj] = (key, hashlib.sha256(f.read()).hexdigest())
        return self.seen[obj][1]

    def same_objects(self):
        return all(self.digest(o) == self.clean[o] for o in self.objects)

    def run_tier(self, tier, timeout):
        """(passed, the first failed test or 'timeout', seconds)."""
        c = self.copy
        failed = os.path.join(self.dir, "Testing", "Temporary", "LastTestsFailed.log")
        if os.path.exists(failed):
            os.remove(failed)
        t0 = time.monotonic()
        status, _ = run(["ctest", "-L", f"^{tier}$", "-E", f"^({'|'.join(MACHINE_TESTS)})$",
                         "--stop-on-failure", "-j1", "--no-tests=ignore", "--output-on-failure"],
                        cwd=self.dir, timeout=timeout, env=c.env,
                        log=os.path.join(c.base, "ctest.log"))
        took = time.monotonic() - t0
        if status is None:
            return False, "timeout", took
        if status == 0:
            return True, "", took
        name = "?"
        if os.path.exists(failed):
            with open(failed, encoding="utf-8", errors="replace") as f:
                first = f.readline().strip()
            name = first.split(":", 1)[-1] or name
        return False, name, took


def need_packages(lists):
    """The packages that scripts/setup.sh lists for `lists`, as it installs
    them (as root), or its apt-get line and a stop."""
    status = subprocess.run(["bash", "-c", f'ROOT="$1"; . "$1/scripts/setup.sh" && '
                             f'need_packages {lists}', "bash", ROOT]).returncode
    if status != 0:
        raise Fatal(f"packages missing ({lists})")


# ---- Workers ------------------------------------------------------------------


@dataclass
class Verdict:
    kind: str  # killed, build, same, survived, skipped
    build: str = ""
    tier: str = ""
    detail: str = ""
    seconds: float = 0.0


class Copy:
    """A copy of the tree in a scratch folder, with its builds; the file
    that holds a mutant is put back only when another file is mutated."""

    def __init__(self, base, files, shared, builds):
        self.base = base
        self.src = os.path.join(base, "src")
        self.files = files
        self.jobs = shared["jobs"]
        self.say = shared["say"]
        # Git in the copy finds no checkout around it (doc_names reads the
        # tree as files then).
        self.env = dict(os.environ, GIT_CEILING_DIRECTORIES=os.path.dirname(base))
        self.trees = {b: Tree(self, b) for b in builds}
        self.dirty = None
        self.synced = False

    def sync(self):
        """Makes the copy the tree's files as they are, writing only those
        that differ (a write is a fresh time stamp, so builds follow it)."""
        os.makedirs(self.src, exist_ok=True)
        keep = set(self.files)
        for rel in self.files:
            a, b = os.path.join(ROOT, rel), os.path.join(self.src, rel)
            if os.path.islink(a) or not os.path.isfile(a):
                continue
            with open(a, "rb") as f:
                data = f.read()
            if os.path.isfile(b):
                with open(b, "rb") as f:
                    if f.read() == data:
                        continue
            os.makedirs(os.path.dirname(b), exist_ok=True)
            with open(b, "wb") as f:
                f.write(data)
            shutil.copymode(a, b)
        for d, _, names in os.walk(self.src):
            for name in names:
                rel = os.path.relpath(os.path.join(d, name), self.src)
                if rel not in keep:
                    os.remove(os.path.join(d, name))
        self.dirty = None
        self.synced = True

    def write(self, rel, text):
        with open(os.path.join(self.src, rel), "w", encoding="utf-8") as f:
            f.write(text)

    def restore(self):
        if self.dirty:
            with open(os.path.join(ROOT, self.dirty), encoding="utf-8") as f:
                self.write(self.dirty, f.read())
            self.dirty = None

    def apply(self, site):
        if not self.synced:
            self.sync()
        if self.dirty and self.dirty != site.file:
            self.restore()
        self.write(site.file, mutated_text(ROOT, site))
        self.dirty = site.file

    def tree(self, build, site):
        t = self.trees[build]
        if not t.ready:
            self.restore()
            t.setup()
            self.apply(site)
        return t

    def baseline(self, t, tier, site):
        """The unmutated time of `tier` in `t`, run once; the tree must pass."""
        if tier in t.base_time:
            return t.base_time[tier]
        self.restore()
        status, out = t.ninja(t.targets[tier])
        if status != 0:
            raise Fatal(f"the unmutated {t.build} tree does not build {tier}'s tests:\n"
                        f"{out[-3000:]}")
        passed, name, took = t.run_tier(tier, None)
        if not passed:
            raise Fatal(f"the unmutated {t.build} tree fails {tier} ({name}); "
                        f"see {os.path.join(self.base, 'ctest.log')}")
        t.base_time[tier] = took
        self.apply(site)
        return took


class Worker:
    """Runs mutants one at a time: the native builds in a copy of its own,
    the cross builds in the one copy all workers share, one at a time (a
    cross tree takes minutes to build, and few mutants need one)."""

    def __init__(self, n, opts, files, shared):
        self.own = Copy(os.path.join(opts.scratch, f"w{n}"), files, shared, ("native", "checks"))
        self.cross = shared["cross"]
        self.cross_lock = shared["cross_lock"]
        self.times = shared["times"]
        self.lock = shared["lock"]

    def record(self, key, seconds):
        with self.lock:
            self.times.setdefault(key, []).append(seconds)

    def run_site(self, site, builds, tiers):
        self.own.apply(site)
        differed = []
        for build in BUILDS:
            if build not in builds:
                continue
            if build in CROSS:
                if any(b not in CROSS for b in differed):
                    break
                with self.cross_lock:
                    v = self.run_build(self.cross, build, site, tiers, differed)
            else:
                v = self.run_build(self.own, build, site, tiers, differed)
            if v:
                return v
        if not differed:
            skipped = [b for b in default_builds(site.file) if b not in builds]
            if skipped:  # a build left out may have compiled it differently
                return Verdict("skipped", detail=",".join(skipped))
            return Verdict("same")
        return Verdict("survived", ",".join(differed))

    def run_build(self, copy, build, site, tiers, differed):
        """The verdict of `build`, or None when it compiles the mutant as the
        unmutated tree or its tiers all pass (`build` then in `differed`)."""
        copy.apply(site)
        t = copy.tree(build, site)
        t0 = time.monotonic()
        status, out = t.ninja(t.objects)
        self.record((build, "compile"), time.monotonic() - t0)
        if status != 0:
            return Verdict("build", build, detail=compile_failure(out))
        if t.same_objects():
            return None
        differed.append(build)
        for tier in tiers:
            # The window checks change what the kernel does, not what the
            # release checks look at.
            if tier not in t.targets or (build == "checks" and tier == "release"):
                continue
            base = copy.baseline(t, tier, site)
            t0 = time.monotonic()
            status, out = t.ninja(t.targets[tier])
            if status != 0:
                return Verdict("build", build, detail=compile_failure(out))
            passed, name, _ = t.run_tier(tier, max(20.0, 10 * base))
            self.record((build, tier), time.monotonic() - t0)
            if not passed:
                return Verdict("killed", build, tier, name)
        return None


# ---- The run --------------------------------------------------------------------


def tree_files():
    """The files git tracks or would track; outside a checkout, all but the
    build folders."""
    r = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                       cwd=ROOT, capture_output=True)
    if r.returncode == 0:
        return [f for f in r.stdout.decode().split("\0") if f]
    files = []
    for d, dirs, names in os.walk(ROOT):
        dirs[:] = [x for x in dirs if x != ".git" and not x.startswith("build")]
        files += [os.path.relpath(os.path.join(d, n), ROOT) for n in names]
    return files


def minutes(seconds):
    m, s = divmod(int(round(seconds)), 60)
    return f"{m} min {s} s" if m else f"{s} s"


def describe(v):
    where = f" ({v.build})" if v.build and v.build != "native" else ""
    if v.kind == "killed":
        return f"killed by {v.tier}{where}: {v.detail}"
    if v.kind == "build":
        return f"build{where}" + (" (a warning)" if v.detail == "warning" else "")
    if v.kind == "same":
        return "same object code"
    if v.kind == "skipped":
        return f"not run: the same object code in the builds run; left out: {v.detail}"
    return f"survived{where}"


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--file", action="append", default=[],
                    help="only this file's sites (a path from the top of the tree); repeatable")
    ap.add_argument("--site", action="append", default=[],
                    help="only this site (FILE:LINE:COLUMN:OPERATOR, as --list prints it); "
                    "repeatable")
    ap.add_argument("--listed", action="store_true",
                    help=f"only the sites that {EQUIVALENTS} names (with --file, those of "
                    "the files)")
    ap.add_argument("--sample", type=int, help="N sites chosen at random (with --seed)")
    ap.add_argument("--seed", type=int, default=0, help="the seed of --sample (default 0)")
    ap.add_argument("--list", action="store_true", help="print the sites, run nothing")
    ap.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)),
                    help="workers, each with its own copy and builds (default: the cores "
                    "this process may use; each worker builds with the cores over workers)")
    ap.add_argument("--tiers", help="comma-separated tiers, in order, for every file "
                    f"(default: per file; the tiers: {', '.join(TIERS)})")
    ap.add_argument("--builds", default=",".join(BUILDS),
                    help=f"comma-separated builds to use (default {','.join(BUILDS)})")
    ap.add_argument("--scratch", default=os.path.join(ROOT, "build-mutants"),
                    help="the workers' copies and builds (default build-mutants/)")
    opts = ap.parse_args()
    for name, allowed in (("tiers", TIERS), ("builds", BUILDS)):
        value = getattr(opts, name)
        if value is not None:
            items = [x for x in value.split(",") if x]
            bad = [x for x in items if x not in allowed]
            if bad or not items:
                ap.error(f"--{name}: not among {', '.join(allowed)}: {', '.join(bad)}")
            setattr(opts, name, items)
    if opts.jobs < 1:
        ap.error("-j: at least 1")
    opts.scratch = os.path.abspath(opts.scratch)
    return opts


def main():
    opts = parse_args()
    sites = all_sites(ROOT)
    files = sorted({s.file for s in sites})
    for f in opts.file:
        f = os.path.relpath(os.path.abspath(f), ROOT) if os.path.exists(f) else f
        if f not in files:
            sys.exit(f"--file {f}: not one of the sources ({', '.join(files)})")
    wanted = [os.path.relpath(os.path.abspath(f), ROOT) if os.path.exists(f) else f
              for f in opts.file]

    entries, errors = load_equivalents(ROOT)
    more, stale = match_equivalents(sites, entries)
    for e in stale:
        print(f"{e}: matches no site", file=sys.stderr)
    if errors or more:
        sys.exit("\n".join(errors + more))

    unknown = set(opts.site) - {s.ident for s in sites}
    if unknown:
        sys.exit(f"--site: no such site: {', '.join(sorted(unknown))}")
    chosen = [s for s in sites if not (wanted or opts.site) or s.file in wanted
              or s.ident in opts.site]
    if opts.listed:
        chosen = [s for s in chosen if s.explained]
    if opts.sample is not None:
        chosen = random.Random(opts.seed).sample(chosen, min(opts.sample, len(chosen)))
        chosen.sort(key=lambda s: (s.file, s.line, s.col, OPERATORS.index(s.op)))

    if opts.list:
        for s in chosen:
            note = "  [listed as equivalent]" if s.explained else ""
            print(f"{s.ident}  {s.what}  | {s.code}{note}")
        per_file = {}
        for s in chosen:
            per_file[s.file] = per_file.get(s.file, 0) + 1
        for f, n in sorted(per_file.items()):
            print(f"{n:5d}  {f}", file=sys.stderr)
        print(f"{len(chosen):5d}  sites", file=sys.stderr)
        return 0

    need_packages("$packages_suite $packages_mutants")
    os.makedirs(opts.scratch, exist_ok=True)
    workers_n = max(1, min(opts.jobs, len(chosen)))
    out_lock = threading.Lock()

    def say(line):
        with out_lock:
            print(line, flush=True)

    shared = {"jobs": max(1, len(os.sched_getaffinity(0)) // workers_n), "say": say,
              "times": {}, "lock": threading.Lock(), "cross_lock": threading.Lock()}
    listing = tree_files()
    shared["cross"] = Copy(os.path.join(opts.scratch, "cross"), listing, shared, CROSS)
    work = queue.Queue()
    for i, s in enumerate(chosen):
        work.put((i, s))
    results = [None] * len(chosen)
    failures = []
    done = [0]
    start = time.monotonic()
    say(f"{len(chosen)} sites, {workers_n} worker(s), {shared['jobs']} build job(s) each, "
        f"in {opts.scratch}")

    def serve(n):
        w = Worker(n, opts, listing, shared)
        try:
            while not failures:
                try:
                    i, s = work.get_nowait()
                except queue.Empty:
                    break
                t0 = time.monotonic()
                builds = [b for b in default_builds(s.file) if b in opts.builds]
                v = w.run_site(s, builds, opts.tiers or default_tiers(s.file))
                v.seconds = time.monotonic() - t0
                results[i] = v
                with out_lock:
                    done[0] += 1
                    k = done[0]
                text = describe(v)
                if s.explained and v.kind == "survived":
                    text = f"explained ({text})"
                elif s.explained and v.kind in ("killed", "build"):
                    text += f"; listed as equivalent in {EQUIVALENTS}: drop the entry"
                elif s.explained and v.kind == "same":
                    text += f"; listed in {EQUIVALENTS}, which it need not be"
                say(f"[{k:{len(str(len(chosen)))}d}/{len(chosen)}] {s.ident}  {s.what}  "
                    f"{text}  {v.seconds:.1f} s")
            w.own.restore()
        except Fatal as e:
            failures.append(str(e))
        except Exception as e:  # a fault of this script: stop the others too
            failures.append(f"worker {n}: {type(e).__name__}: {e}")
            raise

    threads = [threading.Thread(target=serve, args=(n,), daemon=True) for n in range(workers_n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        for f in failures:
            print(f"mutants: {f}", file=sys.stderr)
        return 2
    return summary(chosen, results, shared["times"], time.monotonic() - start, workers_n)


def summary(sites, results, times, wall, workers_n):
    count = {}
    for s, v in zip(sites, results):
        key = v.kind
        if v.kind == "survived" and s.explained:
            key = "explained"
        count[key] = count.get(key, 0) + 1
    killed = [v for v in results if v.kind == "killed"]
    per_tier = {}
    for v in killed:
        label = v.tier if v.build == "native" else f"{v.tier} ({v.build})"
        per_tier[label] = per_tier.get(label, 0) + 1
    builds = [v for v in results if v.kind == "build"]
    warned = sum(1 for v in builds if v.detail == "warning")
    stale = [s for s, v in zip(sites, results) if s.explained and v.kind in ("killed", "build")]
    survivors = [s for s, v in zip(sites, results) if v.kind == "survived" and not s.explained]

    print()
    print(f"sites: {len(sites)} in {len({s.file for s in sites})} file(s); wall time "
          f"{minutes(wall)} with {workers_n} worker(s)")
    parts = [f"{n} {t}" for t, n in sorted(per_tier.items(), key=lambda e: -e[1])]
    print(f"killed by a tier: {len(killed)}" + (f" ({', '.join(parts)})" if parts else ""))
    print(f"killed by the compiler (build): {len(builds)}"
          + (f", {warned} of them by a warning" if warned else ""))
    print(f"same object code: {count.get('same', 0)}")
    print(f"explained (listed as equivalent): {count.get('explained', 0)}")
    if count.get("skipped"):
        print(f"not run (a build left out): {count['skipped']}")
    print(f"survived: {len(survivors)}")
    for s in survivors:
        print(f"  {s.ident}  {s.what}  | {s.code}")
    if stale:
        print(f"listed as equivalent but killed: {len(stale)}")
        for s in stale:
            print(f"  {s.ident}  {s.what}  | {s.code}")
    print("time a mutant, linking included (mean, count):")
    for (build, step), xs in sorted(times.items()):
        print(f"  {build:8s} {step:12s} {sum(xs) / len(xs):6.1f} s  ({len(xs)})")
    return 1 if survivors or stale else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Fatal as e:
        sys.exit(f"mutants: {e}")
