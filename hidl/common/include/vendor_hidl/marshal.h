// Marshalling shared by the interface libraries' proxies and stubs: writing
// and reading one argument of each kind, and the whole of a oneway call on
// both sides (trace section, instrumentation events, token, arguments,
// transaction; and on the stub side the token check, argument reads, the
// implementation call and the ok reply).
//
// A record type R marks itself with `static constexpr bool kHidlRecord =
// true` and has writeEmbeddedToParcel / readEmbeddedFromParcel overloads
// (found by argument-dependent lookup); it travels as one buffer of
// sizeof(R) and its embedded buffers.
#ifndef VENDOR_HIDL_MARSHAL_H
#define VENDOR_HIDL_MARSHAL_H
#include <hidl/HidlTransportSupport.h>

#include <concepts>
#include <cstring>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vendor_hidl {

using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IBinder;
using ::android::hardware::IInterface;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using Instrumentor = ::android::hardware::details::HidlInstrumentor;

template <typename T>
concept Record = T::kHidlRecord;

template <typename T>
struct IsInterfaceRef : std::false_type {};
template <typename I>
struct IsInterfaceRef<sp<I>> : std::true_type {};

// ---- checks of received values -------------------------------------------------
// A received record is used in place in the parcel, so the bytes of its
// bool and enum members are checked before any code reads them: a bool
// must be 0 or 1, an enum one of its values. A record or plain element
// type that has such members lists them (with the members that hold them:
// nested records, arrays, vectors) in an overload found by
// argument-dependent lookup, declared beside the type:
//   bool hidlFieldsValid(const T& r) { return vendor_hidl::fieldsValid(r, &T::flag, &T::list); }
// An enum type that appears in a record states its values the same way:
//   constexpr bool hidlEnumValid(E e);
// A type without hidlFieldsValid carries neither. A bad byte refuses the
// whole transaction with BAD_VALUE.
template <typename T>
concept HasFieldChecks = requires(const T& t) {
  { hidlFieldsValid(t) } -> std::same_as<bool>;
};

template <typename T>
struct IsHidlVec : std::false_type {};
template <typename T>
struct IsHidlVec<hidl_vec<T>> : std::true_type {
  using Element = T;
};

// Whether values of T have bytes to check at all (so vectors of plain
// numbers are not walked).
template <typename T>
constexpr bool needsCheck() {
  if constexpr (std::is_same_v<T, bool> || std::is_enum_v<T> || HasFieldChecks<T>) {
    return true;
  } else if constexpr (std::is_array_v<T>) {
    return needsCheck<std::remove_all_extents_t<T>>();
  } else if constexpr (IsHidlVec<T>::value) {
    return needsCheck<typename IsHidlVec<T>::Element>();
  } else {
    return false;
  }
}

template <typename E>
concept HasEnumCheck = requires(E e) {
  { hidlEnumValid(e) } -> std::same_as<bool>;
};

template <typename T>
bool valueValid(const T& v) {
  if constexpr (!needsCheck<T>()) {
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    // The byte is read as a byte: loading a bool that is neither 0 nor 1
    // is undefined.
    unsigned char byte = 0;
    std::memcpy(&byte, &v, 1);
    return byte <= 1;
  } else if constexpr (std::is_enum_v<T>) {
    // An enum whose values are not stated (one that no record holds, in a
    // vector argument) is not checked.
    if constexpr (HasEnumCheck<T>) {
      std::underlying_type_t<T> raw{};
      std::memcpy(&raw, &v, sizeof raw);
      return hidlEnumValid(static_cast<T>(raw));
    } else {
      return true;
    }
  } else if constexpr (std::is_array_v<T>) {
    for (const auto& e : v)
      if (!valueValid(e)) return false;
    return true;
  } else if constexpr (IsHidlVec<T>::value) {
    const auto* data = v.data();
    for (size_t i = 0; i < v.size(); ++i)
      if (!valueValid(data[i])) return false;
    return true;
  } else {
    return hidlFieldsValid(v);
  }
}

// The listed members of a record, each checked as above.
template <typename R, typename... M>
bool fieldsValid(const R& r, M R::*... members) {
  return (valueValid(r.*members) && ...);
}

// ---- one argument ------------------------------------------------------------
template <Record R>
status_t writeArg(Parcel& p, const R& r) {
  size_t handle = 0;
  status_t err = p.writeBuffer(&r, sizeof(R), &handle);
  return err != OK ? err : writeEmbeddedToParcel(r, &p, handle, 0);
}
inline status_t writeArg(Parcel& p, bool v) { return p.writeBool(v); }
inline status_t writeArg(Parcel& p, int32_t v) { return p.writeInt32(v); }
inline status_t writeArg(Parcel& p, uint32_t v) { return p.writeUint32(v); }
inline status_t writeArg(Parcel& p, int64_t v) { return p.writeInt64(v); }
inline status_t writeArg(Parcel& p, uint64_t v) { return p.writeUint64(v); }
inline status_t writeArg(Parcel& p, const hidl_handle& h) { return p.writeNativeHandleNoDup(h.getNativeHandle()); }
// A string travels as its own buffer and the embedded text.
inline status_t writeArg(Parcel& p, const hidl_string& s) {
  size_t handle = 0;
  status_t err = p.writeBuffer(&s, sizeof s, &handle);
  return err != OK ? err : ::android::hardware::writeEmbeddedToParcel(s, &p, handle, 0);
}
inline status_t writeArg(Parcel& p, const hidl_vec<hidl_string>& v) {
  return ::android::hardware::writeStringVecToParcel(v, &p);
}
template <typename T>
  requires(std::is_trivially_copyable_v<T> && !Record<T>)
status_t writeArg(Parcel& p, const hidl_vec<T>& v) {
  size_t handle = 0;
  return ::android::hardware::writeVecToParcel(v, &p, &handle);
}
template <Record R>
status_t writeArg(Parcel& p, const hidl_vec<R>& v) {
  size_t handle = 0, child = 0;
  status_t err = p.writeBuffer(&v, sizeof v, &handle);
  if (err == OK) err = ::android::hardware::writeEmbeddedToParcel(v, &p, handle, 0, &child);
  for (size_t i = 0; err == OK && i < v.size(); ++i) err = writeEmbeddedToParcel(v[i], &p, child, i * sizeof(R));
  return err;
}
template <typename E>
  requires std::is_enum_v<E>
status_t writeArg(Parcel& p, E e) {
  // 64-bit enums travel whole; the others widened to 32 bits.
  if constexpr (sizeof(E) == sizeof(uint64_t)) {
    return p.writeUint64(static_cast<uint64_t>(e));
  } else {
    return p.writeUint32(static_cast<uint32_t>(e));
  }
}
// An interface reference as a strong binder: null as null; a reference
// that yields no binder fails with UNKNOWN_ERROR.
template <typename I>
status_t writeArg(Parcel& p, const sp<I>& iface) {
  if (iface == nullptr) return p.writeStrongBinder(nullptr);
  sp<IBinder> binder = ::android::hardware::details::toBinder(iface);
  if (binder == nullptr) return ::android::UNKNOWN_ERROR;
  return p.writeStrongBinder(binder);
}

// How a received argument is held during the call: records and vectors
// in place in the parcel, scalars by value, interfaces as references.
template <typename T>
struct Arg {
  using Held = const T*;
  static const T& get(const Held& h) { return *h; }
};
template <>
struct Arg<bool> {
  using Held = bool;
  static bool get(Held h) { return h; }
};
template <>
struct Arg<int32_t> {
  using Held = int32_t;
  static int32_t get(Held h) { return h; }
};
template <>
struct Arg<uint32_t> {
  using Held = uint32_t;
  static uint32_t get(Held h) { return h; }
};
template <>
struct Arg<int64_t> {
  using Held = int64_t;
  static int64_t get(Held h) { return h; }
};
template <>
struct Arg<uint64_t> {
  using Held = uint64_t;
  static uint64_t get(Held h) { return h; }
};
template <>
struct Arg<hidl_handle> {
  using Held = hidl_handle;
  static const hidl_handle& get(const Held& h) { return h; }
};
template <typename I>
struct Arg<sp<I>> {
  using Held = sp<I>;
  static const sp<I>& get(const Held& h) { return h; }
};

template <typename E>
  requires std::is_enum_v<E>
struct Arg<E> {
  using Held = E;
  static E get(Held h) { return h; }
};
// An enum travels widened to 32 bits (a 64-bit one whole); a value its storage type cannot hold,
// or one hidlEnumValid refuses (for the enums that state their values), is
// refused with BAD_VALUE rather than cut to another value.
template <typename E>
  requires std::is_enum_v<E>
status_t readArg(const Parcel& p, E* e) {
  using T = std::underlying_type_t<E>;
  using Wire = std::conditional_t<sizeof(T) == sizeof(uint64_t), uint64_t, uint32_t>;
  Wire v = 0;
  status_t err = OK;
  if constexpr (sizeof(Wire) == sizeof(uint64_t)) {
    err = p.readUint64(&v);
  } else {
    err = p.readUint32(&v);
  }
  if (err != OK) return err;
  if constexpr (sizeof(T) < sizeof(uint32_t)) {
    // A negative value of a signed storage type arrives sign-extended.
    const int64_t wide = std::is_signed_v<T> ? int64_t{static_cast<int32_t>(v)} : int64_t{v};
    if (wide < std::numeric_limits<T>::min() || wide > std::numeric_limits<T>::max()) return ::android::BAD_VALUE;
  }
  const E value = static_cast<E>(static_cast<T>(v));
  if constexpr (HasEnumCheck<E>) {
    if (!hidlEnumValid(value)) return ::android::BAD_VALUE;
  }
  *e = value;
  return OK;
}

template <Record R>
status_t readArg(const Parcel& p, const R** out) {
  size_t handle = 0;
  const void* buf = nullptr;
  status_t err = p.readBuffer(sizeof(R), &handle, &buf);
  if (err != OK) return err;
  err = readEmbeddedFromParcel(*static_cast<const R*>(buf), p, handle, 0);
  if (err == OK && !valueValid(*static_cast<const R*>(buf))) err = ::android::BAD_VALUE;
  if (err == OK) *out = static_cast<const R*>(buf);
  return err;
}
inline status_t readArg(const Parcel& p, bool* v) { return p.readBool(v); }
inline status_t readArg(const Parcel& p, int32_t* v) { return p.readInt32(v); }
inline status_t readArg(const Parcel& p, uint32_t* v) { return p.readUint32(v); }
inline status_t readArg(const Parcel& p, int64_t* v) { return p.readInt64(v); }
inline status_t readArg(const Parcel& p, uint64_t* v) { return p.readUint64(v); }
inline status_t readArg(const Parcel& p, hidl_handle* v) {
  const native_handle_t* h = nullptr;
  status_t err = p.readNullableNativeHandleNoDup(&h);
  if (err == OK) *v = h;
  return err;
}
inline status_t readArg(const Parcel& p, const hidl_string** out) {
  size_t handle = 0;
  const void* buf = nullptr;
  status_t err = p.readBuffer(sizeof(hidl_string), &handle, &buf);
  if (err != OK) return err;
  err = ::android::hardware::readEmbeddedFromParcel(*static_cast<const hidl_string*>(buf), p, handle, 0);
  if (err == OK) *out = static_cast<const hidl_string*>(buf);
  return err;
}
inline status_t readArg(const Parcel& p, const hidl_vec<hidl_string>** out) {
  return ::android::hardware::readStringVecFromParcel(p, out);
}
template <typename T>
  requires(std::is_trivially_copyable_v<T> && !Record<T>)
status_t readArg(const Parcel& p, const hidl_vec<T>** out) {
  size_t handle = 0;
  const hidl_vec<T>* v = nullptr;
  status_t err = ::android::hardware::readVecFromParcel(p, &v, &handle);
  if (err == OK && !valueValid(*v)) err = ::android::BAD_VALUE;
  if (err == OK) *out = v;
  return err;
}
template <Record R>
status_t readArg(const Parcel& p, const hidl_vec<R>** out) {
  size_t handle = 0, child = 0;
  const void* buf = nullptr;
  status_t err = p.readBuffer(sizeof(hidl_vec<R>), &handle, &buf);
  if (err != OK) return err;
  const auto* v = static_cast<const hidl_vec<R>*>(buf);
  err = ::android::hardware::readEmbeddedFromParcel(*v, p, handle, 0, &child);
  for (size_t i = 0; err == OK && i < v->size(); ++i) err = readEmbeddedFromParcel((*v)[i], p, child, i * sizeof(R));
  if (err == OK && !valueValid(*v)) err = ::android::BAD_VALUE;
  if (err == OK) *out = v;
  return err;
}
// A nullable binder turned into a reference: a remote binder into a new
// proxy, a local stub into its implementation when it is of interface I.
template <typename I>
status_t readArg(const Parcel& p, sp<I>* out) {
  sp<IBinder> binder;
  status_t err = p.readNullableStrongBinder(&binder);
  if (err != OK) return err;
  *out = ::android::hardware::details::fromBinder<I, typename I::ProxyType>(binder);
  return OK;
}

// ---- embedded members of records ---------------------------------------------
inline status_t embedWrite(const hidl_string& s, Parcel* p, size_t ph, size_t off) {
  return ::android::hardware::writeEmbeddedToParcel(s, p, ph, off);
}
inline status_t embedRead(const hidl_string& s, const Parcel& p, size_t ph, size_t off) {
  return ::android::hardware::readEmbeddedFromParcel(s, p, ph, off);
}
inline status_t embedWrite(const hidl_vec<hidl_string>& v, Parcel* p, size_t ph, size_t off) {
  return ::android::hardware::writeEmbeddedStringVec(v, p, ph, off);
}
inline status_t embedRead(const hidl_vec<hidl_string>& v, const Parcel& p, size_t ph, size_t off) {
  return ::android::hardware::readEmbeddedStringVec(v, p, ph, off);
}
template <typename T>
  requires(std::is_trivially_copyable_v<T> && !Record<T>)
status_t embedWrite(const hidl_vec<T>& v, Parcel* p, size_t ph, size_t off) {
  size_t child = 0;
  return ::android::hardware::writeEmbeddedToParcel(v, p, ph, off, &child);
}
template <typename T>
  requires(std::is_trivially_copyable_v<T> && !Record<T>)
status_t embedRead(const hidl_vec<T>& v, const Parcel& p, size_t ph, size_t off) {
  size_t child = 0;
  return ::android::hardware::readEmbeddedFromParcel(v, p, ph, off, &child);
}
inline status_t embedWrite(const hidl_handle& h, Parcel* p, size_t ph, size_t off) {
  return ::android::hardware::writeEmbeddedToParcel(h, p, ph, off);
}
inline status_t embedRead(const hidl_handle& h, const Parcel& p, size_t ph, size_t off) {
  return ::android::hardware::readEmbeddedFromParcel(h, p, ph, off);
}
template <Record R>
status_t embedWrite(const R& r, Parcel* p, size_t ph, size_t off) {
  return writeEmbeddedToParcel(r, p, ph, off);
}
template <Record R>
status_t embedRead(const R& r, const Parcel& p, size_t ph, size_t off) {
  return readEmbeddedFromParcel(r, p, ph, off);
}

// A vector whose elements have embedded buffers of their own (records,
// vectors, handles): its element buffer, then each element's buffers with
// the element buffer as parent.
template <typename T>
  requires(!std::is_trivially_copyable_v<T> || Record<T>)
status_t embedWrite(const hidl_vec<T>& v, Parcel* p, size_t ph, size_t off) {
  size_t child = 0;
  status_t err = ::android::hardware::writeEmbeddedToParcel(v, p, ph, off, &child);
  for (size_t i = 0; err == OK && i < v.size(); ++i) err = embedWrite(v[i], p, child, i * sizeof(T));
  return err;
}
template <typename T>
  requires(!std::is_trivially_copyable_v<T> || Record<T>)
status_t embedRead(const hidl_vec<T>& v, const Parcel& p, size_t ph, size_t off) {
  size_t child = 0;
  status_t err = ::android::hardware::readEmbeddedFromParcel(v, p, ph, off, &child);
  for (size_t i = 0; err == OK && i < v.size(); ++i) err = embedRead(v[i], p, child, i * sizeof(T));
  return err;
}
// A fixed-size array member: each element's buffers at its own offset in
// the same parent.
template <typename T, size_t N>
status_t embedWrite(const T (&a)[N], Parcel* p, size_t ph, size_t off) {
  status_t err = OK;
  for (size_t i = 0; err == OK && i < N; ++i) err = embedWrite(a[i], p, ph, off + i * sizeof(T));
  return err;
}
template <typename T, size_t N>
status_t embedRead(const T (&a)[N], const Parcel& p, size_t ph, size_t off) {
  status_t err = OK;
  for (size_t i = 0; err == OK && i < N; ++i) err = embedRead(a[i], p, ph, off + i * sizeof(T));
  return err;
}

template <typename R, typename M>
size_t memberOffset(const R& r, M R::*m) {
  return static_cast<size_t>(reinterpret_cast<const char*>(&(r.*m)) - reinterpret_cast<const char*>(&r));
}
// The embedded buffers of the listed members, in order; the first
// failure is returned.
template <typename R, typename... M>
status_t writeFields(const R& r, Parcel* p, size_t ph, size_t po, M R::*... members) {
  status_t err = OK;
  ((err = err == OK ? embedWrite(r.*members, p, ph, po + memberOffset(r, members)) : err), ...);
  return err;
}
template <typename R, typename... M>
status_t readFields(const R& r, const Parcel& p, size_t ph, size_t po, M R::*... members) {
  status_t err = OK;
  ((err = err == OK ? embedRead(r.*members, p, ph, po + memberOffset(r, members)) : err), ...);
  return err;
}

// The pointer an instrumentation list holds for a received argument.
template <typename H>
void* argPointer(const H& h) {
  if constexpr (std::is_pointer_v<H>) {
    return const_cast<void*>(static_cast<const void*>(h));
  } else {
    return const_cast<void*>(static_cast<const void*>(&h));
  }
}

// ---- a oneway call -----------------------------------------------------------
// Names of a method as the trace section and events report it.
struct MethodNames {
  const char* descriptor;  // token of the declaring version
  const char* package;     // "com.tesvane.nex.server"
  const char* version;     // declaring version, "2.2"
  const char* interfaceName;
  const char* method;
  uint32_t code;
};

template <typename... A>
Return<void> onewayProxyCall(IInterface* self, Instrumentor* instr, const MethodNames& n, const A&... args) {
  using ::android::hardware::details::CLIENT_API_ENTRY;
  using ::android::hardware::details::CLIENT_API_EXIT;
  ::android::hardware::details::traceBegin(n.interfaceName, n.method, "client");
  instr->fire(CLIENT_API_ENTRY, n.package, n.version, n.interfaceName, n.method,
              [&] { return std::vector<void*>{const_cast<void*>(static_cast<const void*>(&args))...}; });
  Parcel data, reply;
  status_t err = data.writeInterfaceToken(n.descriptor);
  ((err = err == OK ? writeArg(data, args) : err), ...);
  if (err == OK && (IsInterfaceRef<A>::value || ...)) ::android::hardware::ProcessState::self()->startThreadPool();
  if (err == OK) err = IInterface::asBinder(self)->transact(n.code, data, &reply, IBinder::FLAG_ONEWAY);
  ::android::hardware::details::traceEnd();
  if (err != OK) return Status::fromStatusT(err);
  instr->fire(CLIENT_API_EXIT, n.package, n.version, n.interfaceName, n.method, [] { return std::vector<void*>(); });
  return Status::ok();
}

// The stub side: `invoke(impl, args...)` calls the implementation, whose
// interface type Impl is found from the stub's implementation.
template <typename Impl, typename... A, typename Invoke>
status_t onewayStubCall(::android::hidl::base::V1_0::BnHwBase* stub, const Parcel& data, Parcel* reply,
                        const MethodNames& n, Invoke&& invoke) {
  using ::android::hardware::details::SERVER_API_ENTRY;
  using ::android::hardware::details::SERVER_API_EXIT;
  if (!data.enforceInterface(n.descriptor)) return ::android::BAD_TYPE;
  std::tuple<typename Arg<A>::Held...> held{};
  status_t err = OK;
  std::apply([&](auto&... h) { ((err = err == OK ? readArg(data, &h) : err), ...); }, held);
  if (err != OK) return err;
  sp<::android::hidl::base::V1_0::IBase> base = stub->getImpl();
  auto* impl = dynamic_cast<Impl*>(base.get());
  if (impl == nullptr) return ::android::UNKNOWN_ERROR;
  ::android::hardware::details::traceBegin(n.interfaceName, n.method, "server");
  stub->fire(SERVER_API_ENTRY, n.package, n.version, n.interfaceName, n.method, [&] {
    return std::apply([](auto&... h) { return std::vector<void*>{argPointer(h)...}; }, held);
  });
  std::apply([&](auto&... h) { invoke(impl, Arg<A>::get(h)...); }, held);
  ::android::hardware::details::traceEnd();
  stub->fire(SERVER_API_EXIT, n.package, n.version, n.interfaceName, n.method, [] { return std::vector<void*>(); });
  return ::android::hardware::writeToParcel(Status::ok(), reply);
}

// ---- a two-way call ------------------------------------------------------------
// Proxy side: token, arguments, transaction with flags 0, the reply's
// status, then the results R... read in order and handed to `deliver`.
// Events go to `instr` when it is given (hooked libraries).
template <typename... R, typename Deliver, typename... A>
Return<void> twoWayProxyCall(IInterface* self, Instrumentor* instr, const MethodNames& n, Deliver&& deliver,
                             const A&... args) {
  using ::android::hardware::details::CLIENT_API_ENTRY;
  using ::android::hardware::details::CLIENT_API_EXIT;
  ::android::hardware::details::traceBegin(n.interfaceName, n.method, "client");
  if (instr)
    instr->fire(CLIENT_API_ENTRY, n.package, n.version, n.interfaceName, n.method,
                [&] { return std::vector<void*>{const_cast<void*>(static_cast<const void*>(&args))...}; });
  Parcel data, reply;
  status_t err = data.writeInterfaceToken(n.descriptor);
  ((err = err == OK ? writeArg(data, args) : err), ...);
  if (err == OK && (IsInterfaceRef<A>::value || ...)) ::android::hardware::ProcessState::self()->startThreadPool();
  if (err == OK) err = IInterface::asBinder(self)->transact(n.code, data, &reply, 0);
  Status status;
  if (err == OK) err = ::android::hardware::readFromParcel(&status, reply);
  if (err == OK && !status.isOk()) {
    ::android::hardware::details::traceEnd();
    return status;
  }
  std::tuple<typename Arg<R>::Held...> held{};
  if (err == OK) std::apply([&](auto&... h) { ((err = err == OK ? readArg(reply, &h) : err), ...); }, held);
  ::android::hardware::details::traceEnd();
  if (err != OK) return Status::fromStatusT(err);
  std::apply([&](auto&... h) { deliver(Arg<R>::get(h)...); }, held);
  if (instr)
    instr->fire(CLIENT_API_EXIT, n.package, n.version, n.interfaceName, n.method, [&] {
      return std::apply([](auto&... h) { return std::vector<void*>{argPointer(h)...}; }, held);
    });
  return Status::ok();
}

// Stub side of a two-way call. `invoke(impl, out, args...)` calls the
// implementation; it answers through out.results(values...) from the
// result callback (at most once), or out.fail(status) for a failed return.
// The results are written after an ok status and the reply goes to the
// transaction callback. A result callback run twice or never ends the
// process with the fatal texts under `tag`.
class StubReply {
 public:
  StubReply(::android::hidl::base::V1_0::BnHwBase* stub, Parcel* reply, IBinder::TransactCallback cb,
            const MethodNames& n, const char* tag, bool hooks)
      : mStub(stub), mReply(reply), mCb(std::move(cb)), mNames(n), mGuard(tag, n.method), mHooks(hooks) {}
  template <typename... R>
  void results(const R&... r) {
    mGuard.enter();
    mErr = ::android::hardware::writeToParcel(Status::ok(), mReply);
    ((mErr = mErr == OK ? writeArg(*mReply, r) : mErr), ...);
    ::android::hardware::details::traceEnd();
    if (mHooks)
      mStub->fire(::android::hardware::details::SERVER_API_EXIT, mNames.package, mNames.version, mNames.interfaceName,
                  mNames.method, [&] { return std::vector<void*>{const_cast<void*>(static_cast<const void*>(&r))...}; });
    if (mCb) mCb(*mReply);
  }
  void fail(const Status& s) {
    mGuard.enter();
    mErr = ::android::hardware::writeToParcel(s, mReply);
    ::android::hardware::details::traceEnd();
    if (mCb) mCb(*mReply);
  }
  void checkCalled() const { mGuard.checkCalled(); }
  status_t error() const { return mErr; }
  void setError(status_t err) { mErr = err; }

 private:
  ::android::hidl::base::V1_0::BnHwBase* mStub;
  Parcel* mReply;
  IBinder::TransactCallback mCb;
  const MethodNames& mNames;
  ::android::hardware::details::ResultCallbackGuard mGuard;
  bool mHooks;
  status_t mErr = OK;
};

template <typename Impl, typename... A, typename Invoke>
status_t twoWayStubCall(::android::hidl::base::V1_0::BnHwBase* stub, const Parcel& data, Parcel* reply,
                        IBinder::TransactCallback cb, const MethodNames& n, const char* tag, bool hooks,
                        Invoke&& invoke) {
  using ::android::hardware::details::SERVER_API_ENTRY;
  if (!data.enforceInterface(n.descriptor)) return ::android::BAD_TYPE;
  std::tuple<typename Arg<A>::Held...> held{};
  status_t err = OK;
  std::apply([&](auto&... h) { ((err = err == OK ? readArg(data, &h) : err), ...); }, held);
  if (err != OK) return err;
  sp<::android::hidl::base::V1_0::IBase> base = stub->getImpl();
  auto* impl = dynamic_cast<Impl*>(base.get());
  if (impl == nullptr) return ::android::UNKNOWN_ERROR;
  ::android::hardware::details::traceBegin(n.interfaceName, n.method, "server");
  if (hooks)
    stub->fire(SERVER_API_ENTRY, n.package, n.version, n.interfaceName, n.method, [&] {
      return std::apply([](auto&... h) { return std::vector<void*>{argPointer(h)...}; }, held);
    });
  StubReply out(stub, reply, std::move(cb), n, tag, hooks);
  std::apply([&](auto&... h) { invoke(impl, out, Arg<A>::get(h)...); }, held);
  out.checkCalled();
  return out.error();
}

// Stub dispatch steps shared by every interface: the oneway bit must match
// the method; UNEXPECTED_NULL turns into an EX_NULL_POINTER reply.
inline status_t finishDispatch(status_t err, Parcel* reply) {
  if (err == ::android::UNEXPECTED_NULL) {
    return ::android::hardware::writeToParcel(Status::fromExceptionCode(Status::EX_NULL_POINTER), reply);
  }
  return err;
}

}  // namespace vendor_hidl

#endif  // VENDOR_HIDL_MARSHAL_H
