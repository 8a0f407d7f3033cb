// Interface IServerCallback of com.tesvane.nex.server@2.3: the interface class, its
// proxy, stub and passthrough wrapper.
#ifndef COM_TESVANE_NEX_SERVER_V2_3_ISERVERCALLBACK_H
#define COM_TESVANE_NEX_SERVER_V2_3_ISERVERCALLBACK_H
#include <com/tesvane/nex/server/2.2/IServerCallback.h>
#include <com/tesvane/nex/server/2.3/types.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlProxySupport.h>

namespace com::tesvane::nex::server::V2_3 {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

// Declares version 2.3 of the callback interface, which adds no methods to 2.2 but has its own
// descriptor and hash, so that an object can be recognised as a 2.3 callback. Proxy and
// passthrough wrapper get their method bodies from the 2.2 templates and declare only
// constructors. The stub takes incoming transactions and forwards them to the implementation it
// holds.
class BpHwServerCallback;

// An implementer writes the same callback methods as for 2.2; what changes is the identity
// reported by the three overrides below.
struct IServerCallback : public virtual ::com::tesvane::nex::server::V2_2::IServerCallback {
  using ProxyType = BpHwServerCallback;
  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  Return<void> getHashChain(getHashChain_cb _hidl_cb) override;

  // With no new method to tell the versions apart, this string in the interface chain is what
  // marks an object as 2.3.
  static const char* descriptor;
  static const ::android::hidl::base::V1_0::Hash kHash;
  static Return<sp<IServerCallback>> castFrom(const sp<IServerCallback>& parent, bool emitError = false);
  static Return<sp<IServerCallback>> castFrom(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& parent, bool emitError = false);
  static Return<sp<IServerCallback>> castFrom(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& parent, bool emitError = false);
  // Returns null for a callback that reports only 2.2, even though it offers the same calls.
  static Return<sp<IServerCallback>> castFrom(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& parent, bool emitError = false);
  static Return<sp<IServerCallback>> castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);
  static sp<IServerCallback> tryGetService(const std::string& serviceName = "default", bool getStub = false);
  static sp<IServerCallback> getService(const std::string& serviceName = "default", bool getStub = false);
  ::android::status_t registerAsService(const std::string& serviceName = "default");
  // Asks the service manager to tell the given object when a service of this type and name is
  // registered; false means that the request failed.
  static bool registerForNotifications(const std::string& serviceName,
                                       const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification);
};

// Nothing beyond the constructor is needed, as the template supplies each inherited call.
class BpHwServerCallback : public ::com::tesvane::nex::server::V2_2::BpHwServerCallbackMethods<IServerCallback> {
 public:
  explicit BpHwServerCallback(const sp<::android::hardware::IBinder>& remote);
};

// Derives from BnHwBase directly, so the codes of the older versions reach their handlers only
// through this class's onTransact.
class BnHwServerCallback : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwServerCallback(const sp<IServerCallback>& _hidl_impl);
  ~BnHwServerCallback() override;
  ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                 ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                 TransactCallback _hidl_cb) override;

 private:
  // Keeps the implementation alive while the stub exists, even if its creator lets go of it.
  sp<IServerCallback> _hidl_mImpl;
};

class BsServerCallback : public ::com::tesvane::nex::server::V2_2::BsServerCallbackMethods<IServerCallback> {
 public:
  explicit BsServerCallback(const sp<IServerCallback>& impl);
};

}  // namespace com::tesvane::nex::server::V2_3

namespace com::tesvane::nex::server::V2_2 {
// Pairs with one explicit instantiation for the 2.3 callback in a source file; without that, users
// of the proxy would not link.
extern template class BpHwServerCallbackMethods<::com::tesvane::nex::server::V2_3::IServerCallback>;
extern template class BsServerCallbackMethods<::com::tesvane::nex::server::V2_3::IServerCallback>;
}  // namespace com::tesvane::nex::server::V2_2

#endif
