#!/usr/bin/env python3
"""The export-list checks against small libraries linked here with the
version script that cmake/VendorExports.cmake writes: a namespace exported by
patterns (the linker and the check must read the patterns alike), a list that
differs from the library each way, and an install tree with a library
without a list, a stand-in and a needed library found nowhere."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "cmake", "check_exports.py")
INSTALLED = os.path.join(HERE, "..", "check_installed_exports.py")
CXX = shutil.which("c++") or shutil.which("g++")

# Classes with virtual bases and two bases (vtables, VTTs, virtual and
# non-virtual thunks), a static of an inline function, std instances that
# must stay inside, a second namespace and a C function.
SOURCE = r"""
#include <string>
#include <vector>
namespace varnel {
struct Base { virtual ~Base(); virtual int Get() const; };
struct Other { virtual ~Other(); virtual void Put(int); };
struct Both : Base, Other { ~Both() override; void Put(int) override; int Get() const override; };
struct Virt : virtual Base { ~Virt() override; };
inline int& Counter() { static int n = 0; return n; }
Base::~Base() {}
int Base::Get() const { return Counter(); }
Other::~Other() {}
void Other::Put(int) {}
Both::~Both() {}
void Both::Put(int v) { Counter() = v; }
int Both::Get() const { return 1; }
Virt::~Virt() {}
std::vector<std::string> Names() { return {"a", "b"}; }
}  // namespace varnel
namespace tarvo { int Inside(int v) { return v + 1; } }
extern "C" int c_entry(void) { return varnel::Names().size() + tarvo::Inside(1); }
"""

LIST = """\
# a comment line
_ZN6varnel*            # functions and variables
_ZNK6varnel*
_ZTVN6varnel*
_ZTTN6varnel*
_ZTIN6varnel*
_ZTSN6varnel*
_ZThn*_N6varnel*
_ZTv*_N6varnel*
_ZZN6varnel*
c_entry
[test seams]
_ZN5tarvo*
"""


def compile_object(directory):
    """SOURCE compiled once, position-independent; returns the object's path."""
    src = os.path.join(directory, "lib.cpp")
    with open(src, "w") as f:
        f.write(SOURCE)
    obj = os.path.join(directory, "lib.o")
    subprocess.run([CXX, "-c", "-fPIC", "-O1", "-o", obj, src], check=True)
    return obj


def link(obj, directory, name, list_text, seams, needed=()):
    """Links the object into directory/name with the version script of the
    list (what vendor_exports writes), needing the libraries given as paths;
    returns the library's path."""
    names = []
    for raw in list_text.splitlines():
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line == "[test seams]":
            if not seams:
                break
            continue
        names.append(f"    {line};\n")
    script = os.path.join(os.path.dirname(obj), name + ".map")
    with open(script, "w") as f:
        f.write("{\n  global:\n" + "".join(names) + "  local:\n    *;\n};\n")
    out = os.path.join(directory, name)
    subprocess.run([CXX, "-shared", "-o", out, f"-Wl,-soname,{name}", obj, f"-Wl,--version-script={script}",
                    "-Wl,--no-as-needed", *needed], check=True)
    return out


def run(*args):
    return subprocess.run([sys.executable, "-B", *args], capture_output=True, text=True, timeout=60)


@unittest.skipIf(CXX is None, "no C++ compiler")
class CheckExportsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.obj = compile_object(cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def write_list(self, text):
        path = os.path.join(self.dir, "exports.txt")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_namespace_patterns_export_it_and_nothing_else(self):
        lib = link(self.obj, self.dir, "libpat.so", LIST, seams=True)
        p = run(CHECK, "--list", self.write_list(LIST), "--seams", lib)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn("through 10 patterns", p.stdout)
        dynamic = subprocess.run(["nm", "-D", "--defined-only", lib], capture_output=True,
                                 text=True, check=True).stdout
        self.assertNotIn("_ZNSt", dynamic)     # std instances stay inside
        self.assertIn("_ZThn", dynamic)        # thunks of varnel::Both
        self.assertIn("_ZZN6varnel7Counter", dynamic)
        # Without the seams, the release form: tarvo is inside and the same
        # list without --seams matches it.
        release = link(self.obj, self.dir, "librel.so", LIST, seams=False)
        self.assertEqual(run(CHECK, "--list", self.write_list(LIST), release).returncode, 0)
        self.assertNotIn("_ZN5tarvo", subprocess.run(["nm", "-D", "--defined-only", release],
                                                     capture_output=True, text=True).stdout)

    def test_differences_each_way_are_faults(self):
        lib = link(self.obj, self.dir, "libpat.so", LIST, seams=True)
        cases = [
            # (list, text the check must print)
            (LIST.replace("_ZN5tarvo*\n", ""), "exported but not listed: _ZN5tarvo6InsideEi"),
            (LIST + "c_missing\n", "listed but not exported: c_missing"),
            (LIST + "_ZN7nowhere*\n", "pattern matches no exported name: _ZN7nowhere*"),
        ]
        for text, expected in cases:
            with self.subTest(expected=expected):
                p = run(CHECK, "--list", self.write_list(text), "--seams", lib)
                self.assertEqual(p.returncode, 1, p.stdout)
                self.assertIn(expected, p.stdout)

    def test_complete_object_constructor_optional_only_beside_its_twin(self):
        # Clang builds leave out an abstract class's complete-object
        # constructor; with --c1-optional its listing is met by the
        # base-object one, and by nothing else.
        lib = link(self.obj, self.dir, "libpat.so", LIST, seams=True)
        c1, c2 = "_ZN6varnel8AbstractC1Ev", "_ZN6varnel8AbstractC2Ev"
        have = subprocess.run(["nm", "-D", "--defined-only", lib], capture_output=True, text=True,
                              check=True).stdout
        self.assertNotIn(c1, have)
        self.assertNotIn(c2, have)
        with_c1 = self.write_list(LIST + c1 + "\n")
        for extra in ([], ["--c1-optional"]):
            with self.subTest(args=extra):
                p = run(CHECK, "--list", with_c1, "--seams", *extra, lib)
                self.assertEqual(p.returncode, 1, p.stdout)
                self.assertIn("listed but not exported: " + c1, p.stdout)
        sys.path.insert(0, os.path.dirname(CHECK))
        import check_exports
        names = {"c_entry", c2}
        self.assertEqual(check_exports.compare("lib", names, {"c_entry", c1, c2}, set(), True), 0)
        self.assertEqual(check_exports.compare("lib", names, {"c_entry", c1, c2}, set(), False), 1)
        self.assertEqual(check_exports.compare("lib", {"c_entry"}, {"c_entry", c1}, set(), True), 1)

    def test_install_tree(self):
        build = os.path.join(self.dir, "build")
        root = os.path.join(self.dir, "out")
        lib64 = os.path.join(root, "vendor", "lib64")
        host = os.path.join(root, "host", "lib64")
        for d in (build, lib64, host, os.path.join(lib64, ".debug")):
            os.makedirs(d, exist_ok=True)
        lists = os.path.join(build, "exports.txt")
        with open(lists, "w") as f:
            f.write(LIST)
        # A stand-in in host/ (no list) that the listed library needs.
        standin = link(self.obj, host, "libstandin.so", "c_entry\n", seams=False)
        link(self.obj, lib64, "libgood.so", LIST, seams=False, needed=[standin])
        shutil.copy(os.path.join(lib64, "libgood.so"), os.path.join(lib64, ".debug", "libgood.so.debug"))
        with open(os.path.join(build, "export_lists.txt"), "w") as f:
            f.write(f"libgood.so\t{lists}\n")
        p = run(INSTALLED, root, build)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn("2 ELF files checked, 0 faults", p.stdout)
        # The same tree checked with the seams: tarvo is listed but hidden.
        p = run(INSTALLED, "--seams", root, build)
        self.assertEqual(p.returncode, 1)
        self.assertIn("pattern matches no exported name: _ZN5tarvo*", p.stdout)
        # A library without a list, and a needed library found nowhere.
        gone = link(self.obj, self.dir, "libgone.so", "c_entry\n", seams=False)
        link(self.obj, lib64, "libextra.so", "c_entry\n", seams=False, needed=[gone])
        p = run(INSTALLED, root, build)
        self.assertEqual(p.returncode, 1)
        self.assertIn("vendor/lib64/libextra.so: no export list", p.stdout)
        self.assertIn("needs libgone.so, which is neither installed nor a system library", p.stdout)


if __name__ == "__main__":
    unittest.main()
