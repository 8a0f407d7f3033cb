// Interface IServerCallback of com.tesvane.nex.server@2.2.
#include <com/tesvane/nex/server/2.2/IServerCallback.h>
#include <com/tesvane/nex/server/2.2/ServerCallbackMethods_impl.h>
#include <vendor_hidl/identity.h>

namespace com::tesvane::nex::server::V2_2 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;
namespace details = ::android::hardware::details;

// Implements version 2.2 of the callback interface, the type of object that a client hands over in
// regServerCallback_2_2, so calls here run from the server towards the client. The proxy sends a
// one-way transaction, and in the client's process onTransact and dispatch lead it to a handler
// that calls the implementation. Codes 1 to 12 belong to the 2.0 stub, 13 to the 2.1 stub, and 14
// is the single method added here. Codes that dispatch does not know go on to BnHwBase.
const char* IServerCallback::descriptor = "com.tesvane.nex.server@2.2::IServerCallback";
// Must stay paired with descriptor: both stand first in their chains.
const ::android::hidl::base::V1_0::Hash IServerCallback::kHash = {0xee, 0x81, 0xb6, 0xb4, 0x8f, 0x89, 0xa1, 0x5f, 0x46, 0x89, 0x80, 0x26, 0x7f, 0xbe, 0x7f, 0xa6, 0x7d, 0x2f, 0xf7, 0xe2, 0xd3, 0xed, 0x12, 0xba, 0xd9, 0x23, 0x01, 0xd7, 0x56, 0x68, 0x61, 0x0b};

// Newest first, ending at IBase. The casts below depend on the first entry: an object whose chain
// lacks the 2.2 descriptor is treated as an older callback.
Return<void> IServerCallback::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<hidl_string>{IServerCallback::descriptor, ::com::tesvane::nex::server::V2_1::IServerCallback::descriptor, ::com::tesvane::nex::server::V2_0::IServerCallback::descriptor, ::android::hidl::base::V1_0::IBase::descriptor});
  return Void();
}
// Position by position the counterpart of interfaceChain; for example, index 1 is the 2.1 callback
// in both.
Return<void> IServerCallback::getHashChain(getHashChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<::android::hidl::base::V1_0::Hash>{IServerCallback::kHash, ::com::tesvane::nex::server::V2_1::IServerCallback::kHash, ::com::tesvane::nex::server::V2_0::IServerCallback::kHash, ::android::hidl::base::V1_0::IBase::kHash});
  return Void();
}
// No lookup is needed for an object that already has this type, so this overload cannot fail.
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<IServerCallback>& parent, bool) { return parent; }
// Lets a holder of a 2.0 callback find out whether the object also offers 2.2, and so
// handleWifiCountryCodeRequest. The result is null if it does not, so test it before calling. For
// a remote object the check can itself be a binder call.
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& parent, bool emitError) {
  return details::castInterface<IServerCallback, ::com::tesvane::nex::server::V2_0::IServerCallback, BpHwServerCallback>(parent, descriptor, emitError);
}
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& parent, bool emitError) {
  return details::castInterface<IServerCallback, ::com::tesvane::nex::server::V2_1::IServerCallback, BpHwServerCallback>(parent, descriptor, emitError);
}
// IBase tells nothing about the version, so the answer rests wholly on the chain that the object
// reports.
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError) {
  return details::castInterface<IServerCallback, ::android::hidl::base::V1_0::IBase, BpHwServerCallback>(parent, descriptor, emitError);
}
// Names the same package and interface as descriptor; the proxy type given here is the one the
// casts create for remote objects.
VENDOR_HIDL_SERVICE_MEMBERS(IServerCallback, BpHwServerCallback, "com.tesvane.nex.server@2.2", "IServerCallback")

// ---- proxy ---------------------------------------------------------------------
BpHwServerCallback::BpHwServerCallback(const sp<::android::hardware::IBinder>& remote) : BpHwServerCallbackMethods<IServerCallback>(remote, "com.tesvane.nex.server@2.2", "IServerCallback") {}

// The call takes no argument, so only the method's names and code are passed on. Being one-way, it
// returns without waiting for the client to handle the request, and a good status does not mean
// that the request was carried out.
Return<void> BpHwServerCallback::_hidl_handleWifiCountryCodeRequest(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor* _hidl_instrumentor) {
  // Code 14 comes after 13, the one method of 2.1, and must agree with the stub handler and with
  // the last case in dispatch.
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.2", "IServerCallback", "handleWifiCountryCodeRequest", 14};
  return vendor_hidl::onewayProxyCall(_hidl_this, _hidl_instrumentor, kNames);
}

// ---- stub ----------------------------------------------------------------------
BnHwServerCallback::BnHwServerCallback(const sp<IServerCallback>& _hidl_impl) : BnHwBase(_hidl_impl, "com.tesvane.nex.server@2.2", "IServerCallback"), _hidl_mImpl(_hidl_impl) {
  // The implementation's address is the key, so a policy has to be stored for this very object
  // before its stub is created; otherwise both values are 0.
  auto prio = details::gServicePrioMap.get(_hidl_impl.get(), {0, 0});
  mSchedPolicy = prio.first;
  mSchedPriority = prio.second;
}

// Compares before erasing, so the end of an old stub does not remove the entry of a newer one made
// for the same implementation.
BnHwServerCallback::~BnHwServerCallback() {
  details::gBnMap.eraseIfEqual(_hidl_mImpl.get(), ::android::wp<::android::hardware::BHwBinder>(this));
}

// With no argument types listed, the template has nothing to unpack for the method and goes on to
// call the lambda with the implementation.
status_t BnHwServerCallback::_hidl_handleWifiCountryCodeRequest(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback) {
  static const vendor_hidl::MethodNames kNames{IServerCallback::descriptor, "com.tesvane.nex.server", "2.2", "IServerCallback", "handleWifiCountryCodeRequest", 14};
  return vendor_hidl::onewayStubCall<IServerCallback>(_hidl_this, _hidl_data, _hidl_reply, kNames, [](IServerCallback* impl) { impl->handleWifiCountryCodeRequest(); });
}

// True means that the code was recognised, even when the call was refused or failed; that result
// is in err. False leaves err as it was.
bool BnHwServerCallback::dispatch(::android::hidl::base::V1_0::BnHwBase* stub, uint32_t code, const Parcel& data, Parcel* reply,
                  uint32_t flags, TransactCallback cb, status_t* err) {
  // Every callback method in this table is one-way, so each case demands the flag. Code 14 sent as
  // a two-way call ends with UNKNOWN_ERROR and never reaches the implementation.
  const bool oneway = (flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0;
  switch (code) {
    case 1:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleFeatureStatusNotification(stub, data, reply, cb);
      return true;
    case 2:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleFeatureStatusSetResponse(stub, data, reply, cb);
      return true;
    case 3:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleRssiOffloadRequest(stub, data, reply, cb);
      return true;
    case 4:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleDisallowedApMsg(stub, data, reply, cb);
      return true;
    case 5:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleNatKeepAliveRequest(stub, data, reply, cb);
      return true;
    case 6:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleActiveBQERequest(stub, data, reply, cb);
      return true;
    case 7:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handlePostBqeResult(stub, data, reply, cb);
      return true;
    case 8:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleStartICDRequest(stub, data, reply, cb);
      return true;
    case 9:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleQuotaQuery(stub, data, reply, cb);
      return true;
    case 10:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleRatRequest(stub, data, reply, cb);
      return true;
    case 11:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handleRequestUpdatePolicy(stub, data, reply, cb);
      return true;
    case 12:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_0::BnHwServerCallback::_hidl_handlePolicyUpdateResponse(stub, data, reply, cb);
      return true;
    // The one code from 2.1; the twelve before it are handled by the 2.0 stub's functions.
    case 13:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_1::BnHwServerCallback::_hidl_handleCertificateRequest(stub, data, reply, cb);
      return true;
    // A further method in this version would take the next free code, but code 14 itself must not
    // move, since proxies already send it.
    case 14:
      *err = oneway != true ? ::android::UNKNOWN_ERROR : ::com::tesvane::nex::server::V2_2::BnHwServerCallback::_hidl_handleWifiCountryCodeRequest(stub, data, reply, cb);
      return true;
    default:
      return false;
  }
}

status_t BnHwServerCallback::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data, Parcel* _hidl_reply, uint32_t _hidl_flags,
                        TransactCallback _hidl_cb) {
  status_t _hidl_err = OK;
  // The interface's own table is tried first. Only an unrecognised code goes to BnHwBase, which
  // serves the IBase methods that the casts rely on.
  if (!BnHwServerCallback::dispatch(this, _hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb, &_hidl_err)) {
    return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
  }
  return vendor_hidl::finishDispatch(_hidl_err, _hidl_reply);
}

// ---- passthrough ---------------------------------------------------------------
BsServerCallback::BsServerCallback(const sp<IServerCallback>& impl)
    : BsServerCallbackMethods<IServerCallback>(impl, details::PassthroughNames{"com.tesvane.nex.server@2.2", "com.tesvane.nex.server", "2.2", "IServerCallback", true}) {}


}  // namespace com::tesvane::nex::server::V2_2

namespace com::tesvane::nex::server::V2_2 {
// Puts the proxy's inherited methods into this object file; without it, users that see only the
// template declaration would fail to link.
template class BpHwServerCallbackMethods<IServerCallback>;
// The passthrough counterpart, for callbacks that live in the caller's own process.
template class BsServerCallbackMethods<IServerCallback>;
}  // namespace com::tesvane::nex::server::V2_2
