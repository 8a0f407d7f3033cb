#!/usr/bin/env python3
"""Writes the C++ interface headers and the transports of the HIDL
interfaces of one package from their descriptions: records with checks of
their layout, typedefs, the interfaces with their methods in order, proxy
and stub declarations (one header per unit of several interfaces), and the
proxy method bodies, stub transaction dispatch, method names and codes and
record marshalling (one source per unit, and the package types').

A description is an interface-definition file:

    package vendor.hlv.gnss@1.0;
    import android.hardware.gnss@1.0::IAGnss;
    interface ILocHidlAGnss extends android.hardware.gnss@1.0::IAGnss {
        typedef vec<int32_t> IdList;          // nested type names
        struct Item { string name; bool on; };  // nested record
        struct Stamped : Header { uint8_t[4] bytes; };  // Header's members, then its own
        dataConnOpenExt(string apn, uint8_t apnIpType, uint8_t agnssType)
            generates (bool success);
    };

Transaction codes follow the method order, the parents' methods first
(their descriptions are found under the include roots as
<root>/<package path>/<version>/<IName>.hal); with --codes, codes that
differ from the recorded table refuse the descriptions. A method whose
arguments or results name an interface of another package cannot cross
processes: its proxy answers EX_UNSUPPORTED_OPERATION and its stub leaves
the code to the base. The wire form is the one of vendor_hidl/marshal.h:
8- and 16-bit numbers widened to 32 bits, doubles and floats as their bit
patterns, records as buffers with their embedded buffers and checked bytes.

From the members of a record the generator writes its layout (C++ members
in order, a record written `struct D : B` derived from B) with the size,
alignment and member offsets computed for LP64 checked by static_assert,
its embedded-buffer marshalling (texts, vectors, handles, such records
nested) and the check of its received bool bytes (hidlFieldsValid). A record
that travels as an argument of its own, or has embedded buffers, is marked
kHidlRecord. An enumeration (`enum E : uint8_t { A, B = 4 };`) becomes an
enum class with hidlEnumValid, so that received values are checked; a
oneway method is sent without waiting and dispatched only as oneway.

A construct of the description language that a form does not build
(unions, annotations, bitfields, nested structs, arrays of arrays, ...),
a duplicate name, a method named like IBase's or an unknown type refuses the
descriptions with one line naming the file and the line (hidl/README.md has
the list). So does a name that the preprocessor would replace in the
generated code: a macro of the headers it includes, as the build's compiler
(--cxx, with the target's flags, include folders, definitions and sysroot
as --cxx-arg) lists them with -dM -E, once per run, or one the generated
code defines. Without a compiler that lists them nothing is written.

That is the form of the location package (--form location, the default).
The interface libraries under hidl/ and the outside packages they extend
are written in their own binding (--form library, --form outside): see
hidlgen_binding.py.
"""
import argparse
import contextlib
import functools
import os
import re
import subprocess
import sys

SCALARS = {
    "bool": ("bool", "bool"),
    "int8_t": ("int8_t", "uint32_t"),
    "uint8_t": ("uint8_t", "uint32_t"),
    "int16_t": ("int16_t", "uint32_t"),
    "uint16_t": ("uint16_t", "uint32_t"),
    "int32_t": ("int32_t", "int32_t"),
    "uint32_t": ("uint32_t", "uint32_t"),
    "int64_t": ("int64_t", "int64_t"),
    "uint64_t": ("uint64_t", "uint64_t"),
    "float": ("float", "uint32_t"),
    "double": ("double", "uint64_t"),
}


class Error(Exception):
    pass


# The wire format's sizes are 32-bit (a vector's element count, a text's
# size, the buffers of the 32-bit libraries): an array or a record must fit.
MAX_WIRE_SIZE = 0xFFFFFFFF


def parse_fqname(fq):
    m = re.fullmatch(r"([\w.]+)@(\d+)\.(\d+)::(\w+)", fq)
    if not m:
        raise Error("not a fully qualified name: %s" % fq)
    return m.group(1), "%s.%s" % (m.group(2), m.group(3)), m.group(4)


class Method:
    def __init__(self, name, args, results, line=0):
        self.name, self.args, self.results, self.line = name, args, results, line
        self.code = 0
        self.oneway = False


class Interface:
    def __init__(self, package, version, name, parent, methods, nested, typedefs):
        self.package, self.version, self.name = package, version, name
        self.parent, self.methods, self.nested, self.typedefs = parent, methods, nested, typedefs

    @property
    def fqpackage(self):
        return "%s@%s" % (self.package, self.version)

    @property
    def namespace(self):
        return "::" + "::".join(self.package.split(".")) + "::V" + self.version.replace(".", "_")


class Record:
    """A struct with its members (type, name) in declaration order; `scope`
    is the interface that declares it, None at package level."""

    def __init__(self, name, scope, members, base=None, line=0):
        self.name, self.scope, self.members, self.base, self.line = name, scope, members, base, line

    @property
    def cpp(self):
        return "%s::%s" % (self.scope, self.name) if self.scope else self.name


class Enum:
    """An enumeration: its storage type and its (name, value) pairs."""

    members = None

    def __init__(self, name, scope, base, values, line=0):
        self.name, self.scope, self.base, self.values, self.line = name, scope, base, values, line


INTEGERS = ("int8_t", "uint8_t", "int16_t", "uint16_t", "int32_t", "uint32_t", "int64_t", "uint64_t")

# The methods every interface inherits from IBase, and the names the
# generated interface class, proxy and stub give their own members: a
# method of a description cannot take them.
IBASE_METHODS = ("interfaceChain", "debug", "interfaceDescriptor", "getHashChain", "setHALInstrumentation",
                 "linkToDeath", "ping", "getDebugInfo", "notifySyspropsChanged", "unlinkToDeath", "isRemote")
CLASS_MEMBERS = ("castFrom", "getService", "tryGetService", "registerAsService", "registerForNotifications",
                 "descriptor", "kHash", "ProxyType", "onTransact", "dispatch", "addOnewayTask", "impl")

# Names the generated proxies, stubs and passthrough wrappers give the
# lambda parameters and locals beside a method's arguments and results.
GENERATED_LOCALS = ("impl", "out", "answered", "fwd", "kNames", "I")

CPP_KEYWORDS = frozenset("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t class
compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype
default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch template
this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t
while xor xor_eq
""".split())

# Names GNU C++ predefines on Linux (in its GNU dialects, which a user of the
# generated headers may compile with): a name of a description that the
# preprocessor replaces leaves generated code that does not compile. The
# macros of the headers the generated code includes are asked of the
# build's preprocessor (header_macros).
GNU_PREDEFINES = ("linux", "unix")

# Words of the description language this generator does not build, with
# what to say about them.
UNSUPPORTED_TYPES = {
    "bitfield": "bitfield types",
    "memory": "memory types",
    "pointer": "pointer types",
    "fmq_sync": "fast message queues (fmq_sync)",
    "fmq_unsync": "fast message queues (fmq_unsync)",
    "interface": "the generic interface type",
    "death_recipient": "death_recipient types",
}
UNSUPPORTED_DECLS = {"union": "union", "safe_union": "safe_union"}

_TOKEN = re.compile(r"""
    (?P<nl>\n) | (?P<ws>[ \t\r\f\v]+) | (?P<lc>//[^\n]*) | (?P<bc>/\*.*?\*/) | (?P<open>/\*) |
    (?P<fq>[A-Za-z_][\w.]*@\d+\.\d+(?:::[A-Za-z_]\w*(?:\.[A-Za-z_]\w*)*)?) |
    (?P<num>\d\w*) |
    (?P<id>[A-Za-z_]\w*(?:\.[A-Za-z_]\w*)*) |
    (?P<punct>::|[{}();,<>=:\[\]@-]) |
    (?P<other>.)
""", re.S | re.X)


class Tokens:
    """The words of one description with their line numbers; every refusal
    names the file and the line."""

    def __init__(self, path, raw):
        self.path, self.items, self.pos = path, [], 0
        line = 1
        for m in _TOKEN.finditer(raw):
            kind, text = m.lastgroup, m.group()
            if kind == "open":
                raise Error("%s:%d: unterminated comment" % (path, line))
            if kind not in ("nl", "ws", "lc", "bc"):
                self.items.append((kind, text, line))
            line += text.count("\n")
        self.end_line = line

    def error(self, msg, line=None):
        if line is None:
            line = self.line()
        return Error("%s:%d: %s" % (self.path, line, msg))

    def peek(self, ahead=0):
        i = self.pos + ahead
        return self.items[i][1] if i < len(self.items) else None

    def line(self):
        return self.items[self.pos][2] if self.pos < len(self.items) else self.end_line

    def take(self):
        if self.pos >= len(self.items):
            raise self.error("unexpected end of the file")
        self.pos += 1
        return self.items[self.pos - 1][1]

    def expect(self, text, what=None):
        got = self.peek()
        if got != text:
            raise self.error("expected '%s'%s, found %s" % (text, " " + what if what else "", shown(got)))
        return self.take()

    def name(self, what):
        """An identifier naming `what`: not a C++ keyword, not a macro of the
        headers the generated code includes, not a name reserved to the C++
        implementation or by the generated code."""
        kind = self.items[self.pos][0] if self.pos < len(self.items) else None
        got = self.peek()
        if kind != "id" or "." in got:
            raise self.error("expected the name of %s, found %s" % (what, shown(got)))
        problem = cpp_name_problem(got)
        if problem:
            raise self.error("%s '%s'%s" % (what, got, problem))
        if got.startswith("_hidl_"):
            raise self.error("%s '%s': names starting with _hidl_ are reserved" % (what, got))
        NAMED.append((self.path, self.line(), what, got))
        return self.take()


def cpp_name_problem(name):
    """Why the generated C++ cannot hold `name` as a name of its own (after
    the name, as the rest of a refusal), or None."""
    if name in CPP_KEYWORDS:
        return " is a C++ keyword"
    if name in GNU_PREDEFINES:
        return " is a name that GNU C++ predefines on Linux, which the generated code cannot hold"
    if "__" in name or re.match(r"_[A-Z]", name):
        return ": names holding '__' or starting with '_' and a capital letter are reserved to the C++ implementation"
    return None


# Every name the descriptions read by this run give, as (file, line, what it
# names, the name): checked against the macros of the headers the generated
# code includes once the generated code is known (check_macro_names).
NAMED = []


def shown(token):
    return "the end of the file" if token is None else "'%s'" % token


class Description:
    """One parsed description file."""

    def __init__(self, path):
        self.path = path
        self.package = self.version = None
        self.typedefs = {}      # every typedef of the file: name -> type
        self.records = {}       # every struct and enum of the file: name -> Record / Enum
        self.order = []         # the interface's nested declarations (the file's, without one)
        self.uses = []          # (type, line) of every type the file names
        self.lines = {}         # name of a declared type -> line
        self.iface = None


def parse_type(tk, desc):
    """A type: a scalar, string, handle, vec<T>, a named or fully qualified
    type, any of them as a fixed-size array T[N]."""
    line = tk.line()
    word = tk.peek()
    if word in UNSUPPORTED_TYPES:
        raise tk.error("%s are not supported" % UNSUPPORTED_TYPES[word])
    if word == "vec":
        tk.take()
        tk.expect("<", "after vec")
        if tk.peek() == "vec":
            # Refused in every form, and before the inner type is read: no
            # depth of vec<vec<... nests the parse.
            raise tk.error("vec<vec<...>>: vectors of handles, vectors or interfaces are not supported", line)
        inner = parse_type(tk, desc)
        tk.expect(">", "closing vec<%s" % inner)
        t = "vec<%s>" % inner
        if array_of(inner)[0]:
            raise tk.error("vectors of arrays (%s) are not supported" % t, line)
    else:
        kind = tk.items[tk.pos][0] if tk.pos < len(tk.items) else None
        if kind == "fq":
            t = tk.take()
            if "::" not in t:
                raise tk.error("expected a type, found the package name '%s'" % t, line)
            if t.split("::")[1].count(".") > 1:
                raise tk.error("type %s: only one level of nesting is supported" % t, line)
        elif kind == "id":
            t = tk.take()
            if t in CPP_KEYWORDS and t not in SCALARS:
                raise tk.error("expected a type, found the C++ keyword '%s'" % t, line)
            if "." in t:
                raise tk.error("type %s: nested types are named with their package (package@version::%s)"
                               % (t, t), line)
        else:
            raise tk.error("expected a type, found %s" % shown(tk.peek()), line)
    if tk.peek() == "[":
        tk.take()
        size = tk.take()
        if not size.isdigit():
            raise tk.error("array size %s: only a decimal number is supported" % shown(size), line)
        if len(size.lstrip("0")) > len(str(MAX_WIRE_SIZE)) or int(size) > MAX_WIRE_SIZE:
            raise tk.error("%s[%s]: an array of more than %d elements does not fit the 32-bit sizes of the wire "
                           "format" % (t, size if len(size) <= 24 else size[:20] + "...", MAX_WIRE_SIZE), line)
        if int(size) == 0:
            raise tk.error("an array of no elements (%s[0])" % t, line)
        tk.expect("]", "closing the array size")
        if tk.peek() == "[":
            raise tk.error("arrays of arrays (%s[%s][...]) are not supported" % (t, size), line)
        t = "%s[%s]" % (t, size)
    desc.uses.append((t, line))
    return t


def parse_enum_body(tk, name, base, line):
    if base not in INTEGERS:
        raise tk.error("enum %s: storage type %s is not an integer type (an enum extending another enum "
                       "is not supported)" % (name, base), line)
    bits = int(re.sub(r"\D", "", base))
    lo, hi = (0, (1 << bits) - 1) if base.startswith("u") else (-(1 << (bits - 1)), (1 << (bits - 1)) - 1)
    values, seen, nxt = [], {}, 0
    tk.expect("{")
    while tk.peek() != "}":
        vline = tk.line()
        v_name = tk.name("an enumerator of %s" % name)
        if v_name in seen:
            raise tk.error("enum %s: duplicate enumerator %s (first at line %d)" % (name, v_name, seen[v_name]), vline)
        seen[v_name] = vline
        v = nxt
        if tk.peek() == "=":
            tk.take()
            neg = tk.peek() == "-" and tk.take()
            num = tk.take()
            if not re.fullmatch(r"0[xX][0-9a-fA-F]+|\d+", num) or tk.peek() not in (",", "}"):
                raise tk.error("enum %s: %s: only a number is supported as a value, not an expression"
                               % (name, v_name), vline)
            # No storage type holds more than 20 digits (16 hexadecimal ones).
            if len(num.lstrip("0xX").lstrip("0")) > (16 if num[:2] in ("0x", "0X") else 20):
                raise tk.error("enum %s: %s = %s...: the value does not fit %s" % (name, v_name, num[:20], base),
                               vline)
            v = -int(num, 0) if neg else int(num, 0)
        if not lo <= v <= hi:
            raise tk.error("enum %s: %s = %d does not fit %s" % (name, v_name, v, base), vline)
        values.append((v_name, v))
        nxt = v + 1
        if tk.peek() != "}":
            tk.expect(",", "between enumerators")
    tk.take()
    if not values:
        raise tk.error("enum %s has no values" % name, line)
    return values


def parse_type_decl(tk, desc, scope):
    """A struct, enum or typedef (at package level or in the interface
    `scope`), added to `desc`; refuses the declarations not supported."""
    line = tk.line()
    word = tk.take()
    if word == "@":
        raise tk.error("annotations (@%s) are not supported" % (tk.peek() or ""), line)
    if word in UNSUPPORTED_DECLS:
        raise tk.error("%s %s is not supported" % (UNSUPPORTED_DECLS[word], tk.peek() or ""), line)
    if word == "typedef":
        t = parse_type(tk, desc)
        name = tk.name("a typedef")
        declared(tk, desc, name, line)
        desc.typedefs[name] = t
    elif word == "enum":
        name = tk.name("an enum")
        declared(tk, desc, name, line)
        if tk.peek() != ":":
            raise tk.error("enum %s needs a storage type (enum %s : uint32_t)" % (name, name), line)
        tk.take()
        base = parse_type(tk, desc)
        desc.records[name] = Enum(name, scope, base, parse_enum_body(tk, name, base, line), line)
    elif word == "struct":
        name = tk.name("a struct")
        declared(tk, desc, name, line)
        base = None
        if tk.peek() == ":":
            tk.take()
            base = tk.name("the base of struct %s" % name)
        tk.expect("{", "opening struct %s" % name)
        members, seen = [], {}
        while tk.peek() != "}":
            mline = tk.line()
            if tk.peek() in ("struct", "enum", "typedef", "@") or tk.peek() in UNSUPPORTED_DECLS:
                raise tk.error("struct %s: %s declared inside a struct is not supported (declare it beside "
                               "the struct)" % (name, tk.peek()), mline)
            t = parse_type(tk, desc)
            m_name = tk.name("a member of struct %s" % name)
            if m_name in seen:
                raise tk.error("struct %s: duplicate member %s (first at line %d)" % (name, m_name, seen[m_name]),
                               mline)
            seen[m_name] = mline
            tk.expect(";", "after member %s" % m_name)
            members.append((t, m_name))
        tk.take()
        if not members:
            raise tk.error("struct %s has no members" % name, line)
        desc.records[name] = Record(name, scope, members, base, line)
    else:
        raise tk.error("unexpected %s" % shown(word), line)
    tk.expect(";", "after the declaration")
    desc.order.append(name)


def declared(tk, desc, name, line):
    if name in desc.lines:
        raise tk.error("%s is declared twice (first at line %d)" % (name, desc.lines[name]), line)
    desc.lines[name] = line


def parse_params(tk, desc, what, taken):
    """(type, name) pairs up to the closing parenthesis; `taken` holds the
    names already used by the method."""
    params = []
    while tk.peek() != ")":
        line = tk.line()
        t = parse_type(tk, desc)
        n = tk.name(what)
        if n in taken:
            raise tk.error("duplicate name %s in the arguments and results" % n, line)
        if n in GENERATED_LOCALS:
            raise tk.error("%s '%s': the name is used by the generated code" % (what, n), line)
        taken.add(n)
        params.append((t, n))
        if tk.peek() != ")":
            tk.expect(",", "between %ss" % what)
    tk.take()
    return params


def parse_method(tk, desc, seen):
    line = tk.line()
    oneway = tk.peek() == "oneway" and bool(tk.take())
    name = tk.name("a method")
    if name in seen:
        raise tk.error("duplicate method %s (first at line %d)" % (name, seen[name]), line)
    if name in IBASE_METHODS:
        raise tk.error("method %s: IBase declares a method of that name" % name, line)
    if name in CLASS_MEMBERS:
        raise tk.error("method %s: the generated interface class has a member of that name" % name, line)
    seen[name] = line
    tk.expect("(", "after method %s" % name)
    taken = set()
    args = parse_params(tk, desc, "an argument", taken)
    results = []
    if tk.peek() == "generates":
        tk.take()
        tk.expect("(", "after generates")
        results = parse_params(tk, desc, "a result", taken)
    tk.expect(";", "after method %s" % name)
    if oneway and results:
        raise tk.error("%s: a oneway method has no results" % name, line)
    meth = Method(name, args, results, line)
    meth.oneway = oneway
    return meth


def parse(path):
    """The description at `path`: its package, imports (not used: names are
    resolved through the package and its parents), types and interface."""
    try:
        with open(path, encoding="utf-8") as f:
            raw = f.read()
    except (OSError, UnicodeDecodeError) as e:
        raise Error("%s: cannot read: %s" % (path, e.strerror if isinstance(e, OSError) else e))
    tk = Tokens(path, raw)
    desc = Description(path)
    if tk.peek() != "package":
        raise tk.error("expected 'package <name>@<major>.<minor>;' first, found %s" % shown(tk.peek()))
    tk.take()
    pkg = tk.take()
    m = re.fullmatch(r"([A-Za-z_][\w]*(?:\.[A-Za-z_]\w*)*)@(\d+\.\d+)", pkg)
    if not m:
        raise tk.error("not a package name with its version: %s" % pkg)
    desc.package, desc.version = m.group(1), m.group(2)
    # Each part of the package name names a namespace of the generated code.
    for part in desc.package.split("."):
        problem = cpp_name_problem(part)
        if problem:
            raise tk.error("package %s: a part '%s'%s" % (pkg, part, problem))
        NAMED.append((path, tk.line(), "package %s: a part" % pkg, part))
    tk.expect(";", "after the package")
    while tk.peek() == "import":
        tk.take()
        tk.take()
        tk.expect(";", "after the import")
    while tk.peek() is not None:
        if tk.peek() != "interface":
            parse_type_decl(tk, desc, None)
            continue
        if desc.iface is not None:
            raise tk.error("a second interface in one file")
        line = tk.line()
        tk.take()
        name = tk.name("the interface")
        if not is_iface_name(name):
            raise tk.error("interface %s: an interface name starts with I and a capital letter" % name, line)
        declared(tk, desc, name, line)
        parent = None
        if tk.peek() == "extends":
            tk.take()
            parent = tk.take()
            if not re.fullmatch(r"[\w.]+@\d+\.\d+::\w+", parent):
                raise tk.error("interface %s extends %s: the parent is written package@version::IName"
                               % (name, parent), line)
        tk.expect("{", "opening interface %s" % name)
        desc.order = []
        methods, seen = [], {}
        nested_typedefs = set()
        while tk.peek() != "}":
            if tk.peek() is None:
                raise tk.error("interface %s is not closed" % name)
            word = tk.peek()
            if word in ("struct", "enum", "typedef", "@") or word in UNSUPPORTED_DECLS:
                parse_type_decl(tk, desc, name)
                if word == "typedef":
                    nested_typedefs.add(desc.order[-1])
            else:
                methods.append(parse_method(tk, desc, seen))
        tk.take()
        tk.expect(";", "after interface %s" % name)
        iface = Interface(desc.package, desc.version, name, parent, methods,
                          {r for r in desc.records if desc.records[r].scope == name} | nested_typedefs,
                          dict(desc.typedefs))
        iface.records = desc.records
        iface.order = desc.order
        iface.own_typedefs = {n: desc.typedefs[n] for n in nested_typedefs}
        iface.comment = leading_comment(raw, "interface", name)
        iface.path = path
        iface.line = line
        iface.uses = desc.uses
        iface.lines = desc.lines
        desc.iface = iface
    return desc


def leading_comment(raw, keyword, name):
    """The // lines right before `keyword name` in the raw text."""
    m = re.search(r"((?:[ \t]*//[^\n]*\n)+)[ \t]*%s\s+%s\b" % (keyword, name), raw)
    if not m:
        return []
    return [re.sub(r"^\s*//\s?", "", l) for l in m.group(1).rstrip("\n").split("\n")]


def parse_file(path):
    d = parse(path)
    return d.package, d.version, d.typedefs, d.records, d.iface


def declaration_order(path):
    """The names of the package-level records, enumerations and typedefs of
    the description at `path`, in the order written."""
    return parse(path).order


def package_dir(root, package, version):
    return os.path.join(root, *package.split("."), version)


def base_names(t):
    """The named types inside type `t` (vector elements and array elements
    followed)."""
    m = re.fullmatch(r"vec<(.+)>", t)
    if m:
        return base_names(m.group(1))
    e = array_of(t)[0]
    if e:
        return base_names(e)
    return [] if t in SCALARS or t in ("string", "handle") else [t]


def check_names(desc, known, package_dir_, strict=True):
    """Refuses the types `desc` names that neither it, its package's types
    nor its package's interfaces declare, and the type shapes that cannot
    be built (each with its file and line). Not `strict`: a parent's
    description may name interfaces that are not described here (what it
    carries of them is decided by the form)."""
    def fail(line, msg):
        raise Error("%s:%d: %s" % (desc.path, line, msg))

    for t, line in desc.uses:
        for name in base_names(t):
            if "::" in name:
                continue
            if name not in known and not (is_iface_name(name) and
                                          (not strict or os.path.exists(os.path.join(package_dir_, name + ".hal")))):
                fail(line, "unknown type %s" % name)
        inner = re.fullmatch(r"vec<(.+)>", t)
        if inner:
            e = inner.group(1)
            if e == "handle" or e.startswith("vec<") or any(is_iface_name(n.split("::")[-1]) for n in base_names(e)):
                fail(line, "%s: vectors of handles, vectors or interfaces are not supported" % t)
    for r in desc.records.values():
        if isinstance(r, Enum):
            continue
        # The C++ types are written in the order of the description.
        for b in [r.base] + [b for t, _ in r.members for b in base_names(t)]:
            if b in desc.lines and desc.lines[b] >= r.line and b in desc.records:
                fail(r.line, "struct %s uses %s before its declaration (line %d): declare %s first"
                     % (r.name, b, desc.lines[b], b))
        if r.base is not None:
            b = known.get(r.base)
            if not isinstance(b, Record):
                fail(r.line, "struct %s: its base %s is not a struct of the package" % (r.name, r.base))
            base_members, seen = {}, set()
            while b is not None and b.name not in seen:
                seen.add(b.name)
                base_members.update({n: b.name for _, n in b.members})
                b = known.get(b.base) if b.base else None
            if r.name in seen:
                fail(r.line, "struct %s derives from itself" % r.name)
            for _, n in r.members:
                if n in base_members:
                    fail(r.line, "struct %s: member %s is also a member of its base %s" % (r.name, n, base_members[n]))
        for t, n in r.members:
            if any("." in b.split("::")[-1] for b in base_names(t) if "::" in b):
                fail(r.line, "struct %s: member %s: types nested in an interface are not supported as members of "
                             "a struct" % (r.name, n))
            if any(is_iface_name(b.split("::")[-1]) for b in base_names(t)):
                fail(r.line, "struct %s: member %s: interfaces as members of a struct are not supported" % (r.name, n))
    # Every record must fit the wire format's 32-bit sizes. A record laid out
    # from another package's types is that package's to check.
    records = {n: r for n, r in known.items() if isinstance(r, (Record, Enum))}
    typedefs = {n: t for n, t in known.items() if isinstance(t, str)}
    memo = {}
    for r in desc.records.values():
        if isinstance(r, Enum):
            continue
        try:
            size = record_layout(r, records, typedefs, memo)[0]
        except Error:
            continue
        if size > MAX_WIRE_SIZE:
            fail(r.line, "struct %s of %d bytes does not fit the 32-bit sizes of the wire format (at most %d bytes)"
                 % (r.name, size, MAX_WIRE_SIZE))


def check_method_types(iface):
    """Refuses argument and result types that cannot travel as such."""
    for m in iface.methods:
        for t, n in m.args + m.results:
            if array_of(t)[0]:
                raise Error("%s:%d: %s: %s %s: arrays as arguments or results are not supported (put the array "
                            "in a struct)" % (iface.path, m.line, m.name, t, n))


def load(path, roots, _seen=()):
    d = parse(path)
    iface = d.iface
    if iface is None:
        raise Error("%s: no interface" % path)
    stem = os.path.splitext(os.path.basename(path))[0]
    if iface.name != stem:
        raise Error("%s:%d: interface %s in a file named %s" % (path, iface.line, iface.name, os.path.basename(path)))
    if iface.parent and iface.parent in _seen:
        raise Error("%s:%d: interface %s: its parents extend it (%s)" % (path, iface.line, iface.name, iface.parent))
    types_hal = os.path.join(os.path.dirname(path), "types.hal")
    if os.path.exists(types_hal):
        t = parse(types_hal)
        if t.iface is not None:
            raise Error("%s:%d: types.hal holds types only, not interface %s" % (types_hal, t.iface.line, t.iface.name))
        if (t.package, t.version) != (iface.package, iface.version):
            raise Error("%s: package %s@%s, not %s like %s" % (types_hal, t.package, t.version, iface.fqpackage, path))
        for name, r in iface.records.items():
            if name in t.lines:
                raise Error("%s:%d: %s is already declared in %s (line %d)"
                            % (path, r.line, name, types_hal, t.lines[name]))
        iface.typedefs = {**t.typedefs, **iface.typedefs}
        iface.package_records = t.records
        check_names(t, {**t.records, **t.typedefs}, os.path.dirname(path))
    else:
        iface.package_records = {}
    check_names(d, {**iface.package_records, **iface.records, **iface.typedefs}, os.path.dirname(path),
                strict=not _seen)
    check_method_types(iface)
    chain = [iface]
    if iface.parent:
        ppkg, pver, pname = parse_fqname(iface.parent)
        for root in roots:
            cand = os.path.join(package_dir(root, ppkg, pver), pname + ".hal")
            if os.path.exists(cand):
                break
        else:
            raise Error("%s:%d: no description of %s under the include roots" % (path, iface.line, iface.parent))
        chain = load(cand, roots, _seen + ("%s::%s" % (iface.fqpackage, iface.name),)) + chain
    inherited = {}
    for i in chain[:-1]:
        for meth in i.methods:
            inherited[meth.name] = i
    for meth in iface.methods:
        if meth.name in inherited:
            p = inherited[meth.name]
            raise Error("%s:%d: method %s is already declared by %s@%s::%s"
                        % (path, meth.line, meth.name, p.package, p.version, p.name))
    code = 1
    for i in chain:
        for meth in i.methods:
            meth.code = code
            code += 1
    return chain


class Type:
    """One argument or result type: its C++ type, its wire type, how it is
    passed and converted."""

    def __init__(self, cpp, wire, kind, carried=True):
        self.cpp, self.wire, self.kind, self.carried = cpp, wire, kind, carried

    def param(self):
        return self.cpp if self.kind == "scalar" else "const %s&" % self.cpp

    def wire_param(self):
        return self.wire if self.kind == "scalar" else "const %s&" % self.wire

    def to_wire(self, expr):
        if self.cpp == self.wire:
            return expr
        if self.cpp == "double":
            return "bitsOf(%s)" % expr
        if self.cpp == "float":
            return "floatBits(%s)" % expr
        return "static_cast<%s>(%s)" % (self.wire, expr)

    def from_wire(self, expr):
        if self.cpp == self.wire:
            return expr
        if self.cpp == "double":
            return "doubleOf(%s)" % expr
        if self.cpp == "float":
            return "floatOf(%s)" % expr
        return "static_cast<%s>(%s)" % (self.cpp, expr)


def resolve(t, owner, target, stub_scope):
    """The type `t` written in interface `owner`, for the transport of
    `target`; nested names are qualified through `stub_scope` in the stub."""
    if t in SCALARS:
        return Type(SCALARS[t][0], SCALARS[t][1], "scalar")
    if t == "string":
        return Type("::android::hardware::hidl_string", "::android::hardware::hidl_string", "ref")
    if t == "handle":
        return Type("::android::hardware::hidl_handle", "::android::hardware::hidl_handle", "ref")
    m = re.fullmatch(r"vec<(.+)>", t)
    if m:
        e = resolve(m.group(1), owner, target, stub_scope)
        if e.kind == "scalar" and e.cpp != e.wire:
            raise Error("vec<%s> has no wire form here" % m.group(1))
        cpp = "::android::hardware::hidl_vec<%s>" % e.cpp
        return Type(cpp, cpp, "ref", e.carried)
    if "::" in t:
        pkg, ver, name = parse_fqname(t)
        ns = "::" + "::".join(pkg.split(".")) + "::V" + ver.replace(".", "_")
        same = pkg == target.package
        if name.startswith("I") and name[1:2].isupper():
            cpp = "::android::sp<%s::%s>" % (ns, name)
            return Type(cpp, cpp, "iface", same)
        return Type("%s::%s" % (ns, name), "%s::%s" % (ns, name), "ref", same)
    if t in owner.typedefs:
        alias = resolve(owner.typedefs[t], owner, target, stub_scope)
        name = "%s::%s" % (stub_scope, t) if t in owner.nested else t
        if alias.kind == "scalar":
            # A C++ alias of the number: the number's own type names it as well.
            return alias
        return Type(name, name, alias.kind, alias.carried)
    same = owner.package == target.package
    if t.startswith("I") and t[1:2].isupper():
        cpp = "::android::sp<%s::%s>" % (owner.namespace, t) if not same else "::android::sp<%s>" % t
        return Type(cpp, cpp, "iface", same)
    name = "%s::%s" % (stub_scope, t) if t in owner.nested else t
    known = {**getattr(owner, "package_records", {}), **getattr(owner, "records", {})}
    # Enumerations travel as numbers, passed by value.
    return Type(name, name, "scalar" if isinstance(known.get(t), Enum) else "ref", same)


def returns_directly(results):
    return len(results) == 1 and results[0].kind in ("scalar", "iface")


def member_kinds(known, typedefs):
    """(embedded, checked): whether a member type holds embedded buffers
    (texts, vectors, handles, such records nested) and whether it holds
    bytes to check (bools, enumerations, such records nested, and vectors
    and arrays of them), typedefs followed."""
    def base_type(t):
        while t in typedefs and typedefs[t] != t:
            t = typedefs[t]
        return t

    # Each type's answer is found once (functools.cache): records held many
    # times over in one another are not walked again for every holder.
    @functools.cache
    def embedded(t):
        t = base_type(t)
        if t in ("string", "handle") or t.startswith("vec<"):
            return True
        e = array_of(t)[0]
        if e:
            return embedded(e)
        r = known.get(t)
        return bool(r and r.members and any(embedded(mt) for mt, _ in r.members))

    @functools.cache
    def checked(t):
        t = base_type(t)
        if t == "bool" or isinstance(known.get(t), Enum):
            return True
        e = re.fullmatch(r"vec<(.+)>", t)
        e = e.group(1) if e else array_of(t)[0]
        if e:
            return checked(e)
        r = known.get(t)
        return bool(r and r.members and any(checked(mt) for mt, _ in r.members))

    return embedded, checked


def record_code(records, known, typedefs):
    """writeEmbeddedToParcel / readEmbeddedFromParcel for the records with
    embedded buffers and hidlFieldsValid for those with bytes to check, for
    the records of `records` that have members."""
    embedded, checked = member_kinds(known, typedefs)
    out = []
    for r in records.values():
        if not r.members:
            continue
        q = r.cpp
        emb = ", ".join("&%s::%s" % (q, n) for t, n in r.members if embedded(t))
        chk = ", ".join("&%s::%s" % (q, n) for t, n in r.members if checked(t))
        if emb:
            out.append("::android::status_t writeEmbeddedToParcel(const %s& r, ::android::hardware::Parcel* parcel," % q)
            out.append("                                          size_t parentHandle, size_t parentOffset) {")
            out.append("  return vendor_hidl::writeFields(r, parcel, parentHandle, parentOffset, %s);" % emb)
            out.append("}")
            out.append("::android::status_t readEmbeddedFromParcel(const %s& r, const ::android::hardware::Parcel& parcel," % q)
            out.append("                                           size_t parentHandle, size_t parentOffset) {")
            out.append("  return vendor_hidl::readFields(r, parcel, parentHandle, parentOffset, %s);" % emb)
            out.append("}")
        if chk:
            out.append("bool hidlFieldsValid(const %s& r) { return vendor_hidl::fieldsValid(r, %s); }" % (q, chk))
    return out


def open_namespaces(package, version):
    return ["namespace %s {" % p for p in package.split(".")] + ["namespace V%s {" % version.replace(".", "_")]


def close_namespaces(package, version):
    return (["}  // namespace V%s" % version.replace(".", "_")]
            + ["}  // namespace %s" % p for p in reversed(package.split("."))])


def generate_types(path, headers):
    package, version, _, records, _ = parse_file(path)
    out = ["// Generated by hidl/tools/hidlgen.py from the package types of %s@%s; do not edit." % (package, version)]
    out += ["#include <%s>" % h for h in headers]
    out += ["", "#include <vendor_hidl/marshal.h>", ""]
    out += open_namespaces(package, version) + [""]
    out += record_code(records, records, parse_file(path)[2])
    out += [""] + close_namespaces(package, version)
    return "\n".join(out) + "\n"


def generate(chains, headers, transport):
    """One source with the transports of the interfaces of `chains` (each
    the interface's parents and itself), for one package."""
    out = []
    w = out.append
    names = ", ".join(c[-1].name for c in chains)
    w("// Generated by hidl/tools/hidlgen.py from the descriptions of %s; do not edit." % names)
    for h in headers:
        w("#include <%s>" % h)
    w("")
    w('#include "%s"' % transport[0])
    w("")
    package, version = chains[0][-1].package, chains[0][-1].version
    out += open_namespaces(package, version)
    w("")
    w("namespace {")
    w("using namespace %s;" % transport[1])
    w("using ::android::sp;")
    w("using ::android::status_t;")
    w("using ::android::hardware::Parcel;")
    w("using ::android::hardware::Return;")
    w("using vendor_hidl::MethodNames;")
    w("using vendor_hidl::StubReply;")
    w("}  // namespace")
    for chain in chains:
        if (chain[-1].package, chain[-1].version) != (package, version):
            raise Error("%s is not of %s@%s" % (chain[-1].name, package, version))
        w("")
        out += generate_one(chain)
    w("")
    out += close_namespaces(package, version)
    return "\n".join(out) + "\n"


def generate_one(chain):
    target = chain[-1]
    I = target.name
    Bp, Bn = "BpHw" + I[1:], "BnHw" + I[1:]
    tag = "%s::%s" % (target.fqpackage, I[1:])
    out = []
    w = out.append
    w("// ==== %s" % I)
    w("namespace {")
    w('constexpr const char* k%sTag = "%s";' % (I, tag))
    methods = []
    for owner in chain:
        for meth in owner.methods:
            args = [(resolve(t, owner, target, "I"), n) for t, n in meth.args]
            bp_args = [(resolve(t, owner, target, I), n) for t, n in meth.args]
            res = [(resolve(t, owner, target, "I"), n) for t, n in meth.results]
            bp_res = [(resolve(t, owner, target, I), n) for t, n in meth.results]
            carried = all(a.carried for a, _ in args + res)
            methods.append((meth, args, bp_args, res, bp_res, carried))
            if carried:
                w('const MethodNames k%s_%s{%s::descriptor, "%s", "%s", "%s", "%s", %d};'
                  % (I, meth.name, I, target.package, target.version, I, meth.name, meth.code))
    w("}  // namespace")
    w("")
    own = {n: r for n, r in target.records.items()}
    for line in record_code(own, {**target.package_records, **target.records}, target.typedefs):
        w(line)
    if any(r.members for r in own.values()):
        w("")
    # ---- proxy
    w("%s::%s(const sp<::android::hardware::IBinder>& remote)" % (Bp, Bp))
    w('    : BpHwInterface<%s>(remote, "%s", "%s") {}' % (I, target.fqpackage, I))
    w("")
    for meth, args, bp_args, res, bp_res, carried in methods:
        params = ["%s %s" % (t.param(), n) for t, n in bp_args]
        direct = returns_directly([t for t, _ in res])
        if direct:
            ret = "Return<%s>" % bp_res[0][0].cpp
        else:
            ret = "Return<void>"
            if res:
                params.append("%s_cb _hidl_cb" % meth.name)
        sig = "%s %s::%s(%s)" % (ret, Bp, meth.name, ", ".join(params))
        if not carried:
            sig = "%s %s::%s(%s)" % (ret, Bp, meth.name, ", ".join(
                "%s" % p.rsplit(" ", 1)[0] for p in params))
            w(sig + " {")
            w("  return %s(unsupported());" % ret)
            w("}")
            continue
        wire_args = "".join(", " + t.to_wire(n) for t, n in args)
        w(sig + " {")
        if meth.oneway:
            w("  return vendor_hidl::onewayProxyCall(this, this, k%s_%s%s);" % (I, meth.name, wire_args))
        elif not res:
            w("  return callVoid(this, k%s_%s%s);" % (I, meth.name, wire_args))
        elif direct:
            w("  return callWithResult<%s>(this, k%s_%s%s);" % (bp_res[0][0].cpp, I, meth.name, wire_args))
        else:
            w("  return vendor_hidl::twoWayProxyCall<%s>(" % ", ".join(t.wire for t, _ in bp_res))
            w("      this, nullptr, k%s_%s," % (I, meth.name))
            w("      [&](%s) {" % ", ".join("%s %s" % (t.wire_param(), n) for t, n in bp_res))
            w("        if (_hidl_cb) _hidl_cb(%s);" % ", ".join(t.from_wire(n) for t, n in bp_res))
            w("      }%s);" % wire_args)
        w("}")
    w("")
    # ---- stub
    w("%s::%s(const sp<%s>& impl)" % (Bn, Bn, I))
    w('    : BnHwBase(impl, "%s", "%s") {}' % (target.fqpackage, I))
    w("")
    w("status_t %s::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags," % Bn)
    w("                        TransactCallback cb) {")
    w("  using I = %s;" % I)
    w("  const bool oneway = (flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0;")
    w("  status_t err = ::android::OK;")
    w("  switch (code) {")
    for meth, args, bp_args, res, bp_res, carried in methods:
        if not carried:
            continue
        wires = "".join(", " + t.wire for t, _ in args)
        lparams = "".join(", %s %s" % (t.wire_param(), n) for t, n in args)
        call = "impl->%s(%s)" % (meth.name, ", ".join(t.from_wire(n) for t, n in args))
        w("    case %d:" % meth.code)
        if meth.oneway:
            w("      if (!oneway) return ::android::UNKNOWN_ERROR;")
            w("      err = vendor_hidl::onewayStubCall<I%s>(" % wires)
            w("          this, data, reply, k%s_%s," % (I, meth.name))
            w("          [](I* impl%s) { impl->%s(%s); });" % (
                lparams, meth.name, ", ".join(t.from_wire(n) for t, n in args)))
            w("      break;")
            continue
        w("      if (oneway) return ::android::UNKNOWN_ERROR;")
        w("      err = vendor_hidl::twoWayStubCall<I%s>(" % wires)
        w("          this, data, reply, std::move(cb), k%s_%s, k%sTag, false," % (I, meth.name, I))
        if not res or returns_directly([t for t, _ in res]):
            w("          [](I* impl, StubReply& out%s) { answer(out, %s); });" % (lparams, call))
        else:
            cbp = ", ".join("%s %s" % (t.param(), n) for t, n in res)
            w("          [](I* impl, StubReply& out%s) {" % lparams)
            w("            bool answered = false;")
            w("            Return<void> r = impl->%s(%s[&](%s) {" % (
                meth.name, "".join(t.from_wire(n) + ", " for t, n in args), cbp))
            w("              answered = true;")
            w("              out.results(%s);" % ", ".join(t.to_wire(n) for t, n in res))
            w("            });")
            w("            if (!r.isOk() && !answered) out.fail(r.status());")
            w("          });")
        w("      break;")
    w("    default:")
    w("      return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));")
    w("  }")
    w("  return vendor_hidl::finishDispatch(err, reply);")
    w("}")
    w("")
    return out


# ---- interface headers ---------------------------------------------------------

# Size and alignment of the members on the LP64 targets (arm64, x86_64).
LAYOUT = {
    "bool": (1, 1), "int8_t": (1, 1), "uint8_t": (1, 1), "int16_t": (2, 2), "uint16_t": (2, 2),
    "int32_t": (4, 4), "uint32_t": (4, 4), "int64_t": (8, 8), "uint64_t": (8, 8),
    "float": (4, 4), "double": (8, 8), "string": (16, 8), "handle": (16, 8),
}


def align_up(n, a):
    return (n + a - 1) // a * a


def array_of(t):
    m = re.fullmatch(r"(.+)\[(\d+)\]", t)
    return (m.group(1), int(m.group(2))) if m else (None, 0)


def type_layout(t, records, typedefs, memo=None):
    e, n = array_of(t)
    if e:
        size, align = type_layout(e, records, typedefs, memo)
        return size * n, align
    if t in LAYOUT:
        return LAYOUT[t]
    if t.startswith("vec<"):
        return 16, 8
    if t in typedefs:
        return type_layout(typedefs[t], records, typedefs, memo)
    if isinstance(records.get(t), Enum):
        return LAYOUT[records[t].base]
    if t in records:
        return record_layout(records[t], records, typedefs, memo)[:2]
    raise Error("no layout for %s" % t)


def record_layout(r, records, typedefs, memo=None):
    """(size, alignment, [(member, offset)]) of record `r`, its base's
    members first. `memo` keeps the layouts found during one call, so that
    records held many times over are laid out once."""
    if memo is None:
        memo = {}
    if id(r) in memo:
        return memo[id(r)]
    if not r.members:
        raise Error("record %s has no members" % r.name)
    off, align = 0, 1
    if r.base:
        if r.base not in records:
            raise Error("record %s: unknown base %s" % (r.name, r.base))
        off, align = record_layout(records[r.base], records, typedefs, memo)[:2]
    offsets = []
    for t, n in r.members:
        size, a = type_layout(t, records, typedefs, memo)
        off = align_up(off, a)
        offsets.append((n, off))
        off += size
        align = max(align, a)
    memo[id(r)] = (align_up(off, align), align, offsets)
    return memo[id(r)]


def member_cpp(t):
    """The C++ type of a record member or typedef, written in the scope of
    its description."""
    if t in SCALARS:
        return SCALARS[t][0]
    if t == "string":
        return "::android::hardware::hidl_string"
    if t == "handle":
        return "::android::hardware::hidl_handle"
    m = re.fullmatch(r"vec<(.+)>", t)
    if m:
        return "::android::hardware::hidl_vec<%s>" % member_cpp(m.group(1))
    if "::" in t:
        pkg, ver, name = parse_fqname(t)
        return "::%s::V%s::%s" % ("::".join(pkg.split(".")), ver.replace(".", "_"), name)
    return t


def is_iface_name(t):
    return t.startswith("I") and t[1:2].isupper()


def record_traits(records, typedefs, ifaces):
    """The names of the records that travel as arguments of their own
    (kHidlRecord: a method argument or result, or one with embedded
    buffers), those with embedded buffers, and those with bytes to check."""
    def base_type(t):
        while t in typedefs and typedefs[t] != t:
            t = typedefs[t]
        return t

    embedded, checked = member_kinds(records, typedefs)
    direct = set()
    for i in ifaces:
        for m in i.methods:
            for t, _ in m.args + m.results:
                direct.add(base_type(t))
    recs = [n for n in records if not isinstance(records[n], Enum)]
    emb = {n for n in recs if embedded(n)}
    chk = {n for n in recs if checked(n)}
    carried = {n for n in recs if n in direct or n in emb}
    return carried, emb, chk


def macro_name(name):
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name).upper()


def record_decl(r, records, typedefs, carried, indent):
    """The C++ definition of record `r` with the checks of its layout."""
    out = []
    w = out.append
    size, align, offsets = record_layout(r, records, typedefs)
    w("%sstruct %s%s {" % (indent, r.name, " : %s" % r.base if r.base else ""))
    if r.name in carried:
        w("%s  static constexpr bool kHidlRecord = true;" % indent)
    for t, n in r.members:
        e, count = array_of(t)
        if e:
            w("%s  %s %s[%d];" % (indent, member_cpp(e), n, count))
        else:
            w("%s  %s %s;" % (indent, member_cpp(t), n))
    w("%s};" % indent)
    w("%sstatic_assert(sizeof(%s) == %d && alignof(%s) == %d, \"%s layout\");"
      % (indent, r.name, size, r.name, align, r.name))
    if standard_layout(r, records, typedefs):
        # offsetof needs a standard-layout record: one without a base that
        # holds no record with one.
        checks = ["offsetof(%s, %s) == %d" % (r.name, n, o) for n, o in offsets]
        sep = " &&\n%s              " % indent
        w("%sstatic_assert(%s,\n%s              \"%s member offsets\");" % (indent, sep.join(checks), indent, r.name))
    return out


def standard_layout(r, records, typedefs, memo=None):
    """Whether record `r` is standard-layout; `memo` keeps the answers
    found during one call, so that records held many times over are
    looked at once."""
    if memo is None:
        memo = {}
    if id(r) not in memo:
        memo[id(r)] = find_standard_layout(r, records, typedefs, memo)
    return memo[id(r)]


def find_standard_layout(r, records, typedefs, memo):
    if r.base:
        return False
    for t, _ in r.members:
        # A record held in place (alone or in an array; a vector holds a
        # pointer) must be standard-layout as well.
        while True:
            t = typedefs.get(t, t)
            e = array_of(t)[0]
            if not e:
                break
            t = e
        m = records.get(t)
        if isinstance(m, Record) and m is not r and not standard_layout(m, records, typedefs, memo):
            return False
    return True


def enum_decl(e, indent):
    out = ["%senum class %s : %s {" % (indent, e.name, SCALARS[e.base][0])]
    out += ["%s  %s = %d," % (indent, n, v) for n, v in e.values]
    out.append("%s};" % indent)
    return out


def enum_check(e, q):
    """hidlEnumValid of enumeration `e` (C++ name `q`): whether a received
    value is one of its values."""
    raw = "static_cast<%s>(e)" % SCALARS[e.base][0]
    return ["constexpr bool hidlEnumValid(%s e) {" % q,
            "  return %s;" % " || ".join("%s == %d" % (raw, v) for _, v in e.values),
            "}"]


def method_signature(meth, owner, target, scope):
    """(return type, [parameter declarations]) of a method as interface
    `target` declares it, nested names qualified through `scope`."""
    args = [(resolve(t, owner, target, scope), n) for t, n in meth.args]
    res = [(resolve(t, owner, target, scope), n) for t, n in meth.results]
    params = ["%s %s" % (t.param(), n) for t, n in args]
    if returns_directly([t for t, _ in res]):
        return "::android::hardware::Return<%s>" % res[0][0].cpp, params, res
    if res:
        params.append("%s_cb _hidl_cb" % meth.name)
    return "::android::hardware::Return<void>", params, res


def record_functions(names_scoped, emb, chk, carried):
    """The free functions of records (declared beside them): marshalling of
    the embedded buffers (nothing to do for flat records) and the byte
    checks."""
    out = []
    for name, q in names_scoped:
        if name in carried and name not in emb:
            out.append("inline ::android::status_t writeEmbeddedToParcel(const %s&, ::android::hardware::Parcel*, size_t, size_t) {" % q)
            out.append("  return ::android::OK;")
            out.append("}")
            out.append("inline ::android::status_t readEmbeddedFromParcel(const %s&, const ::android::hardware::Parcel&, size_t, size_t) {" % q)
            out.append("  return ::android::OK;")
            out.append("}")
        if name in emb:
            out.append("::android::status_t writeEmbeddedToParcel(const %s& r, ::android::hardware::Parcel* parcel," % q)
            out.append("                                          size_t parentHandle, size_t parentOffset);")
            out.append("::android::status_t readEmbeddedFromParcel(const %s& r, const ::android::hardware::Parcel& parcel," % q)
            out.append("                                           size_t parentHandle, size_t parentOffset);")
        if name in chk:
            out.append("bool hidlFieldsValid(const %s& r);" % q)
    return out


def guard_of(include):
    return re.sub(r"[^A-Za-z0-9]", "_", include).upper()


def include_of(package, version, name):
    """The include path of the generated header `name` of a package; every
    generated header the generated code includes is named here."""
    h = "%s/%s/%s.h" % ("/".join(package.split(".")), version, name)
    GENERATED_HEADERS.add(h)
    return h


# The include paths of the generated headers (of this run's package or of
# another package generated the same way) that this run's code includes.
GENERATED_HEADERS = set()


def generate_types_header(path, all_ifaces):
    d = parse(path)
    package, version, typedefs, records, order = d.package, d.version, d.typedefs, d.records, d.order
    carried, emb, chk = record_traits(records, typedefs, all_ifaces)
    inc = include_of(package, version, "types")
    out = ["// Generated by hidl/tools/hidlgen.py from the package types of %s@%s; do not edit." % (package, version)]
    w = out.append
    w("#ifndef %s" % guard_of(inc))
    w("#define %s" % guard_of(inc))
    w("#include <hidl/HidlSupport.h>")
    w("#include <hwbinder/Parcel.h>")
    w("#include <utils/Errors.h>")
    w("")
    w("#include <cstddef>")
    w("#include <cstdint>")
    w("")
    out += open_namespaces(package, version)
    for name in order:
        w("")
        if isinstance(records.get(name), Enum):
            out += enum_decl(records[name], "")
            out += enum_check(records[name], name)
        elif name in records:
            out += record_decl(records[name], records, typedefs, carried, "")
        else:
            w("using %s = %s;" % (name, member_cpp(typedefs[name])))
    w("")
    out += record_functions([(n, n) for n in order if n in records and not isinstance(records[n], Enum)],
                            emb, chk, carried)
    w("")
    w("// The single-value members (arrays left out) of each record in order,")
    w("// numbered from 1, for field-wise copies.")
    for name in order:
        if name in records and not isinstance(records[name], Enum):
            fields = " ".join("X(%d, %s)" % (i + 1, n) for i, (t, n) in enumerate(records[name].members)
                              if not array_of(t)[0])
            w("#define %s_FIELDS(X) %s" % (macro_name(name), fields))
    w("")
    out += close_namespaces(package, version)
    w("")
    w("#endif  // %s" % guard_of(inc))
    return "\n".join(out) + "\n"


def generate_header(unit, chains, units_of, foreign, support):
    """The header `unit` declaring the interfaces of `chains`: records,
    typedefs, the interfaces, their proxies and stubs."""
    ifaces = [c[-1] for c in chains]
    package, version = ifaces[0].package, ifaces[0].version
    inc = include_of(package, version, unit)
    own_names = {i.name for i in ifaces}
    includes = []

    def need(h):
        if h not in includes:
            includes.append(h)

    need("android/hidl/base/1.0/IBase.h")
    need("hidl/HidlProxySupport.h")
    need(support[1])
    need(include_of(package, version, "types"))
    uses_cb = False
    for chain in chains:
        i = chain[-1]
        for p in chain[:-1]:
            fq = "%s@%s" % (p.package, p.version)
            if fq != i.fqpackage:
                if fq not in foreign:
                    raise Error("no header known for %s (--foreign)" % fq)
                need(foreign[fq])
        for m in i.methods:
            if m.results and not returns_directly([resolve(t, i, i, i.name) for t, _ in m.results]):
                uses_cb = True
            for t, _ in m.args + m.results:
                t = i.typedefs.get(t, t)
                if "::" in t:
                    fq = t.split("::")[0]
                    if fq != i.fqpackage:
                        if fq not in foreign:
                            raise Error("%s:%d: no header known for %s (--foreign)" % (i.path, m.line, fq))
                        need(foreign[fq])
                elif is_iface_name(t) and t not in own_names:
                    if t not in units_of:
                        raise Error("%s: interface %s is in no header" % (i.name, t))
                    need(include_of(package, version, units_of[t]))
    out = ["// Generated by hidl/tools/hidlgen.py from the descriptions of %s; do not edit."
           % ", ".join(i.name for i in ifaces)]
    w = out.append
    for i in ifaces:
        for line in i.comment:
            w("// %s" % line if line else "//")
    w("#ifndef %s" % guard_of(inc))
    w("#define %s" % guard_of(inc))
    for h in includes:
        w("#include <%s>" % h)
    if uses_cb:
        w("")
        w("#include <functional>")
    w("")
    out += open_namespaces(package, version)
    w("")
    for i in ifaces:
        w("struct %s;" % i.name)
        w("class BpHw%s;" % i.name[1:])
    free = []
    for chain in chains:
        i = chain[-1]
        I = i.name
        parent = chain[-2] if len(chain) > 1 else None
        known = {**i.package_records, **i.records}
        typedefs = i.typedefs
        carried, emb, chk = record_traits(known, typedefs, [i])
        w("")
        base = ("::%s::V%s::%s" % ("::".join(parent.package.split(".")), parent.version.replace(".", "_"), parent.name)
                if parent else "::android::hidl::base::V1_0::IBase")
        w("struct %s : public %s {" % (I, base))
        w("  using ProxyType = BpHw%s;" % I[1:])
        w('  static constexpr const char* descriptor = "%s::%s";' % (i.fqpackage, I))
        chain_desc = "".join(', "%s@%s::%s"' % (p.package, p.version, p.name) for p in reversed(chain[:-1]))
        w("  %s(%s, descriptor%s)" % (support[0], I, chain_desc))
        for name in i.order:
            if isinstance(i.records.get(name), Enum):
                w("")
                out += enum_decl(i.records[name], "  ")
                free += enum_check(i.records[name], "%s::%s" % (I, name))
            elif name in i.records:
                w("")
                out += record_decl(i.records[name], known, typedefs, carried, "  ")
            elif name in i.own_typedefs:
                w("  using %s = %s;" % (name, member_cpp(i.own_typedefs[name])))
        w("")
        for m in i.methods:
            ret, params, res = method_signature(m, i, i, I)
            if params and params[-1].endswith(" _hidl_cb"):
                w("  using %s_cb = std::function<void(%s)>;" % (
                    m.name, ", ".join("%s %s" % (t.param(), n) for t, n in res)))
        for m in i.methods:
            ret, params, _ = method_signature(m, i, i, I)
            w("  virtual %s %s(%s) = 0;" % (ret, m.name, ", ".join(params)))
        w("};")
        free += record_functions([(n, "%s::%s" % (I, n)) for n in i.order
                                  if n in i.records and not isinstance(i.records[n], Enum)], emb, chk, carried)
    if free:
        w("")
        out += free
    for chain in chains:
        i = chain[-1]
        I = i.name
        Bp, Bn = "BpHw" + I[1:], "BnHw" + I[1:]
        w("")
        w("class %s : public ::android::hardware::BpHwInterface<%s> {" % (Bp, I))
        w(" public:")
        w("  explicit %s(const ::android::sp<::android::hardware::IBinder>& remote);" % Bp)
        for owner in chain:
            for m in owner.methods:
                ret, params, _ = method_signature(m, owner, i, I)
                w("  %s %s(%s) override;" % (ret, m.name, ", ".join(params)))
        w("};")
        w("")
        w("class %s : public ::android::hidl::base::V1_0::BnHwBase {" % Bn)
        w(" public:")
        w("  explicit %s(const ::android::sp<%s>& impl);" % (Bn, I))
        w("  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,")
        w("                                 ::android::hardware::Parcel* reply, uint32_t flags,")
        w("                                 TransactCallback callback) override;")
        w("};")
    w("")
    out += close_namespaces(package, version)
    w("")
    w("#endif  // %s" % guard_of(inc))
    return "\n".join(out) + "\n"


def generate_registration(units, package, version):
    """A source that registers, when the library loads, the stub
    constructor of every interface of the package for its descriptor, and
    removes them at unload."""
    ns = "::" + "::".join(package.split(".")) + "::V" + version.replace(".", "_")
    names = [n for _, ns_ in units for n in ns_]
    out = ["// Generated by hidl/tools/hidlgen.py for %s@%s; do not edit." % (package, version)]
    out += ["#include <%s>" % include_of(package, version, h) for h, _ in units]
    out += ["",
            "namespace {",
            "namespace details = ::android::hardware::details;",
            "",
            "template <typename I, typename Bn>",
            "void registerStub() {",
            "  details::getBnConstructorMap().set(I::descriptor, [](void* iface) -> ::android::sp<::android::hardware::IBinder> {",
            "    return new Bn(dynamic_cast<I*>(static_cast<::android::hidl::base::V1_0::IBase*>(iface)));",
            "  });",
            "}",
            "",
            "__attribute__((constructor)) void registerStubs() {"]
    out += ["  registerStub<%s::%s, %s::BnHw%s>();" % (ns, n, ns, n[1:]) for n in names]
    out += ["}", "", "// Unloading the library leaves no constructor behind.",
            "__attribute__((destructor)) void unregisterStubs() {"]
    out += ["  details::getBnConstructorMap().erase(%s::%s::descriptor);" % (ns, n) for n in names]
    out += ["}", "}  // namespace"]
    return "\n".join(out) + "\n"


# ---- names the preprocessor replaces --------------------------------------------

# A preprocessor run of the headers takes a fraction of a second; one that
# has not ended after this long is not waited for.
PREPROCESS_SECONDS = 300


def header_macros(cxx, cxx_args, includes):
    """The names of the macros defined once `includes` (each as the
    generated code writes it, <h> or "h") are included: the compiler's own
    and those of every header they bring in, as the build's compiler `cxx`
    with `cxx_args` (its flags, include folders, definitions, target and
    sysroot) preprocesses them (-dM -E)."""
    source = "".join("#include %s\n" % inc for inc in includes)
    cmd = [cxx] + list(cxx_args) + ["-dM", "-E", "-x", "c++", "-"]
    try:
        r = subprocess.run(cmd, input=source, capture_output=True, text=True, errors="replace",
                           timeout=PREPROCESS_SECONDS)
    except OSError as e:
        raise Error("cannot run the compiler %s: %s" % (cxx, e.strerror))
    except subprocess.TimeoutExpired:
        raise Error("the compiler %s did not preprocess the headers the generated code includes within %d s"
                    % (cxx, PREPROCESS_SECONDS))
    if r.returncode != 0:
        lines = [l.strip() for l in r.stderr.splitlines() if l.strip()]
        why = next((l for l in lines if "error" in l), lines[0] if lines else "exit status %d" % r.returncode)
        raise Error("the compiler %s cannot preprocess the headers the generated code includes: %s" % (cxx, why))
    names = re.findall(r"^#define (\w+)", r.stdout, re.M)
    # Every C++ preprocessor defines __cplusplus: without it, what answered
    # did not list the macros, and no name could be checked.
    if "__cplusplus" not in names:
        raise Error("the compiler %s listed no macros with -dM -E (no __cplusplus)" % cxx)
    return names


def check_macro_names(outputs, out_dir, cxx, cxx_args):
    """Refuses a name of the descriptions that a macro replaces in the
    generated code `outputs` ({path: text} under `out_dir`): a macro of the
    headers it includes, asked of the build's preprocessor, or one it
    defines itself (include guards, the location form's record-field
    lists). The headers come from the generated code as written, so that
    what the templates include is what is checked."""
    if not cxx:
        raise Error("no compiler given (--cxx): the names the preprocessor replaces cannot be checked")
    inc_root = os.path.join(out_dir, "include")
    own = {os.path.relpath(p, inc_root).replace(os.sep, "/") for p in outputs if p.startswith(inc_root + os.sep)}
    includes = []
    for path in sorted(outputs):
        for m in re.finditer(r'^[ \t]*#[ \t]*include[ \t]*(<[^>\n]+>|"[^"\n]+")', outputs[path], re.M):
            if m.group(1) not in includes:
                includes.append(m.group(1))
    macros = {}
    outside = []
    for inc in includes:
        h = inc[1:-1]
        if h in own:
            continue
        if h in GENERATED_HEADERS:
            # Another package's generated header: its include guard (the
            # location form's record-field lists are in its own package only).
            macros.setdefault(guard_of(h), "a macro, the include guard of the generated header <%s>" % h)
        else:
            outside.append(inc)
    for name in header_macros(cxx, cxx_args, outside):
        macros.setdefault(name, "a macro of the headers the generated code includes")
    for path in sorted(outputs):
        for m in re.finditer(r"^[ \t]*#[ \t]*define[ \t]+(\w+)", outputs[path], re.M):
            macros.setdefault(m.group(1), "a macro that the generated %s defines" % os.path.basename(path))
    for path, line, what, name in NAMED:
        if name in macros:
            raise Error("%s:%d: %s '%s' is %s, which the generated code cannot hold" % (path, line, what, name,
                                                                                        macros[name]))


def write_if_changed(path, text):
    """Writes `path` only when its text changes, so that the sources that
    include an unchanged header are not compiled again."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    if os.path.dirname(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    try:
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(tmp, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(tmp)
        raise


# ---- transaction codes as released --------------------------------------------

def code_table(chains):
    """{"IName::method": code} of every method an interface answers, its
    parents' methods included."""
    table = {}
    for chain in chains:
        for owner in chain:
            for m in owner.methods:
                table["%s::%s" % (chain[-1].name, m.name)] = m.code
    return table


def read_word_pairs(path, fits, form):
    """The lines of a table file as [first word, second word] lists: '#'
    starts a comment and blank lines are skipped; a line that is not two
    words, or whose two words `fits` refuses, fails with its place and the
    line's `form`."""
    pairs = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 2 or not fits(*parts):
                raise Error("%s:%d: not '%s'" % (path, n, form))
            pairs.append(parts)
    return pairs


def read_code_table(path):
    pairs = read_word_pairs(path, lambda name, code: "::" in name and code.isdigit(), "<IName>::<method> <code>")
    return {name: int(code) for name, code in pairs}


def check_codes(chains, recorded, path, complete=True):
    """Refuses descriptions whose transaction codes differ from the recorded
    ones: the codes follow the method order, so a method moved, inserted
    before others, renamed or removed would change the wire silently on
    both sides. A method after all the recorded ones of its interface is new
    and allowed. With `complete`, every recorded interface must be among
    `chains`."""
    now = code_table(chains)
    names = {c[-1].name for c in chains}
    errors = []
    for key, code in recorded.items():
        iface = key.split("::")[0]
        if iface not in names:
            if complete:
                errors.append("%s: interface %s is recorded but not described" % (key, iface))
            continue
        if key not in now:
            errors.append("%s (code %d) is recorded but no longer described" % (key, code))
        elif now[key] != code:
            errors.append("%s has code %d, recorded %d" % (key, now[key], code))
    last = {}
    for key, code in recorded.items():
        iface = key.split("::")[0]
        last[iface] = max(last.get(iface, 0), code)
    for key, code in now.items():
        iface = key.split("::")[0]
        if key not in recorded and code <= last.get(iface, 0):
            errors.append("%s (code %d) is new but not after the recorded methods of %s" % (key, code, iface))
    if errors:
        raise Error("transaction codes differ from %s:\n  %s" % (path, "\n  ".join(errors)))


def code_table_text(chains, package):
    """The text of the recorded codes table of `chains` (--record-codes)."""
    lines = ["# Transaction codes of %s as released: <interface>::<method> <code>." % package,
             "# The build refuses descriptions that change them (methods moved, removed,",
             "# renamed or inserted before these). A new method goes after the last one",
             "# of its interface; record it here with hidlgen.py --record-codes."]
    lines += ["%s %d" % (k, v) for k, v in sorted(code_table(chains).items(), key=lambda kv: (kv[0].split("::")[0], kv[1]))]
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("-I", dest="roots", action="append", default=[], help="a root of parent descriptions")
    ap.add_argument("--package-dir", required=True, help="the directory of the package's descriptions")
    ap.add_argument("--unit", action="append", default=[],
                    help="<header>:<IName>[,<IName>...]: the interfaces one header declares")
    ap.add_argument("--foreign", action="append", default=[],
                    help="<package>@<version>=<include>: the header of another package")
    ap.add_argument("--form", choices=("location", "library", "outside"), default="location",
                    help="location: the location package's form (--support, --transport); library: the "
                         "binding of the interface libraries under hidl/ (hidlgen_binding.py); outside: "
                         "the outside packages they extend (proxies and stubs of their own methods only)")
    ap.add_argument("--support", help="<macro>=<include>: the macro that gives an interface its chain and casts")
    ap.add_argument("--transport", help="<include>=<namespace>: the proxies' and stubs' helpers")
    ap.add_argument("--hashes", action="append", default=[],
                    help="library and outside forms: the recorded table of interface hashes")
    ap.add_argument("--templates", help="library form: <package>@<version> whose shared proxy and "
                                        "passthrough templates the interfaces use (their own package: declare them)")
    ap.add_argument("--virtual-parent", action="append", default=[],
                    help="library form: an interface whose parent is a virtual base")
    ap.add_argument("--alias", action="append", default=[],
                    help="library and outside forms: <name>=<package>@<version>[::IName.Type], a name the "
                         "package's namespace gives to another package or to a nested type")
    ap.add_argument("--no-hooks", action="store_true",
                    help="library form: a package without instrumentation events (proxy, stub and passthrough)")
    ap.add_argument("--requesting-sid", action="store_true",
                    help="library form: stubs take the requesting-SID setting of their implementation")
    ap.add_argument("--offset-type", help="library and outside forms: the type of the parent handle and offset "
                                          "of the package's embedded-buffer functions (size_t)")
    ap.add_argument("--codes", help="the recorded transaction codes the descriptions must keep")
    ap.add_argument("--record-codes", action="store_true", help="write the --codes table from the descriptions")
    ap.add_argument("--cxx", help="the build's C++ compiler: its preprocessor (-dM -E) lists the macros of the "
                                  "headers the generated code includes, and names they replace are refused")
    ap.add_argument("--cxx-arg", dest="cxx_args", action="append", default=[],
                    help="an argument of that compiler (the target's flags, include folders and definitions, "
                         "the toolchain's target and sysroot), written --cxx-arg=<argument>")
    ap.add_argument("--out-dir", required=True)
    a = ap.parse_args()
    del NAMED[:]
    GENERATED_HEADERS.clear()
    try:
        if a.form == "location" and not (a.support and a.transport):
            raise Error("the location form needs --support and --transport")
        for opt, value in (("--support", a.support), ("--transport", a.transport)):
            if value is not None and "=" not in value:
                raise Error("%s %s: not <name>=<include>" % (opt, value))
        if a.templates and not re.fullmatch(r"[\w.]+@\d+\.\d+", a.templates):
            raise Error("--templates %s: not <package>@<version>" % a.templates)
        for f in a.foreign:
            if "=" not in f:
                raise Error("--foreign %s: not <package>@<version>=<include>" % f)
        foreign = dict(f.split("=", 1) for f in a.foreign)
        units = []
        for u in a.unit:
            if not re.fullmatch(r"\w+:I\w+(,I\w+)*", u):
                raise Error("--unit %s: not <header>:<IName>[,<IName>...]" % u)
            h, names = u.split(":", 1)
            units.append((h, names.split(",")))
        units_of = {n: h for h, names in units for n in names}
        chains = {n: load(os.path.join(a.package_dir, n + ".hal"), a.roots) for n in units_of}
        if not units_of and a.form != "location":
            # A package of types only.
            package, version = parse_file(os.path.join(a.package_dir, "types.hal"))[:2]
        elif not units_of:
            raise Error("no --unit")
        else:
            all_ifaces = [c[-1] for c in chains.values()]
            package, version = all_ifaces[0].package, all_ifaces[0].version
        # The codes table is recorded only once every check has passed: a
        # refused description leaves it as it was (or absent).
        codes = None
        if a.codes and a.record_codes:
            codes = (a.codes, code_table_text(chains.values(), "%s@%s" % (package, version)))
        elif a.codes:
            check_codes(chains.values(), read_code_table(a.codes), a.codes)
        if a.form != "location":
            import hidlgen_binding
            outputs = hidlgen_binding.generate_package(a, package, version, units, chains, a.out_dir)
            check_macro_names(outputs, a.out_dir, a.cxx, a.cxx_args)
            return write_all(outputs, codes)
        for chain in chains.values():
            for owner in chain:
                for m in owner.methods:
                    for t, _ in m.args + m.results:
                        try:
                            resolve(t, owner, chain[-1], owner.name)
                        except Error as e:
                            raise Error("%s:%d: %s: %s" % (owner.path, m.line, m.name, e))
        support = a.support.split("=", 1)
        transport = a.transport.split("=", 1)
        inc_dir = os.path.join(a.out_dir, "include", *package.split("."), version)
        outputs = {}
        types_hal = os.path.join(a.package_dir, "types.hal")
        outputs[os.path.join(inc_dir, "types.h")] = generate_types_header(types_hal, all_ifaces)
        outputs[os.path.join(a.out_dir, "types.cpp")] = generate_types(
            types_hal, [include_of(package, version, "types")])
        outputs[os.path.join(a.out_dir, "registration.cpp")] = generate_registration(units, package, version)
        for h, names in units:
            unit_chains = [chains[n] for n in names]
            outputs[os.path.join(inc_dir, h + ".h")] = generate_header(h, unit_chains, units_of, foreign, support)
            outputs[os.path.join(a.out_dir, h + ".cpp")] = generate(
                unit_chains, [include_of(package, version, h)], transport)
        check_macro_names(outputs, a.out_dir, a.cxx, a.cxx_args)
        return write_all(outputs, codes)
    except Error as e:
        sys.stderr.write("hidlgen: %s\n" % e)
    except RecursionError:
        # Declarations that hold one another deeper than the interpreter's
        # stack (a chain of hundreds of records, typedefs or parents).
        sys.stderr.write("hidlgen: %s: declarations nested too deeply\n" % a.package_dir)
    except OSError as e:
        sys.stderr.write("hidlgen: %s: %s\n" % (e.filename, e.strerror))
    return 1


def write_all(outputs, codes=None):
    """Writes the generated files, then the recorded codes table (path,
    text) when there is one, each only when its text changes."""
    for path, text in outputs.items():
        write_if_changed(path, text)
    if codes:
        write_if_changed(*codes)
    return 0


if __name__ == "__main__":
    # hidlgen_binding imports this file as the module hidlgen: its main runs,
    # so that one Error class is raised and caught.
    sys.dont_write_bytecode = True
    import hidlgen
    sys.exit(hidlgen.main())
