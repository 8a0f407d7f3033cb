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

That is the form of the location package (--form location, the default).
The interface libraries under hidl/ and the outside packages they extend
are written in their own binding (--form library, --form outside): see
hidlgen_binding.py.
"""
import argparse
import os
import re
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


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def split_top(text, sep=","):
    """Splits at `sep` outside <...>."""
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        if ch == sep and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        parts.append(cur)
    return [p.strip() for p in parts if p.strip()]


def parse_fqname(fq):
    m = re.fullmatch(r"([\w.]+)@(\d+)\.(\d+)::(\w+)", fq)
    if not m:
        raise Error("not a fully qualified name: %s" % fq)
    return m.group(1), "%s.%s" % (m.group(2), m.group(3)), m.group(4)


class Method:
    def __init__(self, name, args, results):
        self.name, self.args, self.results = name, args, results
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


def parse_params(text):
    params = []
    for p in split_top(text):
        m = re.fullmatch(r"(.+?)\s+(\w+)", p.strip())
        if not m:
            raise Error("bad parameter: %s" % p)
        params.append((re.sub(r"\s+", "", m.group(1)), m.group(2)))
    return params


class Record:
    """A struct with its members (type, name) in declaration order; `scope`
    is the interface that declares it, None at package level."""

    def __init__(self, name, scope, members, base=None):
        self.name, self.scope, self.members, self.base = name, scope, members, base

    @property
    def cpp(self):
        return "%s::%s" % (self.scope, self.name) if self.scope else self.name


class Enum:
    """An enumeration: its storage type and its (name, value) pairs."""

    members = None

    def __init__(self, name, scope, base, values):
        self.name, self.scope, self.base, self.values = name, scope, base, values


def parse_enum(name, scope, base, body):
    if base not in ("int8_t", "uint8_t", "int16_t", "uint16_t", "int32_t", "uint32_t", "int64_t", "uint64_t"):
        raise Error("enum %s: storage type %s is not an integer type" % (name, base))
    values, nxt = [], 0
    for item in body.split(","):
        item = item.strip()
        if not item:
            continue
        m = re.fullmatch(r"(\w+)(?:\s*=\s*(-?(?:0[xX][0-9a-fA-F]+|\d+)))?", item)
        if not m:
            raise Error("enum %s: bad value %s" % (name, item))
        v = int(m.group(2), 0) if m.group(2) else nxt
        bits = int(re.sub(r"\D", "", base))
        lo, hi = (0, (1 << bits) - 1) if base.startswith("u") else (-(1 << (bits - 1)), (1 << (bits - 1)) - 1)
        if not lo <= v <= hi:
            raise Error("enum %s: %s = %d does not fit %s" % (name, m.group(1), v, base))
        values.append((m.group(1), v))
        nxt = v + 1
    if not values:
        raise Error("enum %s has no values" % name)
    return Enum(name, scope, base, values)


def parse_members(body):
    members = []
    for decl in body.split(";"):
        decl = " ".join(decl.split())
        if not decl:
            continue
        m = re.fullmatch(r"(.+?)\s+(\w+)", decl)
        if not m:
            raise Error("bad member: %s" % decl)
        members.append((re.sub(r"\s+", "", m.group(1)), m.group(2)))
    return members


def parse_records(text, scope, records):
    """Collects the struct bodies of `text` into `records` and returns the
    text without them."""
    def take(s):
        if s.group(1) == "struct":
            body = s.group(4)
            records[s.group(2)] = Record(s.group(2), scope, parse_members(body[1:-1]) if body else None,
                                         s.group(3))
        elif s.group(4) is not None:
            if not s.group(3):
                raise Error("enum %s needs a storage type (enum %s : uint32_t)" % (s.group(2), s.group(2)))
            records[s.group(2)] = parse_enum(s.group(2), scope, s.group(3), s.group(4)[1:-1])
        return " "
    return re.sub(r"\b(struct|enum)\s+(\w+)(?:\s*:\s*(\w+))?\s*(\{[^{}]*\})?\s*;", take, text)


def declaration_order(text):
    """The names of the records and typedefs of `text` in the order written."""
    return [m.group(1) or m.group(2) for m in
            re.finditer(r"\b(?:struct|enum)\s+(\w+)|\btypedef\s+[^;]*?\s(\w+)\s*;", text)]


def leading_comment(raw, keyword, name):
    """The // lines right before `keyword name` in the raw text."""
    m = re.search(r"((?:[ \t]*//[^\n]*\n)+)[ \t]*%s\s+%s\b" % (keyword, name), raw)
    if not m:
        return []
    return [re.sub(r"^\s*//\s?", "", l) for l in m.group(1).rstrip("\n").split("\n")]


def parse_file(path):
    with open(path, encoding="utf-8") as f:
        raw = f.read()
    text = strip_comments(raw)
    m = re.search(r"\bpackage\s+([\w.]+)@(\d+\.\d+)\s*;", text)
    if not m:
        raise Error("%s: no package" % path)
    package, version = m.group(1), m.group(2)
    records = {}
    m_if = re.search(r"\binterface\s+(\w+)", text)
    order = declaration_order(text)
    if m_if:
        start = text.index("{", m_if.end())
        head, inner = text[:start], text[start:]
        order = declaration_order(inner)
        inner_records = {}
        inner = parse_records(inner, m_if.group(1), inner_records)
        text = parse_records(head, None, records) + inner
        records.update(inner_records)
    else:
        text = parse_records(text, None, records)
    typedefs = {}
    for t in re.finditer(r"^\s*typedef\s+(.+?)\s+(\w+)\s*;", text, flags=re.M):
        typedefs[t.group(2)] = re.sub(r"\s+", "", t.group(1))
    m = re.search(r"\binterface\s+(\w+)(?:\s+extends\s+([\w.@:]+))?\s*\{(.*)\}\s*;", text, flags=re.S)
    if not m:
        return package, version, typedefs, records, None
    name, parent, body = m.group(1), m.group(2), m.group(3)
    nested = {r for r in records if records[r].scope == name}
    inner_typedefs = {}
    for t in re.finditer(r"\btypedef\s+(.+?)\s+(\w+)\s*;", body):
        inner_typedefs[t.group(2)] = re.sub(r"\s+", "", t.group(1))
        nested.add(t.group(2))
    body = re.sub(r"\btypedef\s+[^;]*;", " ", body)
    methods = []
    for decl in body.split(";"):
        decl = " ".join(decl.split())
        if not decl:
            continue
        mm = re.fullmatch(r"(oneway\s+)?(\w+)\s*\((.*?)\)(?:\s*generates\s*\((.*)\))?", decl)
        if not mm:
            raise Error("%s: bad method: %s" % (path, decl))
        meth = Method(mm.group(2), parse_params(mm.group(3)), parse_params(mm.group(4) or ""))
        meth.oneway = bool(mm.group(1))
        if meth.oneway and meth.results:
            raise Error("%s: %s: a oneway method has no results" % (path, meth.name))
        methods.append(meth)
    typedefs.update(inner_typedefs)
    iface = Interface(package, version, name, parent, methods, nested, typedefs)
    iface.records = records
    iface.order = order
    iface.own_typedefs = inner_typedefs
    iface.comment = leading_comment(raw, "interface", name)
    iface.path = path
    return package, version, typedefs, records, iface


def package_dir(root, package, version):
    return os.path.join(root, *package.split("."), version)


def load(path, roots):
    package, version, typedefs, records, iface = parse_file(path)
    if iface is None:
        raise Error("%s: no interface" % path)
    types_hal = os.path.join(os.path.dirname(path), "types.hal")
    if os.path.exists(types_hal):
        iface.typedefs = {**parse_file(types_hal)[2], **iface.typedefs}
        iface.package_records = parse_file(types_hal)[3]
    else:
        iface.package_records = {}
    chain = [iface]
    parent = iface.parent
    while parent:
        ppkg, pver, pname = parse_fqname(parent)
        for root in roots:
            cand = os.path.join(package_dir(root, ppkg, pver), pname + ".hal")
            if os.path.exists(cand):
                break
        else:
            raise Error("no description of %s" % parent)
        p = load(cand, roots)[-1]
        chain.insert(0, p)
        parent = p.parent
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

    def embedded(t):
        t = base_type(t)
        if t in ("string", "handle") or t.startswith("vec<"):
            return True
        r = known.get(t)
        return bool(r and r.members and any(embedded(mt) for mt, _ in r.members))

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


def type_layout(t, records, typedefs):
    e, n = array_of(t)
    if e:
        size, align = type_layout(e, records, typedefs)
        return size * n, align
    if t in LAYOUT:
        return LAYOUT[t]
    if t.startswith("vec<"):
        return 16, 8
    if t in typedefs:
        return type_layout(typedefs[t], records, typedefs)
    if isinstance(records.get(t), Enum):
        return LAYOUT[records[t].base]
    if t in records:
        return record_layout(records[t], records, typedefs)[:2]
    raise Error("no layout for %s" % t)


def record_layout(r, records, typedefs):
    """(size, alignment, [(member, offset)]) of record `r`, its base's
    members first."""
    if not r.members:
        raise Error("record %s has no members" % r.name)
    off, align = 0, 1
    if r.base:
        if r.base not in records:
            raise Error("record %s: unknown base %s" % (r.name, r.base))
        off, align = record_layout(records[r.base], records, typedefs)[:2]
    offsets = []
    for t, n in r.members:
        size, a = type_layout(t, records, typedefs)
        off = align_up(off, a)
        offsets.append((n, off))
        off += size
        align = max(align, a)
    return align_up(off, align), align, offsets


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
    if not r.base:
        # offsetof needs a standard-layout record: one without a base.
        checks = ["offsetof(%s, %s) == %d" % (r.name, n, o) for n, o in offsets]
        sep = " &&\n%s              " % indent
        w("%sstatic_assert(%s,\n%s              \"%s member offsets\");" % (indent, sep.join(checks), indent, r.name))
    return out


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
    return "%s/%s/%s.h" % ("/".join(package.split(".")), version, name)


def generate_types_header(path, all_ifaces):
    package, version, typedefs, records, _ = parse_file(path)
    with open(path, encoding="utf-8") as f:
        order = declaration_order(strip_comments(f.read()))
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


def write_if_changed(path, text):
    """Writes `path` only when its text changes, so that the sources that
    include an unchanged header are not compiled again."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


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


def write_code_table(chains, path, package):
    lines = ["# Transaction codes of %s as released: <interface>::<method> <code>." % package,
             "# The build refuses descriptions that change them (methods moved, removed,",
             "# renamed or inserted before these). A new method goes after the last one",
             "# of its interface; record it here with hidlgen.py --record-codes."]
    lines += ["%s %d" % (k, v) for k, v in sorted(code_table(chains).items(), key=lambda kv: (kv[0].split("::")[0], kv[1]))]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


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
    ap.add_argument("--out-dir", required=True)
    a = ap.parse_args()
    try:
        if a.form == "location" and not (a.support and a.transport):
            raise Error("the location form needs --support and --transport")
        foreign = dict(f.split("=", 1) for f in a.foreign)
        units = []
        for u in a.unit:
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
        if a.codes and a.record_codes:
            write_code_table(chains.values(), a.codes, "%s@%s" % (package, version))
        elif a.codes:
            check_codes(chains.values(), read_code_table(a.codes), a.codes)
        if a.form != "location":
            import hidlgen_binding
            outputs = hidlgen_binding.generate_package(a, package, version, units, chains, a.out_dir)
            for path, text in outputs.items():
                write_if_changed(path, text)
            return 0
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
    except Error as e:
        sys.stderr.write("hidlgen: %s\n" % e)
        return 1
    for path, text in outputs.items():
        write_if_changed(path, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
