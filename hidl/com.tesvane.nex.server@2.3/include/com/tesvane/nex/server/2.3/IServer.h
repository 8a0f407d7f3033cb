// Interface IServer of com.tesvane.nex.server@2.3: the interface class, its
// proxy, stub and passthrough wrapper.
#ifndef COM_TESVANE_NEX_SERVER_V2_3_ISERVER_H
#define COM_TESVANE_NEX_SERVER_V2_3_ISERVER_H
#include <com/tesvane/nex/server/2.2/IServer.h>
#include <com/tesvane/nex/server/2.3/types.h>
#include <com/tesvane/nex/server/2.2/IServerCallback.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlProxySupport.h>

namespace com::tesvane::nex::server::V2_3 {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

// Declares version 2.3 of the server interface, which extends 2.2 by one method that sends a newer
// Wi-Fi status record. Callers hold an IServer, which may be a proxy for a remote service, a
// wrapper around an implementation in the same process, or the implementation itself. Proxy and
// wrapper inherit the older methods from 2.2 templates and add only the new one, while the stub
// receives transactions and passes them to the implementation it holds.
class BpHwServer;

// Deriving from the 2.2 interface lets a 2.3 object be used wherever an older version is expected;
// an implementation must supply the older methods as well.
struct IServer : public ::com::tesvane::nex::server::V2_2::IServer {
  using ProxyType = BpHwServer;
  // Differs from sendWifiStatus_2_2 in its record type, so the older method stays available with
  // the older record.
  virtual Return<void> sendWifiStatus_2_3(const ::com::tesvane::nex::server::V2_3::WlanInfo& info) = 0;
  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  Return<void> getHashChain(getHashChain_cb _hidl_cb) override;

  // Hides the parent's member of the same name, so always qualify it with the version that is
  // meant.
  static const char* descriptor;
  static const ::android::hidl::base::V1_0::Hash kHash;
  static Return<sp<IServer>> castFrom(const sp<IServer>& parent, bool emitError = false);
  static Return<sp<IServer>> castFrom(const sp<::com::tesvane::nex::server::V2_0::IServer>& parent, bool emitError = false);
  static Return<sp<IServer>> castFrom(const sp<::com::tesvane::nex::server::V2_1::IServer>& parent, bool emitError = false);
  // The step up from 2.2: gives null when the object does not report 2.3, and the caller can then
  // stay with the older method.
  static Return<sp<IServer>> castFrom(const sp<::com::tesvane::nex::server::V2_2::IServer>& parent, bool emitError = false);
  static Return<sp<IServer>> castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);
  // Does not wait for a service that is not yet running, unlike getService; check the result for
  // null. Setting getStub asks for the passthrough implementation.
  static sp<IServer> tryGetService(const std::string& serviceName = "default", bool getStub = false);
  static sp<IServer> getService(const std::string& serviceName = "default", bool getStub = false);
  ::android::status_t registerAsService(const std::string& serviceName = "default");
  static bool registerForNotifications(const std::string& serviceName,
                                       const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification);
};

// The template is given the 2.3 IServer as its base, so the 2.2 method bodies are reused in a
// class that is also a 2.3 interface.
class BpHwServer : public ::com::tesvane::nex::server::V2_2::BpHwServerMethods<IServer> {
 public:
  explicit BpHwServer(const sp<::android::hardware::IBinder>& remote);
  // Static and given the proxy, so that later versions can share it.
  static Return<void> _hidl_sendWifiStatus_2_3(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_3::WlanInfo& info);
  Return<void> sendWifiStatus_2_3(const ::com::tesvane::nex::server::V2_3::WlanInfo& info) override;
};

// Not derived from the 2.2 stub, so onTransact has to cover the inherited codes too.
class BnHwServer : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwServer(const sp<IServer>& _hidl_impl);
  ~BnHwServer() override;
  ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                 ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                 TransactCallback _hidl_cb) override;
  static ::android::status_t _hidl_sendWifiStatus_2_3(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);

 private:
  // A strong reference, so the implementation lives at least as long as its stub.
  sp<IServer> _hidl_mImpl;
};

class BsServer : public ::com::tesvane::nex::server::V2_2::BsServerMethods<IServer> {
 public:
  explicit BsServer(const sp<IServer>& impl);
  Return<void> sendWifiStatus_2_3(const ::com::tesvane::nex::server::V2_3::WlanInfo& info) override;
};

}  // namespace com::tesvane::nex::server::V2_3

namespace com::tesvane::nex::server::V2_2 {
// Stops each including file from generating its own copy; one source file must hold the matching
// instantiation. The declaration has to stand in the 2.2 namespace, where the template lives.
extern template class BpHwServerMethods<::com::tesvane::nex::server::V2_3::IServer>;
extern template class BsServerMethods<::com::tesvane::nex::server::V2_3::IServer>;
}  // namespace com::tesvane::nex::server::V2_2

#endif
