#!/usr/bin/env python3
"""Checks that the repository describes the system in its own terms: no
tracked file cites numbered requirements of another document ("Part" or
"Parts" and a number such as 1.103) or names such documents.

    scripts/check_own_terms.py [checkout]

Prints one line per finding (path:line: text) and exits 1 when there is
any, 0 when there is none, 2 when the folder is not a git checkout.

Every tracked text file is read except third-party data: the files of a
folder that holds a LICENSE or COPYING file (and the folders below it),
apart from the Markdown notes the project writes there itself. Binary
files (a NUL byte in their first 8 KiB) are passed over.
"""
import os
import re
import subprocess
import sys

# The words are split so that this file does not name them itself.
PATTERN = re.compile(
    r"\bParts? [0-9]+\.[0-9]{3}"
    r"|" + "spec" + r"-map"
    r"|" + "pie" + r"ce-[0-9]{2}"
    r"|[Ss]" + "pecifi" + r"cation")
LICENCE_NAMES = ("LICENSE", "COPYING")


def tracked_files(root):
    run = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, timeout=60)
    if run.returncode != 0:
        return None
    return [p for p in run.stdout.decode("utf-8", "surrogateescape").split("\0") if p]


def licensed_folders(paths):
    folders = set()
    for path in paths:
        head, name = os.path.split(path)
        if name.upper().startswith(LICENCE_NAMES):
            folders.add(head)
    return folders


def is_third_party(path, folders):
    if path.endswith(".md"):
        return False
    head = os.path.dirname(path)
    while True:
        if head in folders:
            return True
        if not head:
            return False
        head = os.path.dirname(head)


def findings(root):
    paths = tracked_files(root)
    if paths is None:
        return None
    folders = licensed_folders(paths)
    found = []
    for path in sorted(paths):
        if is_third_party(path, folders):
            continue
        full = os.path.join(root, path)
        if not os.path.isfile(full) or os.path.islink(full):
            continue
        with open(full, "rb") as f:
            data = f.read()
        if b"\0" in data[:8192]:
            continue
        text = data.decode("utf-8", "replace")
        for number, line in enumerate(text.splitlines(), 1):
            if PATTERN.search(line):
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
        print("check_own_terms: %d line(s) cite another document's requirements; "
              "describe the behaviour in the system's own terms" % len(found), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
