"""The second output form of hidlgen.py: interface packages in the binding
of the interface libraries under hidl/ and of the outside packages they
extend (host/hidl/outside).

For each interface of a package, one header and one source:
- the interface class (parent version as base; own methods pure virtual;
  interfaceChain, interfaceDescriptor and getHashChain; the descriptor and
  the recorded hash; castFrom from IBase, from the version itself and, in
  the library form, from every parent version; the service lookups and
  registration in the library form);
- the proxy: one exported static marshaller `_hidl_<method>` per method the
  version declares, and the proxy methods of the whole chain, each handing
  the call to the declaring version's marshaller;
- the stub: one exported static unmarshaller per own method and, in the
  library form, the stub class with its dispatch of every code of the
  chain (oneway bit checked) to the declaring version's unmarshaller;
- in the library form, the passthrough wrapper (oneway methods queued with
  copies of their arguments, callback arguments wrapped, synchronous
  methods forwarded) and the load-time registration of the stub and
  passthrough constructors.
Per package: types.h / types.cpp with the records (layouts checked by
static_assert) and their embedded-buffer functions.

The proxy and passthrough methods of the whole chain can be shared by the
newer versions as class templates (`BpHw<Name>Methods<I>`,
`Bs<Name>Methods<I>`, defined in `<Name>Methods_impl.h`): the package named
by --templates declares them; a newer package derives from them and adds
its own methods.

A method with a single scalar result returns it (`Return<int32_t>`), as
HIDL does; a two-way method without results, and one returning its result
directly, reply with the implementation's failure when it fails. With
--no-hooks the package raises no instrumentation events (its proxies pass
no instrumentor, its stubs and passthrough wrappers none); with
--requesting-sid its stubs take the implementation's requesting-SID
setting. Enumerations of types.hal travel as their 32-bit values; one that a
record holds states its values (hidlEnumValid), so that received records,
arguments and vector elements of it are checked, and the others pass
unchecked (a value they do not list passes unchanged). Record members may
be fixed arrays of texts, records and numbers; their embedded buffers
travel element by element.

An enumeration nested in an interface (`enum StatusCode : uint32_t {...};`)
becomes an enum class member of the interface class; other versions name
it `package@version::IName.StatusCode`. It travels as its 32-bit value and
is not checked: a value it does not list passes unchanged. An interface
without methods of its own gets the same family (its stub answers the IBase
codes only). --alias gives the package's namespace names for the packages
or nested types its users write (`api=com.tesvane.nex.api@1.1`,
`StatusCode=vendor.hlv.data.factory@1.0::IFactory.StatusCode`).

The wire form is vendor_hidl/marshal.h's: records as one buffer of their
layout with embedded buffers, callbacks as strong binders.
"""
import os
import re

import hidlgen
from hidlgen import Error, SCALARS, parse_fqname, is_iface_name

BASE = "::android::hidl::base::V1_0::IBase"
RET = "::android::hardware::Return"
SP = "::android::sp"


# The package-level enumerations read so far, by fully qualified name.
ENUMS = {}


def is_enum(r):
    return isinstance(r, hidlgen.Enum)


def ns_of(package, version):
    return "::" + "::".join(package.split(".")) + "::V" + version.replace(".", "_")


inc_of = hidlgen.include_of


def qual(i):
    return "%s::%s" % (ns_of(i.package, i.version), i.name)


def fq(i):
    return "%s@%s" % (i.package, i.version)


class Universe:
    """The records of every package that the descriptions reach, keyed by
    their fully qualified names (package@version::Name); member types are
    rewritten to fully qualified names as their package is read."""

    def __init__(self, roots):
        self.roots, self.records, self.read = roots, {}, set()

    def types_path(self, package, version):
        for root in self.roots:
            p = os.path.join(hidlgen.package_dir(root, package, version), "types.hal")
            if os.path.exists(p):
                return p
        return None

    def load(self, package, version):
        if (package, version) in self.read:
            return
        self.read.add((package, version))
        path = self.types_path(package, version)
        if not path:
            return
        d = hidlgen.parse(path)
        records = d.records
        for name in d.typedefs:
            raise Error("%s:%d: typedef %s: typedefs are not supported in this form" % (path, d.lines[name], name))
        for name, r in records.items():
            if is_enum(r):
                # Carried by value as its 32-bit value; checked when a record
                # holds it (hidlEnumValid).
                r.package, r.version = package, version
                ENUMS["%s@%s::%s" % (package, version, name)] = r
                continue
            if r.base:
                raise Error("%s:%d: struct %s : %s: a struct derived from another is not supported in this form"
                            % (path, r.line, name, r.base))
            try:
                r.members = [(self.fq_type(t, package, version), n) for t, n in r.members]
            except Error as e:
                raise Error("%s:%d: struct %s: %s" % (path, r.line, name, e))
            r.package, r.version = package, version
            self.records["%s@%s::%s" % (package, version, name)] = r

    def fq_type(self, t, package, version, scope=None):
        """`t` with its record names made fully qualified (and their
        packages read); `scope` is the interface that names it, whose
        nested enumerations it may use."""
        if t in SCALARS or t in ("string", "handle"):
            return t
        if re.fullmatch(r"[\w.]+@\d+\.\d+::I\w*\.\w+", t):
            return t
        if scope is not None and is_enum(scope.records.get(t)) and scope.records[t].scope == scope.name:
            return "%s@%s::%s.%s" % (package, version, scope.name, t)
        m = re.fullmatch(r"vec<(.+)>", t)
        if m:
            return "vec<%s>" % self.fq_type(m.group(1), package, version, scope)
        e, n = hidlgen.array_of(t)
        if e:
            return "%s[%d]" % (self.fq_type(e, package, version, scope), n)
        if "::" in t:
            p, v, n = parse_fqname(t)
            self.load(p, v)
            # An interface of another package may be described elsewhere
            # (its header is found by the compiler); a record must be here.
            if not is_iface_name(n) and t not in self.records and t not in ENUMS:
                raise Error("unknown type %s (not in the types.hal of %s@%s under the include roots)" % (t, p, v))
            return t
        if is_iface_name(t):
            return "%s@%s::%s" % (package, version, t)
        self.load(package, version)
        name = "%s@%s::%s" % (package, version, t)
        if name not in self.records and name not in ENUMS:
            raise Error("unknown type %s in %s@%s" % (t, package, version))
        return name


def cpp_type(t):
    """(C++ type, kind) of a fully qualified description type; kind is
    "scalar" (passed by value), "ref" (by constant reference) or "iface"."""
    if t in SCALARS:
        if SCALARS[t][0] != SCALARS[t][1] and t != "bool":
            raise Error("%s arguments have no wire form in this form" % t)
        return SCALARS[t][0], "scalar"
    if t == "string":
        return "::android::hardware::hidl_string", "ref"
    if t == "handle":
        return "::android::hardware::hidl_handle", "ref"
    m = re.fullmatch(r"vec<(.+)>", t)
    if m:
        return "::android::hardware::hidl_vec<%s>" % member_cpp(m.group(1)), "ref"
    m = re.fullmatch(r"([\w.]+)@(\d+\.\d+)::(\w+)\.(\w+)", t)
    if m:
        return "%s::%s::%s" % (ns_of(m.group(1), m.group(2)), m.group(3), m.group(4)), "scalar"
    if t in ENUMS:
        p, v, n = parse_fqname(t)
        return "%s::%s" % (ns_of(p, v), n), "scalar"
    p, v, n = parse_fqname(t)
    if is_iface_name(n):
        return "%s<%s::%s>" % (SP, ns_of(p, v), n), "iface"
    return "%s::%s" % (ns_of(p, v), n), "ref"


def member_cpp(t):
    if t in SCALARS:
        return SCALARS[t][0]
    return cpp_type(t)[0]


class M:
    """A method as one interface of the chain carries it."""

    def __init__(self, meth, owner, uni):
        self.name, self.code, self.oneway, self.owner = meth.name, meth.code, meth.oneway, owner
        self.where = "%s:%d: %s" % (owner.path, meth.line, meth.name)
        try:
            self.args = [(cpp_type(uni.fq_type(t, owner.package, owner.version, owner)), n) for t, n in meth.args]
            self.results = [(cpp_type(uni.fq_type(t, owner.package, owner.version, owner)), n)
                            for t, n in meth.results]
        except Error as e:
            raise Error("%s: %s" % (self.where, e))
        # A single scalar result is the call's return value, not a callback's.
        self.direct = self.results[0][0][0] if len(self.results) == 1 and self.results[0][0][1] == "scalar" else None

    def ret(self):
        return "%s<%s>" % (RET, self.direct or "void")

    def params(self, cb_type=None):
        ps = ["%s %s" % (c if k == "scalar" else "const %s&" % c, n) for (c, k), n in self.args]
        if self.results and not self.direct:
            ps.append("%s _hidl_cb" % (cb_type or "%s_cb" % self.name))
        return ps

    def arg_names(self, with_cb=True):
        names = [n for _, n in self.args]
        if self.results and with_cb and not self.direct:
            names.append("_hidl_cb")
        return names

    def entry_list(self):
        if not self.args:
            return "[] { return std::vector<void*>(); }"
        return "[&] { return std::vector<void*>{%s}; }" % ", ".join("(void*)&%s" % n for _, n in self.args)

    def names(self, iface):
        return ('static const vendor_hidl::MethodNames kNames{%s::descriptor, "%s", "%s", "%s", "%s", %d};'
                % (iface, self.owner.package, self.owner.version, self.owner.name, self.name, self.code))


class Gen:
    def __init__(self, chain, uni, form, templates, hashes, virtual_parent, aliases=(), hooks=True,
                 requesting_sid=False):
        self.chain, self.i, self.uni, self.form = chain, chain[-1], uni, form
        self.aliases, self.hooks, self.requesting_sid = aliases, hooks, requesting_sid
        i = self.i
        self.I, self.N = i.name, i.name[1:]
        self.ns = ns_of(i.package, i.version)
        self.parent = chain[-2] if len(chain) > 1 else None
        self.virtual_parent = virtual_parent
        for name in i.order:
            if name in i.own_typedefs:
                raise Error("%s:%d: typedef %s: typedefs are not supported in this form"
                            % (i.path, i.lines[name], name))
            if not is_enum(i.records.get(name)):
                raise Error("%s:%d: struct %s: records nested in an interface are not supported in this form "
                            "(declare it in types.hal)" % (i.path, i.lines[name], name))
        self.methods = [M(m, owner, uni) for owner in chain for m in owner.methods]
        self.own = [m for m in self.methods if m.owner is i]
        key = "%s::%s" % (fq(i), i.name)
        if key not in hashes:
            raise Error("%s:%d: no recorded hash of %s in %s (a new interface: add the line '<sha256sum of "
                        "%s> %s' to the table)" % (i.path, i.line, key, ", ".join(hashes.sources) or "--hashes",
                                                   os.path.basename(i.path), key))
        self.hash = hashes[key]
        # The version whose shared templates this interface's proxy and
        # passthrough derive from (None: no templates).
        self.tmpl = None
        if form == "library" and templates:
            tpkg, tver = templates.split("@")
            for owner in chain:
                if (owner.package, owner.version) == (tpkg, tver):
                    self.tmpl = owner
            if self.tmpl is None:
                raise Error("%s: %s is not in its chain" % (key, templates))
        self.owns_templates = self.tmpl is i
        # Methods the class itself implements beyond the templates.
        if self.tmpl is None:
            self.extra = self.methods
        else:
            after = chain[chain.index(self.tmpl) + 1:]
            self.extra = [m for m in self.methods if m.owner in after]

    # ---- names -------------------------------------------------------------
    def decl_bp(self, m):
        return "%s::BpHw%s" % (ns_of(m.owner.package, m.owner.version), m.owner.name[1:])

    def decl_bn(self, m):
        return "%s::BnHw%s" % (ns_of(m.owner.package, m.owner.version), m.owner.name[1:])

    def tmpl_ns(self):
        return ns_of(self.tmpl.package, self.tmpl.version)

    def cb_typedefs(self):
        out = []
        for m in self.own:
            if m.results and not m.direct:
                out.append("  using %s_cb = std::function<void(%s)>;" % (
                    m.name, ", ".join("const %s& %s" % (c, n) if k != "scalar" else "%s %s" % (c, n)
                                      for (c, k), n in m.results)))
        return out

    def includes(self):
        i = self.i
        inc = []

        def need(h):
            if h not in inc:
                inc.append(h)
        if self.parent:
            need(inc_of(self.parent.package, self.parent.version, self.parent.name))
        if self.uni.types_path(i.package, i.version):
            need(inc_of(i.package, i.version, "types"))
        for m in self.methods:
            for (c, k), _ in m.args + m.results:
                for mm in re.finditer(r"::([\w:]+)::V(\d+)_(\d+)::(\w+)", c):
                    pkg = mm.group(1).replace("::", ".")
                    ver = "%s.%s" % (mm.group(2), mm.group(3))
                    name = mm.group(4)
                    if is_iface_name(name):
                        if (pkg, ver, name) != (i.package, i.version, i.name):
                            need(inc_of(pkg, ver, name))
                    elif self.uni.types_path(pkg, ver):
                        need(inc_of(pkg, ver, "types"))
        need("hidl/HidlProxySupport.h")
        if self.form == "library":
            need("android/hidl/manager/1.0/IServiceNotification.h")
            need("hidl/HidlPassthroughSupport.h")
        need("vendor_hidl/marshal.h")
        return inc

    # ---- header ------------------------------------------------------------
    def header(self):
        i, I, N = self.i, self.I, self.N
        guard = hidlgen.guard_of(inc_of(i.package, i.version, I))
        out = ["// Generated by hidl/tools/hidlgen.py from the description of %s::%s; do not edit." % (fq(i), I)]
        out += ["// %s" % l if l else "//" for l in i.comment]
        out += ["#ifndef %s" % guard, "#define %s" % guard]
        out += ["#include <%s>" % h for h in self.includes()]
        out += ["", "#include <functional>", "#include <string>", ""]
        out += hidlgen.open_namespaces(i.package, i.version)
        w = out.append
        w("")
        for name, target in self.aliases:
            m = re.fullmatch(r"([\w.]+)@(\d+\.\d+)(?:::(\w+)\.(\w+))?", target)
            if not m:
                raise Error("--alias %s=%s: not <package>@<version> or <package>@<version>::IName.Type" % (name, target))
            if m.group(3):
                w("using %s = %s::%s::%s;" % (name, ns_of(m.group(1), m.group(2)), m.group(3), m.group(4)))
            else:
                w("namespace %s = %s;" % (name, ns_of(m.group(1), m.group(2))))
        if self.aliases:
            w("")
        w("class BpHw%s;" % N)
        w("")
        base = qual(self.parent) if self.parent else BASE
        w("struct %s : public %s%s {" % (I, "virtual " if self.virtual_parent else "", base))
        w("  using ProxyType = BpHw%s;" % N)
        for name in i.order:
            r = i.records.get(name)
            if r is None or r.scope != i.name:
                continue
            out += hidlgen.enum_decl(r, "  ")
        out += self.cb_typedefs()
        for m in self.own:
            w("  virtual %s %s(%s) = 0;" % (m.ret(), m.name, ", ".join(m.params())))
        w("  %s<void> interfaceChain(interfaceChain_cb _hidl_cb) override;" % RET)
        w("  %s<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;" % RET)
        w("  %s<void> getHashChain(getHashChain_cb _hidl_cb) override;" % RET)
        w("")
        w("  static const char* descriptor;")
        w("  static const ::android::hidl::base::V1_0::Hash kHash;")
        w("  static %s<%s<%s>> castFrom(const %s<%s>& parent, bool emitError = false);" % (RET, SP, I, SP, I))
        if self.form == "library":
            for p in self.chain[:-1]:
                w("  static %s<%s<%s>> castFrom(const %s<%s>& parent, bool emitError = false);" % (RET, SP, I, SP, qual(p)))
        w("  static %s<%s<%s>> castFrom(const %s<%s>& parent, bool emitError = false);" % (RET, SP, I, SP, BASE))
        if self.form == "library":
            w('  static %s<%s> tryGetService(const std::string& serviceName = "default", bool getStub = false);' % (SP, I))
            w('  static %s<%s> getService(const std::string& serviceName = "default", bool getStub = false);' % (SP, I))
            w('  ::android::status_t registerAsService(const std::string& serviceName = "default");')
            w("  static bool registerForNotifications(const std::string& serviceName,")
            w("                                       const %s<::android::hidl::manager::V1_0::IServiceNotification>& notification);" % SP)
        w("};")
        if self.owns_templates:
            out += self.template_decls()
        out += self.proxy_decl()
        out += self.stub_decl()
        if self.form == "library":
            out += self.passthrough_decl()
        w("")
        out += hidlgen.close_namespaces(i.package, i.version)
        if self.tmpl is not None:
            w("")
            out += hidlgen.open_namespaces(self.tmpl.package, self.tmpl.version)
            w("extern template class BpHw%sMethods<%s>;" % (N, qual(i)))
            w("extern template class Bs%sMethods<%s>;" % (N, qual(i)))
            out += hidlgen.close_namespaces(self.tmpl.package, self.tmpl.version)
        w("")
        w("#endif  // %s" % guard)
        return "\n".join(out) + "\n"

    def method_decls(self, methods, I_cb):
        return ["  %s %s(%s) override;" % (m.ret(), m.name, ", ".join(m.params(I_cb(m) if m.results else None)))
                for m in methods]

    def template_decls(self):
        N = self.N
        out = ["",
               "// The proxy methods of codes 1 to %d, shared by the proxies of this version" % self.methods[-1].code,
               "// and of newer ones: each hands the call to the marshaller of the version",
               "// that declares the method, with the proxy as interface and instrumentor.",
               "template <typename I>",
               "class BpHw%sMethods : public ::android::hardware::BpHwInterface<I> {" % N,
               " public:",
               "  BpHw%sMethods(const %s<::android::hardware::IBinder>& remote, const char* packageAtVersion," % (N, SP),
               "  %s            const char* interfaceName)" % (" " * len(N)),
               "      : ::android::hardware::BpHwInterface<I>(remote, packageAtVersion, interfaceName) {}"]
        out += self.method_decls(self.methods, lambda m: "typename I::%s_cb" % m.name)
        out += ["};",
                "",
                "// The passthrough methods of codes 1 to %d, shared by the wrappers of this" % self.methods[-1].code,
                "// version and of newer ones (each a class of its own with its own names).",
                "template <typename I>",
                "class Bs%sMethods : public ::android::hardware::details::BsInterface<I> {" % N,
                " public:",
                "  Bs%sMethods(const %s<I>& impl, const ::android::hardware::details::PassthroughNames& names)" % (N, SP),
                "      : ::android::hardware::details::BsInterface<I>(impl, names) {}"]
        out += self.method_decls(self.methods, lambda m: "typename I::%s_cb" % m.name)
        out.append("};")
        return out

    def marshaller_params(self, m, definition=False):
        # Without hooks the instrumentor is not used (events are not raised).
        instr = "" if definition and not self.hooks else " _hidl_instrumentor"
        return ", ".join(["::android::hardware::IInterface* _hidl_this",
                          "::android::hardware::details::HidlInstrumentor*" + instr] + m.params())

    def unmarshaller_params(self):
        return ("::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, "
                "::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb")

    def proxy_decl(self):
        I, N = self.I, self.N
        if self.tmpl is None:
            base = "::android::hardware::BpHwInterface<%s>" % I
        else:
            base = "%s::BpHw%sMethods<%s>" % (self.tmpl_ns(), N, I)
        out = ["", "class BpHw%s : public %s {" % (N, base), " public:",
               "  explicit BpHw%s(const %s<::android::hardware::IBinder>& remote);" % (N, SP)]
        out += ["  static %s _hidl_%s(%s);" % (m.ret(), m.name, self.marshaller_params(m)) for m in self.own]
        out += self.method_decls(self.extra, lambda m: "%s_cb" % m.name)
        out.append("};")
        return out

    def stub_decl(self):
        I, N = self.I, self.N
        statics = ["  static ::android::status_t _hidl_%s(%s);" % (m.name, self.unmarshaller_params()) for m in self.own]
        if self.form == "outside":
            return ["", "struct BnHw%s {" % N] + statics + ["};"]
        return (["", "class BnHw%s : public ::android::hidl::base::V1_0::BnHwBase {" % N, " public:",
                 "  explicit BnHw%s(const %s<%s>& _hidl_impl);" % (N, SP, I),
                 "  ~BnHw%s() override;" % N,
                 "  ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,",
                 "                                 ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,",
                 "                                 TransactCallback _hidl_cb) override;"]
                + statics +
                (["  // Codes 1 to %d for this stub or a newer version's: the oneway bit is" % self.methods[-1].code,
                  "  // checked and the declaring version's unmarshaller runs. False when the",
                  "  // code is not one of them."] if self.methods else
                 ["  // No codes of its own: false for every code (the IBase codes are the base's)."]) +
                ["  static bool dispatch(::android::hidl::base::V1_0::BnHwBase* stub, uint32_t code,",
                 "                       const ::android::hardware::Parcel& data, ::android::hardware::Parcel* reply,",
                 "                       uint32_t flags, TransactCallback cb, ::android::status_t* err);",
                 "", " private:", "  %s<%s> _hidl_mImpl;" % (SP, I), "};"])

    def passthrough_decl(self):
        I, N = self.I, self.N
        if self.tmpl is None:
            base = "::android::hardware::details::BsInterface<%s>" % I
        else:
            base = "%s::Bs%sMethods<%s>" % (self.tmpl_ns(), N, I)
        out = ["", "class Bs%s : public %s {" % (N, base), " public:",
               "  explicit Bs%s(const %s<%s>& impl);" % (N, SP, I)]
        out += self.method_decls(self.extra, lambda m: "%s_cb" % m.name)
        out.append("};")
        return out

    # ---- bodies --------------------------------------------------------------
    def proxy_forward(self, m, cls, cb_type):
        return ["%s %s::%s(%s) {" % (m.ret(), cls, m.name, ", ".join(m.params(cb_type))),
                "  return %s::_hidl_%s(this, this%s);" % (self.decl_bp(m), m.name,
                                                         "".join(", " + n for n in m.arg_names())),
                "}"]

    def passthrough_body(self, m, cls, cb_type, this, impl_type):
        out = ["%s %s::%s(%s) {" % (m.ret(), cls, m.name, ", ".join(m.params(cb_type)))]
        w = out.append
        ifaces = [(c, n) for (c, k), n in m.args if k == "iface"]
        carries = ifaces or len(m.results) > 1 or any(k == "iface" for (c, k), _ in m.results)
        if impl_type and m.oneway:
            w("  using I = %s;" % impl_type)

        def wrap(fail, pad):
            # Wraps each interface argument; a wrap that fails returns `fail`
            # with a transaction failure.
            for c, n in ifaces:
                w("  %s carried_%s;" % (c, n))
                w("  if (!::android::hardware::details::wrapCallbackArgument(%s, &carried_%s)) {" % (n, n))
                w("    return %s(::android::hardware::Status::EX_TRANSACTION_FAILED," % fail)
                w("%s::android::hardware::details::kCannotWrap);" % (" " * pad))
                w("  }")

        def begin_and_wrap():
            # Begins the call, then wraps; a failed wrap ends the begun call.
            w('  %sbeginPassthrough("%s", %s);' % (this, m.name, m.entry_list()))
            wrap("%sfailBegun" % this, 23)

        if not m.oneway and ifaces and (m.direct or not m.results):
            # Interface arguments wrapped before the call; the answer (a
            # status, or the single value) is the implementation's.
            wrap("::android::hardware::Status::fromExceptionCode", 59)
            call = ", ".join(("carried_%s" % n if k == "iface" else n) for (c, k), n in m.args)
            w('  return %sforward("%s", %s, [&] { return %simpl()->%s(%s); });'
              % (this, m.name, m.entry_list(), this, m.name, call))
            w("}")
            return out
        if not m.oneway and carries:
            # Interface arguments wrapped before the call, interface results
            # before the caller's callback sees them.
            w("  if (!_hidl_cb) {")
            w("    return ::android::hardware::Status::fromExceptionCode(::android::hardware::Status::EX_ILLEGAL_ARGUMENT,")
            w("                                                           ::android::hardware::details::kNullSyncCallback);")
            w("  }")
            begin_and_wrap()
            call = "".join(("carried_%s" % n if k == "iface" else n) + ", " for (c, k), n in m.args)
            w("  return %sforwardBegun<%s>(" % ("this->template " if this else "", ", ".join(c for (c, k), _ in m.results)))
            w('      "%s", _hidl_cb, [&](auto fwd) { return %simpl()->%s(%sfwd); });' % (m.name, this, m.name, call))
            w("}")
            return out
        if not m.oneway:
            if len(m.results) > 1:
                raise Error("%s: a passthrough method with several results is not supported" % m.name)
            call_args = "".join(n + ", " for n in m.arg_names(False))
            if m.results and not m.direct:
                w("  return %sforwardWithResult<%s>(" % ("this->template " if this else "", m.results[0][0][0]))
                w('      "%s", _hidl_cb, %s,' % (m.name, m.entry_list()))
                w("      [&](auto fwd) { return %simpl()->%s(%sfwd); });" % (this, m.name, call_args))
            else:
                w('  return %sforward("%s", %s, [&] { return %simpl()->%s(%s); });'
                  % (this, m.name, m.entry_list(), this, m.name, call_args[:-2]))
            w("}")
            return out
        caps, call = [], []
        for (c, k), n in m.args:
            if k == "iface":
                caps.append("carried_%s" % n)
                call.append("carried_%s" % n)
            else:
                caps.append("%s = %s(%s)" % (n, c, n))
                call.append(n)
        closure = "[%s](const %s<I>& impl) { impl->%s(%s); }" % (", ".join(caps), SP, m.name, ", ".join(call))
        if not ifaces:
            w('  return %squeueOneway("%s", %s,' % (this, m.name, m.entry_list()))
            w("      %s);" % closure)
        else:
            begin_and_wrap()
            w('  return %squeueBegun("%s", %s);' % (this, m.name, closure))
        w("}")
        return out

    def marshaller(self, m):
        I, N = self.I, self.N
        out = ["%s BpHw%s::_hidl_%s(%s) {" % (m.ret(), N, m.name, self.marshaller_params(m, True))]
        w = out.append
        args = "".join(", " + n for n in m.arg_names(False))
        instr = "_hidl_instrumentor" if self.hooks else "nullptr"
        if m.oneway and not self.hooks:
            raise Error("%s: oneway methods of a package without hooks are not supported" % m.where)
        if m.direct:
            w("  " + m.names(I))
            w("  %s _hidl_out{};" % m.direct)
            w("  ::android::hardware::Return<void> _hidl_ret = vendor_hidl::twoWayProxyCall<%s>(" % m.direct)
            w("      _hidl_this, %s, kNames, [&](%s _hidl_value) { _hidl_out = _hidl_value; }%s);" % (instr, m.direct, args))
            w("  if (!_hidl_ret.isOk()) return _hidl_ret.status();")
            w("  return _hidl_out;")
        elif m.oneway or not m.results:
            w("  " + m.names(I))
            if m.oneway:
                w("  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames%s);" % args)
            else:
                w("  return vendor_hidl::twoWayProxyCall<>(_hidl_this, %s, kNames, [] {}%s);" % (instr, args))
        else:
            w("  if (!_hidl_cb) {")
            w("    return ::android::hardware::Status::fromExceptionCode(::android::hardware::Status::EX_ILLEGAL_ARGUMENT,")
            w('                                                           "Null synchronous callback passed.");')
            w("  }")
            w("  " + m.names(I))
            types = ", ".join(c for (c, k), _ in m.results)
            params = ", ".join("%s %s" % (c if k == "scalar" else "const %s&" % c, n) for (c, k), n in m.results)
            w("  return vendor_hidl::twoWayProxyCall<%s>(" % types)
            w("      _hidl_this, %s, kNames, [&](%s) { _hidl_cb(%s); }%s);"
              % (instr, params, ", ".join(n for _, n in m.results), args))
        w("}")
        return out

    def unmarshaller(self, m):
        I, N = self.I, self.N
        i = self.i
        out = ["::android::status_t BnHw%s::_hidl_%s(%s) {" % (N, m.name, self.unmarshaller_params())]
        w = out.append
        w("  " + m.names(I))
        held = "".join(", " + c for (c, k), _ in m.args)
        lparams = "".join(", %s %s" % (c if k == "scalar" else "const %s&" % c, n) for (c, k), n in m.args)
        call = ", ".join(n for _, n in m.args)
        if m.oneway:
            w("  (void)_hidl_cb;")
            w("  return vendor_hidl::onewayStubCall<%s%s>(_hidl_this, _hidl_data, _hidl_reply, kNames," % (I, held))
            w("                                          [](%s* impl%s) { impl->%s(%s); });" % (I, lparams, m.name, call))
        else:
            tag = "%s::%s" % (fq(i), N)
            w("  return vendor_hidl::twoWayStubCall<%s%s>(" % (I, held))
            w('      _hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kNames, "%s", %s,'
              % (tag, "true" if self.hooks else "false"))
            ifres = [n for (c, k), n in m.results if k == "iface"]
            if m.direct or (not m.results and self.form == "library"):
                # The implementation's own failure is the reply's status.
                w("      [](%s* impl, vendor_hidl::StubReply& out%s) {" % (I, lparams))
                w("        %s _hidl_ret = impl->%s(%s);" % (m.ret(), m.name, call))
                w("        if (_hidl_ret.isOk()) {")
                w("          out.results(%s);" % ("_hidl_ret.withDefault(%s{})" % m.direct if m.direct else ""))
                w("        } else {")
                w("          out.fail(_hidl_ret.status());")
                w("        }")
                w("      });")
            elif m.results and ifres and self.form == "library":
                rparams = ", ".join("%s %s" % (c if k == "scalar" else "const %s&" % c, n) for (c, k), n in m.results)
                w("      [](%s* impl, vendor_hidl::StubReply& out%s) {" % (I, lparams))
                w("        impl->%s(%s[&](%s) {" % (m.name, "".join(n + ", " for _, n in m.args), rparams))
                w("          // An interface result that yields no binder cannot be handed on:")
                w("          // the reply says so instead of carrying an ok status without it.")
                w("          if (%s) {" % " ||\n              ".join(
                    "(%s != nullptr && ::android::hardware::details::toBinder(%s) == nullptr)" % (n, n) for n in ifres))
                w("            out.fail(::android::hardware::Status::fromStatusT(::android::UNKNOWN_ERROR));")
                w("            out.setError(::android::UNKNOWN_ERROR);")
                w("            return;")
                w("          }")
                w("          out.results(%s);" % ", ".join(n for _, n in m.results))
                w("        });")
                w("      });")
            elif m.results:
                rparams = ", ".join("%s %s" % (c if k == "scalar" else "const %s&" % c, n) for (c, k), n in m.results)
                w("      [](%s* impl, vendor_hidl::StubReply& out%s) {" % (I, lparams))
                w("        impl->%s(%s[&](%s) { out.results(%s); });" % (
                    m.name, "".join(n + ", " for _, n in m.args), rparams, ", ".join(n for _, n in m.results)))
                w("      });")
            else:
                w("      [](%s* impl, vendor_hidl::StubReply& out%s) {" % (I, lparams))
                w("        impl->%s(%s);" % (m.name, call))
                w("        out.results();")
                w("      });")
        w("}")
        return out

    def identity(self):
        i, I, N = self.i, self.I, self.N
        chain = list(reversed(self.chain))
        descs = ", ".join("%s::descriptor" % ("%s" % I if p is i else qual(p)) for p in chain)
        hashes = ", ".join("%s::kHash" % ("%s" % I if p is i else qual(p)) for p in chain)
        out = ['const char* %s::descriptor = "%s::%s";' % (I, fq(i), I),
               "const ::android::hidl::base::V1_0::Hash %s::kHash = {%s};" % (
                   I, ", ".join("0x%s" % self.hash[k:k + 2] for k in range(0, 64, 2))),
               "",
               "%s<void> %s::interfaceChain(interfaceChain_cb _hidl_cb) {" % (RET, I),
               "  _hidl_cb(::android::hardware::hidl_vec<::android::hardware::hidl_string>{%s, %s::descriptor});"
               % (descs, BASE),
               "  return ::android::hardware::Void();",
               "}",
               "%s<void> %s::getHashChain(getHashChain_cb _hidl_cb) {" % (RET, I),
               "  _hidl_cb(::android::hardware::hidl_vec<::android::hidl::base::V1_0::Hash>{%s, %s::kHash});"
               % (hashes, BASE),
               "  return ::android::hardware::Void();",
               "}",
               "%s<%s<%s>> %s::castFrom(const %s<%s>& parent, bool) { return parent; }" % (RET, SP, I, I, SP, I)]
        froms = (self.chain[:-1] if self.form == "library" else []) + [None]
        for p in froms:
            t = qual(p) if p else BASE
            out += ["%s<%s<%s>> %s::castFrom(const %s<%s>& parent, bool emitError) {" % (RET, SP, I, I, SP, t),
                    "  return ::android::hardware::details::castInterface<%s, %s, BpHw%s>(parent, descriptor, emitError);"
                    % (I, t, N),
                    "}"]
        if self.form == "library":
            out.append('VENDOR_HIDL_SERVICE_MEMBERS(%s, BpHw%s, "%s", "%s")' % (I, N, fq(i), I))
        else:
            out += ["%s<void> %s::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {" % (RET, I),
                    "  _hidl_cb(::android::hardware::hidl_string(descriptor));",
                    "  return ::android::hardware::Void();",
                    "}"]
        return out

    def stub_body(self):
        I, N, i = self.I, self.N, self.i
        out = ["BnHw%s::BnHw%s(const %s<%s>& _hidl_impl)" % (N, N, SP, I),
               '    : BnHwBase(_hidl_impl, "%s", "%s"), _hidl_mImpl(_hidl_impl) {' % (fq(i), I),
               "  auto prio = ::android::hardware::details::gServicePrioMap.get(_hidl_impl.get(), {0, 0});",
               "  mSchedPolicy = prio.first;",
               "  mSchedPriority = prio.second;"] + (
               ["  setRequestingSid(::android::hardware::details::gServiceSidMap.get(_hidl_impl.get(), false));"]
               if self.requesting_sid else []) + [
               "}",
               "",
               "BnHw%s::~BnHw%s() {" % (N, N),
               "  ::android::hardware::details::gBnMap.eraseIfEqual(_hidl_mImpl.get(),",
               "                                                    ::android::wp<::android::hardware::BHwBinder>(this));",
               "}",
               "",
               "bool BnHw%s::dispatch(::android::hidl::base::V1_0::BnHwBase* stub, uint32_t code," % N,
               "                      const ::android::hardware::Parcel& data, ::android::hardware::Parcel* reply,",
               "                      uint32_t flags, TransactCallback cb, ::android::status_t* err) {"]
        if not self.methods:
            out[-3:] = ["bool BnHw%s::dispatch(::android::hidl::base::V1_0::BnHwBase*, uint32_t, const ::android::hardware::Parcel&,"
                        % N,
                        "                      ::android::hardware::Parcel*, uint32_t, TransactCallback, ::android::status_t*) {",
                        "  return false;",
                        "}"]
        else:
            out += ["  const bool oneway = (flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0;",
                    "  switch (code) {"]
        for m in self.methods:
            out.append("    case %d:" % m.code)
            out.append("      *err = %soneway ? ::android::UNKNOWN_ERROR" % ("!" if m.oneway else ""))
            out.append("                 : %s::_hidl_%s(stub, data, reply, cb);" % (self.decl_bn(m), m.name))
            out.append("      return true;")
        if self.methods:
            out += ["    default:",
                    "      return false;",
                    "  }",
                    "}"]
        out += ["",
                "::android::status_t BnHw%s::onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,"
                % N,
                "                                  ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,",
                "                                  TransactCallback _hidl_cb) {",
                "  ::android::status_t _hidl_err = ::android::OK;",
                "  if (!dispatch(this, _hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb, &_hidl_err)) {",
                "    return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);",
                "  }",
                "  return vendor_hidl::finishDispatch(_hidl_err, _hidl_reply);",
                "}"]
        return out

    def source(self):
        i, I, N = self.i, self.I, self.N
        out = ["// Generated by hidl/tools/hidlgen.py from the description of %s::%s; do not edit." % (fq(i), I),
               "#include <%s>" % inc_of(i.package, i.version, I)]
        if self.tmpl is not None:
            out.append("#include <%s>" % inc_of(self.tmpl.package, self.tmpl.version, "%sMethods_impl" % N))
        if self.form == "library":
            out.append("#include <vendor_hidl/identity.h>")
        out.append("")
        out += hidlgen.open_namespaces(i.package, i.version)
        w = out.append
        w("")
        out += self.identity()
        w("")
        w("// ---- proxy")
        base = ("BpHwInterface<%s>" % I if self.tmpl is None
                else "%s::BpHw%sMethods<%s>" % (self.tmpl_ns(), N, I))
        w("BpHw%s::BpHw%s(const %s<::android::hardware::IBinder>& remote)" % (N, N, SP))
        w('    : %s(remote, "%s", "%s") {}' % (base, fq(i), I))
        for m in self.own:
            out += self.marshaller(m)
        for m in self.extra:
            out += self.proxy_forward(m, "BpHw%s" % N, None)
        w("")
        w("// ---- stub")
        if self.form == "library":
            out += self.stub_body()
        for m in self.own:
            out += self.unmarshaller(m)
        if self.form == "library":
            w("")
            w("// ---- passthrough")
            w("Bs%s::Bs%s(const %s<%s>& impl)" % (N, N, SP, I))
            pbase = ("BsInterface<%s>" % I if self.tmpl is None
                     else "%s::Bs%sMethods<%s>" % (self.tmpl_ns(), N, I))
            if self.tmpl is None:
                pbase = "::android::hardware::details::" + pbase
            w("    : %s(" % pbase)
            w('          impl, ::android::hardware::details::PassthroughNames{"%s", "%s", "%s", "%s", %s}) {}'
              % (fq(i), i.package, i.version, I, "true" if self.hooks else "false"))
            for m in self.extra:
                out += self.passthrough_body(m, "Bs%s" % N, None, "", I)
        w("")
        out += hidlgen.close_namespaces(i.package, i.version)
        if self.tmpl is not None:
            w("")
            out += hidlgen.open_namespaces(self.tmpl.package, self.tmpl.version)
            w("template class BpHw%sMethods<%s>;" % (N, qual(i)))
            w("template class Bs%sMethods<%s>;" % (N, qual(i)))
            out += hidlgen.close_namespaces(self.tmpl.package, self.tmpl.version)
        return "\n".join(out) + "\n"

    def methods_impl(self):
        """<Name>Methods_impl.h: the member definitions of the shared
        templates, included by the sources that instantiate them."""
        i, N = self.i, self.N
        guard = hidlgen.guard_of(inc_of(i.package, i.version, "%sMethods_impl" % N))
        out = ["// Generated by hidl/tools/hidlgen.py from the description of %s::%s; do not edit." % (fq(i), self.I),
               "// The shared proxy and passthrough methods of %s; included by the sources" % self.I,
               "// that instantiate them.",
               "#ifndef %s" % guard, "#define %s" % guard,
               "#include <%s>" % inc_of(i.package, i.version, self.I), ""]
        out += hidlgen.open_namespaces(i.package, i.version)
        for m in self.methods:
            out.append("template <typename I>")
            out += self.proxy_forward(m, "BpHw%sMethods<I>" % N, "typename I::%s_cb" % m.name)
        for m in self.methods:
            out.append("template <typename I>")
            out += self.passthrough_body(m, "Bs%sMethods<I>" % N, "typename I::%s_cb" % m.name, "this->", None)
        out.append("")
        out += hidlgen.close_namespaces(i.package, i.version)
        out += ["", "#endif  // %s" % guard]
        return "\n".join(out) + "\n"


# ---- records ---------------------------------------------------------------------

def types_header(uni, package, version, offset_type):
    path = uni.types_path(package, version)
    uni.load(package, version)
    prefix = "%s@%s::" % (package, version)
    order = hidlgen.declaration_order(path)
    known = {**uni.records, **ENUMS}
    embedded, checked = hidlgen.member_kinds(known, {})
    # The enumerations that records hold state their values, so that a
    # received record's bytes are checked (and so are their arguments).
    in_records = {b for r in uni.records.values() for t, _ in r.members for b in hidlgen.base_names(t)}
    inc = inc_of(package, version, "types")
    guard = hidlgen.guard_of(inc)
    includes = []
    for name in order:
        if prefix + name in ENUMS:
            continue
        for t, _ in uni.records[prefix + name].members:
            for mm in re.finditer(r"([\w.]+)@(\d+\.\d+)::", t):
                h = inc_of(mm.group(1), mm.group(2), "types")
                if (mm.group(1), mm.group(2)) != (package, version) and h not in includes:
                    includes.append(h)
    out = ["// Generated by hidl/tools/hidlgen.py from the package types of %s@%s; do not edit." % (package, version),
           "#ifndef %s" % guard, "#define %s" % guard]
    out += ["#include <%s>" % h for h in includes]
    out += ["#include <vendor_hidl/marshal.h>", "", "#include <cstddef>", "#include <cstdint>", ""]
    out += hidlgen.open_namespaces(package, version)
    w = out.append
    for name in order:
        if prefix + name in ENUMS:
            w("")
            out += hidlgen.enum_decl(ENUMS[prefix + name], "")
            if prefix + name in in_records:
                out += hidlgen.enum_check(ENUMS[prefix + name], name)
            continue
        r = uni.records[prefix + name]
        size, align, offsets = hidlgen.record_layout(r, known, {})
        key = prefix + name
        w("")
        w("struct %s {" % name)
        w("  static constexpr bool kHidlRecord = true;")
        for t, n in r.members:
            e, count = hidlgen.array_of(t)
            w("  %s %s%s;" % (member_cpp(e or t), n, "[%d]" % count if e else ""))
        w("};")
        w('static_assert(sizeof(%s) == %d && alignof(%s) == %d, "%s layout");' % (name, size, name, align, name))
        checks = ["offsetof(%s, %s) == %d" % (name, n, o) for n, o in offsets]
        w("static_assert(%s,\n              \"%s member offsets\");" % (" &&\n              ".join(checks), name))
        if embedded(key):
            w("::android::status_t writeEmbeddedToParcel(const %s& obj, ::android::hardware::Parcel* parcel," % name)
            w("                                          %s parentHandle, %s parentOffset);" % (offset_type, offset_type))
            w("::android::status_t readEmbeddedFromParcel(const %s& obj, const ::android::hardware::Parcel& parcel," % name)
            w("                                           %s parentHandle, %s parentOffset);" % (offset_type, offset_type))
        else:
            w("inline ::android::status_t writeEmbeddedToParcel(const %s&, ::android::hardware::Parcel*, size_t, size_t) {" % name)
            w("  return ::android::OK;")
            w("}")
            w("inline ::android::status_t readEmbeddedFromParcel(const %s&, const ::android::hardware::Parcel&, size_t,"
              % name)
            w("                                                  size_t) {")
            w("  return ::android::OK;")
            w("}")
        if checked(key):
            w("bool hidlFieldsValid(const %s& r);" % name)
    w("")
    out += hidlgen.close_namespaces(package, version)
    w("")
    w("#endif  // %s" % guard)
    return "\n".join(out) + "\n"


def types_source(uni, package, version, offset_type):
    path = uni.types_path(package, version)
    prefix = "%s@%s::" % (package, version)
    order = hidlgen.declaration_order(path)
    embedded, checked = hidlgen.member_kinds({**uni.records, **ENUMS}, {})
    out = ["// Generated by hidl/tools/hidlgen.py from the package types of %s@%s; do not edit." % (package, version),
           "#include <%s>" % inc_of(package, version, "types"), ""]
    out += hidlgen.open_namespaces(package, version)
    w = out.append
    for name in order:
        if prefix + name in ENUMS:
            continue
        r = uni.records[prefix + name]
        emb = ", ".join("&%s::%s" % (name, n) for t, n in r.members if embedded(t))
        chk = ", ".join("&%s::%s" % (name, n) for t, n in r.members if checked(t))
        if emb:
            w("")
            w("// The embedded buffers of the members in order; the first failure is returned.")
            w("::android::status_t writeEmbeddedToParcel(const %s& obj, ::android::hardware::Parcel* parcel," % name)
            w("                                          %s parentHandle, %s parentOffset) {" % (offset_type, offset_type))
            w("  return vendor_hidl::writeFields(obj, parcel, parentHandle, parentOffset, %s);" % emb)
            w("}")
            w("::android::status_t readEmbeddedFromParcel(const %s& obj, const ::android::hardware::Parcel& parcel," % name)
            w("                                           %s parentHandle, %s parentOffset) {" % (offset_type, offset_type))
            w("  return vendor_hidl::readFields(obj, parcel, parentHandle, parentOffset, %s);" % emb)
            w("}")
        if chk:
            w("bool hidlFieldsValid(const %s& r) { return vendor_hidl::fieldsValid(r, %s); }" % (name, chk))
    w("")
    out += hidlgen.close_namespaces(package, version)
    return "\n".join(out) + "\n"


def registration(chains, package, version):
    """Load-time registration of the stub and passthrough constructors of
    the package's interfaces, and their removal at unload."""
    ns = ns_of(package, version)
    names = [c[-1].name for c in chains]
    out = ["// Generated by hidl/tools/hidlgen.py for %s@%s; do not edit." % (package, version)]
    out += ["#include <%s>" % inc_of(package, version, n) for n in names]
    out += ["",
            "namespace {",
            "namespace details = ::android::hardware::details;",
            "",
            "template <typename I, typename Bn, typename Bs>",
            "void registerInterface() {",
            "  details::getBnConstructorMap().set(I::descriptor, [](void* iface) -> ::android::sp<::android::hardware::IBinder> {",
            "    return new Bn(dynamic_cast<I*>(static_cast<%s*>(iface)));" % BASE,
            "  });",
            "  details::getBsConstructorMap().set(I::descriptor, [](void* iface) -> ::android::sp<%s> {" % BASE,
            "    return new Bs(dynamic_cast<I*>(static_cast<%s*>(iface)));" % BASE,
            "  });",
            "}",
            "",
            "__attribute__((constructor)) void static_constructor() {"]
    out += ["  registerInterface<%s::%s, %s::BnHw%s, %s::Bs%s>();" % (ns, n, ns, n[1:], ns, n[1:]) for n in names]
    out += ["}", "",
            "__attribute__((destructor)) void static_destructor() {",
            "  for (const char* d : {%s}) {" % ", ".join("%s::%s::descriptor" % (ns, n) for n in names),
            "    details::getBnConstructorMap().erase(d);",
            "    details::getBsConstructorMap().erase(d);",
            "  }",
            "}",
            "}  // namespace"]
    return "\n".join(out) + "\n"


def read_hashes(path):
    """{"package@version::IName": hex digest} from a table of
    '<64 hex digits> <package@version::IName>' lines."""
    pairs = hidlgen.read_word_pairs(
        path, lambda digest, name: re.fullmatch(r"[0-9a-f]{64}", digest) and "::" in name,
        "<sha-256 in hex> <package@version::IName>")
    return {name: digest for digest, name in pairs}


class Hashes(dict):
    """The recorded hashes by interface, and the tables they come from."""

    def __init__(self):
        super().__init__()
        self.sources = []


def generate_package(a, package, version, units, chains, out_dir):
    """The outputs {path: text} of one package in the binding form."""
    uni = Universe(a.roots)
    hashes = Hashes()
    for h in a.hashes:
        hashes.update(read_hashes(h))
        hashes.sources.append(h)
    inc_dir = os.path.join(out_dir, "include", *package.split("."), version)
    outputs = {}
    offset_type = a.offset_type or "size_t"
    if uni.types_path(package, version):
        outputs[os.path.join(inc_dir, "types.h")] = types_header(uni, package, version, offset_type)
        outputs[os.path.join(out_dir, "types.cpp")] = types_source(uni, package, version, offset_type)
    ordered = []
    for h, names in units:
        if len(names) != 1 or h != names[0]:
            raise Error("this form writes one header per interface, named after it (%s)" % h)
        chain = chains[names[0]]
        ordered.append(chain)
        aliases = [tuple(x.split("=", 1)) for x in getattr(a, "alias", None) or []]
        g = Gen(chain, uni, a.form, a.templates, hashes, names[0] in a.virtual_parent, aliases,
                not getattr(a, "no_hooks", False), getattr(a, "requesting_sid", False))
        outputs[os.path.join(inc_dir, h + ".h")] = g.header()
        outputs[os.path.join(out_dir, h + ".cpp")] = g.source()
        if g.owns_templates:
            outputs[os.path.join(inc_dir, "%sMethods_impl.h" % g.N)] = g.methods_impl()
    if a.form == "library":
        outputs[os.path.join(out_dir, "registration.cpp")] = registration(ordered, package, version)
    return outputs
