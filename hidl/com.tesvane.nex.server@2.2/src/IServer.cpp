// Interface IServer of com.tesvane.nex.server@2.2.
#include <com/tesvane/nex/server/2.2/IServer.h>
#include <com/tesvane/nex/server/2.2/ServerMethods_impl.h>
#include <vendor_hidl/identity.h>

namespace com::tesvane::nex::server::V2_2 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;
namespace details = ::android::hardware::details;

// Implements version 2.2 of the server interface for both ends of a binder call. A proxy method
// sends its argument as a one-way transaction under a fixed code. At the receiving end onTransact
// passes the code to dispatch, which checks the one-way flag and picks a static handler, and that
// handler unpacks the argument and calls the implementation. Codes 1 to 25 go to handlers of the
// 2.0 stub, 26 to 28 to those of the 2.1 stub, and 29 to 31 to the ones defined here. The
// descriptor chain is what the casts check to learn whether an object supports this version.
const char* IServer::descriptor = "com.tesvane.nex.server@2.2::IServer";
// getHashChain hands this out in the slot where interfaceChain has descriptor, so the two belong
// to the same interface definition.
const ::android::hidl::base::V1_0::Hash IServer::kHash = {0x00, 0xe8, 0xc8, 0xad, 0xdb, 0x80, 0x3c, 0xbf, 0xb6, 0xe3, 0xda, 0x8d, 0x60, 0xc9, 0xc0, 0x71, 0x24, 0xc4, 0x9b, 0xa5, 0x03, 0xe3, 0x73, 0x6f, 0xe4, 0xc8, 0x81, 0xff, 0xd3, 0x04, 0x41, 0x56};

// Lists the descriptors from this version down to IBase. A cast from an older type searches this
// list for the wanted descriptor, so a version left out here could no longer be cast to. The
// vector is a temporary that ends with the callback, so a receiver must copy what it wants to
// keep.
Return<void> IServer::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<hidl_string>{IServer::descriptor, ::com::tesvane::nex::server::V2_1::IServer::descriptor, ::com::tesvane::nex::server::V2_0::IServer::descriptor, ::android::hidl::base::V1_0::IBase::descriptor});
  return Void();
}
// Keeps the same order as interfaceChain, so equal positions describe the same interface: index 0
// is 2.2 and index 2 is 2.0 in both lists. A new parent has to be added to both at the same place.
Return<void> IServer::getHashChain(getHashChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<::android::hidl::base::V1_0::Hash>{IServer::kHash, ::com::tesvane::nex::server::V2_1::IServer::kHash, ::com::tesvane::nex::server::V2_0::IServer::kHash, ::android::hidl::base::V1_0::IBase::kHash});
  return Void();
}
// The type already matches, so the pointer comes back unchanged, null included, without a call to
// the object; the error flag has nothing to report.
Return<sp<IServer>> IServer::castFrom(const sp<IServer>& parent, bool) { return parent; }
// Asks the object for its interface chain and looks for this descriptor in it. A remote object is
// wrapped in a new BpHwServer, while a local one is returned as the same object under the new
// type. A null parent or an object without 2.2 gives null. With emitError set, a failed chain
// query comes back as an error status instead of null.
Return<sp<IServer>> IServer::castFrom(const sp<::com::tesvane::nex::server::V2_0::IServer>& parent, bool emitError) {
  return details::castInterface<IServer, ::com::tesvane::nex::server::V2_0::IServer, BpHwServer>(parent, descriptor, emitError);
}
Return<sp<IServer>> IServer::castFrom(const sp<::com::tesvane::nex::server::V2_1::IServer>& parent, bool emitError) {
  return details::castInterface<IServer, ::com::tesvane::nex::server::V2_1::IServer, BpHwServer>(parent, descriptor, emitError);
}
// Takes an object known only as IBase, which is how the service manager hands services out, so the
// chain check is the only proof that it speaks 2.2.
Return<sp<IServer>> IServer::castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError) {
  return details::castInterface<IServer, ::android::hidl::base::V1_0::IBase, BpHwServer>(parent, descriptor, emitError);
}
// The package and interface strings are the two parts of descriptor on either side of "::", so
// they have to change together with it.
VENDOR_HIDL_SERVICE_MEMBERS(IServer, BpHwServer, "com.tesvane.nex.server@2.2", "IServer")

// ---- proxy ---------------------------------------------------------------------
BpHwServer::BpHwServer(const sp<::android::hardware::IBinder>& remote) : BpHwServerMethods<IServer>(remote, "com.tesvane.nex.server@2.2", "IServer") {}

// Takes the proxy as an argument instead of using its own members, so a proxy of a later version
// can send through it too. The names then still carry the 2.2 descriptor, which is also what the
// stub handler of this method uses.
Return<void> BpHwServer::_hidl_regServerCallback_2_2(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) {
  // Code 29 follows 28, the last code of 2.1, and must equal the case in dispatch that leads to
  // this method's handler. The static is built once, on the first call.
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.2", "IServer", "regServerCallback_2_2", 29};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, cb);
}
Return<void> BpHwServer::_hidl_deRegServerCallback_2_2(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) {
  // Code 30 pairs with case 30 in dispatch. Swapping it with 29 would go unnoticed while
  // unpacking, since both methods take the same callback type.
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.2", "IServer", "deRegServerCallback_2_2", 30};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, cb);
}
// The 2.2 record has one string more than the 2.0 one, so it travels under its own code, 31. Code
// 8 stays with the 2.0 record, and a receiver that knows only 2.0 keeps reading the layout it
// expects.
Return<void> BpHwServer::_hidl_sendWifiStatus_2_2(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor, const ::com::tesvane::nex::server::V2_2::WlanInfo& info) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.2", "IServer", "sendWifiStatus_2_2", 31};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames, info);
}

// ---- stub ----------------------------------------------------------------------
BnHwServer::BnHwServer(const sp<IServer>& _hidl_impl) : BnHwBase(_hidl_impl, "com.tesvane.nex.server@2.2", "IServer"), _hidl_mImpl(_hidl_impl) {
  // Looks up the scheduling policy and priority stored for this implementation object, with {0,
  // 0}, the normal policy at priority 0, when none were set. They are read only at construction,
  // so values stored later do not reach this stub.
  auto prio = details::gServicePrioMap.get(_hidl_impl.get(), {0, 0});
  mSchedPolicy = prio.first;
  mSchedPriority = prio.second;
}

// The map leads from an implementation to its current stub. The entry is removed only if it still
// refers to this stub, because a newer stub for the same implementation may have replaced it and
// must stay findable.
BnHwServer::~BnHwServer() {
  details::gBnMap.eraseIfEqual(_hidl_mImpl.get(), ::android::wp<::android::hardware::BHwBinder>(this));
}

// Receives the stub as a BnHwBase and not as this class, because stubs of later versions derive
// from BnHwBase directly and still run this handler. The lambda drops the implementation's result,
// as a one-way call has no reply to carry it.
status_t BnHwServer::_hidl_regServerCallback_2_2(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.2", "IServer", "regServerCallback_2_2", 29};
  return vendor_hidl::onewayStubCall<IServer, sp<::com::tesvane::nex::server::V2_2::IServerCallback>>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) { impl->regServerCallback_2_2(cb); });
}
status_t BnHwServer::_hidl_deRegServerCallback_2_2(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback) {
  // The descriptor, method name and code repeat those in the proxy function of the same name;
  // change both places together.
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.2", "IServer", "deRegServerCallback_2_2", 30};
  return vendor_hidl::onewayStubCall<IServer, sp<::com::tesvane::nex::server::V2_2::IServerCallback>>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& cb) { impl->deRegServerCallback_2_2(cb); });
}
// After unpacking, the strings and the list in info refer into the incoming parcel. An
// implementation that needs them after it returns must copy them.
status_t BnHwServer::_hidl_sendWifiStatus_2_2(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServer::descriptor, "com.tesvane.nex.server", "2.2", "IServer", "sendWifiStatus_2_2", 31};
  return vendor_hidl::onewayStubCall<IServer, ::com::tesvane::nex::server::V2_2::WlanInfo>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServer* impl, const ::com::tesvane::nex::server::V2_2::WlanInfo& info) { impl->sendWifiStatus_2_2(info); });
}

// Returns whether the code belongs to this interface or one of its parents, and puts the outcome
// of the call in err. It works on the stub it is given, so a later version can pass its own stub
// for the codes it inherits.
bool BnHwServer::dispatch(::android::hidl::base::V1_0::BnHwBase* stub, uint32_t code, const Parcel& data, Parcel* reply,
                  uint32_t flags, TransactCallback cb, status_t* err) {
  // Each case compares this with how its method is declared. Code 1 sent without the flag, or code
  // 3 sent with it, gives UNKNOWN_ERROR and the handler does not run.
  const bool oneway = (flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0;
  switch (code) {
    // The case numbers are the wire codes that proxies send, so existing ones must keep their
    // number and new methods go at the end. A wrong flag still returns true: the code is known,
    // only the call is refused, and onTransact must not offer it to the base class.
    case 1:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_regServerCallback(stub, data, reply, cb);
      return true;
    case 2:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_deRegServerCallback(stub, data, reply, cb);
      return true;
    // The only two-way method in the table, so here the flag must be clear: its caller waits for a
    // reply.
    case 3:
      *err = oneway != false ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_provideDump(stub, data, reply, cb);
      return true;
    case 4:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_notifyMobileDataEnabled(stub, data, reply, cb);
      return true;
    case 5:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendScreenState(stub, data, reply, cb);
      return true;
    case 6:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendUserActive(stub, data, reply, cb);
      return true;
    case 7:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_notifyRatConnectStatus(stub, data, reply, cb);
      return true;
    // Stays beside code 31 so that callers built against 2.0 can still send the shorter record.
    case 8:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendWifiStatus(stub, data, reply, cb);
      return true;
    case 9:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendWwanStatus(stub, data, reply, cb);
      return true;
    case 10:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendWifiApInfo(stub, data, reply, cb);
      return true;
    case 11:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendWifiP2pInfo(stub, data, reply, cb);
      return true;
    case 12:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_notifySubRat(stub, data, reply, cb);
      return true;
    case 13:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_notifyWlanConnectivityUp(stub, data, reply, cb);
      return true;
    case 14:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendDefaultNwMsg(stub, data, reply, cb);
      return true;
    case 15:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_notifyIMSProfileOverrideSetting(stub, data, reply, cb);
      return true;
    case 16:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendWlanStatusforProfile(stub, data, reply, cb);
      return true;
    case 17:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_requestFeaturesSettings(stub, data, reply, cb);
      return true;
    case 18:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_requestFeatureSettingsChange(stub, data, reply, cb);
      return true;
    case 19:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendNatKaResult(stub, data, reply, cb);
      return true;
    case 20:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendBQEResponse(stub, data, reply, cb);
      return true;
    case 21:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendICDResponse(stub, data, reply, cb);
      return true;
    case 22:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendIcdHttpResponse(stub, data, reply, cb);
      return true;
    case 23:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendQuotaInfo(stub, data, reply, cb);
      return true;
    case 24:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_sendRatInfo(stub, data, reply, cb);
      return true;
    case 25:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServer::_hidl_andsfDataReady(stub, data, reply, cb);
      return true;
    // From here the handlers come from the 2.1 stub, which continues the numbering after 25, the
    // last code of 2.0.
    case 26:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_1::BnHwServer::_hidl_regServerCallback_2_1(stub, data, reply, cb);
      return true;
    case 27:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_1::BnHwServer::_hidl_deRegServerCallback_2_1(stub, data, reply, cb);
      return true;
    case 28:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_1::BnHwServer::_hidl_sendCertificate(stub, data, reply, cb);
      return true;
    // The methods added by 2.2, with the same codes as in the kNames of their proxy and stub
    // functions.
    case 29:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_2::BnHwServer::_hidl_regServerCallback_2_2(stub, data, reply, cb);
      return true;
    case 30:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_2::BnHwServer::_hidl_deRegServerCallback_2_2(stub, data, reply, cb);
      return true;
    case 31:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_2::BnHwServer::_hidl_sendWifiStatus_2_2(stub, data, reply, cb);
      return true;
    // Leaves err untouched, so the caller must look at the return value before it uses err.
    default:
      return false;
  }
}

status_t BnHwServer::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data, Parcel* _hidl_reply, uint32_t _hidl_flags,
                        TransactCallback _hidl_cb) {
  status_t _hidl_err = OK;
  if (!BnHwServer::dispatch(this, _hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb, &_hidl_err)) {
    // Codes outside 1 to 31 include the reserved ones of IBase, such as ping and interfaceChain,
    // which the base class answers. Without this step casts from a remote caller would fail.
    return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
  }
  // Reached only for a known code, with either the handler's status or UNKNOWN_ERROR from the flag
  // check.
  return vendor_hidl::finishDispatch(_hidl_err, _hidl_reply);
}

// ---- passthrough ---------------------------------------------------------------
BsServer::BsServer(const sp<IServer>& impl)
    : BsServerMethods<IServer>(impl, details::PassthroughNames{"com.tesvane.nex.server@2.2", "com.tesvane.nex.server", "2.2", "IServer", true}) {}


}  // namespace com::tesvane::nex::server::V2_2

namespace com::tesvane::nex::server::V2_2 {
// Generates the shared proxy methods for this interface in this one source file, where the
// included template bodies are visible. Code that sees only the class template links against them.
template class BpHwServerMethods<IServer>;
// Does the same for the passthrough wrapper, which calls an implementation in the same process
// without binder.
template class BsServerMethods<IServer>;
}  // namespace com::tesvane::nex::server::V2_2
