// Stand-ins of outside interfaces that the system's libraries only pass
// around (create them, hand them on, wrap them): an interface with no
// methods of its own, its proxy, a stub that serves the IBase codes and a
// passthrough wrapper, registered under the descriptor at load.
#ifndef VENDOR_HIDL_OUTSIDE_SIMPLE_INTERFACE_H
#define VENDOR_HIDL_OUTSIDE_SIMPLE_INTERFACE_H
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlProxySupport.h>

// Generates the types a bare HIDL interface needs: the interface itself, a proxy over a remote
// binder, a stub over a local implementation and a passthrough wrapper. The name is pasted into
// each class name, and the descriptor ties the types together: the interface reports it as the
// first entry of its chain, ahead of IBase, and registerSimpleInterface files the stub and wrapper
// constructors under it. The macro itself registers nothing, so registerSimpleInterface has to run
// for an interface before its constructors are looked up. Expand it inside the namespace that is
// to own the types.
#define OUTSIDE_SIMPLE_INTERFACE(Name, Descriptor)                                                            \
  class BpHw##Name;                                                                                           \
  struct I##Name : public ::android::hidl::base::V1_0::IBase {                                                \
    using ProxyType = BpHw##Name;                                                                             \
    static constexpr const char* descriptor = Descriptor;                                                     \
    ::android::hardware::Return<void> interfaceChain(interfaceChain_cb cb) override {                         \
      cb(::android::hardware::hidl_vec<::android::hardware::hidl_string>{descriptor,                          \
                                                                         ::android::hidl::base::V1_0::IBase::descriptor}); \
      return ::android::hardware::Void();                                                                     \
    }                                                                                                         \
    ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {               \
      cb(::android::hardware::hidl_string(descriptor));                                                       \
      return ::android::hardware::Void();                                                                     \
    }                                                                                                         \
  };                                                                                                          \
  class BpHw##Name : public ::android::hardware::BpHwInterface<I##Name> {                                     \
   public:                                                                                                    \
    explicit BpHw##Name(const ::android::sp<::android::hardware::IBinder>& remote)                            \
        : BpHwInterface<I##Name>(remote, Descriptor, #Name) {}                                                \
  };                                                                                                          \
  class BnHw##Name : public ::android::hidl::base::V1_0::BnHwBase {                                           \
   public:                                                                                                    \
    explicit BnHw##Name(const ::android::sp<I##Name>& impl) : BnHwBase(impl, Descriptor, #Name) {}            \
  };                                                                                                          \
  class Bs##Name : public ::android::hardware::details::BsInterface<I##Name> {                                \
   public:                                                                                                    \
    explicit Bs##Name(const ::android::sp<I##Name>& impl)                                                     \
        : BsInterface<I##Name>(impl, ::android::hardware::details::PassthroughNames{Descriptor, Descriptor,   \
                                                                                    "", #Name, false}) {}     \
  };

namespace vendor_hidl_outside {
// Registers the stub and passthrough constructors of a simple interface.
template <typename I, typename Bn, typename Bs>
void registerSimpleInterface() {
  using ::android::hidl::base::V1_0::IBase;
  ::android::hardware::details::getBnConstructorMap().set(
      I::descriptor, [](void* iface) -> ::android::sp<::android::hardware::IBinder> {
        return new Bn(dynamic_cast<I*>(static_cast<IBase*>(iface)));
      });
  ::android::hardware::details::getBsConstructorMap().set(I::descriptor, [](void* iface) -> ::android::sp<IBase> {
    // Follows the same cast rule as the stub, but the result is another IBase and no binder, so it
    // serves callers in the same process. Nothing is cached here: a second call makes a second
    // wrapper around the same object.
    return new Bs(dynamic_cast<I*>(static_cast<IBase*>(iface)));
  });
}
}  // namespace vendor_hidl_outside

#endif
