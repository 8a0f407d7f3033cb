// Helpers shared by the proxies and stubs of the vendor GNSS interfaces.
#ifndef LOCHIDL_TRANSPORT_H
#define LOCHIDL_TRANSPORT_H
#include <vendor_hidl/marshal.h>

#include <cstring>
#include <type_traits>

namespace vendor {
namespace hlv {
namespace gnss {
namespace transport {

constexpr const char* kPackage = "vendor.hlv.gnss";

// A two-way call without results.
template <typename... A>
::android::hardware::Return<void> callVoid(::android::hardware::IInterface* self,
                                           const vendor_hidl::MethodNames& n, const A&... args) {
  return vendor_hidl::twoWayProxyCall<>(
      self, nullptr, n, [] {}, args...);
}

// A two-way call whose one result is returned.
template <typename R, typename... A>
::android::hardware::Return<R> callWithResult(::android::hardware::IInterface* self,
                                              const vendor_hidl::MethodNames& n, const A&... args) {
  R result{};
  ::android::hardware::Return<void> r = vendor_hidl::twoWayProxyCall<R>(
      self, nullptr, n, [&](const R& v) { result = v; }, args...);
  if (!r.isOk()) return ::android::hardware::Return<R>(r.status());
  return result;
}

// The reply of a call on the object: its result, or the failed status.
template <typename R>
void answer(vendor_hidl::StubReply& out, const ::android::hardware::Return<R>& r) {
  if (!r.isOk()) {
    out.fail(r.status());
  } else if constexpr (std::is_void_v<R>) {
    out.results();
  } else {
    out.results(static_cast<R>(r));
  }
}

// What a proxy answers for a method whose arguments cannot cross processes.
inline ::android::hardware::Status unsupported() {
  return ::android::hardware::Status::fromExceptionCode(::android::hardware::Status::EX_UNSUPPORTED_OPERATION);
}

// Doubles travel as their 64-bit patterns.
inline uint64_t bitsOf(double v) {
  uint64_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}
inline double doubleOf(uint64_t b) {
  double v;
  memcpy(&v, &b, sizeof v);
  return v;
}
// Floats as their 32-bit patterns.
inline uint32_t floatBits(float v) {
  uint32_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}
inline float floatOf(uint32_t b) {
  float v;
  memcpy(&v, &b, sizeof v);
  return v;
}

}  // namespace transport
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // LOCHIDL_TRANSPORT_H
