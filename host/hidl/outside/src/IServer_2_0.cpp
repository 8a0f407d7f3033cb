// Stand-in of com.tesvane.nex.server@2.0::IServer.
#include <com/tesvane/nex/server/2.0/IServer.h>

namespace com::tesvane::nex::server::V2_0 {

using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;

// Identifies the interface in each call of this block: provideDump writes and checks it by hand,
// the other methods pass it in kNames. It differs from the IServerCallback string, so the
// provideDump stub turns away a call written for the callback interface, although number 3 exists
// there too.
const char* IServer::descriptor = "com.tesvane.nex.server@2.0::IServer";
const ::android::hidl::base::V1_0::Hash IServer::kHash = {0xd7, 0x35, 0xdf, 0x7b, 0xc4, 0xa9, 0xdd, 0xe4, 0x8b, 0x1c, 0xb6, 0x87, 0xb5, 0xc9, 0xa8, 0x79, 0xcd, 0xf2, 0x29, 0x85, 0xb6, 0x65, 0xce, 0x97, 0xa9, 0xde, 0xf7, 0x82, 0x1c, 0xb1, 0x21, 0x1d};

// IServer has no parent besides IBase, hence two entries. A version that extends it would put its
// own name in front and keep both of these behind it, as 2.1 does for IServerCallback.
Return<void> IServer::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<hidl_string>{IServer::descriptor, ::android::hidl::base::V1_0::IBase::descriptor});
  return Void();
}
// Gives the object's own name alone; interfaceChain is the way to learn about parents.
Return<void> IServer::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  _hidl_cb(hidl_string(descriptor));
  return Void();
}
// Kept parallel to interfaceChain, so the hash of IServer comes first and that of IBase last.
Return<void> IServer::getHashChain(getHashChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<::android::hidl::base::V1_0::Hash>{IServer::kHash, ::android::hidl::base::V1_0::IBase::kHash});
  return Void();
}
// Overload for a pointer that is already typed. It skips the chain lookup, which for a remote
// object would mean a call into the other process.
Return<sp<IServer>> IServer::castFrom(const sp<IServer>& parent, bool) { return parent; }
// Needed when the object arrives as a plain IBase. The lookup compares names, so an object with
// this descriptor anywhere in its chain passes, a later extension of IServer included. If the name
// is not found, the result is null without an error status.
Return<sp<IServer>> IServer::castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError) {
  return ::android::hardware::details::castInterface<IServer, ::android::hidl::base::V1_0::IBase, BpHwServer>(parent, descriptor, emitError);
}

// This body does not check that remote really implements IServer. That is settled by castFrom
// before the proxy is made, or by the descriptor check on the receiving side.
BpHwServer::BpHwServer(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<IServer>(remote, "com.tesvane.nex.server@2.0", "IServer") {}

// cb is an interface pointer, so what crosses the process border is a binder reference and not
// data. Through it the server can call the handle methods of IServerCallback in the opposite
// direction, back into the registering process.
Return<void> BpHwServer::_hidl_regServerCallback(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "regServerCallback", 1};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, cb);
}
::android::status_t BnHwServer::_hidl_regServerCallback(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "regServerCallback", 1};
  // The type is fixed to the 2.0 callback. A 2.1 callback can be registered as well, because its
  // chain includes 2.0, but the implementation sees just the 2.0 methods until it converts the
  // pointer with the 2.1 castFrom.
  return vendor_hidl::onewayStubCall<IServer, sp<::com::tesvane::nex::server::V2_0::IServerCallback>>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) { impl->regServerCallback(cb); });
}

// Takes the same type as regServerCallback, with number 2 in place of 1. Registration returns no
// handle, so the callback object itself is all the server gets to find the entry to remove.
Return<void> BpHwServer::_hidl_deRegServerCallback(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "deRegServerCallback", 2};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, cb);
}
::android::status_t BnHwServer::_hidl_deRegServerCallback(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "deRegServerCallback", 2};
  return vendor_hidl::onewayStubCall<IServer, sp<::com::tesvane::nex::server::V2_0::IServerCallback>>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) { impl->deRegServerCallback(cb); });
}

// The only call of this interface that waits for an answer and hands a result to a callback, which
// is why it is written out and does not use the shared one-way helper. The order is: write
// descriptor, write args, transact, read status, read result. Each step runs only while err is
// still OK, so the first failure is the one reported.
Return<void> BpHwServer::_hidl_provideDump(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const hidl_vec<hidl_string>& args, provideDump_cb _hidl_cb) {
  // Checked first, so a missing callback costs no transaction, and no trace section is left open
  // because tracing starts after this line.
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, "Null synchronous callback passed.");
  ::android::hardware::details::traceBegin("IServer", "provideDump", "client");
  // Observers get the address of args, not a copy. The event is fired before anything is written
  // to the parcel, so it is also seen for calls that fail later.
  _hidl_instrumentor->fire(::android::hardware::details::CLIENT_API_ENTRY, "com.tesvane.nex.server", "2.0", "IServer", "provideDump", [&] { return std::vector<void*>{(void*)&args}; });
  // Both parcels live until this function returns. That matters for reply, because the result is
  // read from it and used by reference.
  Parcel data, reply;
  ::android::status_t err = data.writeInterfaceToken(IServer::descriptor);
  // args goes in after the descriptor because the stub's enforceInterface reads the descriptor
  // from the front of the parcel.
  if (err == ::android::OK) err = vendor_hidl::writeArg(data, args);
  // 3 is the number of provideDump, between deRegServerCallback with 2 and notifyMobileDataEnabled
  // with 4. The flags are 0, which makes the call wait for reply; a one-way flag would come back
  // with no answer to read.
  if (err == ::android::OK) err = ::android::hardware::IInterface::asBinder(_hidl_this)->transact(3, data, &reply, 0);
  Status status;
  // The status is read first because the stub writes it ahead of the result. Two kinds of failure
  // are kept apart: err covers transport and parcel errors, status covers an exception reported by
  // the server.
  if (err == ::android::OK) err = ::android::hardware::readFromParcel(&status, reply);
  // A server exception ends the call here, without looking for a result. The trace section is
  // closed separately on this path because the common traceEnd lies further down.
  if (err == ::android::OK && !status.isOk()) {
    ::android::hardware::details::traceEnd();
    return status;
  }
  // Borrowed pointer that nothing here frees. It is filled from reply and dereferenced only after
  // err has been found to be OK.
  const DumpableResult* result = nullptr;
  if (err == ::android::OK) err = vendor_hidl::readArg(reply, &result);
  ::android::hardware::details::traceEnd();
  // Common exit for a failed write, transact or read. The callback is not called and no
  // CLIENT_API_EXIT is fired, so the caller must look at the returned status and not wait for a
  // result.
  if (err != ::android::OK) return Status::fromStatusT(err);
  // Runs on the calling thread before this function returns. The data goes away with reply, so the
  // callback must copy what it wants to keep.
  _hidl_cb(*result);
  // Fired after the callback, so time spent in the callback falls between the entry and exit
  // events, whereas the trace section was closed before it.
  _hidl_instrumentor->fire(::android::hardware::details::CLIENT_API_EXIT, "com.tesvane.nex.server", "2.0", "IServer", "provideDump", [&] { return std::vector<void*>{(void*)result}; });
  return Status::ok();
}
::android::status_t BnHwServer::_hidl_provideDump(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback _hidl_cb) {
  // Compares the descriptor and moves the read position past it, so that the readArg below starts
  // at args. Any other text ends the call with BAD_TYPE before an argument is looked at.
  if (!_hidl_data.enforceInterface(IServer::descriptor)) return ::android::BAD_TYPE;
  const hidl_vec<hidl_string>* args = nullptr;
  ::android::status_t err = vendor_hidl::readArg(_hidl_data, &args);
  // Bad arguments are refused before the implementation is looked up. Nothing has been written to
  // the reply at this point, so the error code is the whole answer.
  if (err != ::android::OK) return err;
  // The strong pointer keeps the implementation alive until this function returns; impl below is
  // just a raw view of it.
  sp<::android::hidl::base::V1_0::IBase> base = _hidl_this->getImpl();
  // dynamic_cast gives null for a missing implementation as well as for one that is not an
  // IServer, so the next test covers both cases.
  auto* impl = dynamic_cast<IServer*>(base.get());
  if (impl == nullptr) return ::android::UNKNOWN_ERROR;
  ::android::hardware::details::traceBegin("IServer", "provideDump", "server");
  // Comes after the early returns, so calls with a wrong descriptor, unreadable args or no usable
  // implementation produce no server entry event.
  _hidl_this->fire(::android::hardware::details::SERVER_API_ENTRY, "com.tesvane.nex.server", "2.0", "IServer", "provideDump", [&] { return std::vector<void*>{(void*)args}; });
  ::android::hardware::details::ResultCallbackGuard guard("com.tesvane.nex.server@2.0::Server", "provideDump");
  // The lambda captures by reference and uses err and guard of this stack frame. The
  // implementation therefore has to call it before its provideDump returns; keeping it for later
  // would touch variables that no longer exist.
  impl->provideDump(*args, [&](const DumpableResult& result) {
    // Pairs with checkCalled below: one notes that the callback was entered, the other looks at
    // that after the implementation has returned.
    guard.enter();
    // The OK status goes first because the proxy reads a status before it reads the result.
    // Without it the proxy would take the start of the DumpableResult for a status.
    err = ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
    // Assigns to the err of the enclosing function, so a failed write in here is what the stub
    // returns at the end.
    if (err == ::android::OK) err = vendor_hidl::writeArg(*_hidl_reply, result);
    ::android::hardware::details::traceEnd();
    // Fired inside the lambda, while result is still valid; it belongs to the implementation and
    // may be gone once the lambda ends.
    _hidl_this->fire(::android::hardware::details::SERVER_API_EXIT, "com.tesvane.nex.server", "2.0", "IServer", "provideDump", [&] { return std::vector<void*>{(void*)&result}; });
    // Comes last, so that both the status and the result have been written when the reply is
    // handed on. The test allows for a caller that passes no transact callback.
    if (_hidl_cb) _hidl_cb(*_hidl_reply);
  });
  // err alone would not show a missing result: it is still OK from readArg if the lambda never
  // ran. Hence the separate check.
  guard.checkCalled();
  return err;
}

// Back to the one-way pattern, with number 4 following the 3 used in the hand-written call.
// Repeats are not dropped here, so two calls with an equal state are both sent.
Return<void> BpHwServer::_hidl_notifyMobileDataEnabled(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::MobileDataState& state) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "notifyMobileDataEnabled", 4};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, state);
}
::android::status_t BnHwServer::_hidl_notifyMobileDataEnabled(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "notifyMobileDataEnabled", 4};
  // state is valid for the length of the handler. An implementation that queues the work has to
  // copy it first.
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::MobileDataState>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::MobileDataState& state) { impl->notifyMobileDataEnabled(state); });
}

// sendScreenState and sendUserActive both carry a NexState. Numbers 5 and 6 tell the two calls
// apart, so swapping them would compile and deliver the state to the wrong handler.
Return<void> BpHwServer::_hidl_sendScreenState(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::NexState& state) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendScreenState", 5};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, state);
}
::android::status_t BnHwServer::_hidl_sendScreenState(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendScreenState", 5};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::NexState>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::NexState& state) { impl->sendScreenState(state); });
}

Return<void> BpHwServer::_hidl_sendUserActive(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::NexState& state) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendUserActive", 6};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, state);
}
::android::status_t BnHwServer::_hidl_sendUserActive(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendUserActive", 6};
  // The lambda has to name sendUserActive. Because sendScreenState takes the same type, a copied
  // line that still names the other method would build without complaint.
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::NexState>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::NexState& state) { impl->sendUserActive(state); });
}

// status is payload of type RatStatus, not a hardware Status. The outcome of the call itself is in
// the returned Return<void>.
Return<void> BpHwServer::_hidl_notifyRatConnectStatus(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::RatStatus& status) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "notifyRatConnectStatus", 7};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, status);
}
::android::status_t BnHwServer::_hidl_notifyRatConnectStatus(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "notifyRatConnectStatus", 7};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::RatStatus>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::RatStatus& status) { impl->notifyRatConnectStatus(status); });
}

// A HIDL struct such as WlanInfo has a fixed layout in the parcel, so a field added on one side
// alone would shift what the other side reads. Both ends must be built from the same definition.
Return<void> BpHwServer::_hidl_sendWifiStatus(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::WlanInfo& info) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendWifiStatus", 8};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, info);
}
::android::status_t BnHwServer::_hidl_sendWifiStatus(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendWifiStatus", 8};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::WlanInfo>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::WlanInfo& info) { impl->sendWifiStatus(info); });
}

// Number 9 takes WwanInfo, number 8 takes WlanInfo. The names differ in one letter, but they are
// two types, so the compiler can tell a mix-up inside one stub line.
Return<void> BpHwServer::_hidl_sendWwanStatus(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::WwanInfo& info) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendWwanStatus", 9};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, info);
}
::android::status_t BnHwServer::_hidl_sendWwanStatus(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendWwanStatus", 9};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::WwanInfo>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::WwanInfo& info) { impl->sendWwanStatus(info); });
}

Return<void> BpHwServer::_hidl_sendWifiApInfo(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::WifiApInfo& info) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendWifiApInfo", 10};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, info);
}
::android::status_t BnHwServer::_hidl_sendWifiApInfo(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendWifiApInfo", 10};
  // The lambda discards the handler's Return<void>, as in the other one-way stubs, so a failure
  // status from sendWifiApInfo stays on the server side.
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::WifiApInfo>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::WifiApInfo& info) { impl->sendWifiApInfo(info); });
}

// The stub for this call has to carry 11 as well. The two kNames records are not linked, so a
// mismatch shows up at run time and not in the build.
Return<void> BpHwServer::_hidl_sendWifiP2pInfo(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::WifiP2pInfo& info) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendWifiP2pInfo", 11};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, info);
}
::android::status_t BnHwServer::_hidl_sendWifiP2pInfo(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendWifiP2pInfo", 11};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::WifiP2pInfo>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::WifiP2pInfo& info) { impl->sendWifiP2pInfo(info); });
}

// The contents of info are not validated in this function, so an implementation of notifySubRat
// must be ready for whatever values the type can hold.
Return<void> BpHwServer::_hidl_notifySubRat(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::WwanSubtypeInfo& info) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "notifySubRat", 12};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, info);
}
::android::status_t BnHwServer::_hidl_notifySubRat(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "notifySubRat", 12};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::WwanSubtypeInfo>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::WwanSubtypeInfo& info) { impl->notifySubRat(info); });
}

// The payload has no flag for the "Up" in the name. A WlanFamType is all the receiver gets, so the
// call itself is the event.
Return<void> BpHwServer::_hidl_notifyWlanConnectivityUp(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::WlanFamType& type) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "notifyWlanConnectivityUp", 13};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, type);
}
::android::status_t BnHwServer::_hidl_notifyWlanConnectivityUp(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "notifyWlanConnectivityUp", 13};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::WlanFamType>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::WlanFamType& type) { impl->notifyWlanConnectivityUp(type); });
}

// A successful return does not mean that the server has already acted on nw, because no result
// comes back through this method.
Return<void> BpHwServer::_hidl_sendDefaultNwMsg(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::DefaultNetwork& nw) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendDefaultNwMsg", 14};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, nw);
}
::android::status_t BnHwServer::_hidl_sendDefaultNwMsg(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendDefaultNwMsg", 14};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::DefaultNetwork>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::DefaultNetwork& nw) { impl->sendDefaultNwMsg(nw); });
}

Return<void> BpHwServer::_hidl_notifyIMSProfileOverrideSetting(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::ProfileOverride& po) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "notifyIMSProfileOverrideSetting", 15};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, po);
}
::android::status_t BnHwServer::_hidl_notifyIMSProfileOverrideSetting(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "notifyIMSProfileOverrideSetting", 15};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::ProfileOverride>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::ProfileOverride& po) { impl->notifyIMSProfileOverrideSetting(po); });
}

// Keep the string in kNames spelled like the method, small "f" in "for" included. No compiler
// check ties the text to the function name.
Return<void> BpHwServer::_hidl_sendWlanStatusforProfile(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::ProfileWlanStatus& st) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendWlanStatusforProfile", 16};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, st);
}
::android::status_t BnHwServer::_hidl_sendWlanStatusforProfile(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendWlanStatusforProfile", 16};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::ProfileWlanStatus>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::ProfileWlanStatus& st) { impl->sendWlanStatusforProfile(st); });
}

// This name and requestFeatureSettingsChange are easy to confuse, and both calls take a
// FeatureInfo. This one is number 17 and the other is 18, so check the number and not just the
// type when changing either.
Return<void> BpHwServer::_hidl_requestFeaturesSettings(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "requestFeaturesSettings", 17};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, fi);
}
::android::status_t BnHwServer::_hidl_requestFeaturesSettings(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "requestFeaturesSettings", 17};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::FeatureInfo>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) { impl->requestFeaturesSettings(fi); });
}

// FeatureInfo is also what handleFeatureStatusNotification of the callback carries, so a change to
// that struct touches three calls in two interfaces.
Return<void> BpHwServer::_hidl_requestFeatureSettingsChange(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "requestFeatureSettingsChange", 18};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, fi);
}
::android::status_t BnHwServer::_hidl_requestFeatureSettingsChange(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "requestFeatureSettingsChange", 18};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::FeatureInfo>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::FeatureInfo& fi) { impl->requestFeatureSettingsChange(fi); });
}

// A NatKeepAliveResult travels towards the server, the reverse of the NatKeepAliveRequestMsg that
// goes out through the callback interface. Nothing in this function links a result to a request.
Return<void> BpHwServer::_hidl_sendNatKaResult(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::NatKeepAliveResult& r) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendNatKaResult", 19};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, r);
}
::android::status_t BnHwServer::_hidl_sendNatKaResult(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendNatKaResult", 19};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::NatKeepAliveResult>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::NatKeepAliveResult& r) { impl->sendNatKaResult(r); });
}

// The payload type is JrttResult although the method name speaks of BQE. Go by the type when
// looking for the data.
Return<void> BpHwServer::_hidl_sendBQEResponse(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::JrttResult& r) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendBQEResponse", 20};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, r);
}
::android::status_t BnHwServer::_hidl_sendBQEResponse(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendBQEResponse", 20};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::JrttResult>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::JrttResult& r) { impl->sendBQEResponse(r); });
}

// IcdResult here and IcdHttpResult in the next method are separate payloads with separate numbers,
// 21 and 22. At this level, sending one does not imply the other.
Return<void> BpHwServer::_hidl_sendICDResponse(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::IcdResult& r) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendICDResponse", 21};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, r);
}
::android::status_t BnHwServer::_hidl_sendICDResponse(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendICDResponse", 21};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::IcdResult>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::IcdResult& r) { impl->sendICDResponse(r); });
}

Return<void> BpHwServer::_hidl_sendIcdHttpResponse(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::IcdHttpResult& r) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendIcdHttpResponse", 22};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, r);
}
::android::status_t BnHwServer::_hidl_sendIcdHttpResponse(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendIcdHttpResponse", 22};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::IcdHttpResult>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::IcdHttpResult& r) { impl->sendIcdHttpResponse(r); });
}

// handleQuotaQuery on the callback has no way to return a value, so a QuotaInfo reaches the server
// by this separate call. Nothing here requires a query to come before it.
Return<void> BpHwServer::_hidl_sendQuotaInfo(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::QuotaInfo& q) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendQuotaInfo", 23};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, q);
}
::android::status_t BnHwServer::_hidl_sendQuotaInfo(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendQuotaInfo", 23};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::QuotaInfo>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::QuotaInfo& q) { impl->sendQuotaInfo(q); });
}

Return<void> BpHwServer::_hidl_sendRatInfo(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_0::RatInfo& r) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendRatInfo", 24};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, r);
}
::android::status_t BnHwServer::_hidl_sendRatInfo(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "sendRatInfo", 24};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_0::RatInfo>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_0::RatInfo& r) { impl->sendRatInfo(r); });
}

// No payload: the arrival of number 25 is the whole message. It is also the highest number in use
// here, so an extending interface would go on with 26.
Return<void> BpHwServer::_hidl_andsfDataReady(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "andsfDataReady", 25};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames);
}
::android::status_t BnHwServer::_hidl_andsfDataReady(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, ::android::hardware::IBinder::TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.0", "IServer", "andsfDataReady", 25};
  return vendor_hidl::onewayStubCall<IServer>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl) { impl->andsfDataReady(); });
}

// cb is handed on as a reference to the caller's strong pointer, so this line takes no extra
// reference. The doubled "this" fills the IInterface and the instrumentor parameter with the same
// proxy.
Return<void> BpHwServer::regServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_regServerCallback(this, this, cb);
}
Return<void> BpHwServer::deRegServerCallback(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& cb) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_deRegServerCallback(this, this, cb);
}
// Unlike its neighbours, this one waits for the server. When a success status comes back, _hidl_cb
// has already run; when an error comes back, it has not run at all.
Return<void> BpHwServer::provideDump(const hidl_vec<hidl_string>& args, provideDump_cb _hidl_cb) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_provideDump(this, this, args, _hidl_cb);
}
Return<void> BpHwServer::notifyMobileDataEnabled(const ::com::tesvane::nex::server::V2_0::MobileDataState& state) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_notifyMobileDataEnabled(this, this, state);
}
// Two threads may call this on one proxy, but with no lock here nothing at this level decides
// whose state is sent first.
Return<void> BpHwServer::sendScreenState(const ::com::tesvane::nex::server::V2_0::NexState& state) {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_sendScreenState(this, this, state);
}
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
// The 25 public methods each forward to the static function of the same name. Changes in behaviour
// belong in those static functions, so that a proxy of an extending version that reuses them gets
// the change too.
Return<void> BpHwServer::andsfDataReady() {
  return ::com::tesvane::nex::server::V2_0::BpHwServer::_hidl_andsfDataReady(this, this);
}

}  // namespace com::tesvane::nex::server::V2_0
