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


# An abstract class and a concrete one with constructors of their own.
CTOR_SOURCE = r"""
namespace varnel {
struct Shape { explicit Shape(int); virtual ~Shape(); virtual int Area() const = 0; int side; };
struct Square : Shape { explicit Square(int); ~Square() override; int Area() const override; };
Shape::Shape(int s) : side(s) {}
Shape::~Shape() {}
Square::Square(int s) : Shape(s) {}
Square::~Square() {}
int Square::Area() const { return side * side; }
}  // namespace varnel
"""

CTOR_LIST = """\
_ZN6varnel5ShapeC1Ei
_ZN6varnel5ShapeC2Ei
_ZN6varnel6SquareC1Ei
_ZN6varnel6SquareC2Ei
_ZN6varnel5ShapeD*
_ZN6varnel6SquareD*
_ZNK6varnel*
_ZTVN6varnel*
_ZTIN6varnel*
_ZTSN6varnel*
"""


def compile_object(directory):
    """SOURCE compiled once, position-independent; returns the object's path."""
    src = os.path.join(directory, "lib.cpp")
    with open(src, "w") as f:
        f.write(SOURCE)
    obj = os.path.join(directory, "lib.o")
    subprocess.run([CXX, "-c", "-fPIC", "-O1", "-o", obj, src], check=True)
    return obj


def link(obj, directory, name, list_text, seams, needed=(), cxx=None):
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
    subprocess.run([cxx or CXX, "-shared", "-o", out, f"-Wl,-soname,{name}", obj, f"-Wl,--version-script={script}",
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
        # With --c1-optional a listed complete-object constructor that the
        # library does not define is met by the base-object one, and by
        # nothing else; one the library defines is never excused.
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
        listed = {"c_entry", c1, c2}
        cases = [
            # (defined in the library, --c1-optional, status)
            (names, True, 0),               # not emitted: an abstract class's
            (names, False, 1),
            (names | {c1}, True, 1),        # emitted but hidden: a concrete class's
            (None, True, 1),                # no symbol table: nothing is excused
        ]
        for emitted, optional, status in cases:
            with self.subTest(emitted=emitted, optional=optional):
                self.assertEqual(check_exports.compare("lib", names, listed, set(), optional, emitted), status)
        self.assertEqual(check_exports.compare("lib", {"c_entry"}, {"c_entry", c1}, set(), True, {"c_entry"}), 1)

    def test_constructors_as_each_compiler_emits_them(self):
        # An abstract class (Shape) and a concrete one (Square), built by GCC
        # and by clang; clang emits no complete-object constructor for
        # Shape. The full list passes with GCC, and with clang under
        # --c1-optional alone; a list without Square's complete-object
        # constructor fails with either compiler, also when the library was
        # linked with the full list.
        source = os.path.join(self.dir, "ctor.cpp")
        with open(source, "w") as f:
            f.write(CTOR_SOURCE)
        full = CTOR_LIST
        square_c1 = "_ZN6varnel6SquareC1Ei"
        without = full.replace(square_c1 + "\n", "")
        compilers = [c for c in (shutil.which("g++"), shutil.which("clang++")) if c]
        for cxx in compilers:
            clang = "clang" in os.path.basename(cxx)
            obj = os.path.join(self.dir, os.path.basename(cxx) + ".o")
            subprocess.run([cxx, "-c", "-fPIC", "-O1", "-o", obj, source], check=True)
            with self.subTest(compiler=cxx):
                lib = link(obj, self.dir, "libfull.so", full, seams=False, cxx=cxx)
                p = run(CHECK, "--list", self.write_list(full), lib)
                self.assertEqual(p.returncode, 1 if clang else 0, p.stdout)
                if clang:
                    self.assertIn("listed but not exported: _ZN6varnel5ShapeC1Ei", p.stdout)
                p = run(CHECK, "--list", self.write_list(full), "--c1-optional", lib)
                self.assertEqual(p.returncode, 0, p.stdout)
                # Square's complete-object constructor left out of the list:
                # the library still defines it, and its twin is exported.
                hidden = link(obj, self.dir, "libwithout.so", without, seams=False, cxx=cxx)
                for extra in ([], ["--c1-optional"]):
                    p = run(CHECK, "--list", self.write_list(without), *extra, hidden)
                    self.assertEqual(p.returncode, 1, p.stdout)
                    self.assertIn("defined but not exported beside its twin: " + square_c1, p.stdout)
                    # Listed, but the library was linked without it.
                    p = run(CHECK, "--list", self.write_list(full), *extra, hidden)
                    self.assertEqual(p.returncode, 1, p.stdout)
                    self.assertIn("listed but not exported: " + square_c1, p.stdout)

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
