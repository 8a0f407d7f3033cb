#!/usr/bin/env python3
"""Compares a shared library's exported symbols with its export list.

Usage: check_exports.py --nm NM --list LIST [--seams] LIBRARY

The exported symbols are the names that `NM -D --defined-only` reports for the
library (any architecture the toolchain's nm reads). The list holds one name a
line, "#" starting a comment; the names after a line "[test seams]" count only
with --seams (builds with the tests). Every exported name must be listed and
every listed name exported. Exit status 0 when both hold, 1 otherwise (with the
differences, demangled where c++filt is at hand), 2 on a usage or tool error.
"""

import argparse
import shutil
import subprocess
import sys


def read_list(path, with_seams):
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
    return names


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
    p.add_argument("library")
    a = p.parse_args()
    try:
        listed = read_list(a.list, a.seams)
        have = exported(a.nm, a.library)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"check_exports: {e}", file=sys.stderr)
        return 2
    extra = have - listed
    missing = listed - have
    for name in demangled(extra):
        print(f"{a.library}: exported but not listed: {name}")
    for name in demangled(missing):
        print(f"{a.library}: listed but not exported: {name}")
    if extra or missing:
        return 1
    print(f"{a.library}: {len(have)} exported names, as listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
