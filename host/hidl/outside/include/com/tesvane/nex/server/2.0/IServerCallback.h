// Stand-in of the outside package com.tesvane.nex.server@2.0: interface IServerCallback, its proxy and
// the marshalling functions of the methods this version declares.
#ifndef HOST_COM_TESVANE_NEX_SERVER_V2_0_ISERVERCALLBACK_H
#define HOST_COM_TESVANE_NEX_SERVER_V2_0_ISERVERCALLBACK_H
#include <com/tesvane/nex/server/2.0/types.h>
#include <com/tesvane/nex/constants/2.1/types.h>
#include <hidl/HidlProxySupport.h>

namespace com::tesvane::nex::server::V2_0 {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

// Splits one callback interface into the three parts a HIDL call needs: an abstract interface for
// the implementer, a proxy offering the same twelve methods on a remote binder, and a stateless
// set of receiving functions. A remote call enters through a proxy override, is marshalled by the
// static function of the same name with the _hidl_ prefix, and is unpacked on the other side by
// its namesake in the receiving set. Both sides must agree on the order and type of the arguments.
// The proxy is named here first because the interface refers to it, while its definition needs the
// complete interface as a base.
class BpHwServerCallback;

// The order of the pure virtual methods fixes their vtable slots, so a library already built
// against this interface would reach the wrong method if one were inserted, removed or moved. A
// concrete class has to override all twelve, whereas the three IBase queries further down already
// have overrides here.
struct IServerCallback : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwServerCallback;
  // The record is only lent for the length of the call. That matters little for this flat one, but
  // in records with strings the received text lies in the transaction's parcel, so an
  // implementation that keeps such data must copy it before returning.
  virtual Return<void> handleFeatureStatusNotification(const ::com::tesvane::nex::server::V2_0::FeatureInfo& info) = 0;
  virtual Return<void> handleFeatureStatusSetResponse(const ::com::tesvane::nex::server::V2_0::FeatureRespMsg& msg) = 0;
  // The flag is a separate argument and not a field of the record, so a call with enable false
  // still has to pass a complete RssiOffloadMsg.
  virtual Return<void> handleRssiOffloadRequest(bool enable, const ::com::tesvane::nex::server::V2_0::RssiOffloadMsg& msg) = 0;
  virtual Return<void> handleDisallowedApMsg(const ::com::tesvane::nex::server::V2_0::DisallowedAP& msg) = 0;
  virtual Return<void> handleNatKeepAliveRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NatKeepAliveRequestMsg& msg) = 0;
  virtual Return<void> handleActiveBQERequest(bool enable, const ::com::tesvane::nex::server::V2_0::BqeActiveProbeMsg& msg) = 0;
  virtual Return<void> handlePostBqeResult(const ::com::tesvane::nex::server::V2_0::BqePostParamsMsg& msg) = 0;
  virtual Return<void> handleStartICDRequest(const ::com::tesvane::nex::server::V2_0::IcdStartMsg& msg) = 0;
  // Neither an argument nor an output callback exists here, so an answer to the query can't come
  // back through this call. The Return<void> tells only whether the call itself went through.
  virtual Return<void> handleQuotaQuery() = 0;
  virtual Return<void> handleRatRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NetRequest& req) = 0;
  virtual Return<void> handleRequestUpdatePolicy() = 0;
  virtual Return<void> handlePolicyUpdateResponse(const ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg& msg) = 0;
  // Hands its list to the callback instead of returning it. HIDL orders the chain from the most
  // derived interface to IBase, and casts look for a descriptor in it.
  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  // By HIDL convention the hashes stand in the same order as the names from interfaceChain, so the
  // two lists have to change together.
  Return<void> getHashChain(getHashChain_cb _hidl_cb) override;
  // The fully qualified interface name by HIDL convention. It is written ahead of the arguments
  // and checked on receipt, so both sides must hold the same text.
  static const char* descriptor;
  static const ::android::hidl::base::V1_0::Hash kHash;
  // Picked when the pointer already has this type. Without this overload the argument would
  // convert to sp<IBase> and take the checked cast below.
  static Return<sp<IServerCallback>> castFrom(const sp<IServerCallback>& parent, bool emitError = false);
  // The checked downcast. In HIDL a parent that is a different interface yields a null pointer
  // inside a successful Return, so a caller has to test the pointer as well as the status. With
  // emitError left false, a transport failure during the check also ends as null; with true it is
  // reported in the Return.
  static Return<sp<IServerCallback>> castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);
};

// Being an IServerCallback itself, the proxy can be handed to code that doesn't know whether the
// implementation is local or remote.
class BpHwServerCallback : public ::android::hardware::BpHwInterface<IServerCallback> {
 public:
  // Explicit, so a bare binder is never turned into a proxy by an implicit conversion; nothing in
  // this signature checks that the binder really serves this interface.
  explicit BpHwServerCallback(const sp<::android::hardware::IBinder>& remote);
  // The static form takes the calling object and its instrumentor as arguments and so isn't tied
  // to this proxy class. This lets the proxy of an interface that extends this one reuse the
  // marshalling with its own object.
  static Return<void> _hidl_handleFeatureStatusNotification(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::FeatureInfo& info);
  static Return<void> _hidl_handleFeatureStatusSetResponse(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::FeatureRespMsg& msg);
  // The flag goes into the parcel before the record, following the parameter order. RssiOffloadMsg
  // then needs its own 40 bytes plus a buffer for each of its two strings.
  static Return<void> _hidl_handleRssiOffloadRequest(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, bool enable, const ::com::tesvane::nex::server::V2_0::RssiOffloadMsg& msg);
  static Return<void> _hidl_handleDisallowedApMsg(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::DisallowedAP& msg);
  static Return<void> _hidl_handleNatKeepAliveRequest(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, bool enable, const ::com::tesvane::nex::server::V2_0::NatKeepAliveRequestMsg& msg);
  static Return<void> _hidl_handleActiveBQERequest(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, bool enable, const ::com::tesvane::nex::server::V2_0::BqeActiveProbeMsg& msg);
  static Return<void> _hidl_handlePostBqeResult(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::BqePostParamsMsg& msg);
  static Return<void> _hidl_handleStartICDRequest(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::IcdStartMsg& msg);
  static Return<void> _hidl_handleQuotaQuery(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor);
  static Return<void> _hidl_handleRatRequest(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, bool enable, const ::com::tesvane::nex::server::V2_0::NetRequest& req);
  static Return<void> _hidl_handleRequestUpdatePolicy(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor);
  static Return<void> _hidl_handlePolicyUpdateResponse(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg& msg);
  // Overrides from here on have the plain interface signature, and supply the object and
  // instrumentor that the static counterparts ask for.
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
};

// Holds static functions only, so it needs no instance; the object being served comes in as
// _hidl_this. Each function returns a status_t about the transaction, not the Return<void> of the
// implementation it serves.
struct BnHwServerCallback {
  static ::android::status_t _hidl_handleFeatureStatusNotification(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_handleFeatureStatusSetResponse(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  // Has to read the bool first and the record second, mirroring the proxy side. Reading them in
  // another order would misinterpret the parcel.
  static ::android::status_t _hidl_handleRssiOffloadRequest(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_handleDisallowedApMsg(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_handleNatKeepAliveRequest(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_handleActiveBQERequest(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_handlePostBqeResult(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_handleStartICDRequest(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  // The signature is the same even for a method without arguments, so that all twelve can be
  // dispatched alike.
  static ::android::status_t _hidl_handleQuotaQuery(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_handleRatRequest(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_handleRequestUpdatePolicy(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
  static ::android::status_t _hidl_handlePolicyUpdateResponse(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb);
};

}  // namespace com::tesvane::nex::server::V2_0

#endif
