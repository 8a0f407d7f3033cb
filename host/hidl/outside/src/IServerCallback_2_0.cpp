// Stand-in of com.tesvane.nex.server@2.0::IServerCallback.
#include <com/tesvane/nex/server/2.0/IServerCallback.h>

namespace com::tesvane::nex::server::V2_0 {

using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;

// Full name of the interface. interfaceChain and interfaceDescriptor report it, castFrom searches
// for it, and the kNames records below carry it to the call helpers. Both ends of a call must hold
// the same text, so changing it cuts this code off from peers that still use the present one.
const char* IServerCallback::descriptor = "com.tesvane.nex.server@2.0::IServerCallback";
// Tells callers of getHashChain which interface definition this is. The bytes are opaque here:
// nothing below computes or compares them, so they are replaced as a whole if the definition
// changes.
const ::android::hidl::base::V1_0::Hash IServerCallback::kHash = {0xd2, 0x30, 0x3f, 0x26, 0x8e, 0x7f, 0x88, 0x4f, 0xa0, 0x28, 0x69, 0x22, 0xb8, 0x13, 0x3d, 0x00, 0x01, 0x5b, 0x81, 0xec, 0xca, 0xba, 0xf2, 0xda, 0x8c, 0x6e, 0x87, 0xb1, 0x19, 0x45, 0xec, 0x4c};

// Lists what the object can be used as, from the most specific interface to the root. Here that
// gives two entries, the 2.0 IServerCallback and then IBase, and the order has to stay that way
// for readers that take entry 0 as the object's own type.
Return<void> IServerCallback::interfaceChain(interfaceChain_cb _hidl_cb) {
  // The vector is a temporary that lives until the callback returns, so a callback that needs the
  // names later has to copy them.
  _hidl_cb(hidl_vec<hidl_string>{IServerCallback::descriptor, ::android::hidl::base::V1_0::IBase::descriptor});
  return Void();
}
// Reports just the most derived name, the same text as entry 0 of interfaceChain.
Return<void> IServerCallback::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  _hidl_cb(hidl_string(descriptor));
  return Void();
}
// Entries pair up by index with interfaceChain: hash 0 belongs to IServerCallback and hash 1 to
// IBase. Adding a parent to one list but not the other would attach hashes to the wrong names.
Return<void> IServerCallback::getHashChain(getHashChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<::android::hidl::base::V1_0::Hash>{IServerCallback::kHash, ::android::hidl::base::V1_0::IBase::kHash});
  return Void();
}
// The argument already has the wanted type, so no check is made and the flag is ignored. A null
// pointer comes back as null, still inside a successful Return.
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<IServerCallback>& parent, bool) { return parent; }
// Run-time downcast that looks for descriptor in the chain the object reports. An object with the
// chain IServerCallback, IBase passes; one that reports just IBase gives a null pointer. A remote
// object is wrapped in a new BpHwServerCallback, a local one is returned as itself. With emitError
// set, a failed query of the object comes back as an error status, otherwise it also turns into
// null, so callers have to test the pointer as well as the status.
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError) {
  return ::android::hardware::details::castInterface<IServerCallback, ::android::hidl::base::V1_0::IBase, BpHwServerCallback>(parent, descriptor, emitError);
}

// The two strings given to the base class are the halves of descriptor on either side of "::".
// They are written out separately, so a rename has to be made in both places.
BpHwServerCallback::BpHwServerCallback(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<IServerCallback>(remote, "com.tesvane.nex.server@2.0", "IServerCallback") {}

// Static half of the proxy method. The target comes in twice, once as the IInterface that leads to
// the binder and once as the instrumentor. Since it needs nothing else from this class, a proxy of
// another class can call it with its own pointers, which is how the 2.1 proxy reuses it.
Return<void> BpHwServerCallback::_hidl_handleFeatureStatusNotification(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::FeatureInfo& info) {
  // Call record: interface descriptor, package, version, interface name, method name and the
  // number of the call. It is built once, on the first call, and C++ makes that initialisation
  // thread safe. The stub below has its own copy with the same values, and the two must be edited
  // together.
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleFeatureStatusNotification", 1};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, info);
}
::android::status_t BnHwServerCallback::_hidl_handleFeatureStatusNotification(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleFeatureStatusNotification", 1};
  // The template arguments after IServerCallback give the payload types in order, and the lambda's
  // parameters must follow the same list. The lambda captures nothing and works on the impl
  // pointer handed to it. It drops the Return<void> of the handler, so a status set by the
  // implementation is not passed on from here.
  return vendor_hidl::onewayStubCall<IServerCallback, ::com::tesvane::nex::server::V2_0::FeatureInfo>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServerCallback* impl, const ::com::tesvane::nex::server::V2_0::FeatureInfo& info) { impl->handleFeatureStatusNotification(info); });
}

// Number 2, with a FeatureRespMsg. The signature has no result callback, so the returned status
// does not tell the caller what the receiver did with msg.
Return<void> BpHwServerCallback::_hidl_handleFeatureStatusSetResponse(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::FeatureRespMsg& msg) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleFeatureStatusSetResponse", 2};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, msg);
}
::android::status_t BnHwServerCallback::_hidl_handleFeatureStatusSetResponse(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleFeatureStatusSetResponse", 2};
  return vendor_hidl::onewayStubCall<IServerCallback, ::com::tesvane::nex::server::V2_0::FeatureRespMsg>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServerCallback* impl, const ::com::tesvane::nex::server::V2_0::FeatureRespMsg& msg) { impl->handleFeatureStatusSetResponse(msg); });
}

// First call here with two arguments. A HIDL parcel carries no field names, so position alone
// tells the reader which value is which: enable goes first, msg second.
Return<void> BpHwServerCallback::_hidl_handleRssiOffloadRequest(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, bool enable, const ::com::tesvane::nex::server::V2_0::RssiOffloadMsg& msg) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleRssiOffloadRequest", 3};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, enable, msg);
}
::android::status_t BnHwServerCallback::_hidl_handleRssiOffloadRequest(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleRssiOffloadRequest", 3};
  // The list bool, RssiOffloadMsg repeats the order used by the proxy. Taking msg before enable
  // would read from the wrong place in the parcel.
  return vendor_hidl::onewayStubCall<IServerCallback, bool, ::com::tesvane::nex::server::V2_0::RssiOffloadMsg>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServerCallback* impl, bool enable, const ::com::tesvane::nex::server::V2_0::RssiOffloadMsg& msg) { impl->handleRssiOffloadRequest(enable, msg); });
}

// Number 4. The one argument is passed by reference down to the helper; this function neither
// copies nor inspects it.
Return<void> BpHwServerCallback::_hidl_handleDisallowedApMsg(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::DisallowedAP& msg) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleDisallowedApMsg", 4};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, msg);
}
::android::status_t BnHwServerCallback::_hidl_handleDisallowedApMsg(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleDisallowedApMsg", 4};
  return vendor_hidl::onewayStubCall<IServerCallback, ::com::tesvane::nex::server::V2_0::DisallowedAP>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServerCallback* impl, const ::com::tesvane::nex::server::V2_0::DisallowedAP& msg) { impl->handleDisallowedApMsg(msg); });
}

// Both arguments are sent whatever the value of enable, so the receiver gets a
// NatKeepAliveRequestMsg with false as well as with true.
Return<void> BpHwServerCallback::_hidl_handleNatKeepAliveRequest(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, bool enable, const ::com::tesvane::nex::server::V2_0::NatKeepAliveRequestMsg& msg) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleNatKeepAliveRequest", 5};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, enable, msg);
}
::android::status_t BnHwServerCallback::_hidl_handleNatKeepAliveRequest(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleNatKeepAliveRequest", 5};
  // Numbers 3, 5, 6 and 10 share this shape of a bool followed by a struct. The struct type, the
  // kNames record and the method named in the lambda tell them apart, so check all three after
  // copying one of them.
  return vendor_hidl::onewayStubCall<IServerCallback, bool, ::com::tesvane::nex::server::V2_0::NatKeepAliveRequestMsg>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServerCallback* impl, bool enable, const ::com::tesvane::nex::server::V2_0::NatKeepAliveRequestMsg& msg) { impl->handleNatKeepAliveRequest(enable, msg); });
}

// Number 6. The numbers run from 1 to 12 without a gap, in the order in which the methods stand
// here. They are part of the protocol between two processes, so a new method must not take or
// shift one of them.
Return<void> BpHwServerCallback::_hidl_handleActiveBQERequest(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, bool enable, const ::com::tesvane::nex::server::V2_0::BqeActiveProbeMsg& msg) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleActiveBQERequest", 6};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, enable, msg);
}
::android::status_t BnHwServerCallback::_hidl_handleActiveBQERequest(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleActiveBQERequest", 6};
  return vendor_hidl::onewayStubCall<IServerCallback, bool, ::com::tesvane::nex::server::V2_0::BqeActiveProbeMsg>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServerCallback* impl, bool enable, const ::com::tesvane::nex::server::V2_0::BqeActiveProbeMsg& msg) { impl->handleActiveBQERequest(enable, msg); });
}

// Unlike number 6, this call has no bool in front of the struct, so its payload begins with
// BqePostParamsMsg itself.
Return<void> BpHwServerCallback::_hidl_handlePostBqeResult(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::BqePostParamsMsg& msg) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handlePostBqeResult", 7};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, msg);
}
::android::status_t BnHwServerCallback::_hidl_handlePostBqeResult(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handlePostBqeResult", 7};
  return vendor_hidl::onewayStubCall<IServerCallback, ::com::tesvane::nex::server::V2_0::BqePostParamsMsg>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServerCallback* impl, const ::com::tesvane::nex::server::V2_0::BqePostParamsMsg& msg) { impl->handlePostBqeResult(msg); });
}

// Nothing here remembers earlier requests or merges repeated ones, so calling it twice sends two
// IcdStartMsg payloads.
Return<void> BpHwServerCallback::_hidl_handleStartICDRequest(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::IcdStartMsg& msg) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleStartICDRequest", 8};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, msg);
}
::android::status_t BnHwServerCallback::_hidl_handleStartICDRequest(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleStartICDRequest", 8};
  return vendor_hidl::onewayStubCall<IServerCallback, ::com::tesvane::nex::server::V2_0::IcdStartMsg>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServerCallback* impl, const ::com::tesvane::nex::server::V2_0::IcdStartMsg& msg) { impl->handleStartICDRequest(msg); });
}

// No arguments, so the variadic helper gets kNames alone. An answer cannot come back through this
// method, which has neither a callback nor a value in its Return.
Return<void> BpHwServerCallback::_hidl_handleQuotaQuery(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleQuotaQuery", 9};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames);
}
::android::status_t BnHwServerCallback::_hidl_handleQuotaQuery(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleQuotaQuery", 9};
  // With an empty payload the template list is just the interface type and the lambda takes impl
  // alone. Adding an argument means changing the proxy, this list and the lambda in one step.
  return vendor_hidl::onewayStubCall<IServerCallback>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServerCallback* impl) { impl->handleQuotaQuery(); });
}

// The argument is called req here and msg in the calls above; the name stays local. What the
// receiver relies on is the order, the bool and then the NetRequest.
Return<void> BpHwServerCallback::_hidl_handleRatRequest(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, bool enable, const ::com::tesvane::nex::server::V2_0::NetRequest& req) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleRatRequest", 10};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, enable, req);
}
::android::status_t BnHwServerCallback::_hidl_handleRatRequest(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleRatRequest", 10};
  return vendor_hidl::onewayStubCall<IServerCallback, bool, ::com::tesvane::nex::server::V2_0::NetRequest>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServerCallback* impl, bool enable, const ::com::tesvane::nex::server::V2_0::NetRequest& req) { impl->handleRatRequest(enable, req); });
}

// Differs from handleQuotaQuery in its name and in number 11 against 9. As neither call has
// arguments, swapped numbers would go unnoticed by the compiler and would simply run the wrong
// handler.
Return<void> BpHwServerCallback::_hidl_handleRequestUpdatePolicy(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleRequestUpdatePolicy", 11};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames);
}
::android::status_t BnHwServerCallback::_hidl_handleRequestUpdatePolicy(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handleRequestUpdatePolicy", 11};
  return vendor_hidl::onewayStubCall<IServerCallback>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServerCallback* impl) { impl->handleRequestUpdatePolicy(); });
}

// Number 12 is the last one of version 2.0. The 2.1 interface inherits these twelve and goes on
// with 13, so a method added here would collide with it.
Return<void> BpHwServerCallback::_hidl_handlePolicyUpdateResponse(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg& msg) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handlePolicyUpdateResponse", 12};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, msg);
}
::android::status_t BnHwServerCallback::_hidl_handlePolicyUpdateResponse(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.0", "IServerCallback", "handlePolicyUpdateResponse", 12};
  return vendor_hidl::onewayStubCall<IServerCallback, ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServerCallback* impl, const ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg& msg) { impl->handlePolicyUpdateResponse(msg); });
}

// Public entry point of the proxy. It passes itself twice because it is both an IInterface and an
// instrumentor, and each "this" is converted to the base the static function asks for. The full
// namespace in the call pins the 2.0 function and with it the 2.0 descriptor.
Return<void> BpHwServerCallback::handleFeatureStatusNotification(const ::com::tesvane::nex::server::V2_0::FeatureInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleFeatureStatusNotification(this, this, info);
}
Return<void> BpHwServerCallback::handleFeatureStatusSetResponse(const ::com::tesvane::nex::server::V2_0::FeatureRespMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleFeatureStatusSetResponse(this, this, msg);
}
// No lock is taken at this level. Concurrent calls share the constant kNames record and the binder
// behind this proxy.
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
// With no payload to pass on, the two "this" pointers are the whole argument list.
Return<void> BpHwServerCallback::handleQuotaQuery() {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleQuotaQuery(this, this);
}
Return<void> BpHwServerCallback::handleRatRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NetRequest& req) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleRatRequest(this, this, enable, req);
}
Return<void> BpHwServerCallback::handleRequestUpdatePolicy() {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleRequestUpdatePolicy(this, this);
}
// A method has three pieces that must stay in step: the static proxy half, the stub half with the
// same number, and a forwarder like this one.
Return<void> BpHwServerCallback::handlePolicyUpdateResponse(const ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handlePolicyUpdateResponse(this, this, msg);
}

}  // namespace com::tesvane::nex::server::V2_0
