// Stand-in of the outside package com.tesvane.nex.server@2.1: interface IServerCallback, its proxy and
// the marshalling functions of the methods this version declares.
#ifndef HOST_COM_TESVANE_NEX_SERVER_V2_1_ISERVERCALLBACK_H
#define HOST_COM_TESVANE_NEX_SERVER_V2_1_ISERVERCALLBACK_H
#include <com/tesvane/nex/server/2.0/types.h>
#include <com/tesvane/nex/constants/2.1/types.h>
#include <hidl/HidlProxySupport.h>
#include <com/tesvane/nex/server/2.0/IServerCallback.h>

namespace com::tesvane::nex::server::V2_1 {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

// Adds a certificate request to the 2.0 interface through which a server calls back into its
// client. The client implements IServerCallback and registers it with the server; a server in
// another process then holds a BpHwServerCallback, and a certificate request made on that proxy is
// unpacked on the client's side by BnHwServerCallback.
class BpHwServerCallback;

struct IServerCallback : public ::com::tesvane::nex::server::V2_0::IServerCallback {
  using ProxyType = BpHwServerCallback;
  // The id has the same 64-bit type as the one in IServer::sendCertificate, so a client can hand
  // it back unchanged. Nothing in the signature tells how the bytes are encoded.
  virtual Return<void> handleCertificateRequest(uint64_t id, const hidl_vec<uint8_t>& bytes) = 0;
  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  Return<void> getHashChain(getHashChain_cb _hidl_cb) override;
  static const char* descriptor;
  static const ::android::hidl::base::V1_0::Hash kHash;
  static Return<sp<IServerCallback>> castFrom(const sp<IServerCallback>& parent, bool emitError = false);
  static Return<sp<IServerCallback>> castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);
};

// Like BpHwServer, it is built on the 2.1 interface alone, which is why the 2.0 notifications are
// overridden here beside the new method.
class BpHwServerCallback : public ::android::hardware::BpHwInterface<IServerCallback> {
 public:
  explicit BpHwServerCallback(const sp<::android::hardware::IBinder>& remote);
  // Has no object of its own to work on: the proxy arrives as _hidl_this, which the override of
  // handleCertificateRequest has to supply.
  static Return<void> _hidl_handleCertificateRequest(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, uint64_t id, const hidl_vec<uint8_t>& bytes);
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
};

struct BnHwServerCallback {
  // Must take the id out of the request before the bytes, matching the parameter order of the
  // proxy function.
  static ::android::status_t _hidl_handleCertificateRequest(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
};

}  // namespace com::tesvane::nex::server::V2_1

#endif
