// Load-time registration of the stub and passthrough constructors of the
// object-tracker interfaces, and their removal at unload.
#include <vendor/hlv/hardware/zcve/objecttracker/1.0/IObjectTracker.h>

namespace {

using namespace ::vendor::hlv::hardware::zcve::objecttracker::V1_0;
namespace details = ::android::hardware::details;
using ::android::hidl::base::V1_0::IBase;

// Stores two factories under I's descriptor string, one that wraps an implementation in Bn and one
// that wraps a proxy in Bs.
template <typename I, typename Bn, typename Bs>
void registerInterface() {
  details::getBnConstructorMap().set(I::descriptor, [](void* iface) -> ::android::sp<::android::hardware::IBinder> {
    return new Bn(dynamic_cast<I*>(static_cast<IBase*>(iface)));
  });
  details::getBsConstructorMap().set(I::descriptor, [](void* iface) -> ::android::sp<IBase> {
    return new Bs(dynamic_cast<I*>(static_cast<IBase*>(iface)));
  });
}

__attribute__((constructor)) void static_constructor() {
  registerInterface<IObjectTracker, BnHwObjectTracker, BsObjectTracker>();
  registerInterface<IObjectTracker_Callbacks, BnHwObjectTracker_Callbacks, BsObjectTracker_Callbacks>();
}

__attribute__((destructor)) void static_destructor() {
  // Erases the same keys that were set at load, so neither map keeps a lambda whose code is being
  // unloaded.
  for (const char* d : {IObjectTracker::descriptor, IObjectTracker_Callbacks::descriptor}) {
    details::getBnConstructorMap().erase(d);
    details::getBsConstructorMap().erase(d);
  }
}

}  // namespace
