#!/usr/bin/env python3
"""Checks that the package changelogs agree with the release record.

    changelogs_test.py SOURCE_DIR

CHANGELOG.md is the record users read; packaging/changelog (installed as
the .deb's and the tarballs' changelog.gz) and the %changelog of
packaging/vorn-log-fmt.spec (the .rpm's) are short forms of it, written by
hand when a release is cut.  They agree when:

- each lists the released versions of CHANGELOG.md (every "## [X.Y.Z] -
  YYYY-MM-DD" heading; "Unreleased" is not a release), newest first, with
  the same dates;
- the Debian and RPM entries of a version say the same thing (the same
  words, whatever the line breaks and bullet marks);
- the version of the newest release is the project's (CMakeLists.txt), so
  the packages built from the checkout carry the version they describe.

Prints what disagrees and exits 1; 0 when they agree.
"""
import datetime
import os
import re
import sys


def release_record(text):
    """[(version, date)] of CHANGELOG.md, in its order."""
    out = []
    for m in re.finditer(r"^## \[([^\]]+)\](?: - (\S+))?", text, re.M):
        if m.group(1).lower() != "unreleased":
            out.append((m.group(1), m.group(2)))
    return out


def debian(text):
    """[(version, date, words)] of a Debian changelog."""
    out = []
    for m in re.finditer(r"^\S+ \(([^)]+)\)[^\n]*\n(.*?)^ -- [^\n]*?  (\w{3}, [^\n]+)$", text, re.M | re.S):
        when = datetime.datetime.strptime(m.group(3).strip(), "%a, %d %b %Y %H:%M:%S %z")
        out.append((m.group(1), when.strftime("%Y-%m-%d"), words(m.group(2), "*")))
    return out


def rpm(text):
    """[(version, date, words)] of an RPM package file's %changelog."""
    log = text.split("%changelog", 1)[1] if "%changelog" in text else ""
    out = []
    for m in re.finditer(r"^\* (\w{3} \w{3} +\d+ \d{4}) .*? - (\S+)\n(.*?)(?=^\* |\Z)", log, re.M | re.S):
        when = datetime.datetime.strptime(" ".join(m.group(1).split()), "%a %b %d %Y")
        version = re.sub(r"-\d+$", "", m.group(2))
        out.append((version, when.strftime("%Y-%m-%d"), words(m.group(3), "-")))
    return out


def words(entry, bullet):
    """An entry's text as its words, bullets as one mark."""
    lines = [re.sub(r"^\s*" + re.escape(bullet) + r"\s", "• ", l) for l in entry.splitlines()]
    return " ".join(" ".join(lines).split())


def main():
    if len(sys.argv) != 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    root = sys.argv[1]

    def read(path):
        with open(os.path.join(root, path), encoding="utf-8") as h:
            return h.read()

    record = release_record(read("CHANGELOG.md"))
    deb = debian(read("packaging/changelog"))
    rpm_entries = rpm(read("packaging/vorn-log-fmt.spec"))
    project = re.search(r"^project\(vorn-log-fmt VERSION (\S+)", read("CMakeLists.txt"), re.M)
    problems = []
    if not record:
        problems.append("CHANGELOG.md: no release (\"## [X.Y.Z] - YYYY-MM-DD\")")
    for name, entries in (("packaging/changelog", deb), ("packaging/vorn-log-fmt.spec", rpm_entries)):
        listed = [(v, d) for v, d, _ in entries]
        if listed != record:
            problems.append(f"{name}: releases {listed}, CHANGELOG.md has {record}")
    for (v, _, d_words), (_, _, r_words) in zip(deb, rpm_entries):
        if d_words != r_words:
            problems.append(f"{v}: the Debian and RPM entries differ:\n  deb: {d_words}\n  rpm: {r_words}")
    if record and (not project or project.group(1) != record[0][0]):
        problems.append(f"CMakeLists.txt: version {project.group(1) if project else '?'}, "
                        f"the newest release in CHANGELOG.md is {record[0][0]}")
    for p in problems:
        print("FAIL:", p)
    if not problems:
        print(f"changelogs: {len(record)} release(s), the same in CHANGELOG.md, the .deb's and the .rpm's")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
