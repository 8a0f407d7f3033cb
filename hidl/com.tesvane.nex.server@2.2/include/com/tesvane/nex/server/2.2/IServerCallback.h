// Interface IServerCallback of com.tesvane.nex.server@2.2: the interface class, its
// proxy, stub and passthrough wrapper.
#ifndef COM_TESVANE_NEX_SERVER_V2_2_ISERVERCALLBACK_H
#define COM_TESVANE_NEX_SERVER_V2_2_ISERVERCALLBACK_H
#include <com/tesvane/nex/server/2.1/IServerCallback.h>
#include <com/tesvane/nex/server/2.2/types.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlProxySupport.h>

namespace com::tesvane::nex::server::V2_2 {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

// Carries requests and notifications in the reverse direction, from the server to a client that
// registered a callback. The client implements IServerCallback; when that object crosses a process
// boundary, BnHwServerCallback receives transactions on the client's side and the server calls
// through a BpHwServerCallback. Within one process BsServerCallback can wrap the object instead
// and forward calls without a parcel. As the methods return no data, an answer from the client has
// to travel as a separate call on the server interface.
class BpHwServerCallback;

// A client written for 2.0 or 2.1 does not satisfy this type, since it lacks the method added
// here. The server can find out by casting the older pointer with castFrom and testing the result
// for null.
struct IServerCallback : public ::com::tesvane::nex::server::V2_1::IServerCallback {
  using ProxyType = BpHwServerCallback;
  // The only method new in 2.2. It follows the 13 inherited ones, so it has code 14, and it has no
  // arguments to pack or unpack.
  virtual Return<void> handleWifiCountryCodeRequest() = 0;
  // These three overrides make the object describe itself as 2.2. If they were left to the parent,
  // the chain would start at 2.1 and a remote cast to this type would fail.
  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  Return<void> getHashChain(getHashChain_cb _hidl_cb) override;

  static const char* descriptor;
  static const ::android::hidl::base::V1_0::Hash kHash;
  // Keeps a call with an sp of this very type unambiguous, as it would otherwise convert equally
  // well to each of the ancestor overloads.
  static Return<sp<IServerCallback>> castFrom(const sp<IServerCallback>& parent, bool emitError = false);
  static Return<sp<IServerCallback>> castFrom(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& parent, bool emitError = false);
  static Return<sp<IServerCallback>> castFrom(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& parent, bool emitError = false);
  // For a remote object the answer comes from its interface chain, which can cost a transaction,
  // so cast once and keep the result instead of casting before each call.
  static Return<sp<IServerCallback>> castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);
  static sp<IServerCallback> tryGetService(const std::string& serviceName = "default", bool getStub = false);
  static sp<IServerCallback> getService(const std::string& serviceName = "default", bool getStub = false);
  ::android::status_t registerAsService(const std::string& serviceName = "default");
  static bool registerForNotifications(const std::string& serviceName,
                                       const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification);
};

// The proxy methods of codes 1 to 14, shared by the proxies of this version
// and of newer ones: each forwards to the marshaller of the version that
// declares the method, with the proxy as interface and instrumentor.
template <typename I>
class BpHwServerCallbackMethods : public ::android::hardware::BpHwInterface<I> {
 public:
  // The remote binder is where the transactions go; the two strings only name the interface and do
  // not affect which method code is sent.
  BpHwServerCallbackMethods(const sp<::android::hardware::IBinder>& remote, const char* packageAtVersion, const char* interfaceName)
      : ::android::hardware::BpHwInterface<I>(remote, packageAtVersion, interfaceName) {}
  Return<void> handleFeatureStatusNotification(const ::com::tesvane::nex::server::V2_0::FeatureInfo& info) override;
  Return<void> handleFeatureStatusSetResponse(const ::com::tesvane::nex::server::V2_0::FeatureRespMsg& msg) override;
  // The message is required for both values of enable, so a caller that turns the request off
  // still has to pass one.
  Return<void> handleRssiOffloadRequest(bool enable, const ::com::tesvane::nex::server::V2_0::RssiOffloadMsg& msg) override;
  Return<void> handleDisallowedApMsg(const ::com::tesvane::nex::server::V2_0::DisallowedAP& msg) override;
  Return<void> handleNatKeepAliveRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NatKeepAliveRequestMsg& msg) override;
  Return<void> handleActiveBQERequest(bool enable, const ::com::tesvane::nex::server::V2_0::BqeActiveProbeMsg& msg) override;
  Return<void> handlePostBqeResult(const ::com::tesvane::nex::server::V2_0::BqePostParamsMsg& msg) override;
  Return<void> handleStartICDRequest(const ::com::tesvane::nex::server::V2_0::IcdStartMsg& msg) override;
  Return<void> handleQuotaQuery() override;
  Return<void> handleRatRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NetRequest& req) override;
  Return<void> handleRequestUpdatePolicy() override;
  Return<void> handlePolicyUpdateResponse(const ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg& msg) override;
  // On the remote path the vector that reaches the implementation points into the transaction
  // buffer, so an implementation that needs the bytes after it returns must copy them.
  Return<void> handleCertificateRequest(uint64_t id, const hidl_vec<uint8_t>& bytes) override;
  // Ends in the static marshaller of BpHwServerCallback, the class of the version that declares
  // it, also for a newer I.
  Return<void> handleWifiCountryCodeRequest() override;
};

// The passthrough methods of codes 1 to 14, shared by the wrappers of this
// version and of newer ones (each a class of its own with its own names).
template <typename I>
class BsServerCallbackMethods : public ::android::hardware::details::BsInterface<I> {
 public:
  // The sp<I> keeps the newest interface type, so a wrapper of a newer version can add its own
  // methods beside the 14 here and call them on the same object.
  BsServerCallbackMethods(const sp<I>& impl, const ::android::hardware::details::PassthroughNames& names)
      : ::android::hardware::details::BsInterface<I>(impl, names) {}
  Return<void> handleFeatureStatusNotification(const ::com::tesvane::nex::server::V2_0::FeatureInfo& info) override;
  Return<void> handleFeatureStatusSetResponse(const ::com::tesvane::nex::server::V2_0::FeatureRespMsg& msg) override;
  Return<void> handleRssiOffloadRequest(bool enable, const ::com::tesvane::nex::server::V2_0::RssiOffloadMsg& msg) override;
  Return<void> handleDisallowedApMsg(const ::com::tesvane::nex::server::V2_0::DisallowedAP& msg) override;
  Return<void> handleNatKeepAliveRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NatKeepAliveRequestMsg& msg) override;
  Return<void> handleActiveBQERequest(bool enable, const ::com::tesvane::nex::server::V2_0::BqeActiveProbeMsg& msg) override;
  Return<void> handlePostBqeResult(const ::com::tesvane::nex::server::V2_0::BqePostParamsMsg& msg) override;
  Return<void> handleStartICDRequest(const ::com::tesvane::nex::server::V2_0::IcdStartMsg& msg) override;
  Return<void> handleQuotaQuery() override;
  Return<void> handleRatRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NetRequest& req) override;
  Return<void> handleRequestUpdatePolicy() override;
  Return<void> handlePolicyUpdateResponse(const ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg& msg) override;
  Return<void> handleCertificateRequest(uint64_t id, const hidl_vec<uint8_t>& bytes) override;
  Return<void> handleWifiCountryCodeRequest() override;
};

class BpHwServerCallback : public BpHwServerCallbackMethods<IServerCallback> {
 public:
  explicit BpHwServerCallback(const sp<::android::hardware::IBinder>& remote);
  // With no parameters of its own, it takes just the two views of the calling proxy.
  static Return<void> _hidl_handleWifiCountryCodeRequest(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor);
};

// Holds the client's implementation on the receiving side. Codes 1 to 14 can go through the static
// dispatch, which a newer stub can call as well because it takes the stub as an argument.
class BnHwServerCallback : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwServerCallback(const sp<IServerCallback>& _hidl_impl);
  ~BnHwServerCallback() override;
  ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                 ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                 TransactCallback _hidl_cb) override;
  // Static for use by dispatch on behalf of other stubs, so the implementation has to be reached
  // through _hidl_this and not through this class's private field.
  static ::android::status_t _hidl_handleWifiCountryCodeRequest(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
  // Codes 1 to 14 for this stub or a newer version's: the oneway bit is
  // checked and the declaring version's unmarshaller runs. False when the
  // code is not one of them.
  static bool dispatch(::android::hidl::base::V1_0::BnHwBase* stub, uint32_t code,
                       const ::android::hardware::Parcel& data, ::android::hardware::Parcel* reply, uint32_t flags,
                       TransactCallback cb, ::android::status_t* err);

 private:
  // Keeps the client's callback object alive while the server's side still holds a reference to
  // this stub.
  sp<IServerCallback> _hidl_mImpl;
};

class BsServerCallback : public BsServerCallbackMethods<IServerCallback> {
 public:
  explicit BsServerCallback(const sp<IServerCallback>& impl);
};

}  // namespace com::tesvane::nex::server::V2_2

namespace com::tesvane::nex::server::V2_2 {
// The instantiations for this IServerCallback are linked from a single place. Changing a method
// signature in the templates therefore means rebuilding that place too, or the link fails.
extern template class BpHwServerCallbackMethods<IServerCallback>;
extern template class BsServerCallbackMethods<IServerCallback>;
}  // namespace com::tesvane::nex::server::V2_2

#endif
