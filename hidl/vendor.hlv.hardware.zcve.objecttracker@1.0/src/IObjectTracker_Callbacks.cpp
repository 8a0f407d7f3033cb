// Object-tracker callback interface 1.0.
#include <vendor/hlv/hardware/zcve/objecttracker/1.0/IObjectTracker_Callbacks.h>
#include <vendor_hidl/identity.h>

namespace vendor::hlv::hardware::zcve::objecttracker::V1_0 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;
namespace details = ::android::hardware::details;

namespace {
// Carries two callback methods, codes 1 and 2, to an implementation either through hwbinder or by
// direct call. On the calling side the proxy packs the arguments and waits for a reply. On the
// receiving side onTransact picks a stub function by code, which unpacks the arguments, calls the
// implementation and fills in the reply. The passthrough class needs no parcel and puts trace
// markers around a plain call. Proxy and stub share the kTrack and kReg records and must agree on
// argument order.
constexpr const char* kTag = "vendor.hlv.hardware.zcve.objecttracker@1.0::ObjectTracker_Callbacks";
constexpr const char* kPackage = "vendor.hlv.hardware.zcve.objecttracker";
// The last value matches the code tested in onTransact: 1 here, 2 in kReg. Renumbering one side
// alone would send a call to the wrong stub function.
const vendor_hidl::MethodNames kTrack{"vendor.hlv.hardware.zcve.objecttracker@1.0::IObjectTracker_Callbacks", kPackage,
                                      "1.0", "IObjectTracker_Callbacks", "ObjectTracker_Track", 1};
const vendor_hidl::MethodNames kReg{"vendor.hlv.hardware.zcve.objecttracker@1.0::IObjectTracker_Callbacks", kPackage,
                                    "1.0", "IObjectTracker_Callbacks", "ObjectTracker_Reg", 2};
}  // namespace

// Identifies the interface at run time: castFrom looks for this string, and interfaceChain reports
// it. The same text is spelled out in kTrack and kReg, so all three must change together.
const char* IObjectTracker_Callbacks::descriptor = "vendor.hlv.hardware.zcve.objecttracker@1.0::IObjectTracker_Callbacks";
const ::android::hidl::base::V1_0::Hash IObjectTracker_Callbacks::kHash = {0xe8, 0x08, 0x25, 0x3f, 0x52, 0xae, 0xee, 0x59, 0xb6, 0xb7, 0xf2, 0x70, 0x32, 0x25, 0xbb, 0xc6, 0xc9, 0x05, 0xe4, 0x22, 0xf2, 0x0f, 0x88, 0x78, 0x9b, 0x7d, 0xbf, 0x17, 0xf8, 0x0c, 0xf7, 0xce};

// Lists the most derived interface first and IBase last. The vector is a temporary that dies once
// the callback returns, so a receiver that needs the names later must copy them.
Return<void> IObjectTracker_Callbacks::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<hidl_string>{descriptor, ::android::hidl::base::V1_0::IBase::descriptor});
  return Void();
}
// Uses the same order as interfaceChain, so index 0 in both lists describes this interface and
// index 1 describes IBase.
Return<void> IObjectTracker_Callbacks::getHashChain(getHashChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<::android::hidl::base::V1_0::Hash>{kHash, ::android::hidl::base::V1_0::IBase::kHash});
  return Void();
}
// The static type is already right, so there is nothing to check and a null parent comes back as
// null.
Return<sp<IObjectTracker_Callbacks>> IObjectTracker_Callbacks::castFrom(const sp<IObjectTracker_Callbacks>& parent, bool) {
  return parent;
}
// Checks the parent's interface chain for descriptor. A remote parent is wrapped in a new proxy,
// while a local one is cast directly. A null parent or a missing descriptor gives null; emitError
// only decides whether a failed query is returned as an error or also as null.
Return<sp<IObjectTracker_Callbacks>> IObjectTracker_Callbacks::castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent,
                                                                       bool emitError) {
  return details::castInterface<IObjectTracker_Callbacks, ::android::hidl::base::V1_0::IBase, BpHwObjectTracker_Callbacks>(
      parent, descriptor, emitError);
}
VENDOR_HIDL_SERVICE_MEMBERS(IObjectTracker_Callbacks, BpHwObjectTracker_Callbacks, "vendor.hlv.hardware.zcve.objecttracker@1.0", "IObjectTracker_Callbacks")

// ---- proxy ---------------------------------------------------------------------
BpHwObjectTracker_Callbacks::BpHwObjectTracker_Callbacks(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<IObjectTracker_Callbacks>(remote, "vendor.hlv.hardware.zcve.objecttracker@1.0",
                                              "IObjectTracker_Callbacks") {}

// Arguments are written in signature order and the parcel carries no names, so the order must
// equal the stub's type list. Swapping v1 and b, for example, would make the stub read 64 bits
// where 32 were written. The method has no output values, hence the empty result list and empty
// lambda.
Return<void> BpHwObjectTracker_Callbacks::_hidl_ObjectTracker_Track(::android::hardware::IInterface* _hidl_this,
                                                                    ::android::hardware::details::HidlInstrumentor*,
                                                                    int32_t a, const hidl_handle& h1, int64_t v1,
                                                                    uint32_t b, const hidl_handle& h2, int64_t v2,
                                                                    const hidl_handle& h3, int64_t v3) {
  return vendor_hidl::twoWayProxyCall<>(_hidl_this, nullptr, kTrack, [] {}, a, h1, v1, b, h2, v2, h3, v3);
}
// Here b directly follows a, whereas the Track call sends b after h1 and v1.
Return<void> BpHwObjectTracker_Callbacks::_hidl_ObjectTracker_Reg(::android::hardware::IInterface* _hidl_this,
                                                                  ::android::hardware::details::HidlInstrumentor*,
                                                                  int32_t a, uint32_t b, const hidl_handle& h1,
                                                                  int64_t v1, const hidl_handle& h2, int64_t v2) {
  return vendor_hidl::twoWayProxyCall<>(_hidl_this, nullptr, kReg, [] {}, a, b, h1, v1, h2, v2);
}
Return<void> BpHwObjectTracker_Callbacks::ObjectTracker_Track(int32_t a, const hidl_handle& h1, int64_t v1, uint32_t b,
                                                              const hidl_handle& h2, int64_t v2, const hidl_handle& h3,
                                                              int64_t v3) {
  // The proxy is passed twice because it serves as both the IInterface and the HidlInstrumentor
  // argument.
  return _hidl_ObjectTracker_Track(this, this, a, h1, v1, b, h2, v2, h3, v3);
}
Return<void> BpHwObjectTracker_Callbacks::ObjectTracker_Reg(int32_t a, uint32_t b, const hidl_handle& h1, int64_t v1,
                                                            const hidl_handle& h2, int64_t v2) {
  return _hidl_ObjectTracker_Reg(this, this, a, b, h1, v1, h2, v2);
}

// ---- stub ----------------------------------------------------------------------
BnHwObjectTracker_Callbacks::BnHwObjectTracker_Callbacks(const sp<IObjectTracker_Callbacks>& _hidl_impl)
    : BnHwBase(_hidl_impl, "vendor.hlv.hardware.zcve.objecttracker@1.0", "IObjectTracker_Callbacks"),
      _hidl_mImpl(_hidl_impl) {
  // Scheduling settings are looked up by the implementation's raw pointer, with {0, 0} when none
  // were stored. They are read once here, so they must be stored before this stub is built.
  auto prio = details::gServicePrioMap.get(_hidl_impl.get(), {0, 0});
  mSchedPolicy = prio.first;
  mSchedPriority = prio.second;
  // Without a stored entry the default is false, and the caller's security context is not
  // requested.
  setRequestingSid(details::gServiceSidMap.get(_hidl_impl.get(), false));
}

BnHwObjectTracker_Callbacks::~BnHwObjectTracker_Callbacks() {
  // Removes the map entry only if it still refers to this stub, so a newer stub registered for the
  // same implementation keeps its entry.
  details::gBnMap.eraseIfEqual(_hidl_mImpl.get(), ::android::wp<::android::hardware::BHwBinder>(this));
}

// The reply carries the implementation's own status (a failed return is
// reported to the caller, not turned into ok).
status_t BnHwObjectTracker_Callbacks::_hidl_ObjectTracker_Track(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                                                const Parcel& _hidl_data, Parcel* _hidl_reply,
                                                                TransactCallback _hidl_cb) {
  // The template list fixes the types and order in which the parcel is read, and must match both
  // the lambda's parameters and the proxy call.
  return vendor_hidl::twoWayStubCall<IObjectTracker_Callbacks, int32_t, hidl_handle, int64_t, uint32_t, hidl_handle,
                                     int64_t, hidl_handle, int64_t>(
      _hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kTrack, kTag, false,
      [](IObjectTracker_Callbacks* impl, vendor_hidl::StubReply& out, int32_t a, const hidl_handle& h1, int64_t v1,
         uint32_t b, const hidl_handle& h2, int64_t v2, const hidl_handle& h3, int64_t v3) {
        // The handles are borrowed for the duration of the call; an implementation that keeps one
        // must clone it.
        Return<void> r = impl->ObjectTracker_Track(a, h1, v1, b, h2, v2, h3, v3);
        // Calling isOk() also marks the result as checked; HIDL can abort the process when a
        // failed Return is destroyed unchecked.
        if (r.isOk()) {
          out.results();
        } else {
          out.fail(r.status());
        }
      });
}

status_t BnHwObjectTracker_Callbacks::_hidl_ObjectTracker_Reg(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                                              const Parcel& _hidl_data, Parcel* _hidl_reply,
                                                              TransactCallback _hidl_cb) {
  return vendor_hidl::twoWayStubCall<IObjectTracker_Callbacks, int32_t, uint32_t, hidl_handle, int64_t, hidl_handle,
                                     int64_t>(
      _hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kReg, kTag, false,
      [](IObjectTracker_Callbacks* impl, vendor_hidl::StubReply& out, int32_t a, uint32_t b, const hidl_handle& h1,
         int64_t v1, const hidl_handle& h2, int64_t v2) {
        // As with Track, a failed status goes into the reply and the caller sees it.
        Return<void> r = impl->ObjectTracker_Reg(a, b, h1, v1, h2, v2);
        if (r.isOk()) {
          out.results();
        } else {
          out.fail(r.status());
        }
      });
}

status_t BnHwObjectTracker_Callbacks::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data, Parcel* _hidl_reply,
                                                 uint32_t _hidl_flags, TransactCallback _hidl_cb) {
  // Codes other than 1 and 2 go to the base class, which handles the common IBase calls. The
  // callback has not been moved yet, so it is still usable here.
  if (_hidl_code != 1 && _hidl_code != 2) return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
  // Both methods owe the caller a reply, so a one-way transaction is refused before any argument
  // is read or the implementation runs.
  if ((_hidl_flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  // Only codes 1 and 2 get this far, so the second branch means 2. A third method would need
  // changes both here and in the test above. Just one branch runs, so the callback is moved once.
  status_t err = _hidl_code == 1 ? _hidl_ObjectTracker_Track(this, _hidl_data, _hidl_reply, std::move(_hidl_cb))
                                 : _hidl_ObjectTracker_Reg(this, _hidl_data, _hidl_reply, std::move(_hidl_cb));
  return vendor_hidl::finishDispatch(err, _hidl_reply);
}

// ---- passthrough ---------------------------------------------------------------
BsObjectTracker_Callbacks::BsObjectTracker_Callbacks(const sp<IObjectTracker_Callbacks>& impl)
    : BsInterface<IObjectTracker_Callbacks>(impl, details::PassthroughNames{"vendor.hlv.hardware.zcve.objecttracker@1.0",
                                                                             kPackage, "1.0", "IObjectTracker_Callbacks",
                                                                             false}) {}

Return<void> BsObjectTracker_Callbacks::ObjectTracker_Track(int32_t a, const hidl_handle& h1, int64_t v1, uint32_t b,
                                                            const hidl_handle& h2, int64_t v2, const hidl_handle& h3,
                                                            int64_t v3) {
  details::traceBegin("IObjectTracker_Callbacks", "ObjectTracker_Track", "passthrough");
  // The result is held in r so that the trace section closes after the call finishes and before
  // returning.
  Return<void> r = impl()->ObjectTracker_Track(a, h1, v1, b, h2, v2, h3, v3);
  details::traceEnd();
  return r;
}

// Runs on the caller's thread and hands back the implementation's status unchanged, failures
// included.
Return<void> BsObjectTracker_Callbacks::ObjectTracker_Reg(int32_t a, uint32_t b, const hidl_handle& h1, int64_t v1,
                                                          const hidl_handle& h2, int64_t v2) {
  details::traceBegin("IObjectTracker_Callbacks", "ObjectTracker_Reg", "passthrough");
  Return<void> r = impl()->ObjectTracker_Reg(a, b, h1, v1, h2, v2);
  details::traceEnd();
  return r;
}

}  // namespace vendor::hlv::hardware::zcve::objecttracker::V1_0
