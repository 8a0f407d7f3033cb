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

A constructor's two symbols go together: when the base-object constructor
(a name holding "C2E") is exported and the library defines its
complete-object twin ("C1E", in its full symbol table, `NM --defined-only`),
the twin must be exported too, listed or not: a caller that builds a complete
object imports it. With --c1-optional a listed complete-object constructor
that the library does not define at all counts as exported when its
base-object twin is: clang emits no complete-object constructor for an
abstract class, which can never be a complete object, where GCC emits both.
A complete-object constructor that the library defines (a concrete class's)
is never excused.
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


def defined(nm, library):
    """Every name the library defines, from its full symbol table (local
    names included); None when the file has no symbol table (a stripped
    file)."""
    p = subprocess.run([nm, "--defined-only", library], capture_output=True, text=True)
    if p.returncode != 0 and "no symbols" not in p.stderr:
        raise subprocess.CalledProcessError(p.returncode, [nm, "--defined-only", library], p.stdout, p.stderr)
    names = {line.split()[-1].split("@", 1)[0] for line in p.stdout.splitlines() if len(line.split()) >= 2}
    return names or None


def twin(name, this, other):
    """`name` with its constructor kind `this` ("C1E" or "C2E") made `other`,
    or None when it holds no such kind."""
    return name.replace(this, other, 1) if this in name else None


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
        emitted = defined(a.nm, a.library)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"check_exports: {e}", file=sys.stderr)
        return 2
    return compare(a.library, have, listed, patterns, a.c1_optional, emitted)


def compare(library, have, listed, patterns, c1_optional=False, emitted=None):
    """Prints the differences between the exported names and the list; 0 when
    there are none, else 1. `emitted`: every name the library defines (None
    when unknown: no constructor is then excused, nor its twin checked)."""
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
    if c1_optional and emitted is not None:
        missing = {n for n in missing
                   if not (twin(n, "C1E", "C2E") in have and n not in emitted)}
    hidden = set()
    if emitted is not None:
        hidden = {c1 for c1 in (twin(n, "C2E", "C1E") for n in have)
                  if c1 is not None and c1 in emitted and c1 not in have and c1 not in missing}
    unused = sorted(p for p, n in matched.items() if n == 0)
    for name in demangled(extra):
        print(f"{library}: exported but not listed: {name}")
    for name in demangled(missing):
        print(f"{library}: listed but not exported: {name}")
    for name in demangled(hidden):
        print(f"{library}: complete-object constructor defined but not exported beside its twin: {name}")
    for p in unused:
        print(f"{library}: pattern matches no exported name: {p}")
    if extra or missing or hidden or unused:
        return 1
    by_pattern = f" ({len(have - listed)} through {len(patterns)} patterns)" if patterns else ""
    print(f"{library}: {len(have)} exported names, as listed{by_pattern}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
