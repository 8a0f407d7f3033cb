// Load-time registration of the stub and passthrough constructors of the
// library's interfaces, and their removal at unload.
#include <com/tesvane/nex/server/2.3/IServer.h>
#include <com/tesvane/nex/server/2.3/IServerCallback.h>

namespace {

using namespace ::com::tesvane::nex::server::V2_3;
namespace details = ::android::hardware::details;

// Fills two process-wide maps, keyed by descriptor, with factories that wrap an implementation in
// its stub or passthrough object; loading the library adds the entries and unloading removes them.
template <typename I, typename Bn, typename Bs>
void registerInterface() {
  details::getBnConstructorMap().set(I::descriptor, [](void* iface) -> ::android::sp<::android::hardware::IBinder> {
    // The void pointer must hold an IBase pointer, so it is cast back to that before dynamic_cast
    // can find I.
    return new Bn(dynamic_cast<I*>(static_cast<::android::hidl::base::V1_0::IBase*>(iface)));
  });
  details::getBsConstructorMap().set(I::descriptor, [](void* iface) -> ::android::sp<::android::hidl::base::V1_0::IBase> {
    return new Bs(dynamic_cast<I*>(static_cast<::android::hidl::base::V1_0::IBase*>(iface)));
  });
}

__attribute__((constructor)) void static_constructor() {
  registerInterface<IServer, BnHwServer, BsServer>();
  registerInterface<IServerCallback, BnHwServerCallback, BsServerCallback>();
}

__attribute__((destructor)) void static_destructor() {
  // The factories' code lives in this library, so entries left after unloading would point to
  // unmapped code.
  for (const char* d : {IServer::descriptor, IServerCallback::descriptor}) {
    details::getBnConstructorMap().erase(d);
    details::getBsConstructorMap().erase(d);
  }
}

}  // namespace
