#!/usr/bin/env python3
"""Checks that the repository describes the system in its own terms: no
tracked file refers to another document's numbered requirements or names
that document, in its text or in its name.

    scripts/check_own_terms.py [checkout]

Prints one line per finding (path:line: text; path:0: for a file name) and
exits 1 when there is any, 0 when there is none, 2 when the folder is not a
git checkout.

Below, R stands for that document's word for one of its requirements: the
capitalised four-letter word for a portion (P, a, r, t), and its plural.
What is found, in the text of every file read:
- R with a number: "R 8.103", "R 0.16" (any count of digits);
- R as a name without a number: after a determiner or a citing word ("the
  R", "its R", "each R", "see R") or as a possessive ("R's", plural "R'").
  Only the capitalised word counts: the lower-case word ("the part of",
  "each part's box", "in part") is ordinary English; so are R at the start
  of a sentence with no determiner (R used as a verb, "R of the table") and
  a type named R after a keyword (`struct R`, `const R&`);
- an item of a tracker by its number: the word for one (i, s, s, u, e)
  and "#" and a number, or three digits;
- the document's own names: the word for it, its map and its pieces;
- any of these wrapped across two lines (R at the end of one comment line
  and its number at the start of the next, or broken after the number's
  dot): the next line's comment leader ("//", "#", " * ", ...) is passed
  over;
and in the path of every tracked file: a component named like a requirement
(R, an underscore or nothing, its numbers) or like the document (its short
name alone or its word).

Third-party data is not read: the folders (or files) listed, one path a line
relative to the checkout, in scripts/third_party_data.txt; '#' starts a
comment; a listed path that no tracked file lies in is a finding. The
Markdown notes the project writes inside such a folder are read. Binary
files (a NUL byte in their first 8 KiB) are passed over.
"""
import os
import re
import subprocess
import sys

THIRD_PARTY_LIST = os.path.join("scripts", "third_party_data.txt")

# The words are split so that this file does not name them itself.
_PART = "Pa" + "rts?"
_DETERMINERS = ("the|its|this|that|these|those|each|every|which|whose|our|their|same|owning|another|other"
                "|one|a|an|no|any|some|all|per|see|under|by")
PATTERN = re.compile(
    r"\b(?:" + _PART + r"|" + _PART.upper() + r")[ \t]+[0-9]+\.[0-9]+"      # numbered
    r"|(?i:\b(?:" + _DETERMINERS + r"))[ \t]+" + _PART + r"\b"               # after a determiner
    r"|\b" + "Pa" + r"rt['\u2019]s\b|\b" + "Pa" + r"rts['\u2019](?=\s)"       # possessive
    r"|\b[Ii]" + "ssue" + r"[ \t]+(?:#[0-9]+|[0-9]{3}\b)"                     # a tracker's item
    r"|" + "spec" + r"-map"
    r"|" + "pie" + r"ce-[0-9]{2}"
    r"|(?i:\b" + "spe" + r"cifications?\b)")
# Across a line break the number may be broken after its dot too.
WRAPPED = re.compile(PATTERN.pattern + r"|\b" + _PART + r"\s+[0-9]+\.\s+[0-9]+")
# A file without any of these holds no finding.
CANDIDATE = re.compile("Pa" + "rt|PA" + "RT|[Ii]" + "ssue|(?i:spe" + "c)|pie" + "ce")
# What starts a continued comment or quote line.
LEADER = re.compile(r"^\s*(?:///?|/\*+|\*+(?!/)|#+|--|;+|%|!|>|<!--)?\s*")
# A path component named like a requirement or like the document.
NAME = re.compile(
    r"(?i:(?:^|[/_.\- ])" + "pa" + r"rts?[_.\- ]?[0-9])"
    r"|(?<=[a-z0-9])" + "Pa" + r"rts?[_.\-]?[0-9]"
    r"|(?i:(?:^|[/_.\- ])(?:" + "spe" + r"c(?:s|ifications?)?|" + "pie" + r"ces?[_.\-]?[0-9]+)(?=[/_.\- ]|$))")


def tracked_files(root):
    run = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, timeout=60)
    if run.returncode != 0:
        return None
    return [p for p in run.stdout.decode("utf-8", "surrogateescape").split("\0") if p]


def third_party_paths(root):
    """The listed folders and files, without a trailing slash."""
    listed = set()
    try:
        with open(os.path.join(root, THIRD_PARTY_LIST), encoding="utf-8") as f:
            for line in f:
                entry = line.split("#", 1)[0].strip().strip("/")
                if entry:
                    listed.add(entry)
    except FileNotFoundError:
        pass
    return listed


def is_third_party(path, listed):
    if path.endswith(".md"):
        return False
    head = path
    while head:
        if head in listed:
            return True
        head = os.path.dirname(head)
    return False


def text_findings(text):
    """(line number, line) of each finding in `text`, in line order."""
    if not CANDIDATE.search(text):
        return []
    lines = text.splitlines()
    hot = [CANDIDATE.search(line) is not None for line in lines]
    found = []
    for i, line in enumerate(lines):
        if hot[i] and PATTERN.search(line):
            found.append((i + 1, line))
        elif i + 1 < len(lines) and (hot[i] or hot[i + 1]):
            # The line and the next one without its comment leader, joined
            # by a space: a match across the join is a wrapped reference.
            tail = line.rstrip()
            rest = lines[i + 1]
            joined = tail + " " + rest[LEADER.match(rest).end():]
            if any(m.start() < len(tail) < m.end() - 1 for m in WRAPPED.finditer(joined)):
                found.append((i + 1, line))
    return found


def findings(root):
    paths = tracked_files(root)
    if paths is None:
        return None
    listed = third_party_paths(root)
    found = []
    tracked = set(paths)
    for entry in sorted(listed):
        prefix = entry + "/"
        if entry not in tracked and not any(p.startswith(prefix) for p in paths):
            found.append("%s:0: %s lists a path that is not tracked" % (entry, THIRD_PARTY_LIST))
    for path in sorted(paths):
        if is_third_party(path, listed):
            continue
        if NAME.search(path):
            found.append("%s:0: a file name refers to another document" % path)
        full = os.path.join(root, path)
        if not os.path.isfile(full) or os.path.islink(full):
            continue
        with open(full, "rb") as f:
            data = f.read()
        if b"\0" in data[:8192]:
            continue
        for number, line in text_findings(data.decode("utf-8", "replace")):
            found.append("%s:%d: %s" % (path, number, line.strip()[:160]))
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = findings(root)
    if found is None:
        print("check_own_terms: %s is not a git checkout" % root, file=sys.stderr)
        return 2
    for line in found:
        print(line)
    if found:
        print("check_own_terms: %d finding(s) refer to another document or its requirements; "
              "describe the behaviour in the system's own terms" % len(found), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
