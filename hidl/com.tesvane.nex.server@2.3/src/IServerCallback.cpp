// Interface IServerCallback of com.tesvane.nex.server@2.3.
#include <com/tesvane/nex/server/2.3/IServerCallback.h>
#include <com/tesvane/nex/server/2.2/ServerCallbackMethods_impl.h>
#include <vendor_hidl/identity.h>

namespace com::tesvane::nex::server::V2_3 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;
namespace details = ::android::hardware::details;

// Gives the callback interface its 2.3 identity while its calls keep running through 2.2 code. No
// call of its own is defined here: the proxy and passthrough constructors hand the 2.3 names to
// the 2.2 templates, and the stub offers each transaction to the 2.2 dispatch before the base
// class. The descriptor ties the parts together, since it heads the interface chain and is what
// the casts search for.
const char* IServerCallback::descriptor = "com.tesvane.nex.server@2.3::IServerCallback";
const ::android::hidl::base::V1_0::Hash IServerCallback::kHash = {0x59, 0x01, 0xd2, 0x0d, 0x73, 0x47, 0x3c, 0xdd, 0x80, 0xc0, 0x66, 0xc9, 0xa4, 0xbf, 0xb2, 0x1a, 0x1f, 0xf6, 0xed, 0x54, 0x77, 0xb5, 0x99, 0x98, 0x93, 0x76, 0xba, 0x04, 0xa9, 0x94, 0x03, 0x63};

Return<void> IServerCallback::interfaceChain(interfaceChain_cb _hidl_cb) {
  // A peer that knows only 2.0 still finds its descriptor in this list, so dropping an older entry
  // would make casts to that version fail.
  _hidl_cb(hidl_vec<hidl_string>{IServerCallback::descriptor, ::com::tesvane::nex::server::V2_2::IServerCallback::descriptor, ::com::tesvane::nex::server::V2_1::IServerCallback::descriptor, ::com::tesvane::nex::server::V2_0::IServerCallback::descriptor, ::android::hidl::base::V1_0::IBase::descriptor});
  return Void();
}
Return<void> IServerCallback::getHashChain(getHashChain_cb _hidl_cb) {
  // Entries pair up by position with those of interfaceChain: index 0 is 2.3, index 3 is 2.0 and
  // index 4 is IBase.
  _hidl_cb(hidl_vec<::android::hidl::base::V1_0::Hash>{IServerCallback::kHash, ::com::tesvane::nex::server::V2_2::IServerCallback::kHash, ::com::tesvane::nex::server::V2_1::IServerCallback::kHash, ::com::tesvane::nex::server::V2_0::IServerCallback::kHash, ::android::hidl::base::V1_0::IBase::kHash});
  return Void();
}
// The type already fits, so no chain is queried and a null reference comes back as null.
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<IServerCallback>& parent, bool) { return parent; }
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<::com::tesvane::nex::server::V2_0::IServerCallback>& parent, bool emitError) {
  return details::castInterface<IServerCallback, ::com::tesvane::nex::server::V2_0::IServerCallback, BpHwServerCallback>(parent, descriptor, emitError);
}
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<::com::tesvane::nex::server::V2_1::IServerCallback>& parent, bool emitError) {
  return details::castInterface<IServerCallback, ::com::tesvane::nex::server::V2_1::IServerCallback, BpHwServerCallback>(parent, descriptor, emitError);
}
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<::com::tesvane::nex::server::V2_2::IServerCallback>& parent, bool emitError) {
  // An object that implements only 2.2 has no 2.3 descriptor in its chain, so this cast gives null
  // even though both versions share their calls.
  return details::castInterface<IServerCallback, ::com::tesvane::nex::server::V2_2::IServerCallback, BpHwServerCallback>(parent, descriptor, emitError);
}
Return<sp<IServerCallback>> IServerCallback::castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError) {
  // Starting from IBase nothing is known about the object, so the chain query decides alone. With
  // emitError set, a failed query is reported in the Return instead of looking like a failed cast.
  return details::castInterface<IServerCallback, ::android::hidl::base::V1_0::IBase, BpHwServerCallback>(parent, descriptor, emitError);
}
VENDOR_HIDL_SERVICE_MEMBERS(IServerCallback, BpHwServerCallback, "com.tesvane.nex.server@2.3", "IServerCallback")

// ---- proxy ---------------------------------------------------------------------
BpHwServerCallback::BpHwServerCallback(const sp<::android::hardware::IBinder>& remote) : ::com::tesvane::nex::server::V2_2::BpHwServerCallbackMethods<IServerCallback>(remote, "com.tesvane.nex.server@2.3", "IServerCallback") {}


// ---- stub ----------------------------------------------------------------------
BnHwServerCallback::BnHwServerCallback(const sp<IServerCallback>& _hidl_impl) : BnHwBase(_hidl_impl, "com.tesvane.nex.server@2.3", "IServerCallback"), _hidl_mImpl(_hidl_impl) {
  // Both values are copied into the stub once, at construction; the pair {0, 0} stands in when
  // nothing was stored for this implementation.
  auto prio = details::gServicePrioMap.get(_hidl_impl.get(), {0, 0});
  mSchedPolicy = prio.first;
  mSchedPriority = prio.second;
}

BnHwServerCallback::~BnHwServerCallback() {
  // The implementation pointer is still valid as the key here, because members are destroyed only
  // after the destructor body. Comparing with this stub keeps a successor's entry in the map.
  details::gBnMap.eraseIfEqual(_hidl_mImpl.get(), ::android::wp<::android::hardware::BHwBinder>(this));
}


status_t BnHwServerCallback::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data, Parcel* _hidl_reply, uint32_t _hidl_flags,
                        TransactCallback _hidl_cb) {
  status_t _hidl_err = OK;
  // The return value tells whether the code was recognised, and the last argument receives the
  // result, so an error from a known call does not fall through to the base class.
  if (!::com::tesvane::nex::server::V2_2::BnHwServerCallback::dispatch(this, _hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb, &_hidl_err)) {
    return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
  }
  // UNEXPECTED_NULL becomes a null pointer exception in the reply; other results pass through as
  // they are.
  return vendor_hidl::finishDispatch(_hidl_err, _hidl_reply);
}

// ---- passthrough ---------------------------------------------------------------
BsServerCallback::BsServerCallback(const sp<IServerCallback>& impl)
    : ::com::tesvane::nex::server::V2_2::BsServerCallbackMethods<IServerCallback>(impl, details::PassthroughNames{"com.tesvane.nex.server@2.3", "com.tesvane.nex.server", "2.3", "IServerCallback", true}) {}


}  // namespace com::tesvane::nex::server::V2_3

namespace com::tesvane::nex::server::V2_2 {
// These instantiations supply the inherited call bodies for the 2.3 type; without them, users that
// see only the template declarations would fail to link.
template class BpHwServerCallbackMethods<::com::tesvane::nex::server::V2_3::IServerCallback>;
template class BsServerCallbackMethods<::com::tesvane::nex::server::V2_3::IServerCallback>;
}  // namespace com::tesvane::nex::server::V2_2
