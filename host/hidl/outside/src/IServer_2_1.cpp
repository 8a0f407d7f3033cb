// Stand-in of com.tesvane.nex.server@2.1::IServer.
#include <com/tesvane/nex/server/2.1/IServer.h>

namespace com::tesvane::nex::server::V2_1 {

using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;

// Implements the client and server ends of a HIDL interface that extends a 2.0 interface of the
// same name. IServer answers identity queries with its descriptor and hash chains, which castFrom
// depends on. A client call enters a BpHwServer method, which passes itself to a _hidl_ function
// that sends the transaction; on the server, the BnHwServer function of the same name unpacks it
// and calls the implementation. Inherited methods go to the 2.0 proxy's functions instead, so only
// the three methods added here have marshalling code, and each side's method number must agree.
const char* IServer::descriptor = "com.tesvane.nex.server@2.1::IServer";
// This belongs to the descriptor above: the two sit at the same position in getHashChain and
// interfaceChain.
const ::android::hidl::base::V1_0::Hash IServer::kHash = {0x9e, 0xb2, 0x57, 0x96, 0xe8, 0x98, 0xc9, 0x73, 0xc0, 0x4b, 0x0e, 0xa0, 0x80, 0xae, 0xc8, 0x10, 0x60, 0x8e, 0x06, 0xe6, 0xb8, 0x3d, 0xc3, 0x6d, 0x37, 0x07, 0xe3, 0x91, 0xbd, 0xd8, 0x67, 0x61};

Return<void> IServer::interfaceChain(interfaceChain_cb _hidl_cb) {
  // The vector is a temporary that dies once the callback returns, so a receiver that needs the
  // names later must copy them.
  _hidl_cb(hidl_vec<hidl_string>{IServer::descriptor, ::com::tesvane::nex::server::V2_0::IServer::descriptor, ::android::hidl::base::V1_0::IBase::descriptor});
  return Void();
}
// Reports just the most derived name; the ancestors are available through interfaceChain.
Return<void> IServer::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  _hidl_cb(hidl_string(descriptor));
  return Void();
}
// Keeps the same order as interfaceChain, so index 0 is 2.1, index 1 is 2.0 and index 2 is IBase
// in both. Change the two lists together.
Return<void> IServer::getHashChain(getHashChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<::android::hidl::base::V1_0::Hash>{IServer::kHash, ::com::tesvane::nex::server::V2_0::IServer::kHash, ::android::hidl::base::V1_0::IBase::kHash});
  return Void();
}
// The argument already has the target type, so it is returned as is, without a remote query. A
// null pointer comes back as null, and the flag is unnamed because nothing here can fail.
Return<sp<IServer>> IServer::castFrom(const sp<IServer>& parent, bool) { return parent; }
// Downcast that has to be checked at run time, since an IBase may be any interface. The helper
// looks for descriptor in the object's interfaceChain and yields null when it is absent; a remote
// object gets wrapped in a BpHwServer. emitError decides whether a failed query is returned as an
// error or also becomes null.
Return<sp<IServer>> IServer::castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError) {
  return ::android::hardware::details::castInterface<IServer, ::android::hidl::base::V1_0::IBase, BpHwServer>(parent, descriptor, emitError);
}

BpHwServer::BpHwServer(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<IServer>(remote, "com.tesvane.nex.server@2.1", "IServer") {}

// The proxy and its instrumentor arrive as explicit arguments instead of through an implicit this,
// which lets a proxy of a later interface version reuse the function, just as this class reuses
// those of 2.0.
Return<void> BpHwServer::_hidl_regServerCallback_2_1(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) {
  // HIDL numbers methods through the inheritance chain. The 25 inherited methods forwarded below
  // take 1 to 25, so the first one added here is 26. The stub must use the same number. Being a
  // local static, the record is built once, on the first call.
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.1", "IServer", "regServerCallback_2_1", 26};
  // One-way call: it returns without waiting for the server to run the method, so an OK status
  // does not prove that the callback is registered.
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, cb);
}
::android::status_t BnHwServer::_hidl_regServerCallback_2_1(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.1", "IServer", "regServerCallback_2_1", 26};
  // The template types after IServer give the argument types in the order the proxy wrote them.
  // The lambda captures nothing and receives the implementation as impl; its result is dropped
  // because a one-way caller is not waiting for one.
  return vendor_hidl::onewayStubCall<IServer, sp<::com::tesvane::nex::server::V2_1::IServerCallback>>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) { impl->regServerCallback_2_1(cb); });
}

Return<void> BpHwServer::_hidl_deRegServerCallback_2_1(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.1", "IServer", "deRegServerCallback_2_1", 27};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, cb);
}
::android::status_t BnHwServer::_hidl_deRegServerCallback_2_1(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.1", "IServer", "deRegServerCallback_2_1", 27};
  // Registration and deregistration have identical signatures, so the compiler would not notice
  // the wrong method being called here; the name and number 27 must be kept in step by hand.
  return vendor_hidl::onewayStubCall<IServer, sp<::com::tesvane::nex::server::V2_1::IServerCallback>>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) { impl->deRegServerCallback_2_1(cb); });
}

Return<void> BpHwServer::_hidl_sendCertificate(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, uint64_t id, const hidl_vec<::com::tesvane::nex::constants::V2_1::CertificateType>& certs) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.1", "IServer", "sendCertificate", 28};
  // Argument order is the wire order: id first, then certs. The stub's type list and lambda must
  // follow it.
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, id, certs);
}
::android::status_t BnHwServer::_hidl_sendCertificate(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.1", "IServer", "sendCertificate", 28};
  return vendor_hidl::onewayStubCall<IServer, uint64_t, hidl_vec<::com::tesvane::nex::constants::V2_1::CertificateType>>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, uint64_t id, const hidl_vec<::com::tesvane::nex::constants::V2_1::CertificateType>& certs) { impl->sendCertificate(id, certs); });
}

Return<void> BpHwServer::regServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_regServerCallback(this, this, cb);
}
Return<void> BpHwServer::deRegServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_deRegServerCallback(this, this, cb);
}
// Unlike the other forwarders, this one has a result callback. HIDL one-way methods cannot return
// data, so the caller blocks until the server replies.
Return<void> BpHwServer::provideDump(const hidl_vec<hidl_string>& args, provideDump_cb _hidl_cb) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_provideDump(this, this, args, _hidl_cb);
}
Return<void> BpHwServer::notifyMobileDataEnabled(const ::com::tesvane::nex::server::V2_0::MobileDataState& state) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifyMobileDataEnabled(this, this, state);
}
Return<void> BpHwServer::sendScreenState(const ::com::tesvane::nex::server::V2_0::NexState& state) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendScreenState(this, this, state);
}
// Shares its NexState parameter type with sendScreenState, so only the forwarded name tells the
// two apart.
Return<void> BpHwServer::sendUserActive(const ::com::tesvane::nex::server::V2_0::NexState& state) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendUserActive(this, this, state);
}
Return<void> BpHwServer::notifyRatConnectStatus(const ::com::tesvane::nex::server::V2_0::RatStatus& status) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifyRatConnectStatus(this, this, status);
}
Return<void> BpHwServer::sendWifiStatus(const ::com::tesvane::nex::server::V2_0::WlanInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWifiStatus(this, this, info);
}
Return<void> BpHwServer::sendWwanStatus(const ::com::tesvane::nex::server::V2_0::WwanInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWwanStatus(this, this, info);
}
Return<void> BpHwServer::sendWifiApInfo(const ::com::tesvane::nex::server::V2_0::WifiApInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWifiApInfo(this, this, info);
}
Return<void> BpHwServer::sendWifiP2pInfo(const ::com::tesvane::nex::server::V2_0::WifiP2pInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWifiP2pInfo(this, this, info);
}
Return<void> BpHwServer::notifySubRat(const ::com::tesvane::nex::server::V2_0::WwanSubtypeInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifySubRat(this, this, info);
}
Return<void> BpHwServer::notifyWlanConnectivityUp(const ::com::tesvane::nex::server::V2_0::WlanFamType& type) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifyWlanConnectivityUp(this, this, type);
}
Return<void> BpHwServer::sendDefaultNwMsg(const ::com::tesvane::nex::server::V2_0::DefaultNetwork& nw) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendDefaultNwMsg(this, this, nw);
}
Return<void> BpHwServer::notifyIMSProfileOverrideSetting(const ::com::tesvane::nex::server::V2_0::ProfileOverride& po) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifyIMSProfileOverrideSetting(this, this, po);
}
Return<void> BpHwServer::sendWlanStatusforProfile(const ::com::tesvane::nex::server::V2_0::ProfileWlanStatus& st) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWlanStatusforProfile(this, this, st);
}
Return<void> BpHwServer::requestFeaturesSettings(const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_requestFeaturesSettings(this, this, fi);
}
// Takes the same FeatureInfo as requestFeaturesSettings; swapping the two targets would still
// compile.
Return<void> BpHwServer::requestFeatureSettingsChange(const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_requestFeatureSettingsChange(this, this, fi);
}
Return<void> BpHwServer::sendNatKaResult(const ::com::tesvane::nex::server::V2_0::NatKeepAliveResult& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendNatKaResult(this, this, r);
}
Return<void> BpHwServer::sendBQEResponse(const ::com::tesvane::nex::server::V2_0::JrttResult& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendBQEResponse(this, this, r);
}
Return<void> BpHwServer::sendICDResponse(const ::com::tesvane::nex::server::V2_0::IcdResult& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendICDResponse(this, this, r);
}
Return<void> BpHwServer::sendIcdHttpResponse(const ::com::tesvane::nex::server::V2_0::IcdHttpResult& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendIcdHttpResponse(this, this, r);
}
Return<void> BpHwServer::sendQuotaInfo(const ::com::tesvane::nex::server::V2_0::QuotaInfo& q) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendQuotaInfo(this, this, q);
}
Return<void> BpHwServer::sendRatInfo(const ::com::tesvane::nex::server::V2_0::RatInfo& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendRatInfo(this, this, r);
}
Return<void> BpHwServer::andsfDataReady() {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_andsfDataReady(this, this);
}
// Targets this version's own function, since 2.0 has no such method. HIDL does not allow
// overloading, hence the separate name beside regServerCallback.
Return<void> BpHwServer::regServerCallback_2_1(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_1::BpHwServer::_hidl_regServerCallback_2_1(this, this, cb);
}
Return<void> BpHwServer::deRegServerCallback_2_1(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_1::BpHwServer::_hidl_deRegServerCallback_2_1(this, this, cb);
}
Return<void> BpHwServer::sendCertificate(uint64_t id, const hidl_vec<::com::tesvane::nex::constants::V2_1::CertificateType>& certs) {
  return ::com::tesvane::nex::server::V2_1::BpHwServer::_hidl_sendCertificate(this, this, id, certs);
}

}  // namespace com::tesvane::nex::server::V2_1
