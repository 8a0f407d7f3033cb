#!/usr/bin/env python3
"""Runs hidlgen.py, as the build does, on descriptions written here: those
it must refuse fail with exit status 1 and one line naming the file, the
line and the construct (no traceback); those it must build are written.

Usage: hidlgen_table_test.py
"""
import contextlib
import hashlib
import io
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hidlgen  # noqa: E402
import hidlgen_binding  # noqa: E402

HIDLGEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hidlgen.py")
# The compiler and include folders of the generated code's headers, given by
# the build (the generated code is compiled only when they are).
CXX = os.environ.get("VENDOR_HIDLGEN_CXX", "")
CXX_INCLUDES = [i for i in os.environ.get("VENDOR_HIDLGEN_INCLUDES", "").split(":") if i]


class Run:
    def __init__(self, returncode, stderr):
        self.returncode, self.stderr = returncode, stderr


def generate(args):
    """hidlgen.py's main in this process (an exception escaping it fails the
    test as a traceback would); its exit status and what it wrote to stderr."""
    hidlgen_binding.ENUMS.clear()
    err = io.StringIO()
    saved = sys.argv
    sys.argv = ["hidlgen.py"] + args
    try:
        with contextlib.redirect_stderr(err):
            code = hidlgen.main()
    finally:
        sys.argv = saved
    return Run(code, err.getvalue())
PKG = "vendor.test.gen@1.0"
PKG_DIR = os.path.join("vendor", "test", "gen", "1.0")

TYPES = """package vendor.test.gen@1.0;

enum Level : uint8_t { LOW, HIGH = 4 };

struct Entry {
    string name;
    Level level;
    bool on;
};

"""

CALLBACK = """package vendor.test.gen@1.0;

interface IFooCallback {
    oneway onEntry(Entry entry);
};
"""


def foo(body, head=""):
    """An IFoo description with `body` as its members (methods, nested
    types) and `head` before the interface."""
    return "package vendor.test.gen@1.0;\n\nimport IFooCallback;\n%s\ninterface IFoo {\n%s\n};\n" % (head, body)


GOOD_IFOO = foo("""    enum Mode : uint32_t { OFF, ON = 2 };
    setCallback(IFooCallback cb) generates (bool ok);
    oneway post(vec<Entry> entries, Mode mode);
    get() generates (vec<Entry> entries, Mode mode);""")

BASE_X = "vendor/test/base/1.0/IBaseX.hal"
BASE_X_NAME = "vendor.test.base@1.0::IBaseX"

# (what, files changed from the good package, file of the refusal, line, text
# the refusal holds); forms: "both", "library" or "location".
REFUSED = [
    ("union", {"types.hal": TYPES + "union U { int32_t a; float b; };\n"}, "types.hal", 11, "union U is not supported"),
    ("safe_union", {"types.hal": TYPES + "\nsafe_union S { int32_t a; string b; };\n"}, "types.hal", 12,
     "safe_union S is not supported"),
    ("union nested in the interface", {"IFoo.hal": foo("    union U { int32_t a; };")}, "IFoo.hal", 6,
     "union U is not supported"),
    ("annotation on a method", {"IFoo.hal": foo("    @callflow(next={\"*\"})\n    a();")}, "IFoo.hal", 6,
     "annotations (@callflow) are not supported"),
    ("annotation on a type", {"types.hal": "package vendor.test.gen@1.0;\n@export\nenum E : uint8_t { A };\n"},
     "types.hal", 2, "annotations (@export) are not supported"),
    ("bitfield", {"IFoo.hal": foo("    a(bitfield<Level> l);")}, "IFoo.hal", 6, "bitfield types are not supported"),
    ("memory", {"IFoo.hal": foo("    a(memory m);")}, "IFoo.hal", 6, "memory types are not supported"),
    ("pointer", {"types.hal": TYPES + "struct P { pointer p; };\n"}, "types.hal", 11, "pointer types are not supported"),
    ("fmq_sync", {"IFoo.hal": foo("    a() generates (fmq_sync<uint8_t> q);")}, "IFoo.hal", 6,
     "fast message queues (fmq_sync) are not supported"),
    ("fmq_unsync", {"IFoo.hal": foo("    a(fmq_unsync<uint8_t> q);")}, "IFoo.hal", 6,
     "fast message queues (fmq_unsync) are not supported"),
    ("generic interface type", {"IFoo.hal": foo("    a(interface i);")}, "IFoo.hal", 6,
     "the generic interface type are not supported"),
    ("enum extending an enum", {"types.hal": TYPES + "enum More : Level { EXTRA = 8 };\n"}, "types.hal", 11,
     "an enum extending another enum is not supported"),
    ("enum value expression", {"types.hal": TYPES + "enum F : uint32_t { A = 1 << 2 };\n"}, "types.hal", 11,
     "only a number is supported as a value"),
    ("enum value naming another", {"types.hal": TYPES + "enum F : uint32_t {\n  A = 1,\n  B = A,\n};\n"},
     "types.hal", 13, "F: B: only a number is supported as a value"),
    ("enum value out of range", {"types.hal": TYPES + "enum F : int8_t { A = 128 };\n"}, "types.hal", 11,
     "A = 128 does not fit int8_t"),
    ("enum without storage type", {"types.hal": TYPES + "enum F { A };\n"}, "types.hal", 11,
     "enum F needs a storage type"),
    ("enum without values", {"types.hal": TYPES + "enum F : uint8_t { };\n"}, "types.hal", 11, "enum F has no values"),
    ("duplicate enumerator", {"types.hal": TYPES + "enum F : uint8_t {\n  A,\n  B,\n  A = 7,\n};\n"}, "types.hal", 14,
     "enum F: duplicate enumerator A (first at line 12)"),
    ("struct inside a struct", {"types.hal": TYPES + "struct O {\n  struct I { int32_t x; };\n  int32_t y;\n};\n"},
     "types.hal", 12, "struct O: struct declared inside a struct is not supported"),
    ("empty struct", {"types.hal": TYPES + "struct E2 { };\n"}, "types.hal", 11, "struct E2 has no members"),
    ("duplicate member", {"types.hal": TYPES + "struct D {\n  int32_t a;\n  string a;\n};\n"}, "types.hal", 13,
     "struct D: duplicate member a (first at line 12)"),
    ("duplicate type", {"types.hal": TYPES + "struct Entry { int32_t x; };\n"}, "types.hal", 11,
     "Entry is declared twice (first at line 5)"),
    ("nested type named like a package type", {"IFoo.hal": foo("    enum Level : uint8_t { A };")}, "IFoo.hal", 6,
     "Level is already declared in"),
    ("array of arrays", {"types.hal": TYPES + "struct M { int32_t[2][3] m; };\n"}, "types.hal", 11,
     "arrays of arrays"),
    ("array size not a number", {"types.hal": TYPES + "struct M { int32_t[Level:HIGH] m; };\n"}, "types.hal", 11,
     "array size 'Level': only a decimal number is supported"),
    ("array of no elements", {"types.hal": TYPES + "struct M { int32_t[0] m; };\n"}, "types.hal", 11,
     "an array of no elements"),
    ("array of a 64 GiB record", {"types.hal": TYPES + "struct M { string[4294967296] m; };\n"}, "types.hal", 11,
     "string[4294967296]: an array of more than 4294967295 elements does not fit the 32-bit sizes"),
    ("array size of 5,000 digits", {"types.hal": TYPES + "struct M { uint8_t[%s] m; };\n" % ("9" * 5000)},
     "types.hal", 11, "does not fit the 32-bit sizes of the wire format"),
    ("record of 4 GiB", {"types.hal": TYPES + "struct M {\n  uint8_t[4294967295] a;\n  bool b;\n};\n"},
     "types.hal", 11, "struct M of 4294967296 bytes does not fit the 32-bit sizes of the wire format"),
    ("record of 4 GiB in texts", {"types.hal": TYPES + "struct M { string[268435456] m; };\n"}, "types.hal", 11,
     "struct M of 4294967296 bytes does not fit"),
    ("record of 4 GiB in records", {"types.hal": TYPES + "struct M { uint8_t[65536] a; };\n"
                                    "struct N { M[65536] m; };\n"}, "types.hal", 12,
     "struct N of 4294967296 bytes does not fit"),
    ("vectors nested 2,000 deep", {"IFoo.hal": foo("    a(%sint32_t%s v);" % ("vec<" * 2000, ">" * 2000))},
     "IFoo.hal", 6, "vectors of handles, vectors or interfaces are not supported"),
    ("enum value of 5,000 digits", {"types.hal": TYPES + "enum F : uint64_t { A = %s };\n" % ("9" * 5000)},
     "types.hal", 11, "the value does not fit uint64_t"),
    ("vector of vectors", {"IFoo.hal": foo("    a(vec<vec<int32_t>> v);")}, "IFoo.hal", 6,
     "vectors of handles, vectors or interfaces are not supported"),
    ("vector of handles", {"types.hal": TYPES + "struct H { vec<handle> h; };\n"}, "types.hal", 11,
     "vectors of handles, vectors or interfaces are not supported"),
    ("vector of interfaces", {"IFoo.hal": foo("    a(vec<IFooCallback> v);")}, "IFoo.hal", 6,
     "vectors of handles, vectors or interfaces are not supported"),
    ("vector of arrays", {"IFoo.hal": foo("    a(vec<int32_t[2]> v);")}, "IFoo.hal", 6, "vectors of arrays"),
    ("array argument", {"IFoo.hal": foo("    a(int32_t[4] values);")}, "IFoo.hal", 6,
     "arrays as arguments or results are not supported"),
    ("interface member of a struct", {"types.hal": TYPES + "struct C { IFooCallback cb; };\n"}, "types.hal", 11,
     "interfaces as members of a struct are not supported"),
    ("member of a type nested in an interface",
     {"types.hal": TYPES + "struct N {\n  vendor.test.gen@1.0::IFoo.Mode mode;\n};\n"}, "types.hal", 11,
     "struct N: member mode: types nested in an interface are not supported as members"),
    ("struct using a later struct", {"types.hal": TYPES + "struct A {\n  vec<B> b;\n};\nstruct B { int32_t x; };\n"},
     "types.hal", 11, "struct A uses B before its declaration (line 14)"),
    ("struct holding itself", {"types.hal": TYPES + "struct A {\n  int32_t x;\n  vec<A> next;\n};\n"},
     "types.hal", 11, "struct A uses A before its declaration (line 11)"),
    ("unknown type", {"IFoo.hal": foo("    a(Missing m);")}, "IFoo.hal", 6, "unknown type Missing"),
    ("unknown member type", {"types.hal": TYPES + "struct U2 { Missing m; };\n"}, "types.hal", 11,
     "unknown type Missing"),
    ("nested type named with a dot", {"IFoo.hal": foo("    a(IFooCallback.Mode m);")}, "IFoo.hal", 6,
     "nested types are named with their package"),
    ("duplicate method", {"IFoo.hal": foo("    a(int32_t x);\n    b();\n    a(string s);")}, "IFoo.hal", 8,
     "duplicate method a (first at line 6)"),
    ("method named like a generated member", {"IFoo.hal": foo("    castFrom();")}, "IFoo.hal", 6,
     "method castFrom: the generated interface class has a member of that name"),
    ("duplicate argument", {"IFoo.hal": foo("    a(int32_t x) generates (int32_t x);")}, "IFoo.hal", 6,
     "duplicate name x in the arguments and results"),
    ("argument named like generated code", {"IFoo.hal": foo("    a(int32_t impl);")}, "IFoo.hal", 6,
     "an argument 'impl': the name is used by the generated code"),
    ("C++ keyword as an argument", {"IFoo.hal": foo("    a(int32_t class);")}, "IFoo.hal", 6,
     "an argument 'class' is a C++ keyword"),
    ("C++ keyword as a method", {"IFoo.hal": foo("    delete();")}, "IFoo.hal", 6, "a method 'delete' is a C++ keyword"),
    ("C++ keyword as a type", {"types.hal": TYPES + "struct K { int x; };\n"}, "types.hal", 11,
     "expected a type, found the C++ keyword 'int'"),
    ("reserved prefix", {"types.hal": TYPES + "struct R { int32_t _hidl_x; };\n"}, "types.hal", 11,
     "names starting with _hidl_ are reserved"),
    ("oneway method with results", {"IFoo.hal": foo("    oneway a() generates (int32_t x);")}, "IFoo.hal", 6,
     "a: a oneway method has no results"),
    ("missing semicolon", {"IFoo.hal": foo("    a()\n    b();")}, "IFoo.hal", 7, "expected ';' after method a"),
    ("unterminated comment", {"IFoo.hal": foo("    /* a();")}, "IFoo.hal", 6, "unterminated comment"),
    ("unclosed interface", {"IFoo.hal": "package vendor.test.gen@1.0;\ninterface IFoo {\n  a();\n"}, "IFoo.hal", 4,
     "interface IFoo is not closed"),
    ("no package", {"IFoo.hal": "interface IFoo {\n};\n"}, "IFoo.hal", 1, "expected 'package <name>@<major>.<minor>;'"),
    ("package without version", {"types.hal": "package vendor.test.gen;\n"}, "types.hal", 1,
     "not a package name with its version"),
    # The parts of a package name name namespaces of the generated code.
    ("package part that is a macro", {"types.hal": "package vendor.errno.gen@1.0;\n"}, "types.hal", 1,
     "package vendor.errno.gen@1.0: a part 'errno' is a macro of <errno.h>"),
    ("package part that is a keyword", {"types.hal": "package vendor.class.gen@1.0;\n"}, "types.hal", 1,
     "package vendor.class.gen@1.0: a part 'class' is a C++ keyword"),
    ("parent not fully qualified", {"IFoo.hal": foo("").replace("interface IFoo", "interface IFoo extends IBar")},
     "IFoo.hal", 5, "the parent is written package@version::IName"),
    ("parent not described", {"IFoo.hal": foo("").replace("interface IFoo", "interface IFoo extends a.b@1.0::IBar")},
     "IFoo.hal", 5, "no description of a.b@1.0::IBar"),
    ("method declared by the parent",
     {BASE_X: "package vendor.test.base@1.0;\ninterface IBaseX {\n    a();\n};\n",
      "IFoo.hal": foo("    b();\n    a();").replace("interface IFoo", "interface IFoo extends " + BASE_X_NAME)},
     "IFoo.hal", 7, "method a is already declared by vendor.test.base@1.0::IBaseX"),
    ("parents extending the interface",
     {BASE_X: "package vendor.test.base@1.0;\ninterface IBaseX extends vendor.test.gen@1.0::IFoo {\n};\n",
      "IFoo.hal": foo("").replace("interface IFoo", "interface IFoo extends " + BASE_X_NAME)},
     BASE_X, 2, "interface IBaseX: its parents extend it"),
    ("second interface", {"IFooCallback.hal": CALLBACK + "interface IOther {\n};\n"}, "IFooCallback.hal", 6,
     "a second interface in one file"),
    ("interface in a file of another name", {"IFooCallback.hal": CALLBACK.replace("IFooCallback", "IFooCb")},
     "IFooCallback.hal", 3, "interface IFooCb in a file named IFooCallback.hal"),
    ("interface name", {"IFooCallback.hal": CALLBACK.replace("interface IFooCallback", "interface Foo")},
     "IFooCallback.hal", 3, "an interface name starts with I"),
    ("interface in types.hal", {"types.hal": TYPES + "interface IT {\n};\n"}, "types.hal", 11,
     "types.hal holds types only"),
    ("stray word", {"types.hal": TYPES + "const int32_t X = 1;\n"}, "types.hal", 11, "unexpected 'const'"),
    ("stray character", {"IFoo.hal": foo("    a(int32_t x) generates (int32_t y) #;")}, "IFoo.hal", 6,
     "expected ';' after method a, found '#'"),
]
REFUSED += [("method named like IBase's %s" % n, {"IFoo.hal": foo("    %s();" % n)}, "IFoo.hal", 6,
             "method %s: IBase declares a method of that name" % n)
            for n in ("interfaceChain", "debug", "interfaceDescriptor", "getHashChain", "setHALInstrumentation",
                      "linkToDeath", "ping", "getDebugInfo", "notifySyspropsChanged", "unlinkToDeath")]

# Names the generated C++ cannot hold, each refused with its file and line:
# macros of the standard headers the generated code includes (the
# preprocessor replaced them and the generated code did not compile), names
# GNU C++ predefines, identifiers reserved to the C++ implementation; in
# every place a description names something. (name, place, what it is)
PLACES = {
    "method": ({"IFoo.hal": foo("    %s();")}, "IFoo.hal", 6, "a method '%s'"),
    "argument": ({"IFoo.hal": foo("    a(int32_t %s);")}, "IFoo.hal", 6, "an argument '%s'"),
    "result": ({"IFoo.hal": foo("    a() generates (string %s);")}, "IFoo.hal", 6, "a result '%s'"),
    "member": ({"types.hal": TYPES + "struct R { int32_t %s; };\n"}, "types.hal", 11, "a member of struct R '%s'"),
    "enumerator": ({"types.hal": TYPES + "enum Q : uint8_t { A, %s };\n"}, "types.hal", 11,
                   "an enumerator of Q '%s'"),
    "struct": ({"types.hal": TYPES + "struct %s { int32_t x; };\n"}, "types.hal", 11, "a struct '%s'"),
    "enum": ({"types.hal": TYPES + "enum %s : uint8_t { A };\n"}, "types.hal", 11, "an enum '%s'"),
    "nested enum": ({"IFoo.hal": foo("    enum %s : int32_t { A };")}, "IFoo.hal", 6, "an enum '%s'"),
}
RESERVED_NAMES = [
    ("errno", "member", "is a macro of <errno.h>"),
    ("EOF", "method", "is a macro of <stdio.h>"),
    ("BUFSIZ", "argument", "is a macro of <stdio.h>"),
    ("NULL", "result", "is a macro of <stddef.h>"),
    ("assert", "method", "is a macro of <assert.h>"),
    ("stdin", "member", "is a macro of <stdio.h>"),
    ("EINVAL", "enumerator", "is a macro of <errno.h>"),
    ("INT32_MAX", "enumerator", "is a macro of <stdint.h>"),
    ("LITTLE_ENDIAN", "nested enum", "is a macro of <endian.h>"),
    ("offsetof", "argument", "is a macro of <stddef.h>"),
    ("stdout", "struct", "is a macro of <stdio.h>"),
    ("SIZE_MAX", "enum", "is a macro of <stdint.h>"),
    ("linux", "member", "is a name that GNU C++ predefines on Linux"),
    ("a__b", "member", "names holding '__' or starting with '_' and a capital letter are reserved"),
    ("__x", "method", "names holding '__' or starting with '_' and a capital letter are reserved"),
    ("_Value", "argument", "names holding '__' or starting with '_' and a capital letter are reserved"),
]
# Ordinary names beside them, in the same places: built, and the generated
# code compiles.
ORDINARY_NAMES = {
    "types.hal": TYPES + "struct R {\n  int32_t errno_count;\n  int32_t Eof;\n  int32_t bufsiz;\n  int32_t _value;\n"
                         "  int32_t std;\n};\nenum Q : uint8_t { EOF_SEEN, EINVAL2 };\n",
    "IFoo.hal": foo("    enum Endian : int32_t { LITTLE, BIG };\n    assertOn(int32_t stdin_fd) generates (string null);"),
}

# Refused by one form only.
REFUSED_LIBRARY = [
    ("derived struct", {"types.hal": TYPES + "struct D : Entry { int32_t x; };\n"}, "types.hal", 11,
     "a struct derived from another is not supported in this form"),
    ("struct nested in the interface", {"IFoo.hal": foo("    struct N { int32_t x; };\n    a(N n);")}, "IFoo.hal", 6,
     "records nested in an interface are not supported in this form"),
    ("typedef", {"IFoo.hal": foo("    typedef vec<int32_t> Ids;\n    a(Ids ids);")}, "IFoo.hal", 6,
     "typedefs are not supported in this form"),
    ("unknown type of another package", {"IFoo.hal": foo("    a(other.pkg@1.0::Thing t);")}, "IFoo.hal", 6,
     "unknown type other.pkg@1.0::Thing"),
    ("16-bit argument", {"IFoo.hal": foo("    a(int16_t x);")}, "IFoo.hal", 6,
     "int16_t arguments have no wire form in this form"),
]
REFUSED_LOCATION = [
    ("member of a struct and of its base", {"types.hal": TYPES + "struct D : Entry {\n  int32_t on;\n};\n"},
     "types.hal", 11, "struct D: member on is also a member of its base Entry"),
    ("base not a struct", {"types.hal": TYPES + "struct D : Level { int32_t x; };\n"}, "types.hal", 11,
     "its base Level is not a struct of the package"),
    ("vector of 8-bit numbers", {"IFoo.hal": foo("    a(vec<int8_t> v);")}, "IFoo.hal", 6,
     "vec<int8_t> has no wire form here"),
]

# (what, files changed, form, {output file: texts it holds}).
BUILT = [
    ("arrays of texts and records in a record", {"types.hal": TYPES + "struct A {\n  string[2] names;\n"
                                                 "  Entry[3] entries;\n  uint16_t[2] counts;\n};\n"},
     "library", {"types.cpp": ["writeFields(obj, parcel, parentHandle, parentOffset, &A::names, &A::entries)",
                               "fieldsValid(r, &A::entries)"]}),
    ("an enumeration in a record is checked", {}, "library",
     {"types.h": ["constexpr bool hidlEnumValid(Level e)"], "types.cpp": ["fieldsValid(r, &Entry::level, &Entry::on)"]}),
    ("a callback with a direct answer", {}, "library",
     {"IFoo.cpp": ["Return<bool> BsFoo::setCallback(", "wrapCallbackArgument(cb, &carried_cb)"]}),
    ("a callback without results", {"IFoo.hal": foo("    setCallback(IFooCallback cb);")}, "library",
     {"IFoo.cpp": ["Return<void> BsFoo::setCallback("]}),
    ("a vector of records, a nested enum, a oneway method", {}, "library",
     {"IFoo.h": ["enum class Mode : uint32_t", "post(const ::android::hardware::hidl_vec<"]}),
    ("arrays of texts and records in a record", {"types.hal": TYPES + "struct A {\n  string[2] names;\n"
                                                 "  Entry[3] entries;\n};\n"},
     "location", {"types.cpp": ["writeFields(r, parcel, parentHandle, parentOffset, &A::names, &A::entries)"]}),
    ("a vector of records, a nested enum, a oneway method, a callback", {}, "location",
     {"IFoo.h": ["enum class Mode : uint32_t", "setCallback(const ::android::sp<IFooCallback>& cb)"]}),
]


class GeneratorTable(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="hidlgen_table_")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def write_package(self, changes, folder="hal"):
        root = os.path.join(self.tmp, folder)
        shutil.rmtree(root, ignore_errors=True)
        pkg = os.path.join(root, PKG_DIR)
        os.makedirs(pkg)
        files = {"types.hal": TYPES, "IFooCallback.hal": CALLBACK, "IFoo.hal": GOOD_IFOO}
        files.update(changes)
        for name, text in files.items():
            # A name with a folder is a description of another package.
            path = os.path.join(root, name) if "/" in name else os.path.join(pkg, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        # The recorded hashes: the SHA-256 of each interface's description.
        with open(os.path.join(root, "hashes.txt"), "w", encoding="utf-8") as f:
            for name in ("IFooCallback", "IFoo"):
                with open(os.path.join(pkg, name + ".hal"), "rb") as d:
                    f.write("%s %s::%s\n" % (hashlib.sha256(d.read()).hexdigest(), PKG, name))
        return root, pkg

    @staticmethod
    def generator_args(root, pkg, out, form):
        """The generator's arguments for the package at pkg in the given form."""
        args = ["-I", root, "--package-dir", pkg, "--out-dir", out]
        if form == "library":
            args += ["--form", "library", "--hashes", os.path.join(root, "hashes.txt"),
                     "--unit", "IFooCallback:IFooCallback", "--unit", "IFoo:IFoo"]
        else:
            args += ["--support", "SUPPORT=support.h", "--transport", "transport.h=::ns",
                     "--unit", "IFoo:IFooCallback,IFoo"]
        return args

    def run_generator(self, changes, form):
        root, pkg = self.write_package(changes)
        out = os.path.join(self.tmp, "out")
        shutil.rmtree(out, ignore_errors=True)
        return generate(self.generator_args(root, pkg, out, form)), pkg, out

    def refused(self, cases, forms):
        for what, changes, file, line, text in cases:
            for form in forms:
                with self.subTest(what, form=form):
                    r, pkg, _ = self.run_generator(changes, form)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertNotIn("Traceback", r.stderr)
                    self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                    root = pkg[:-len(PKG_DIR)]
                    where = os.path.join(root, file) if "/" in file else os.path.join(pkg, file)
                    self.assertTrue(r.stderr.startswith("hidlgen: %s:%d: " % (where, line)),
                                    r.stderr)
                    self.assertIn(text, r.stderr)

    def test_refused_by_both_forms(self):
        self.refused(REFUSED, ("library", "location"))

    def test_refused_by_one_form(self):
        self.refused(REFUSED_LIBRARY, ("library",))
        self.refused(REFUSED_LOCATION, ("location",))

    def test_built(self):
        for what, changes, form, expected in BUILT:
            with self.subTest(what, form=form):
                r, _, out = self.run_generator(changes, form)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "")
                written = {}
                for d, _, names in os.walk(out):
                    for n in names:
                        with open(os.path.join(d, n), encoding="utf-8") as f:
                            written[n] = f.read()
                for name, texts in expected.items():
                    for t in texts:
                        self.assertIn(t, written.get(name, ""), name)

    def test_mutated_descriptions(self):
        """Descriptions of the good package with a word deleted, repeated,
        replaced or the file cut short (seeded, so that a failure repeats):
        each is built or refused with one line, never a traceback."""
        rng = random.Random(61)
        words = ["vec", "<", ">", "[", "]", "::", "@", "-", "0x", "99999999999999999999", "IFoo", "Entry",
                 "Level", "oneway", "generates", "(", ")", ";", "{", "}", ",", "=", "struct", "enum", "typedef",
                 "interface", "extends", "string", "handle", "vendor.test.gen@1.0::Entry", "IFoo.Mode", "Mode", "\xe9"]
        good = {"types.hal": TYPES + "struct A {\n  string[2] names;\n  Entry[3] entries;\n};\n",
                "IFooCallback.hal": CALLBACK, "IFoo.hal": GOOD_IFOO}
        for n in range(60):
            name = rng.choice(sorted(good))
            toks = re.findall(r"\w+|[^\w\s]|\s+", good[name])
            i = rng.randrange(len(toks))
            op = n % 4
            if op == 0:
                del toks[i]
            elif op == 1:
                toks.insert(i, rng.choice(toks))
            elif op == 2:
                toks[i] = rng.choice(words)
            else:
                toks = toks[:i]
            text = "".join(toks)
            for form in ("library", "location"):
                with self.subTest(text, form=form):
                    r, _, _ = self.run_generator({name: text}, form)
                    self.assertIn(r.returncode, (0, 1))
                    if r.returncode:
                        self.assertTrue(r.stderr.startswith("hidlgen: "), r.stderr)
                        self.assertEqual(r.stderr.count("\n"), 1, r.stderr)

    def test_refused_as_a_process(self):
        """Descriptions beyond the format's sizes or nested beyond any use,
        given to the generator run as the build runs it: exit status 1 and
        one line, never a traceback (records held in one another 1,200 deep
        among them); records held in records 40 deep, each twice, are laid
        out at once."""
        chain = "".join("struct R%d {\n  R%d a;\n  R%d b;\n};\n" % (i, i - 1, i - 1) for i in range(1, 41))
        deep = "".join("struct D%d { D%d d; };\n" % (i, i - 1) for i in range(1, 1201))
        both = ("library", "location")
        cases = [
            ({"types.hal": TYPES + "struct M { string[4294967296] m; };\n"}, 1, "does not fit the 32-bit sizes", both),
            ({"IFoo.hal": foo("    a(%sint32_t%s v);" % ("vec<" * 2000, ">" * 2000))}, 1,
             "vectors of handles, vectors or interfaces are not supported", both),
            # The forms share the reading of the descriptions: one is enough.
            ({"types.hal": TYPES + "struct D0 { int32_t x; };\n" + deep}, 1, "nested too deeply", ("location",)),
            ({"types.hal": TYPES + "struct R0 { uint8_t x; };\n" + chain}, 1, "does not fit the 32-bit sizes",
             both),
        ]
        for changes, code, text, forms in cases:
            for form in forms:
                with self.subTest(text, form=form):
                    root, pkg = self.write_package(changes)
                    args = self.generator_args(root, pkg, os.path.join(self.tmp, "out"), form)
                    r = subprocess.run([sys.executable, "-B", HIDLGEN] + args, capture_output=True, text=True,
                                       timeout=60)
                    self.assertEqual(r.returncode, code, r.stderr[-2000:])
                    self.assertNotIn("Traceback", r.stderr)
                    self.assertEqual(r.stderr.count("\n"), 1, r.stderr[-2000:])
                    self.assertTrue(r.stderr.startswith("hidlgen: "), r.stderr[-2000:])
                    self.assertIn(text, r.stderr)

    def test_names_the_generated_code_cannot_hold(self):
        """Each name of the table, in its place, given to the generator run
        as the build runs it (the runs side by side): exit status 1 and one
        line naming the file, the line and the name."""
        runs = []
        for n, (name, place, text) in enumerate(RESERVED_NAMES):
            changes, file, line, what = PLACES[place]
            root, pkg = self.write_package({f: t % name for f, t in changes.items()}, "hal%d" % n)
            args = self.generator_args(root, pkg, os.path.join(self.tmp, "out%d" % n), "library")
            run = subprocess.Popen([sys.executable, "-B", HIDLGEN] + args, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
            runs.append((name, place, text, "hidlgen: %s:%d: %s" % (os.path.join(pkg, file), line, what % name), run))
        for name, place, text, where, run in runs:
            _, err = run.communicate(timeout=60)
            with self.subTest(name, place=place):
                self.assertEqual(run.returncode, 1, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith(where), err)
                self.assertIn(text, err)

    @unittest.skipUnless(CXX, "no compiler given (VENDOR_HIDLGEN_CXX)")
    def test_ordinary_names_beside_them_compile(self):
        """A package whose names stand beside the refused ones is built and
        its generated code compiles; the same code with errno put back does
        not, which is why such names are refused. The sources of a package
        compile as one unit, as the build's unity batches compile them; the
        two compilations run side by side."""
        root, pkg = self.write_package(ORDINARY_NAMES)
        out = os.path.join(self.tmp, "out")
        r = subprocess.run([sys.executable, "-B", HIDLGEN] + self.generator_args(root, pkg, out, "library"),
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        trees = {None: out}
        for ordinary, reserved in (("errno_count", "errno"),):
            tree = os.path.join(self.tmp, "out_" + reserved)
            shutil.copytree(out, tree)
            replaced = 0
            for d, _, names in os.walk(tree):
                for n in names:
                    path = os.path.join(d, n)
                    with open(path, encoding="utf-8") as f:
                        text, count = re.subn(r"\b%s\b" % ordinary, reserved, f.read())
                    replaced += count
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text)
            self.assertGreater(replaced, 0, ordinary)
            trees[reserved] = tree
        runs = {}
        for reserved, tree in trees.items():
            unit = os.path.join(tree, "all.cc")
            with open(unit, "w", encoding="utf-8") as f:
                for d, _, names in sorted(os.walk(tree)):
                    f.writelines('#include "%s"\n' % os.path.join(d, n) for n in sorted(names) if n.endswith(".cpp"))
            runs[reserved] = subprocess.Popen(
                [CXX, "-std=c++20", "-fsyntax-only", "-I", os.path.join(tree, "include")]
                + ["-I" + i for i in CXX_INCLUDES] + [unit],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for reserved, run in runs.items():
            _, err = run.communicate(timeout=300)
            with self.subTest(reserved or "ordinary names"):
                if reserved is None:
                    self.assertEqual(run.returncode, 0, err[-3000:])
                else:
                    self.assertNotEqual(run.returncode, 0, "%s compiles" % reserved)

    def test_refused_without_a_place(self):
        """Errors of the command line and of files that cannot be read are
        one line as well."""
        root, pkg = self.write_package({})
        os.chmod(pkg, 0o700)
        with open(os.path.join(pkg, "IFoo.hal"), "wb") as f:
            f.write(b"package vendor.test.gen@1.0;\n\xff\xfe\n")
        with open(os.path.join(root, "hashes.txt"), encoding="utf-8") as f, \
                open(os.path.join(root, "partial.txt"), "w", encoding="utf-8") as p:
            p.write(f.readlines()[1])
        cases = [
            (["--form", "library", "--unit", "IFoo:IFoo"], "IFoo.hal: cannot read"),
            (["--form", "library", "--unit", "IFooCallback:IFooCallback", "--hashes", os.path.join(root, "partial.txt")],
             "IFooCallback.hal:3: no recorded hash of vendor.test.gen@1.0::IFooCallback"),
            (["--form", "library", "--unit", "IFoo"], "--unit IFoo: not <header>:<IName>"),
            (["--form", "library", "--unit", "IMissing:IMissing"], "IMissing.hal: cannot read"),
            (["--support", "a=b", "--transport", "c=d", "--unit", "IFooCallback:IFooCallback",
              "--foreign", "x"], "--foreign x: not <package>@<version>=<include>"),
            (["--support", "a", "--transport", "c=d", "--unit", "IFooCallback:IFooCallback"],
             "--support a: not <name>=<include>"),
            (["--form", "library", "--unit", "IFooCallback:IFooCallback", "--hashes", os.path.join(root, "none.txt")],
             "none.txt: No such file or directory"),
            (["--form", "library", "--unit", "IFooCallback:IFooCallback", "--hashes", os.path.join(pkg, "types.hal")],
             "types.hal:1: not '<sha-256 in hex> <package@version::IName>'"),
            (["--form", "library", "--unit", "IFooCallback:IFooCallback", "--hashes", os.path.join(root, "hashes.txt"),
              "--templates", "x"], "--templates x: not <package>@<version>"),
            (["--form", "library", "--unit", "IFooCallback:IFooCallback", "--codes", os.path.join(root, "none.txt")],
             "none.txt: No such file or directory"),
        ]
        for extra, text in cases:
            with self.subTest(text):
                r = subprocess.run([sys.executable, "-B", HIDLGEN, "-I", root, "--package-dir", pkg,
                                    "--out-dir", os.path.join(self.tmp, "out")] + extra,
                                   capture_output=True, text=True, timeout=30)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertNotIn("Traceback", r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertIn(text, r.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
