// What every interface of vendor.hlv.gnss carries for the HIDL runtime: its
// interface chain and descriptor (so the service manager and casts know
// it), and castFrom for local objects.
#ifndef VENDOR_HLV_GNSS_V1_0_LOCHIDLINTERFACE_H
#define VENDOR_HLV_GNSS_V1_0_LOCHIDLINTERFACE_H
#include <hidl/HidlTransportSupport.h>

#include <string>
#include <type_traits>

namespace vendor {
namespace hlv {
namespace gnss {
template <typename I>
concept LocHidlHasProxy = requires { typename I::ProxyType; } && std::is_base_of_v<I, typename I::ProxyType>;

// A proxy of interface I over a remote object whose chain holds I, for the
// interfaces that have one; null otherwise.
template <typename I>
::android::sp<I> locHidlRemoteCast(const ::android::sp<::android::hidl::base::V1_0::IBase>& parent) {
  if constexpr (LocHidlHasProxy<I>) {
    auto r = ::android::hardware::details::castInterface<I, ::android::hidl::base::V1_0::IBase, typename I::ProxyType>(
        parent, I::descriptor, false);
    return r.isOk() ? static_cast<::android::sp<I>>(r) : nullptr;
  } else {
    return nullptr;
  }
}
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

// Inside the interface struct `Self`; the arguments are the descriptors of
// the interface and of its parents, most derived first (IBase is added).
#define LOC_HIDL_INTERFACE(Self, ...)                                                                         \
  ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override {                      \
    _hidl_cb(::android::hardware::hidl_vec<::android::hardware::hidl_string>{                                  \
        __VA_ARGS__, ::android::hidl::base::V1_0::IBase::descriptor});                                       \
    return ::android::hardware::Void();                                                                       \
  }                                                                                                           \
  ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override {            \
    _hidl_cb(::android::hardware::hidl_string(descriptor));                                                    \
    return ::android::hardware::Void();                                                                       \
  }                                                                                                           \
  /* Null unless `parent`'s chain holds this interface (a remote object */                                   \
  /* only for interfaces that have a proxy). */                                                               \
  static ::android::sp<Self> castFrom(const ::android::sp<::android::hidl::base::V1_0::IBase>& parent,         \
                                      bool /*emitError*/ = false) {                                            \
    if (parent == nullptr) return nullptr;                                                                    \
    if (parent->isRemote()) return ::vendor::hlv::gnss::locHidlRemoteCast<Self>(parent);                     \
    if (!::android::hardware::details::canCastInterface(parent.get(), descriptor).withDefault(false))         \
      return nullptr;                                                                                         \
    return ::android::sp<Self>(dynamic_cast<Self*>(parent.get()));                                            \
  }                                                                                                           \
  /* The service registered under `name` (waiting as the runtime does), or  */                                \
  /* the passthrough implementation; null when there is none.               */                                \
  static ::android::sp<Self> getService(const std::string& name = "default", bool getStub = false) {          \
    return castFrom(::android::hardware::details::getRawServiceInternal(descriptor, name, true, getStub));    \
  }                                                                                                           \
  ::android::status_t registerAsService(const std::string& name = "default") {                               \
    return ::android::hardware::details::registerAsServiceInternal(this, "vendor.hlv.gnss@1.0", #Self, name); \
  }

#endif  // VENDOR_HLV_GNSS_V1_0_LOCHIDLINTERFACE_H
