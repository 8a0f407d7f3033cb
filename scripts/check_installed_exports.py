#!/usr/bin/env python3
"""Checks the libraries of an install tree against their export lists.

  check_installed_exports.py [--install CMAKE] [--seams] [--nm NM]
                             <install dir> <build dir>

The build writes <build dir>/export_lists.txt: one line per library with an
export list, "<file name><TAB><list file>". In the install tree:
- every shared library of the deliverables (any ELF file named *.so* outside
  the host stand-ins' folder "host/" and the debug folders ".debug/") must
  have an export list, and `NM -D --defined-only` of the installed file must
  match that list both ways (cmake/check_exports.py; the names under
  "[test seams]" count only with --seams, for a build with the tests);
- every library that an installed program or library needs (DT_NEEDED) must
  be installed too, or be one of the system's libraries (the dynamic linker's
  cache, `ldconfig -p`).

With --install, the build is first installed afresh into <install dir>
(`CMAKE --install <build dir> --prefix <install dir>`). Prints one line per
file; exits 0 when all holds, 1 otherwise (after listing every fault), 2 on a
usage or tool error.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake"))
import check_exports  # noqa: E402
from check_arm64_install import ElfError, read_elf  # noqa: E402

# Where the install tree keeps the host's stand-ins of platform and outside
# libraries: installed so that the deliverables' needed libraries resolve,
# but not deliverables themselves.
HOST_DIR = "host"


def read_manifest(path):
    lists = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            name, _, list_file = line.partition("\t")
            lists[name] = list_file
    return lists


def system_libraries():
    """Names of the libraries the dynamic linker's cache knows."""
    out = subprocess.run(["ldconfig", "-p"], check=True, capture_output=True, text=True).stdout
    return {line.split()[0] for line in out.splitlines()[1:] if line.strip()}


# The secure world's signed images (kernel and common library, 32- and
# 64-bit ARM, run by the secure kernel, not the dynamic linker): not checked
# here.
FIRMWARE_DIR = "firmware"


def elf_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames
                             if d != ".debug" and not (dirpath == root and d == FIRMWARE_DIR))
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--install", metavar="CMAKE")
    p.add_argument("--seams", action="store_true")
    p.add_argument("--c1-optional", action="store_true",
                   help="a listed complete-object constructor that the library does not define (an abstract"
                        " class's, under clang) may be absent when its base-object twin is exported"
                        " (cmake/check_exports.py)")
    p.add_argument("--nm", default="nm")
    p.add_argument("install_dir")
    p.add_argument("build_dir")
    a = p.parse_args()
    install = os.path.abspath(a.install_dir)
    try:
        lists = read_manifest(os.path.join(a.build_dir, "export_lists.txt"))
        if a.install:
            shutil.rmtree(install, ignore_errors=True)
            subprocess.run([a.install, "--install", a.build_dir, "--prefix", install], check=True,
                           stdout=subprocess.DEVNULL)
        system = system_libraries()
        files = list(elf_files(install))
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"check_installed_exports: {e}", file=sys.stderr)
        return 2
    installed = {os.path.basename(f) for f in files}
    faults = 0
    for path in files:
        rel = os.path.relpath(path, install)
        name = os.path.basename(path)
        try:
            _, needed = read_elf(path)
        except (ElfError, struct.error) as e:
            print(f"FAULT {rel}: {e}")
            faults += 1
            continue
        for lib in needed:
            if lib not in installed and lib not in system:
                print(f"FAULT {rel}: needs {lib}, which is neither installed nor a system library")
                faults += 1
        if ".so" not in name or rel.split(os.sep)[0] == HOST_DIR:
            print(f"ok {rel}: needs {', '.join(needed) if needed else 'nothing'}")
            continue
        list_file = lists.get(name)
        if list_file is None:
            print(f"FAULT {rel}: no export list")
            faults += 1
            continue
        try:
            listed, patterns = check_exports.read_list(list_file, a.seams)
            have = check_exports.exported(a.nm, path)
            # Installed files are stripped: their full symbol tables are in
            # the debug files beside them.
            emitted = check_exports.defined(a.nm, path)
            debug = os.path.join(os.path.dirname(path), ".debug", name + ".debug")
            if emitted is None and os.path.exists(debug):
                emitted = check_exports.defined(a.nm, debug)
        except (OSError, subprocess.CalledProcessError) as e:
            print(f"check_installed_exports: {e}", file=sys.stderr)
            return 2
        if check_exports.compare(rel, have, listed, patterns, a.c1_optional, emitted) != 0:
            faults += 1
    if not files:
        print("FAULT: nothing installed")
        return 1
    print(f"{len(files)} ELF files checked, {faults} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
