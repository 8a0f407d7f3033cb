// Member definitions of the shared proxy and passthrough methods of
// IServer 2.2; included by the libraries that instantiate them.
#ifndef COM_TESVANE_NEX_SERVER_V2_2_ISERVER_METHODS_IMPL_H
#define COM_TESVANE_NEX_SERVER_V2_2_ISERVER_METHODS_IMPL_H
#include <com/tesvane/nex/server/2.2/IServer.h>

namespace com::tesvane::nex::server::V2_2 {

// Hands the call to the static function of the 2.0 proxy class, as the other BpHw methods do with
// the class of their own version. The Bs methods in the second half take one of three paths: plain
// messages are copied and queued, callback registrations first wrap the interface they carry, and
// provideDump runs with a result callback. Which path applies depends on whether the arguments can
// simply be copied and whether the caller expects a result.
template <typename I>
Return<void> BpHwServerMethods<I>::regServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) {
  // The callback is passed on as it came. Wrapping it is a step of the Bs method of the same name,
  // not of this one.
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_regServerCallback(this, this, cb);
}
// Registration returns no handle, so the callback object itself is what tells the server which
// registration to remove.
template <typename I>
Return<void> BpHwServerMethods<I>::deRegServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_deRegServerCallback(this, this, cb);
}
// The callback type is looked up inside I, a template parameter, so typename is required for the
// compiler to read it as a type.
template <typename I>
Return<void> BpHwServerMethods<I>::provideDump(const hidl_vec<hidl_string>& args, typename I::provideDump_cb _hidl_cb) {
  // The dump result travels through _hidl_cb. The Return<void> tells only how the call itself
  // went.
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_provideDump(this, this, args, _hidl_cb);
}
template <typename I>
Return<void> BpHwServerMethods<I>::notifyMobileDataEnabled(const ::com::tesvane::nex::server::V2_0::MobileDataState& state) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifyMobileDataEnabled(this, this, state);
}
// This method and sendUserActive take the same NexState type, so the compiler cannot notice if
// their static functions are swapped; only the function name keeps the two messages apart.
template <typename I>
Return<void> BpHwServerMethods<I>::sendScreenState(const ::com::tesvane::nex::server::V2_0::NexState& state) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendScreenState(this, this, state);
}
template <typename I>
Return<void> BpHwServerMethods<I>::sendUserActive(const ::com::tesvane::nex::server::V2_0::NexState& state) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendUserActive(this, this, state);
}
template <typename I>
Return<void> BpHwServerMethods<I>::notifyRatConnectStatus(const ::com::tesvane::nex::server::V2_0::RatStatus& status) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifyRatConnectStatus(this, this, status);
}
// The type is spelled out as V2_0::WlanInfo for a reason: inside this namespace a bare WlanInfo
// would name the 2.2 struct, which belongs to sendWifiStatus_2_2.
template <typename I>
Return<void> BpHwServerMethods<I>::sendWifiStatus(const ::com::tesvane::nex::server::V2_0::WlanInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWifiStatus(this, this, info);
}
template <typename I>
Return<void> BpHwServerMethods<I>::sendWwanStatus(const ::com::tesvane::nex::server::V2_0::WwanInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWwanStatus(this, this, info);
}
template <typename I>
Return<void> BpHwServerMethods<I>::sendWifiApInfo(const ::com::tesvane::nex::server::V2_0::WifiApInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWifiApInfo(this, this, info);
}
template <typename I>
Return<void> BpHwServerMethods<I>::sendWifiP2pInfo(const ::com::tesvane::nex::server::V2_0::WifiP2pInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWifiP2pInfo(this, this, info);
}
template <typename I>
Return<void> BpHwServerMethods<I>::notifySubRat(const ::com::tesvane::nex::server::V2_0::WwanSubtypeInfo& info) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifySubRat(this, this, info);
}
template <typename I>
Return<void> BpHwServerMethods<I>::notifyWlanConnectivityUp(const ::com::tesvane::nex::server::V2_0::WlanFamType& type) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifyWlanConnectivityUp(this, this, type);
}
template <typename I>
Return<void> BpHwServerMethods<I>::sendDefaultNwMsg(const ::com::tesvane::nex::server::V2_0::DefaultNetwork& nw) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendDefaultNwMsg(this, this, nw);
}
template <typename I>
Return<void> BpHwServerMethods<I>::notifyIMSProfileOverrideSetting(const ::com::tesvane::nex::server::V2_0::ProfileOverride& po) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifyIMSProfileOverrideSetting(this, this, po);
}
template <typename I>
Return<void> BpHwServerMethods<I>::sendWlanStatusforProfile(const ::com::tesvane::nex::server::V2_0::ProfileWlanStatus& st) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendWlanStatusforProfile(this, this, st);
}
// Shares its FeatureInfo parameter type with requestFeatureSettingsChange, and the names differ by
// only a few letters, so check the static function's name when editing either one.
template <typename I>
Return<void> BpHwServerMethods<I>::requestFeaturesSettings(const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_requestFeaturesSettings(this, this, fi);
}
template <typename I>
Return<void> BpHwServerMethods<I>::requestFeatureSettingsChange(const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_requestFeatureSettingsChange(this, this, fi);
}
template <typename I>
Return<void> BpHwServerMethods<I>::sendNatKaResult(const ::com::tesvane::nex::server::V2_0::NatKeepAliveResult& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendNatKaResult(this, this, r);
}
template <typename I>
Return<void> BpHwServerMethods<I>::sendBQEResponse(const ::com::tesvane::nex::server::V2_0::JrttResult& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendBQEResponse(this, this, r);
}
template <typename I>
Return<void> BpHwServerMethods<I>::sendICDResponse(const ::com::tesvane::nex::server::V2_0::IcdResult& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendICDResponse(this, this, r);
}
template <typename I>
Return<void> BpHwServerMethods<I>::sendIcdHttpResponse(const ::com::tesvane::nex::server::V2_0::IcdHttpResult& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendIcdHttpResponse(this, this, r);
}
template <typename I>
Return<void> BpHwServerMethods<I>::sendQuotaInfo(const ::com::tesvane::nex::server::V2_0::QuotaInfo& q) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendQuotaInfo(this, this, q);
}
template <typename I>
Return<void> BpHwServerMethods<I>::sendRatInfo(const ::com::tesvane::nex::server::V2_0::RatInfo& r) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendRatInfo(this, this, r);
}
template <typename I>
Return<void> BpHwServerMethods<I>::andsfDataReady() {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_andsfDataReady(this, this);
}
// The suffix gives the 2.1 variant its own name, since HIDL does not allow overloaded methods. The
// unsuffixed method stays available for 2.0 callbacks.
template <typename I>
Return<void> BpHwServerMethods<I>::regServerCallback_2_1(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_1::BpHwServer::_hidl_regServerCallback_2_1(this, this, cb);
}
template <typename I>
Return<void> BpHwServerMethods<I>::deRegServerCallback_2_1(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_1::BpHwServer::_hidl_deRegServerCallback_2_1(this, this, cb);
}
// The element type comes from the constants package, which carries its own version number apart
// from the server package.
template <typename I>
Return<void> BpHwServerMethods<I>::sendCertificate(uint64_t id, const hidl_vec<::com::tesvane::nex::constants::V2_1::CertificateType>& certs) {
  return ::com::tesvane::nex::server::V2_1::BpHwServer::_hidl_sendCertificate(this, this, id, certs);
}
// From here to the end of the BpHw half the static functions belong to the 2.2 proxy class, the
// version this header serves.
template <typename I>
Return<void> BpHwServerMethods<I>::regServerCallback_2_2(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_2::BpHwServer::_hidl_regServerCallback_2_2(this, this, cb);
}
template <typename I>
Return<void> BpHwServerMethods<I>::deRegServerCallback_2_2(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_2::BpHwServer::_hidl_deRegServerCallback_2_2(this, this, cb);
}
// Carries the 2.2 WlanInfo, a different C++ type from the one sendWifiStatus takes, so the two
// methods cannot share a static function.
template <typename I>
Return<void> BpHwServerMethods<I>::sendWifiStatus_2_2(const ::com::tesvane::nex::server::V2_2::WlanInfo& info) {
  return ::com::tesvane::nex::server::V2_2::BpHwServer::_hidl_sendWifiStatus_2_2(this, this, info);
}
// Works in three steps: beginPassthrough opens the call, wrapCallbackArgument prepares the
// interface pointer, and then either failBegun or queueBegun finishes it. A plain queueOneway does
// not fit, because wrapping can fail and that failure has to reach the caller before anything is
// queued.
template <typename I>
Return<void> BsServerMethods<I>::regServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) {
  // Comes before the wrapping so that both exits below finish a call that was begun. The pointer
  // list holds the address of the caller's cb, not of the wrapped one, which does not exist yet.
  this->beginPassthrough("regServerCallback", [&] { return std::vector<void*>{(void*)&cb}; });
  // Starts out as an empty strong pointer and is filled by wrapCallbackArgument through its
  // address.
  sp<::com::tesvane::nex::server::V2_0::IServerCallback> carried;
  if (!::android::hardware::details::wrapCallbackArgument(cb, &carried)) {
    // Leaves before queueBegun, so the implementation does not hear of this registration and the
    // caller gets a transaction failure in its Return.
    return this->failBegun(::android::hardware::Status::EX_TRANSACTION_FAILED, ::android::hardware::details::kCannotWrap);
  }
  // Capturing carried by value copies the strong pointer, which keeps the wrapped callback alive
  // until the task is destroyed, even after this method's local variable has gone.
  return this->queueBegun("regServerCallback", [carried](const sp<I>& impl) { impl->regServerCallback(carried); });
}
// Follows the same begin, wrap and finish steps as registration. The implementation is given the
// wrapped object rather than cb, so one that matches callbacks by pointer compares whatever
// wrapCallbackArgument produced on each of the two calls.
template <typename I>
Return<void> BsServerMethods<I>::deRegServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) {
  this->beginPassthrough("deRegServerCallback", [&] { return std::vector<void*>{(void*)&cb}; });
  sp<::com::tesvane::nex::server::V2_0::IServerCallback> carried;
  if (!::android::hardware::details::wrapCallbackArgument(cb, &carried)) {
    // On this path the removal is not passed on, so the call leaves the implementation's
    // registration as it was.
    return this->failBegun(::android::hardware::Status::EX_TRANSACTION_FAILED, ::android::hardware::details::kCannotWrap);
  }
  return this->queueBegun("deRegServerCallback", [carried](const sp<I>& impl) { impl->deRegServerCallback(carried); });
}
// The one Bs method here that hands back a result, so it calls the implementation directly instead
// of queueing a task that ignores the answer.
template <typename I>
Return<void> BsServerMethods<I>::provideDump(const hidl_vec<hidl_string>& args, typename I::provideDump_cb _hidl_cb) {
  // The word template is needed because this has a dependent type; without it the < would be read
  // as less-than. The implementation is given fwd in place of _hidl_cb, so the result passes
  // through forwardWithResult on its way to the caller. Both lambdas capture by reference without
  // copying args, which holds only as long as they run before this method returns.
  return this->template forwardWithResult<::com::tesvane::nex::server::V2_0::DumpableResult>(
      "provideDump", _hidl_cb, [&] { return std::vector<void*>{(void*)&args}; },
      [&](auto fwd) { return this->impl()->provideDump(args, fwd); });
}
// Plain messages need no wrapping step and cannot fail before queueing, so a single queueOneway
// call covers begin and hand-over.
template <typename I>
Return<void> BsServerMethods<I>::notifyMobileDataEnabled(const ::com::tesvane::nex::server::V2_0::MobileDataState& state) {
  // The task holds its own MobileDataState, so it delivers the value as it was at the time of the
  // call, even if the caller changes its object before the task runs.
  return this->queueOneway("notifyMobileDataEnabled", [&] { return std::vector<void*>{(void*)&state}; },
                     [state = ::com::tesvane::nex::server::V2_0::MobileDataState(state)](const sp<I>& impl) { impl->notifyMobileDataEnabled(state); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendScreenState(const ::com::tesvane::nex::server::V2_0::NexState& state) {
  // Two quick calls with different states make two tasks with a copy each; this method does not
  // merge them or drop the older one.
  return this->queueOneway("sendScreenState", [&] { return std::vector<void*>{(void*)&state}; },
                     [state = ::com::tesvane::nex::server::V2_0::NexState(state)](const sp<I>& impl) { impl->sendScreenState(state); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendUserActive(const ::com::tesvane::nex::server::V2_0::NexState& state) {
  // The string and the inner call must both say sendUserActive. The copied type is the same as in
  // sendScreenState, so a mix-up between the two would compile.
  return this->queueOneway("sendUserActive", [&] { return std::vector<void*>{(void*)&state}; },
                     [state = ::com::tesvane::nex::server::V2_0::NexState(state)](const sp<I>& impl) { impl->sendUserActive(state); });
}
template <typename I>
Return<void> BsServerMethods<I>::notifyRatConnectStatus(const ::com::tesvane::nex::server::V2_0::RatStatus& status) {
  return this->queueOneway("notifyRatConnectStatus", [&] { return std::vector<void*>{(void*)&status}; },
                     [status = ::com::tesvane::nex::server::V2_0::RatStatus(status)](const sp<I>& impl) { impl->notifyRatConnectStatus(status); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendWifiStatus(const ::com::tesvane::nex::server::V2_0::WlanInfo& info) {
  // The copy is made as the 2.0 struct. Naming the type in the capture keeps it the same as the
  // parameter, and the inner call goes to the unsuffixed method.
  return this->queueOneway("sendWifiStatus", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_0::WlanInfo(info)](const sp<I>& impl) { impl->sendWifiStatus(info); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendWwanStatus(const ::com::tesvane::nex::server::V2_0::WwanInfo& info) {
  return this->queueOneway("sendWwanStatus", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_0::WwanInfo(info)](const sp<I>& impl) { impl->sendWwanStatus(info); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendWifiApInfo(const ::com::tesvane::nex::server::V2_0::WifiApInfo& info) {
  return this->queueOneway("sendWifiApInfo", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_0::WifiApInfo(info)](const sp<I>& impl) { impl->sendWifiApInfo(info); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendWifiP2pInfo(const ::com::tesvane::nex::server::V2_0::WifiP2pInfo& info) {
  return this->queueOneway("sendWifiP2pInfo", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_0::WifiP2pInfo(info)](const sp<I>& impl) { impl->sendWifiP2pInfo(info); });
}
template <typename I>
Return<void> BsServerMethods<I>::notifySubRat(const ::com::tesvane::nex::server::V2_0::WwanSubtypeInfo& info) {
  return this->queueOneway("notifySubRat", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_0::WwanSubtypeInfo(info)](const sp<I>& impl) { impl->notifySubRat(info); });
}
template <typename I>
Return<void> BsServerMethods<I>::notifyWlanConnectivityUp(const ::com::tesvane::nex::server::V2_0::WlanFamType& type) {
  // The value is copied like the larger messages, because the parameter is a reference and the
  // task may outlive what it refers to.
  return this->queueOneway("notifyWlanConnectivityUp", [&] { return std::vector<void*>{(void*)&type}; },
                     [type = ::com::tesvane::nex::server::V2_0::WlanFamType(type)](const sp<I>& impl) { impl->notifyWlanConnectivityUp(type); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendDefaultNwMsg(const ::com::tesvane::nex::server::V2_0::DefaultNetwork& nw) {
  return this->queueOneway("sendDefaultNwMsg", [&] { return std::vector<void*>{(void*)&nw}; },
                     [nw = ::com::tesvane::nex::server::V2_0::DefaultNetwork(nw)](const sp<I>& impl) { impl->sendDefaultNwMsg(nw); });
}
template <typename I>
Return<void> BsServerMethods<I>::notifyIMSProfileOverrideSetting(const ::com::tesvane::nex::server::V2_0::ProfileOverride& po) {
  return this->queueOneway("notifyIMSProfileOverrideSetting", [&] { return std::vector<void*>{(void*)&po}; },
                     [po = ::com::tesvane::nex::server::V2_0::ProfileOverride(po)](const sp<I>& impl) { impl->notifyIMSProfileOverrideSetting(po); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendWlanStatusforProfile(const ::com::tesvane::nex::server::V2_0::ProfileWlanStatus& st) {
  return this->queueOneway("sendWlanStatusforProfile", [&] { return std::vector<void*>{(void*)&st}; },
                     [st = ::com::tesvane::nex::server::V2_0::ProfileWlanStatus(st)](const sp<I>& impl) { impl->sendWlanStatusforProfile(st); });
}
template <typename I>
Return<void> BsServerMethods<I>::requestFeaturesSettings(const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) {
  // A task queued here has to end in requestFeaturesSettings; requestFeatureSettingsChange would
  // accept the same fi without complaint.
  return this->queueOneway("requestFeaturesSettings", [&] { return std::vector<void*>{(void*)&fi}; },
                     [fi = ::com::tesvane::nex::server::V2_0::FeatureInfo(fi)](const sp<I>& impl) { impl->requestFeaturesSettings(fi); });
}
template <typename I>
Return<void> BsServerMethods<I>::requestFeatureSettingsChange(const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) {
  return this->queueOneway("requestFeatureSettingsChange", [&] { return std::vector<void*>{(void*)&fi}; },
                     [fi = ::com::tesvane::nex::server::V2_0::FeatureInfo(fi)](const sp<I>& impl) { impl->requestFeatureSettingsChange(fi); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendNatKaResult(const ::com::tesvane::nex::server::V2_0::NatKeepAliveResult& r) {
  // The cast to void* also removes const from the caller's object, so code that reads the pointer
  // list must treat what it points to as read-only.
  return this->queueOneway("sendNatKaResult", [&] { return std::vector<void*>{(void*)&r}; },
                     [r = ::com::tesvane::nex::server::V2_0::NatKeepAliveResult(r)](const sp<I>& impl) { impl->sendNatKaResult(r); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendBQEResponse(const ::com::tesvane::nex::server::V2_0::JrttResult& r) {
  return this->queueOneway("sendBQEResponse", [&] { return std::vector<void*>{(void*)&r}; },
                     [r = ::com::tesvane::nex::server::V2_0::JrttResult(r)](const sp<I>& impl) { impl->sendBQEResponse(r); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendICDResponse(const ::com::tesvane::nex::server::V2_0::IcdResult& r) {
  return this->queueOneway("sendICDResponse", [&] { return std::vector<void*>{(void*)&r}; },
                     [r = ::com::tesvane::nex::server::V2_0::IcdResult(r)](const sp<I>& impl) { impl->sendICDResponse(r); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendIcdHttpResponse(const ::com::tesvane::nex::server::V2_0::IcdHttpResult& r) {
  // The compiler does not compare the string with the inner call, so when a method is copied to
  // make a new one, change the string, the copied type and the call.
  return this->queueOneway("sendIcdHttpResponse", [&] { return std::vector<void*>{(void*)&r}; },
                     [r = ::com::tesvane::nex::server::V2_0::IcdHttpResult(r)](const sp<I>& impl) { impl->sendIcdHttpResponse(r); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendQuotaInfo(const ::com::tesvane::nex::server::V2_0::QuotaInfo& q) {
  return this->queueOneway("sendQuotaInfo", [&] { return std::vector<void*>{(void*)&q}; },
                     [q = ::com::tesvane::nex::server::V2_0::QuotaInfo(q)](const sp<I>& impl) { impl->sendQuotaInfo(q); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendRatInfo(const ::com::tesvane::nex::server::V2_0::RatInfo& r) {
  return this->queueOneway("sendRatInfo", [&] { return std::vector<void*>{(void*)&r}; },
                     [r = ::com::tesvane::nex::server::V2_0::RatInfo(r)](const sp<I>& impl) { impl->sendRatInfo(r); });
}
template <typename I>
Return<void> BsServerMethods<I>::andsfDataReady() {
  // There is no data to copy, so the task consists of nothing but the call on the implementation
  // it is given.
  return this->queueOneway("andsfDataReady", [] { return std::vector<void*>(); },
                     [](const sp<I>& impl) { impl->andsfDataReady(); });
}
// Repeats the steps of regServerCallback with the 2.1 interface type throughout, so the
// implementation receives a pointer through which the 2.1 callback methods can be called.
template <typename I>
Return<void> BsServerMethods<I>::regServerCallback_2_1(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) {
  this->beginPassthrough("regServerCallback_2_1", [&] { return std::vector<void*>{(void*)&cb}; });
  // Declared with the 2.1 type to match both cb and the parameter of regServerCallback_2_1. A
  // pointer to the 2.0 base would not convert back down to it.
  sp<::com::tesvane::nex::server::V2_1::IServerCallback> carried;
  if (!::android::hardware::details::wrapCallbackArgument(cb, &carried)) {
    return this->failBegun(::android::hardware::Status::EX_TRANSACTION_FAILED, ::android::hardware::details::kCannotWrap);
  }
  // Uses queueBegun rather than queueOneway because the call was already begun above; this step
  // only supplies the name and the task.
  return this->queueBegun("regServerCallback_2_1", [carried](const sp<I>& impl) { impl->regServerCallback_2_1(carried); });
}
// The version in the method name, in the cb type and in carried must agree, since the inner call
// expects a 2.1 pointer.
template <typename I>
Return<void> BsServerMethods<I>::deRegServerCallback_2_1(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& cb) {
  this->beginPassthrough("deRegServerCallback_2_1", [&] { return std::vector<void*>{(void*)&cb}; });
  sp<::com::tesvane::nex::server::V2_1::IServerCallback> carried;
  if (!::android::hardware::details::wrapCallbackArgument(cb, &carried)) {
    // The return matters as much as the error: falling through would queue a task with a pointer
    // the wrapper had reported as unusable.
    return this->failBegun(::android::hardware::Status::EX_TRANSACTION_FAILED, ::android::hardware::details::kCannotWrap);
  }
  return this->queueBegun("deRegServerCallback_2_1", [carried](const sp<I>& impl) { impl->deRegServerCallback_2_1(carried); });
}
template <typename I>
Return<void> BsServerMethods<I>::sendCertificate(uint64_t id, const hidl_vec<::com::tesvane::nex::constants::V2_1::CertificateType>& certs) {
  // The vector is copied with its elements, so a list of two certificates becomes two more held by
  // the task. Its cost grows with the size of the list, and it is paid on the calling thread
  // before the method returns.
  return this->queueOneway("sendCertificate", [&] { return std::vector<void*>{(void*)&id, (void*)&certs}; },
                     [id = uint64_t(id), certs = hidl_vec<::com::tesvane::nex::constants::V2_1::CertificateType>(certs)](const sp<I>& impl) { impl->sendCertificate(id, certs); });
}
// Same sequence for the 2.2 callback type, the newest one this header handles. A callback known
// only by an older interface type has to use the matching older method.
template <typename I>
Return<void> BsServerMethods<I>::regServerCallback_2_2(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) {
  this->beginPassthrough("regServerCallback_2_2", [&] { return std::vector<void*>{(void*)&cb}; });
  sp<::com::tesvane::nex::server::V2_2::IServerCallback> carried;
  // The test comes before carried is used; only a true result lets the pointer reach the task.
  if (!::android::hardware::details::wrapCallbackArgument(cb, &carried)) {
    return this->failBegun(::android::hardware::Status::EX_TRANSACTION_FAILED, ::android::hardware::details::kCannotWrap);
  }
  // The implementation may store carried beyond the task by taking its own strong pointer, because
  // sp counts references.
  return this->queueBegun("regServerCallback_2_2", [carried](const sp<I>& impl) { impl->regServerCallback_2_2(carried); });
}
// Gives the caller no sign of whether a matching registration existed: the Return<void> is
// produced when the task is queued, and the implementation's own answer is dropped.
template <typename I>
Return<void> BsServerMethods<I>::deRegServerCallback_2_2(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) {
  this->beginPassthrough("deRegServerCallback_2_2", [&] { return std::vector<void*>{(void*)&cb}; });
  sp<::com::tesvane::nex::server::V2_2::IServerCallback> carried;
  if (!::android::hardware::details::wrapCallbackArgument(cb, &carried)) {
    // Reports the same code and message as the other callback methods, so the caller cannot tell
    // from the status alone which of them failed.
    return this->failBegun(::android::hardware::Status::EX_TRANSACTION_FAILED, ::android::hardware::details::kCannotWrap);
  }
  return this->queueBegun("deRegServerCallback_2_2", [carried](const sp<I>& impl) { impl->deRegServerCallback_2_2(carried); });
}
// Goes through the simple queued path despite its suffix, because the argument is a plain struct
// and not an interface that needs wrapping.
template <typename I>
Return<void> BsServerMethods<I>::sendWifiStatus_2_2(const ::com::tesvane::nex::server::V2_2::WlanInfo& info) {
  // The task calls sendWifiStatus_2_2 on the implementation and does not convert the struct to the
  // 2.0 form or also call sendWifiStatus. An implementation that wants one handler for both has to
  // join them itself.
  return this->queueOneway("sendWifiStatus_2_2", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_2::WlanInfo(info)](const sp<I>& impl) { impl->sendWifiStatus_2_2(info); });
}

}  // namespace com::tesvane::nex::server::V2_2

#endif
