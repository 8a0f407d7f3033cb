#!/usr/bin/env python3
"""Writes the transports of HIDL interfaces (proxy method bodies, stub
transaction dispatch, method names and codes, record marshalling) from
their descriptions, several interfaces of one package to one source.

A description is an interface-definition file:

    package vendor.hlv.gnss@1.0;
    import android.hardware.gnss@1.0::IAGnss;
    interface ILocHidlAGnss extends android.hardware.gnss@1.0::IAGnss {
        typedef vec<int32_t> IdList;          // nested type names
        struct Item { string name; bool on; };  // nested record
        struct Report;                        // a flat record laid out in the header
        dataConnOpenExt(string apn, uint8_t apnIpType, uint8_t agnssType)
            generates (bool success);
    };

Transaction codes follow the method order, the parents' methods first
(their descriptions are found under the include roots as
<root>/<package path>/<version>/<IName>.hal). A method whose arguments or
results name an interface of another package cannot cross processes: its
proxy answers EX_UNSUPPORTED_OPERATION and its stub leaves the code to the
base. The wire form is the one of vendor_hidl/marshal.h: 8- and 16-bit
numbers widened to 32 bits, doubles and floats as their bit patterns,
records as buffers with their embedded buffers and checked bytes.

From the members of a record the generator writes its embedded-buffer
marshalling (texts, vectors, handles, such records nested) and the check
of its received bool bytes (hidlFieldsValid); a types.hal gives the
package records (--types). The C++ interface headers, with the records'
layouts, stay written by hand; the generated sources use the helpers of
the library's LocHidlTransport.h. Not supported yet, and refused: oneway
methods and enumerations.

Usage: hidlgen.py -I <root> [-I <root>...] --header <include> [--header...] <IFoo.hal>... <out.cpp>
       hidlgen.py --types --header <include> [--header...] <types.hal> <out.cpp>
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

    def __init__(self, name, scope, members):
        self.name, self.scope, self.members = name, scope, members

    @property
    def cpp(self):
        return "%s::%s" % (self.scope, self.name) if self.scope else self.name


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
            body = s.group(3)
            records[s.group(2)] = Record(s.group(2), scope, parse_members(body[1:-1]) if body else None)
        elif s.group(1) == "enum" and s.group(3) is not None:
            raise Error("enum %s: enumerations are not supported yet" % s.group(2))
        return " "
    return re.sub(r"\b(struct|enum)\s+(\w+)(?:\s*:\s*\w+)?\s*(\{[^{}]*\})?\s*;", take, text)


def parse_file(path):
    with open(path, encoding="utf-8") as f:
        text = strip_comments(f.read())
    m = re.search(r"\bpackage\s+([\w.]+)@(\d+\.\d+)\s*;", text)
    if not m:
        raise Error("%s: no package" % path)
    package, version = m.group(1), m.group(2)
    records = {}
    m_if = re.search(r"\binterface\s+(\w+)", text)
    if m_if:
        start = text.index("{", m_if.end())
        head, inner = text[:start], text[start:]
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
        if mm.group(1):
            # The interfaces described so far are all two-way; a oneway
            # method needs the proxy's instrumentation, which they lack.
            raise Error("%s: %s: oneway methods are not supported yet" % (path, mm.group(2)))
        methods.append(Method(mm.group(2), parse_params(mm.group(3)), parse_params(mm.group(4) or "")))
    typedefs.update(inner_typedefs)
    iface = Interface(package, version, name, parent, methods, nested, typedefs)
    iface.records = records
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
    return Type(name, name, "ref", same)


def returns_directly(results):
    return len(results) == 1 and results[0].kind in ("scalar", "iface")


def record_code(records, known):
    """writeEmbeddedToParcel / readEmbeddedFromParcel for the records with
    embedded buffers (texts, vectors, handles, such records nested) and
    hidlFieldsValid for those with bytes to check (bool members, such
    records nested, and vectors and arrays of them), for the records of
    `records` that have members."""
    def element(t):
        m = re.fullmatch(r"vec<(.+)>", t) or re.fullmatch(r"(.+)\[\d+\]", t)
        return m.group(1) if m else None

    def embedded(t):
        if t in ("string", "handle") or t.startswith("vec<"):
            return True
        r = known.get(t)
        return bool(r and r.members and any(embedded(mt) for mt, _ in r.members))

    def checked(t):
        if t == "bool":
            return True
        e = element(t)
        if e:
            return checked(e)
        r = known.get(t)
        return bool(r and r.members and any(checked(mt) for mt, _ in r.members))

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
    out += record_code(records, records)
    out += [""] + close_namespaces(package, version)
    return "\n".join(out) + "\n"


def generate(chains, headers):
    """One source with the transports of the interfaces of `chains` (each
    the interface's parents and itself), for one package."""
    out = []
    w = out.append
    names = ", ".join(c[-1].name for c in chains)
    w("// Generated by hidl/tools/hidlgen.py from the descriptions of %s; do not edit." % names)
    for h in headers:
        w("#include <%s>" % h)
    w("")
    w('#include "LocHidlTransport.h"')
    w("")
    package, version = chains[0][-1].package, chains[0][-1].version
    out += open_namespaces(package, version)
    w("")
    w("namespace {")
    w("using namespace ::vendor::hlv::gnss::transport;")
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
    for line in record_code(own, {**target.package_records, **target.records}):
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
        if not res:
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


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("-I", dest="roots", action="append", default=[])
    ap.add_argument("--header", action="append", required=True)
    ap.add_argument("--types", action="store_true", help="the records of a types.hal")
    ap.add_argument("hal", nargs="+", help="the descriptions, then the output file")
    a = ap.parse_args()
    try:
        hals, out = a.hal[:-1], a.hal[-1]
        if not hals:
            raise Error("no description given")
        if a.types:
            text = generate_types(hals[0], a.header)
        else:
            text = generate([load(h, a.roots) for h in hals], a.header)
    except Error as e:
        sys.stderr.write("hidlgen: %s\n" % e)
        return 1
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
