#!/usr/bin/env python3
"""Runs hidlgen.py, as the build does, on descriptions written here: those
it must refuse fail with exit status 1 and one line naming the file, the
line and the construct (no traceback); those it must build are written.

Usage: VENDOR_HIDLGEN_COMPILER=<file> hidlgen_table_test.py

The file holds the compiler arguments the build gives the generator
(--cxx=... and --cxx-arg=..., one a line; the build writes it as
hidl/tests/hidlgen_compiler.txt).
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


def read_compiler():
    """The compiler arguments the build gives the generator, from the file
    VENDOR_HIDLGEN_COMPILER names."""
    path = os.environ.get("VENDOR_HIDLGEN_COMPILER", "")
    if not path:
        sys.exit("hidlgen_table_test: VENDOR_HIDLGEN_COMPILER names no file of the generator's compiler arguments")
    with open(path, encoding="utf-8") as f:
        args = [line.rstrip("\n") for line in f if line.strip()]
    if not args or not args[0].startswith("--cxx="):
        sys.exit("hidlgen_table_test: %s does not start with --cxx=<compiler>" % path)
    return args


# The generator's compiler arguments, and the same as a compiler command.
COMPILER = read_compiler()
CXX = [COMPILER[0][len("--cxx="):]] + [a[len("--cxx-arg="):] for a in COMPILER[1:]]


class Run:
    def __init__(self, returncode, stderr):
        self.returncode, self.stderr = returncode, stderr


# The macros the headers of the generated code define, as the build's
# preprocessor lists them: the same for every run in this process with the
# same compiler, arguments and included headers (the runtime's headers do
# not change while the test runs), so asked once for each. The runs of the
# generator as a process below ask the preprocessor each time.
_header_macros = hidlgen.header_macros
_macros_seen = {}


def _memo_header_macros(cxx, cxx_args, includes):
    key = (cxx, tuple(cxx_args), tuple(includes))
    if key not in _macros_seen:
        _macros_seen[key] = _header_macros(cxx, cxx_args, includes)
    return list(_macros_seen[key])


hidlgen.header_macros = _memo_header_macros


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
# macros of the headers the generated code includes (the preprocessor
# replaced them and the generated code did not compile), names GNU C++
# predefines, identifiers reserved to the C++ implementation; in every place
# a description names something. (name, place, what it is)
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
    # The package of every description (the first one read is refused).
    "package part": ({"types.hal": TYPES.replace(PKG, "vendor.%s.gen@1.0"),
                      "IFooCallback.hal": CALLBACK.replace(PKG, "vendor.%s.gen@1.0"),
                      "IFoo.hal": GOOD_IFOO.replace(PKG, "vendor.%s.gen@1.0")}, "IFooCallback.hal", 1,
                     "package vendor.%s.gen@1.0: a part '%s'"),
}
MACRO = "is a macro of the headers the generated code includes"
RESERVED_NAMES = [
    ("errno", "member", MACRO),
    ("EOF", "method", MACRO),
    ("BUFSIZ", "argument", MACRO),
    ("NULL", "result", MACRO),
    ("stdin", "member", MACRO),
    ("EINVAL", "enumerator", MACRO),
    ("INT32_MAX", "enumerator", MACRO),
    ("LITTLE_ENDIAN", "nested enum", MACRO),
    ("offsetof", "argument", MACRO),
    ("stdout", "struct", MACRO),
    ("SIZE_MAX", "enum", MACRO),
    ("errno", "package part", MACRO),
    ("linux", "member", "is a name that GNU C++ predefines on Linux"),
    ("unix", "package part", "is a name that GNU C++ predefines on Linux"),
    ("a__b", "member", "names holding '__' or starting with '_' and a capital letter are reserved"),
    ("__x", "method", "names holding '__' or starting with '_' and a capital letter are reserved"),
    ("_Value", "argument", "names holding '__' or starting with '_' and a capital letter are reserved"),
]
# Macros of the headers of the C library and of POSIX that the generated code
# reaches through the HIDL runtime's headers, as a field, a method, an
# enumerator and a part of the package name, and one taking arguments as a
# method.
RESERVED_NAMES += [(name, place, MACRO)
                   for name in ("FD_SETSIZE", "MAX_INPUT", "NZERO", "INT_WIDTH", "LC_ADDRESS", "CLOCK_TAI",
                                "PTHREAD_ONCE_INIT")
                   for place in ("member", "method", "enumerator", "package part")]
RESERVED_NAMES += [("TEMP_FAILURE_RETRY", "method", MACRO)]
# Ordinary names beside them, in the same places: built, and the generated
# code compiles.
ORDINARY_NAMES = {
    "types.hal": TYPES + "struct R {\n  int32_t errno_count;\n  int32_t Eof;\n  int32_t bufsiz;\n  int32_t _value;\n"
                         "  int32_t std;\n  int32_t fd_setsize;\n};\nenum Q : uint8_t { EOF_SEEN, EINVAL2 };\n",
    "IFoo.hal": foo("    enum Endian : int32_t { LITTLE, BIG };\n    assertOn(int32_t stdin_fd) generates (string null);\n"
                    "    tempFailureRetry(int32_t fd);"),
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
        files = {"types.hal": TYPES, "IFooCallback.hal": CALLBACK, "IFoo.hal": GOOD_IFOO}
        files.update(changes)
        # The package's folder follows the package the descriptions declare.
        m = re.match(r"package ([\w.]+)@(\d+\.\d+);", files["IFoo.hal"])
        pkg = os.path.join(root, *m.group(1).split("."), m.group(2)) if m else os.path.join(root, PKG_DIR)
        os.makedirs(pkg)
        for name, text in files.items():
            # A name with a folder is a description of another package.
            path = os.path.join(root, name) if "/" in name else os.path.join(pkg, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        # The recorded hashes: the SHA-256 of each interface's description,
        # under the package it declares.
        with open(os.path.join(root, "hashes.txt"), "w", encoding="utf-8") as f:
            for name in ("IFooCallback", "IFoo"):
                with open(os.path.join(pkg, name + ".hal"), "rb") as d:
                    text = d.read()
                m = re.match(rb"package ([\w.]+@\d+\.\d+);", text)
                f.write("%s %s::%s\n" % (hashlib.sha256(text).hexdigest(), m.group(1).decode() if m else PKG, name))
        # The location form's support and transport headers (the generated
        # code is only preprocessed in that form).
        os.makedirs(os.path.join(root, "stubs"))
        for name in ("support.h", "transport.h"):
            with open(os.path.join(root, "stubs", name), "w", encoding="utf-8") as f:
                f.write("#pragma once\n")
        return root, pkg

    @staticmethod
    def generator_args(root, pkg, out, form):
        """The generator's arguments for the package at pkg in the given form."""
        args = ["-I", root, "--package-dir", pkg, "--out-dir", out] + COMPILER
        if form == "library":
            args += ["--form", "library", "--hashes", os.path.join(root, "hashes.txt"),
                     "--unit", "IFooCallback:IFooCallback", "--unit", "IFoo:IFoo"]
        else:
            args += ["--support", "SUPPORT=support.h", "--transport", "transport.h=::ns",
                     "--unit", "IFoo:IFooCallback,IFoo", "--cxx-arg=-I" + os.path.join(root, "stubs")]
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

    def generated_macros(self, form):
        """The macros that reach the generated code of the good package in
        `form` from the headers it includes, as the build's compiler lists
        them (-dM -E of its sources), less those it defines itself:
        ([object-like names], [function-like names])."""
        root, pkg = self.write_package({}, "macros_" + form)
        out = os.path.join(self.tmp, "macros_out_" + form)
        r = subprocess.run([sys.executable, "-B", HIDLGEN] + self.generator_args(root, pkg, out, form),
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        own, unit = set(), ""
        for d, _, names in sorted(os.walk(out)):
            for n in sorted(names):
                with open(os.path.join(d, n), encoding="utf-8") as f:
                    own.update(re.findall(r"^#define (\w+)", f.read(), re.M))
                if n.endswith(".cpp"):
                    unit += '#include "%s"\n' % os.path.join(d, n)
        extra = ["-I" + os.path.join(root, "stubs")] if form == "location" else []
        r = subprocess.run(CXX + extra + ["-I", os.path.join(out, "include"), "-dM", "-E", "-x", "c++", "-"],
                           input=unit, capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr[-3000:])
        defined = re.findall(r"^#define (\w+)(\()?", r.stdout, re.M)
        self.assertIn("__cplusplus", [n for n, _ in defined])
        kinds = ([], [])
        for n, paren in defined:
            if n not in own:
                kinds[bool(paren)].append(n)
        return kinds

    def test_names_the_generated_code_cannot_hold(self):
        """Each name of the table in its place, and 20 macros drawn from
        those that reach the generated code (15 plain, 5 taking arguments,
        each form's own, seeded so that a failure repeats) in the places in
        turn, given to the generator with the build's arguments: exit
        status 1 and one line naming the file, the line and the name."""
        words = set(re.findall(r"\w+", TYPES + CALLBACK + GOOD_IFOO + repr(PLACES)))
        taken = (words | hidlgen.CPP_KEYWORDS | set(hidlgen.GNU_PREDEFINES) | set(hidlgen.GENERATED_LOCALS)
                 | set(hidlgen.IBASE_METHODS) | set(hidlgen.CLASS_MEMBERS) | set(hidlgen.SCALARS)
                 | set(hidlgen.UNSUPPORTED_TYPES) | set(hidlgen.UNSUPPORTED_DECLS) | {n for n, _, _ in RESERVED_NAMES})
        cases = [(name, place, text, form) for name, place, text in RESERVED_NAMES for form in ("library", "location")]
        places = sorted(PLACES)
        for form in ("library", "location"):
            plain, with_args = self.generated_macros(form)
            rng = random.Random(107)
            drawn = []
            for names, count in ((plain, 15), (with_args, 5)):
                pool = sorted(n for n in set(names)
                              if re.fullmatch(r"[A-Za-z][A-Za-z0-9_]*", n) and "__" not in n and n not in taken)
                self.assertGreaterEqual(len(pool), count, names)
                drawn += rng.sample(pool, count)
            cases += [(name, places[i % len(places)], MACRO, form) for i, name in enumerate(drawn)]

        for name, place, text, form in cases:
            with self.subTest(name, place=place, form=form):
                changes, file, line, what = PLACES[place]
                root, pkg = self.write_package({f: t.replace("%s", name) for f, t in changes.items()})
                out = os.path.join(self.tmp, "out")
                shutil.rmtree(out, ignore_errors=True)
                r = generate(self.generator_args(root, pkg, out, form))
                where = "hidlgen: %s:%d: %s" % (os.path.join(pkg, file), line, what.replace("%s", name))
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertTrue(r.stderr.startswith(where), r.stderr)
                self.assertIn(text, r.stderr)

    def test_ordinary_names_beside_them_compile(self):
        """A package whose names stand beside the refused ones is built and
        its generated code compiles (with the build's compiler and flags);
        the same code with errno, FD_SETSIZE or TEMP_FAILURE_RETRY put back
        does not, which is why such names are refused. The sources of a
        package compile as one unit, as the build's unity batches compile
        them; the compilations run side by side."""
        root, pkg = self.write_package(ORDINARY_NAMES)
        out = os.path.join(self.tmp, "out")
        r = subprocess.run([sys.executable, "-B", HIDLGEN] + self.generator_args(root, pkg, out, "library"),
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        trees = {None: out}
        for ordinary, reserved in (("errno_count", "errno"), ("fd_setsize", "FD_SETSIZE"),
                                   ("tempFailureRetry", "TEMP_FAILURE_RETRY")):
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
                CXX + ["-fsyntax-only", "-I", os.path.join(tree, "include"), unit],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for reserved, run in runs.items():
            _, err = run.communicate(timeout=300)
            with self.subTest(reserved or "ordinary names"):
                if reserved is None:
                    self.assertEqual(run.returncode, 0, err[-3000:])
                else:
                    self.assertNotEqual(run.returncode, 0, "%s compiles" % reserved)

    def test_codes_recorded_only_once_built(self):
        """--record-codes writes the codes table only when every check has
        passed: a description refused while read, while generated, by its
        names or for want of the preprocessor leaves no table where there
        was none and an existing one byte for byte and untouched (its time
        too), in each form; a package that is built records its codes,
        which a run that checks them then accepts."""
        mac = PLACES["member"][0]["types.hal"].replace("%s", "errno")
        cases = [
            ("read", {"IFoo.hal": foo("    a(int32_t a__b);")}, ("library", "location")),
            ("named like a macro", {"types.hal": mac}, ("library", "location")),
            ("generated", REFUSED_LIBRARY[-1][1], ("library",)),
            ("generated", REFUSED_LOCATION[-1][1], ("location",)),
            ("no preprocessor", {}, ("library", "location")),
        ]
        codes = os.path.join(self.tmp, "codes", "transaction_codes.txt")
        old = "# as released\nIFooCallback::onEntry 1\n"
        for what, changes, forms in cases:
            for form in forms:
                for before in (None, old):
                    with self.subTest(what, form=form, existing=before is not None):
                        shutil.rmtree(os.path.dirname(codes), ignore_errors=True)
                        os.makedirs(os.path.dirname(codes))
                        if before is not None:
                            with open(codes, "w", encoding="utf-8") as f:
                                f.write(before)
                            os.utime(codes, ns=(10**18, 10**18))
                        root, pkg = self.write_package(changes)
                        args = self.generator_args(root, pkg, os.path.join(self.tmp, "out"), form)
                        if what == "no preprocessor":
                            args = [x for x in args if x not in COMPILER]
                        r = generate(args + ["--codes", codes, "--record-codes"])
                        self.assertEqual(r.returncode, 1, r.stderr)
                        self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                        self.assertEqual(os.listdir(os.path.dirname(codes)), [] if before is None else ["transaction_codes.txt"])
                        if before is not None:
                            with open(codes, encoding="utf-8") as f:
                                self.assertEqual(f.read(), before)
                            self.assertEqual(os.stat(codes).st_mtime_ns, 10**18)
        for form in ("library", "location"):
            with self.subTest("built", form=form):
                os.unlink(codes)
                root, pkg = self.write_package({})
                args = self.generator_args(root, pkg, os.path.join(self.tmp, "out"), form)
                r = generate(args + ["--codes", codes, "--record-codes"])
                self.assertEqual(r.returncode, 0, r.stderr)
                recorded = hidlgen.read_code_table(codes)
                self.assertIn("IFoo::setCallback", recorded)
                self.assertEqual(generate(args + ["--codes", codes]).returncode, 0)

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

    def test_refused_without_the_preprocessor(self):
        """The names a macro would replace cannot be checked without the
        build's preprocessor: a run without a compiler, with one that cannot
        run, cannot preprocess the headers or lists no macros fails with one
        line and writes nothing."""
        root, pkg = self.write_package({})
        out = os.path.join(self.tmp, "out")
        args = [sys.executable, "-B", HIDLGEN] + [a for a in self.generator_args(root, pkg, out, "library")
                                                  if a not in COMPILER]
        missing = os.path.join(self.tmp, "no-such-c++")
        cases = [
            ([], "no compiler given (--cxx)"),
            (["--cxx=" + missing] + COMPILER[1:], "cannot run the compiler %s: No such file or directory" % missing),
            # The build's compiler without the include folders of the headers.
            (COMPILER[:1], "cannot preprocess the headers the generated code includes:"),
            (COMPILER + ["--cxx-arg=-include", "--cxx-arg=" + os.path.join(self.tmp, "missing.h")],
             "cannot preprocess the headers the generated code includes:"),
            (["--cxx=" + shutil.which("true")] + COMPILER[1:], "listed no macros with -dM -E (no __cplusplus)"),
        ]
        for extra, text in cases:
            with self.subTest(text):
                r = subprocess.run(args + extra, capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertNotIn("Traceback", r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertIn(text, r.stderr)
                self.assertFalse(os.path.exists(out), text)
        r = subprocess.run(args + COMPILER, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(os.path.join(out, "IFoo.cpp")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
