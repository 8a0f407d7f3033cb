#!/usr/bin/env python3
"""Compares a shared library's exported symbols with its export list.

Usage: check_exports.py --nm NM --list LIST [--seams] [--c1-optional] LIBRARY

The exported symbols are the names that `NM -D --defined-only` reports for the
library (any architecture the toolchain's nm reads). The list holds one name a
line, "#" starting a comment; the names after a line "[test seams]" count only
with --seams (builds with the tests). A line holding "*", "?" or "[" is a
pattern (shell wildcards over the names as the linker writes them, as in the
version script) that stands for every exported name it matches. Every exported
name must be listed or matched by a pattern, every listed name exported and
every pattern match at least one exported name. Exit status 0 when all hold, 1
otherwise (with the differences, demangled where c++filt is at hand), 2 on a
usage or tool error.

With --c1-optional a listed complete-object constructor (a name holding
"C1E") that is not exported counts as exported when its base-object twin
("C2E") is: clang emits no complete-object constructor for an abstract class,
which can never be a complete object, where GCC emits both.
"""

import argparse
import fnmatch
import re
import shutil
import subprocess
import sys


def is_pattern(name):
    return any(c in name for c in "*?[")


def read_list(path, with_seams):
    """The listed names and the listed patterns."""
    names = set()
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line == "[test seams]":
                if not with_seams:
                    break
                continue
            names.add(line)
    patterns = {n for n in names if is_pattern(n)}
    return names - patterns, patterns


def exported(nm, library):
    out = subprocess.run([nm, "-D", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2:
            continue
        # "value type name", or "type name" for absolute symbols without value.
        name = fields[-1]
        # A versioned name: NAME@VERSION or NAME@@VERSION.
        names.add(name.split("@", 1)[0])
    return names


def demangled(names):
    names = sorted(names)
    filt = shutil.which("c++filt")
    if not filt or not names:
        return names
    out = subprocess.run([filt], input="\n".join(names), capture_output=True,
                         text=True).stdout.splitlines()
    if len(out) != len(names):
        return names
    return [n if n == d else f"{n}  ({d})" for n, d in zip(names, out)]


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--nm", default="nm")
    p.add_argument("--list", required=True)
    p.add_argument("--seams", action="store_true")
    p.add_argument("--c1-optional", action="store_true")
    p.add_argument("library")
    a = p.parse_args()
    try:
        listed, patterns = read_list(a.list, a.seams)
        have = exported(a.nm, a.library)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"check_exports: {e}", file=sys.stderr)
        return 2
    return compare(a.library, have, listed, patterns, a.c1_optional)


def compare(library, have, listed, patterns, c1_optional=False):
    """Prints the differences between the exported names and the list; 0 when
    there are none, else 1."""
    matchers = {p: re.compile(fnmatch.translate(p)).match for p in patterns}
    matched = {p: 0 for p in patterns}
    extra = set()
    for name in have - listed:
        hits = [p for p, m in matchers.items() if m(name)]
        for p in hits:
            matched[p] += 1
        if not hits:
            extra.add(name)
    missing = listed - have
    if c1_optional:
        missing = {n for n in missing if not ("C1E" in n and n.replace("C1E", "C2E", 1) in have)}
    unused = sorted(p for p, n in matched.items() if n == 0)
    for name in demangled(extra):
        print(f"{library}: exported but not listed: {name}")
    for name in demangled(missing):
        print(f"{library}: listed but not exported: {name}")
    for p in unused:
        print(f"{library}: pattern matches no exported name: {p}")
    if extra or missing or unused:
        return 1
    by_pattern = f" ({len(have - listed)} through {len(patterns)} patterns)" if patterns else ""
    print(f"{library}: {len(have)} exported names, as listed{by_pattern}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
