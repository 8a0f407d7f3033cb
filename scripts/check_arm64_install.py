#!/usr/bin/env python3
"""Checks an installed arm64 build: every file of the install tree that is a
program or a library must be a 64-bit little-endian AArch64 ELF, and every
library it needs (DT_NEEDED) must be found in the install tree, the sysroot
or the build tree.

  check_arm64_install.py [--install <cmake>] <install dir> <sysroot> <build dir>

With --install, the build is first installed afresh into <install dir>
(`<cmake> --install <build dir> --prefix <install dir>`).

Split debug files (`.debug/<name>.debug`) are checked for their machine only.
Reads the ELF headers itself (no readelf needed). Prints one line per file
and each needed library's place; exits 1 on the first kind of fault found
in any file, after listing them all.
"""
import os
import shutil
import struct
import subprocess
import sys

EM_AARCH64 = 183
PT_LOAD, PT_DYNAMIC = 1, 2
DT_NULL, DT_NEEDED, DT_STRTAB = 0, 1, 5


class ElfError(Exception):
    pass


def read_elf(path, debug_file=False):
    """Returns (machine, needed names) of a 64-bit little-endian ELF file.

    A separate debug file (the install's `.debug/` folders) keeps the
    program headers of its program but not their contents: only its
    machine is read, and it needs nothing."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 64 or data[:4] != b"\x7fELF":
        raise ElfError("not an ELF file")
    if data[4] != 2 or data[5] != 1:
        raise ElfError("not a 64-bit little-endian ELF file")
    (e_type, e_machine, _, _, e_phoff, _, _, _, e_phentsize, e_phnum) = struct.unpack_from(
        "<HHIQQQIHHH", data, 16)
    if debug_file:
        return e_machine, []
    if e_phentsize < 56 or e_phoff + e_phnum * e_phentsize > len(data):
        raise ElfError("program headers out of the file")
    loads, dynamic = [], None
    for i in range(e_phnum):
        p_type, _, p_offset, p_vaddr, _, p_filesz, _, _ = struct.unpack_from(
            "<IIQQQQQQ", data, e_phoff + i * e_phentsize)
        if p_type == PT_LOAD:
            loads.append((p_vaddr, p_offset, p_filesz))
        elif p_type == PT_DYNAMIC:
            dynamic = (p_offset, p_filesz)
    needed_offsets, strtab = [], None
    if dynamic is not None:
        off, size = dynamic
        if off + size > len(data):
            raise ElfError("dynamic section out of the file")
        for pos in range(off, off + size - 15, 16):
            tag, val = struct.unpack_from("<qQ", data, pos)
            if tag == DT_NULL:
                break
            if tag == DT_NEEDED:
                needed_offsets.append(val)
            elif tag == DT_STRTAB:
                strtab = val
    needed = []
    if needed_offsets:
        if strtab is None:
            raise ElfError("DT_NEEDED without a string table")
        # The string table's address to its file offset.
        base = next((o + strtab - v for v, o, s in loads if v <= strtab < v + s), None)
        if base is None:
            raise ElfError("string table outside the loaded segments")
        for n in needed_offsets:
            end = data.find(b"\0", base + n)
            if end < 0:
                raise ElfError("unterminated needed name")
            needed.append(data[base + n:end].decode("utf-8", "replace"))
    return e_machine, needed


def library_index(roots):
    """Every shared object name found under the roots: name -> first path."""
    index = {}
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root, followlinks=False):
            dirnames.sort()
            for name in sorted(filenames):
                if ".so" in name:
                    index.setdefault(name, os.path.join(dirpath, name))
    return index


def main():
    args = sys.argv[1:]
    cmake = None
    if args[:1] == ["--install"] and len(args) > 1:
        cmake, args = args[1], args[2:]
    if len(args) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    install, sysroot, build = (os.path.abspath(a) for a in args)
    if cmake is not None:
        shutil.rmtree(install, ignore_errors=True)
        subprocess.run([cmake, "--install", build, "--prefix", install], check=True,
                       stdout=subprocess.DEVNULL)
    places = [("install", library_index([install])),
              ("sysroot", library_index([os.path.join(sysroot, "usr/lib/aarch64-linux-gnu"),
                                         os.path.join(sysroot, "usr/lib")])),
              ("build", library_index([build]))]
    faults, files = 0, 0
    for dirpath, dirnames, filenames in os.walk(install):
        dirnames.sort()
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, install)
            with open(path, "rb") as f:
                if f.read(4) != b"\x7fELF":
                    continue  # data files (configurations, tables)
            files += 1
            try:
                machine, needed = read_elf(
                    path, os.path.basename(dirpath) == ".debug" and name.endswith(".debug"))
            except (ElfError, struct.error) as e:
                print(f"FAULT {rel}: {e}")
                faults += 1
                continue
            if machine != EM_AARCH64:
                print(f"FAULT {rel}: machine {machine}, not AArch64 ({EM_AARCH64})")
                faults += 1
                continue
            found = []
            for lib in needed:
                where = next((label for label, index in places if lib in index), None)
                if where is None:
                    print(f"FAULT {rel}: needed {lib} found nowhere")
                    faults += 1
                else:
                    found.append(f"{lib} ({where})")
            print(f"ok {rel}: AArch64; needs {', '.join(found) if found else 'nothing'}")
    if files == 0:
        print("FAULT: no program or library installed")
        return 1
    print(f"{files} ELF files checked, {faults} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
