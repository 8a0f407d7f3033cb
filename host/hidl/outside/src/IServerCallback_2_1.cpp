// Stand-in of com.tesvane.nex.server@2.1::IServerCallback.
#include <com/tesvane/nex/server/2.1/IServerCallback.h>

namespace com::tesvane::nex::server::V2_1 {

using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;

// Goes out with the one method added in 2.1 and is the string castFrom looks for. The twelve
// inherited methods do not use it: they are sent under the 2.0 descriptor.
const char* IServerCallback::descriptor = "com.tesvane.nex.server@2.1::IServerCallback";
// Separate from the 2.0 hash, which getHashChain still reports for the parent.
const ::android::hidl::base::V1_0::Hash IServerCallback::kHash = {0xae, 0xe9, 0x02, 0x80, 0xe1, 0xa8, 0x0c, 0x68, 0xc5, 0xb4, 0x0c, 0xe6, 0x1b, 0x88, 0xb9, 0x23, 0x6d, 0x72, 0xaa, 0x91, 0x84, 0xfb, 0x82, 0x2e, 0x01, 0xa1, 0x32, 0x3b, 0x6a, 0xee, 0xc6, 0xe7};

// Three levels, newest first: 2.1, 2.0, IBase. The middle entry is what lets the 2.0 castFrom
// accept a 2.1 object; without it, code that knows just the older type could not recognise this
// one.
Return<void> IServerCallback::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<hidl_string>{IServerCallback::descriptor, ::com::tesvane::nex::server::V2_0::IServerCallback::descriptor, ::android::hidl::base::V1_0::IBase::descriptor});
  return Void();
}
Return<void> IServerCallback::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  _hidl_cb(hidl_string(descriptor));
  return Void();
}
// Same order as interfaceChain. Entry 1 refers to the constant of the 2.0 class and is not a copy
// of its bytes, so it follows when that constant changes.
Return<void> IServerCallback::getHashChain(getHashChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<::android::hidl::base::V1_0::Hash>{IServerCallback::kHash, ::com::tesvane::nex::server::V2_0::IServerCallback::kHash, ::android::hidl::base::V1_0::IBase::kHash});
  return Void();
}
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<IServerCallback>& parent, bool) { return parent; }
// Looks for the 2.1 name. An object that reports the chain 2.0, IBase gives a null pointer here,
// so a caller holding an older callback must be ready to stay with the 2.0 methods.
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError) {
  return ::android::hardware::details::castInterface<IServerCallback, ::android::hidl::base::V1_0::IBase, BpHwServerCallback>(parent, descriptor, emitError);
}

BpHwServerCallback::BpHwServerCallback(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<IServerCallback>(remote, "com.tesvane.nex.server@2.1", "IServerCallback") {}

// The one call whose record holds the 2.1 descriptor, so a receiver that knows just 2.0 has no
// match for it. id comes first and bytes second; a hidl_vec carries its own length, so an empty
// one is still a well-formed argument.
Return<void> BpHwServerCallback::_hidl_handleCertificateRequest(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, uint64_t id, const hidl_vec<uint8_t>& bytes) {
  // Numbering goes on from the parent: 2.0 uses 1 to 12, which makes this 13. Starting again at 1
  // would clash with handleFeatureStatusNotification, which the same object also serves.
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.1", "IServerCallback", "handleCertificateRequest", 13};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, id, bytes);
}
::android::status_t BnHwServerCallback::_hidl_handleCertificateRequest(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.1", "IServerCallback", "handleCertificateRequest", 13};
  // bytes is valid for the length of the handler, so an implementation that works on it after
  // returning needs its own copy.
  return vendor_hidl::onewayStubCall<IServerCallback, uint64_t, hidl_vec<uint8_t>>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServerCallback* impl, uint64_t id, const hidl_vec<uint8_t>& bytes) { impl->handleCertificateRequest(id, bytes); });
}

// Inherited methods go through the 2.0 static function and have no 2.1 copy. The call record then
// holds the 2.0 descriptor, version and number, which is what a 2.0 receiver expects, so these
// calls work against either version.
Return<void> BpHwServerCallback::handleFeatureStatusNotification(const ::com::tesvane::nex::server::V2_0::FeatureInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleFeatureStatusNotification(this, this, info);
}
Return<void> BpHwServerCallback::handleFeatureStatusSetResponse(const ::com::tesvane::nex::server::V2_0::FeatureRespMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleFeatureStatusSetResponse(this, this, msg);
}
Return<void> BpHwServerCallback::handleRssiOffloadRequest(bool enable, const ::com::tesvane::nex::server::V2_0::RssiOffloadMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleRssiOffloadRequest(this, this, enable, msg);
}
Return<void> BpHwServerCallback::handleDisallowedApMsg(const ::com::tesvane::nex::server::V2_0::DisallowedAP& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleDisallowedApMsg(this, this, msg);
}
Return<void> BpHwServerCallback::handleNatKeepAliveRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NatKeepAliveRequestMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleNatKeepAliveRequest(this, this, enable, msg);
}
Return<void> BpHwServerCallback::handleActiveBQERequest(bool enable, const ::com::tesvane::nex::server::V2_0::BqeActiveProbeMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleActiveBQERequest(this, this, enable, msg);
}
Return<void> BpHwServerCallback::handlePostBqeResult(const ::com::tesvane::nex::server::V2_0::BqePostParamsMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handlePostBqeResult(this, this, msg);
}
Return<void> BpHwServerCallback::handleStartICDRequest(const ::com::tesvane::nex::server::V2_0::IcdStartMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleStartICDRequest(this, this, msg);
}
Return<void> BpHwServerCallback::handleQuotaQuery() {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleQuotaQuery(this, this);
}
Return<void> BpHwServerCallback::handleRatRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NetRequest& req) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleRatRequest(this, this, enable, req);
}
Return<void> BpHwServerCallback::handleRequestUpdatePolicy() {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleRequestUpdatePolicy(this, this);
}
Return<void> BpHwServerCallback::handlePolicyUpdateResponse(const ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handlePolicyUpdateResponse(this, this, msg);
}
// The one forwarder that stays in V2_1, because the 2.0 proxy has no static function for this
// call.
Return<void> BpHwServerCallback::handleCertificateRequest(uint64_t id, const hidl_vec<uint8_t>& bytes) {
  return ::com::tesvane::nex::server::V2_1::BpHwServerCallback::_hidl_handleCertificateRequest(this, this, id, bytes);
}

}  // namespace com::tesvane::nex::server::V2_1
