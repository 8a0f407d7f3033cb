// Member definitions of the shared proxy and passthrough methods of
// IServerCallback 2.2; included by the libraries that instantiate them.
#ifndef COM_TESVANE_NEX_SERVER_V2_2_ISERVERCALLBACK_METHODS_IMPL_H
#define COM_TESVANE_NEX_SERVER_V2_2_ISERVERCALLBACK_METHODS_IMPL_H
#include <com/tesvane/nex/server/2.2/IServerCallback.h>

namespace com::tesvane::nex::server::V2_2 {

// Sends the call through the static _hidl_ function of the 2.0 proxy class and returns its Return
// unchanged. The BpHw methods in this half keep no state and decide nothing but which version's
// proxy class does the work. The Bs methods further down serve the same interface calls by
// queueing them for an implementation object, so a change to a signature has to be made in both
// halves.
template <typename I>
Return<void> BpHwServerCallbackMethods<I>::handleFeatureStatusNotification(const ::com::tesvane::nex::server::V2_0::FeatureInfo& info) {
  // The proxy is passed twice because HIDL's static call functions take it as two separate base
  // views, the binder interface and the instrumentor. Each argument converts on its own, so
  // neither can be dropped.
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleFeatureStatusNotification(this, this, info);
}
template <typename I>
Return<void> BpHwServerCallbackMethods<I>::handleFeatureStatusSetResponse(const ::com::tesvane::nex::server::V2_0::FeatureRespMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleFeatureStatusSetResponse(this, this, msg);
}
// The flag is not examined here, so a call with enable set to false still needs a real msg to bind
// to and still passes both values on.
template <typename I>
Return<void> BpHwServerCallbackMethods<I>::handleRssiOffloadRequest(bool enable, const ::com::tesvane::nex::server::V2_0::RssiOffloadMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleRssiOffloadRequest(this, this, enable, msg);
}
template <typename I>
Return<void> BpHwServerCallbackMethods<I>::handleDisallowedApMsg(const ::com::tesvane::nex::server::V2_0::DisallowedAP& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleDisallowedApMsg(this, this, msg);
}
template <typename I>
Return<void> BpHwServerCallbackMethods<I>::handleNatKeepAliveRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NatKeepAliveRequestMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleNatKeepAliveRequest(this, this, enable, msg);
}
template <typename I>
Return<void> BpHwServerCallbackMethods<I>::handleActiveBQERequest(bool enable, const ::com::tesvane::nex::server::V2_0::BqeActiveProbeMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleActiveBQERequest(this, this, enable, msg);
}
template <typename I>
Return<void> BpHwServerCallbackMethods<I>::handlePostBqeResult(const ::com::tesvane::nex::server::V2_0::BqePostParamsMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handlePostBqeResult(this, this, msg);
}
template <typename I>
Return<void> BpHwServerCallbackMethods<I>::handleStartICDRequest(const ::com::tesvane::nex::server::V2_0::IcdStartMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleStartICDRequest(this, this, msg);
}
// With no payload, the two views of the proxy are the whole argument list.
template <typename I>
Return<void> BpHwServerCallbackMethods<I>::handleQuotaQuery() {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleQuotaQuery(this, this);
}
template <typename I>
Return<void> BpHwServerCallbackMethods<I>::handleRatRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NetRequest& req) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleRatRequest(this, this, enable, req);
}
template <typename I>
Return<void> BpHwServerCallbackMethods<I>::handleRequestUpdatePolicy() {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handleRequestUpdatePolicy(this, this);
}
template <typename I>
Return<void> BpHwServerCallbackMethods<I>::handlePolicyUpdateResponse(const ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg& msg) {
  return ::com::tesvane::nex::server::V2_0::BpHwServerCallback::_hidl_handlePolicyUpdateResponse(this, this, msg);
}
// The qualifier names the version whose proxy class holds the static function: V2_0 for the twelve
// methods above, V2_1 for this one and V2_2 for the next. A new method has to name the class of
// the version that declares it, not the newest one.
template <typename I>
Return<void> BpHwServerCallbackMethods<I>::handleCertificateRequest(uint64_t id, const hidl_vec<uint8_t>& bytes) {
  // The bytes go on by reference and are not copied at this layer, unlike in the Bs method of the
  // same name.
  return ::com::tesvane::nex::server::V2_1::BpHwServerCallback::_hidl_handleCertificateRequest(this, this, id, bytes);
}
template <typename I>
Return<void> BpHwServerCallbackMethods<I>::handleWifiCountryCodeRequest() {
  return ::com::tesvane::nex::server::V2_2::BpHwServerCallback::_hidl_handleWifiCountryCodeRequest(this, this);
}
// Turns the call into a task that is handed the implementation later. Since the task yields no
// value, the Return given to the caller comes from queueOneway and cannot carry what the
// implementation answered.
template <typename I>
Return<void> BsServerCallbackMethods<I>::handleFeatureStatusNotification(const ::com::tesvane::nex::server::V2_0::FeatureInfo& info) {
  // The two lambdas have different lifetimes. The first captures by reference and yields the
  // address of the caller's object, so it may be used only while this call is on the stack. The
  // second may run after the caller has destroyed its argument, so it owns a copy; a reference
  // capture there would dangle.
  return this->queueOneway("handleFeatureStatusNotification", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_0::FeatureInfo(info)](const sp<I>& impl) { impl->handleFeatureStatusNotification(info); });
}
// The name string is written by hand and nothing ties it to the function, so a rename that misses
// it still compiles.
template <typename I>
Return<void> BsServerCallbackMethods<I>::handleFeatureStatusSetResponse(const ::com::tesvane::nex::server::V2_0::FeatureRespMsg& msg) {
  return this->queueOneway("handleFeatureStatusSetResponse", [&] { return std::vector<void*>{(void*)&msg}; },
                     [msg = ::com::tesvane::nex::server::V2_0::FeatureRespMsg(msg)](const sp<I>& impl) { impl->handleFeatureStatusSetResponse(msg); });
}
template <typename I>
Return<void> BsServerCallbackMethods<I>::handleRssiOffloadRequest(bool enable, const ::com::tesvane::nex::server::V2_0::RssiOffloadMsg& msg) {
  // The pointers are listed in parameter order, enable first and msg second. They are untyped, so
  // a reader of the list can tell them apart only by position.
  return this->queueOneway("handleRssiOffloadRequest", [&] { return std::vector<void*>{(void*)&enable, (void*)&msg}; },
                     [enable = bool(enable), msg = ::com::tesvane::nex::server::V2_0::RssiOffloadMsg(msg)](const sp<I>& impl) { impl->handleRssiOffloadRequest(enable, msg); });
}
template <typename I>
Return<void> BsServerCallbackMethods<I>::handleDisallowedApMsg(const ::com::tesvane::nex::server::V2_0::DisallowedAP& msg) {
  // In the capture, the msg on the right is the parameter and the msg on the left is the new copy.
  // Inside the body the name means the copy.
  return this->queueOneway("handleDisallowedApMsg", [&] { return std::vector<void*>{(void*)&msg}; },
                     [msg = ::com::tesvane::nex::server::V2_0::DisallowedAP(msg)](const sp<I>& impl) { impl->handleDisallowedApMsg(msg); });
}
template <typename I>
Return<void> BsServerCallbackMethods<I>::handleNatKeepAliveRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NatKeepAliveRequestMsg& msg) {
  // Although enable arrives by value, it lives in this call's frame and is gone once the method
  // returns, so the task needs its own bool as much as its own msg.
  return this->queueOneway("handleNatKeepAliveRequest", [&] { return std::vector<void*>{(void*)&enable, (void*)&msg}; },
                     [enable = bool(enable), msg = ::com::tesvane::nex::server::V2_0::NatKeepAliveRequestMsg(msg)](const sp<I>& impl) { impl->handleNatKeepAliveRequest(enable, msg); });
}
template <typename I>
Return<void> BsServerCallbackMethods<I>::handleActiveBQERequest(bool enable, const ::com::tesvane::nex::server::V2_0::BqeActiveProbeMsg& msg) {
  // The task receives impl as an argument instead of capturing this, so the lambda itself holds no
  // pointer to the wrapper object.
  return this->queueOneway("handleActiveBQERequest", [&] { return std::vector<void*>{(void*)&enable, (void*)&msg}; },
                     [enable = bool(enable), msg = ::com::tesvane::nex::server::V2_0::BqeActiveProbeMsg(msg)](const sp<I>& impl) { impl->handleActiveBQERequest(enable, msg); });
}
template <typename I>
Return<void> BsServerCallbackMethods<I>::handlePostBqeResult(const ::com::tesvane::nex::server::V2_0::BqePostParamsMsg& msg) {
  // The lambda is not mutable, so its copy is const when used, which fits the const reference the
  // implementation method takes.
  return this->queueOneway("handlePostBqeResult", [&] { return std::vector<void*>{(void*)&msg}; },
                     [msg = ::com::tesvane::nex::server::V2_0::BqePostParamsMsg(msg)](const sp<I>& impl) { impl->handlePostBqeResult(msg); });
}
template <typename I>
Return<void> BsServerCallbackMethods<I>::handleStartICDRequest(const ::com::tesvane::nex::server::V2_0::IcdStartMsg& msg) {
  // The Return from the implementation is dropped inside the task; there is no caller left waiting
  // for it.
  return this->queueOneway("handleStartICDRequest", [&] { return std::vector<void*>{(void*)&msg}; },
                     [msg = ::com::tesvane::nex::server::V2_0::IcdStartMsg(msg)](const sp<I>& impl) { impl->handleStartICDRequest(msg); });
}
template <typename I>
Return<void> BsServerCallbackMethods<I>::handleQuotaQuery() {
  // No arguments means an empty pointer list and nothing to keep alive, so both lambdas capture
  // nothing.
  return this->queueOneway("handleQuotaQuery", [] { return std::vector<void*>(); },
                     [](const sp<I>& impl) { impl->handleQuotaQuery(); });
}
template <typename I>
Return<void> BsServerCallbackMethods<I>::handleRatRequest(bool enable, const ::com::tesvane::nex::server::V2_0::NetRequest& req) {
  return this->queueOneway("handleRatRequest", [&] { return std::vector<void*>{(void*)&enable, (void*)&req}; },
                     [enable = bool(enable), req = ::com::tesvane::nex::server::V2_0::NetRequest(req)](const sp<I>& impl) { impl->handleRatRequest(enable, req); });
}
template <typename I>
Return<void> BsServerCallbackMethods<I>::handleRequestUpdatePolicy() {
  // Giving a method like this a parameter means changing the pointer list, the task's captures and
  // the inner call together, as well as the BpHw method of the same name.
  return this->queueOneway("handleRequestUpdatePolicy", [] { return std::vector<void*>(); },
                     [](const sp<I>& impl) { impl->handleRequestUpdatePolicy(); });
}
template <typename I>
Return<void> BsServerCallbackMethods<I>::handlePolicyUpdateResponse(const ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg& msg) {
  return this->queueOneway("handlePolicyUpdateResponse", [&] { return std::vector<void*>{(void*)&msg}; },
                     [msg = ::com::tesvane::nex::server::V2_0::PolicyUpdateRespMsg(msg)](const sp<I>& impl) { impl->handlePolicyUpdateResponse(msg); });
}
template <typename I>
Return<void> BsServerCallbackMethods<I>::handleCertificateRequest(uint64_t id, const hidl_vec<uint8_t>& bytes) {
  // Copying a hidl_vec copies its elements, not just the pointer to them. For a request with id 7
  // and three bytes, the task holds its own 7 and its own three-byte buffer, whatever the caller
  // does with the original afterwards.
  return this->queueOneway("handleCertificateRequest", [&] { return std::vector<void*>{(void*)&id, (void*)&bytes}; },
                     [id = uint64_t(id), bytes = hidl_vec<uint8_t>(bytes)](const sp<I>& impl) { impl->handleCertificateRequest(id, bytes); });
}
template <typename I>
Return<void> BsServerCallbackMethods<I>::handleWifiCountryCodeRequest() {
  return this->queueOneway("handleWifiCountryCodeRequest", [] { return std::vector<void*>(); },
                     [](const sp<I>& impl) { impl->handleWifiCountryCodeRequest(); });
}

}  // namespace com::tesvane::nex::server::V2_2

#endif
