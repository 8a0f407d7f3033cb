// Interface IServer of com.tesvane.nex.server@2.3.
#include <com/tesvane/nex/server/2.3/IServer.h>
#include <com/tesvane/nex/server/2.2/ServerMethods_impl.h>
#include <vendor_hidl/identity.h>

namespace com::tesvane::nex::server::V2_3 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;
namespace details = ::android::hardware::details;

// Adds one oneway call, sendWifiStatus_2_3 with code 32, to the 2.2 interface; the older methods
// come from the 2.2 templates and the 2.2 dispatch. A call on the proxy is written into a parcel
// by onewayProxyCall, reaches the stub's onTransact, and is unpacked by onewayStubCall, which
// calls the implementation. In passthrough use BsServer queues the call without a parcel. Proxy
// and stub must agree on descriptor, code and argument type, because the stub checks the
// descriptor as a token before it reads the record.
const char* IServer::descriptor = "com.tesvane.nex.server@2.3::IServer";
const ::android::hidl::base::V1_0::Hash IServer::kHash = {0x8e, 0xdd, 0x21, 0x61, 0x3a, 0x72, 0xec, 0x61, 0xf0, 0x22, 0x80, 0xde, 0x3f, 0xe4, 0xbd, 0x68, 0xfd, 0xad, 0x66, 0xda, 0x7c, 0xf4, 0x3d, 0x3e, 0x50, 0x56, 0xbf, 0xa3, 0xfc, 0xf2, 0x73, 0x1f};

Return<void> IServer::interfaceChain(interfaceChain_cb _hidl_cb) {
  // Newest version first, down to IBase. The vector is a temporary that dies after this statement,
  // so the callback must copy what it wants to keep.
  _hidl_cb(hidl_vec<hidl_string>{IServer::descriptor, ::com::tesvane::nex::server::V2_2::IServer::descriptor, ::com::tesvane::nex::server::V2_1::IServer::descriptor, ::com::tesvane::nex::server::V2_0::IServer::descriptor, ::android::hidl::base::V1_0::IBase::descriptor});
  return Void();
}
Return<void> IServer::getHashChain(getHashChain_cb _hidl_cb) {
  // Same order as interfaceChain, so the hash at each index belongs to the descriptor at that
  // index; a change to one list needs the same change in the other.
  _hidl_cb(hidl_vec<::android::hidl::base::V1_0::Hash>{IServer::kHash, ::com::tesvane::nex::server::V2_2::IServer::kHash, ::com::tesvane::nex::server::V2_1::IServer::kHash, ::com::tesvane::nex::server::V2_0::IServer::kHash, ::android::hidl::base::V1_0::IBase::kHash});
  return Void();
}
Return<sp<IServer>> IServer::castFrom(const sp<IServer>& parent, bool) { return parent; }
Return<sp<IServer>> IServer::castFrom(const sp<::com::tesvane::nex::server::V2_0::IServer>& parent, bool emitError) {
  // The object's own chain is asked for the 2.3 descriptor. If it is there, a remote object gets a
  // new BpHwServer and a local one is cast directly; otherwise the result is null.
  return details::castInterface<IServer, ::com::tesvane::nex::server::V2_0::IServer, BpHwServer>(parent, descriptor, emitError);
}
Return<sp<IServer>> IServer::castFrom(const sp<::com::tesvane::nex::server::V2_1::IServer>& parent, bool emitError) {
  return details::castInterface<IServer, ::com::tesvane::nex::server::V2_1::IServer, BpHwServer>(parent, descriptor, emitError);
}
Return<sp<IServer>> IServer::castFrom(const sp<::com::tesvane::nex::server::V2_2::IServer>& parent, bool emitError) {
  return details::castInterface<IServer, ::com::tesvane::nex::server::V2_2::IServer, BpHwServer>(parent, descriptor, emitError);
}
Return<sp<IServer>> IServer::castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError) {
  return details::castInterface<IServer, ::android::hidl::base::V1_0::IBase, BpHwServer>(parent, descriptor, emitError);
}
VENDOR_HIDL_SERVICE_MEMBERS(IServer, BpHwServer, "com.tesvane.nex.server@2.3", "IServer")

// ---- proxy ---------------------------------------------------------------------
BpHwServer::BpHwServer(const sp<::android::hardware::IBinder>& remote) : ::com::tesvane::nex::server::V2_2::BpHwServerMethods<IServer>(remote, "com.tesvane.nex.server@2.3", "IServer") {}

Return<void> BpHwServer::_hidl_sendWifiStatus_2_3(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_3::WlanInfo& info) {
  // The code 32 here must equal the one tested in onTransact.
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.3", "IServer", "sendWifiStatus_2_3", 32};
  // The record goes out as one 208-byte buffer, then the embedded buffers of its 2.2 part. Since
  // the call is oneway, an ok status means only that the transaction was accepted, not that the
  // implementation has run.
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, info);
}
Return<void> BpHwServer::sendWifiStatus_2_3(const ::com::tesvane::nex::server::V2_3::WlanInfo& info) {
  return _hidl_sendWifiStatus_2_3(this, this, info);
}

// ---- stub ----------------------------------------------------------------------
BnHwServer::BnHwServer(const sp<IServer>& _hidl_impl) : BnHwBase(_hidl_impl, "com.tesvane.nex.server@2.3", "IServer"), _hidl_mImpl(_hidl_impl) {
  // Looked up by the implementation's address, with policy 0 and priority 0 when there is no
  // entry, so an entry must exist before the stub is built.
  auto prio = details::gServicePrioMap.get(_hidl_impl.get(), {0, 0});
  mSchedPolicy = prio.first;
  mSchedPriority = prio.second;
}

BnHwServer::~BnHwServer() {
  // The entry goes only if it still refers to this stub; one that a newer stub of the same
  // implementation has put there stays.
  details::gBnMap.eraseIfEqual(_hidl_mImpl.get(), ::android::wp<::android::hardware::BHwBinder>(this));
}

status_t BnHwServer::_hidl_sendWifiStatus_2_3(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.3", "IServer", "sendWifiStatus_2_3", 32};
  // The implementation gets a reference into the received parcel, so it must copy whatever it
  // needs after returning.
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_3::WlanInfo>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_3::WlanInfo& info) { impl->sendWifiStatus_2_3(info); });
}

status_t BnHwServer::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data, Parcel* _hidl_reply, uint32_t _hidl_flags,
                        TransactCallback _hidl_cb) {
  status_t _hidl_err = OK;
  if (_hidl_code == 32) {
    // Code 32 sent with flags 0 gives UNKNOWN_ERROR here before the parcel is read.
    _hidl_err = (_hidl_flags & ::android::hardware::IBinder::FLAG_ONEWAY) == 0
                    ? ::android::UNKNOWN_ERROR
                    : _hidl_sendWifiStatus_2_3(this, _hidl_data, _hidl_reply, _hidl_cb);
    return _hidl_err == ::android::UNKNOWN_ERROR ? _hidl_err : vendor_hidl::finishDispatch(_hidl_err, _hidl_reply);
  }
  // A false result means that 2.2 does not know the code, which then goes to the base class;
  // otherwise the outcome is in _hidl_err.
  if (!::com::tesvane::nex::server::V2_2::BnHwServer::dispatch(this, _hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb, &_hidl_err)) {
    return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
  }
  return vendor_hidl::finishDispatch(_hidl_err, _hidl_reply);
}

// ---- passthrough ---------------------------------------------------------------
BsServer::BsServer(const sp<IServer>& impl)
    : ::com::tesvane::nex::server::V2_2::BsServerMethods<IServer>(impl, details::PassthroughNames{"com.tesvane.nex.server@2.3", "com.tesvane.nex.server", "2.3", "IServer", true}) {}

Return<void> BsServer::sendWifiStatus_2_3(const ::com::tesvane::nex::server::V2_3::WlanInfo& info) {
  using I = IServer;
  // The pointer list refers to the caller's record, while the queued task owns a copy and so does
  // not need that record when it runs.
  return queueOneway("sendWifiStatus_2_3", [&] { return std::vector<void*>{(void*)&info}; },
                     [info = ::com::tesvane::nex::server::V2_3::WlanInfo(info)](const sp<I>& impl) { impl->sendWifiStatus_2_3(info); });
}

}  // namespace com::tesvane::nex::server::V2_3

namespace com::tesvane::nex::server::V2_2 {
// Emits the 2.2 template members for the 2.3 interface, which needs the bodies from
// ServerMethods_impl.h and has to stand in the templates' own namespace.
template class BpHwServerMethods<::com::tesvane::nex::server::V2_3::IServer>;
template class BsServerMethods<::com::tesvane::nex::server::V2_3::IServer>;
}  // namespace com::tesvane::nex::server::V2_2
