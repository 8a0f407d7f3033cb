// Object-tracker interface 1.0.
#include <vendor/hlv/hardware/zcve/objecttracker/1.0/IObjectTracker.h>
#include <vendor_hidl/identity.h>

namespace vendor::hlv::hardware::zcve::objecttracker::V1_0 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;
namespace details = ::android::hardware::details;

namespace {
// Turns calls on the tracker interface into binder transactions and back. The proxy part names a
// method by number and gives its arguments to a shared helper; in the stub part onTransact tests
// the number, and the matching handler unpacks the same types in the same order and calls the
// implementation. Results travel the other way through callbacks that run before the call returns.
// The passthrough part skips the parcels and calls the implementation directly between trace
// markers. Method numbers 1 to 11 appear in the proxy, the handlers and the switch, and these must
// agree.
constexpr const char* kTrackerTag = "vendor.hlv.hardware.zcve.objecttracker@1.0::ObjectTracker";
// Package without its version, for MethodNames and PassthroughNames, which take "1.0" as a
// separate field. kTrackerTag above holds package, version and the name without its leading I, and
// goes to the stub helper.
constexpr const char* kTrackerPackage = "vendor.hlv.hardware.zcve.objecttracker";
}  // namespace

// Package, version and interface name joined as package@version::name. interfaceChain reports this
// text and castFrom searches for it, so after a change here existing peers would no longer
// recognise the interface.
const char* IObjectTracker::descriptor = "vendor.hlv.hardware.zcve.objecttracker@1.0::IObjectTracker";
// The 32 bytes that getHashChain reports for this interface. In HIDL such a hash is tied to the
// interface definition, so leave the bytes alone as long as the definition stays the same.
const ::android::hidl::base::V1_0::Hash IObjectTracker::kHash = {0x23, 0x25, 0xbf, 0x17, 0x4b, 0x2b, 0x5f, 0xb6, 0x64, 0x62, 0x28, 0x40, 0x5b, 0x56, 0xa2, 0x3c, 0x82, 0x29, 0xde, 0xa0, 0x08, 0x89, 0x5e, 0x3d, 0xa6, 0xf8, 0xda, 0x93, 0xdd, 0xf6, 0xc0, 0xf0};

Return<void> IObjectTracker::interfaceChain(interfaceChain_cb _hidl_cb) {
  // Most derived first, IBase last. A cast looks through this list for the descriptor it wants:
  // IObjectTracker and IBase are found, and the name of any other interface is not.
  _hidl_cb(hidl_vec<hidl_string>{descriptor, ::android::hidl::base::V1_0::IBase::descriptor});
  return Void();
}
Return<void> IObjectTracker::getHashChain(getHashChain_cb _hidl_cb) {
  // Needs as many entries as interfaceChain, in the same order, because the two lists are matched
  // by position: index 0 is kHash and index 1 is the hash of IBase.
  _hidl_cb(hidl_vec<::android::hidl::base::V1_0::Hash>{kHash, ::android::hidl::base::V1_0::IBase::kHash});
  return Void();
}
// The flag is unnamed because nothing can fail here: no question goes to a remote side, and a null
// parent comes back as null.
Return<sp<IObjectTracker>> IObjectTracker::castFrom(const sp<IObjectTracker>& parent, bool) { return parent; }
Return<sp<IObjectTracker>> IObjectTracker::castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError) {
  // The template arguments name the wanted interface, the type of the pointer passed in, and the
  // proxy class to wrap around a remote object. descriptor is the text to be found in the object's
  // interface chain.
  return details::castInterface<IObjectTracker, ::android::hidl::base::V1_0::IBase, BpHwObjectTracker>(parent, descriptor, emitError);
}
// Service functions come from a shared macro. Its two strings must fit descriptor: the package
// with version, then "::", then IObjectTracker gives exactly that text.
VENDOR_HIDL_SERVICE_MEMBERS(IObjectTracker, BpHwObjectTracker, "vendor.hlv.hardware.zcve.objecttracker@1.0", "IObjectTracker")

// ---- proxy ---------------------------------------------------------------------
BpHwObjectTracker::BpHwObjectTracker(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<IObjectTracker>(remote, "vendor.hlv.hardware.zcve.objecttracker@1.0", "IObjectTracker") {}

// Shape shared by the methods that deliver through a callback: build the names once, refuse an
// empty callback, then make one helper call. The others repeat it with their own number and types.
Return<void> BpHwObjectTracker::_hidl_createInstance(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor*, OperationMode mode, const ImageDimension_hal& dim, ColorFormat format, const sp<IObjectTracker_Callbacks>& callbacks, ObjectTracker_Precision precision, const hidl_handle& handle, int64_t cookie, createInstance_cb _hidl_cb) {
  // A function-local static, so it is built on the first call and reused afterwards, and C++ makes
  // that first construction thread-safe. The last field, 1, is the number that onTransact maps to
  // the createInstance handler.
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "createInstance", 1};
  // Tested before anything is sent. Otherwise the service could create an instance whose value had
  // nowhere to go, and destroyInstance needs that value.
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  // The template list gives the result types, status and then instance, in the order the stub
  // writes them. The arguments follow in interface order and must fit the type list in
  // BnHwObjectTracker::_hidl_createInstance.
  return vendor_hidl::twoWayProxyCall<int32_t, int64_t>(_hidl_this, nullptr, kNames, _hidl_cb, mode, dim, format, callbacks, precision, handle, cookie);
}
// Methods with a single int32_t result take no callback from the caller, so there is no null test.
// The function supplies its own lambda and turns the answer into a return value.
Return<int32_t> BpHwObjectTracker::_hidl_destroyInstance(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor*, int64_t instance) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "destroyInstance", 2};
  int32_t _hidl_out = 0;
  // The lambda writes to a local by reference, which works because the call is two-way and the
  // answer is in before the helper returns.
  Return<void> r = vendor_hidl::twoWayProxyCall<int32_t>(_hidl_this, nullptr, kNames, [&](int32_t v) { _hidl_out = v; }, instance);
  // Must come before _hidl_out is read. After a failed transaction the local still holds 0, and
  // returning it would look like a real answer of 0 from the service.
  if (!r.isOk()) return r.status();
  return _hidl_out;
}
Return<void> BpHwObjectTracker::_hidl_registerObject_sync(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor*, const Image_hal& image, const Rect_hal& rect, uint32_t flags, registerObject_sync_cb _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "registerObject_sync", 3};
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  // The id comes first as uint64_t and the status second as int32_t. With the two template types
  // swapped, the reply would be read in the wrong sizes, 4 bytes where 8 were written.
  return vendor_hidl::twoWayProxyCall<uint64_t, int32_t>(_hidl_this, nullptr, kNames, _hidl_cb, image, rect, flags);
}
Return<void> BpHwObjectTracker::_hidl_registerObjectByPoint_sync(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor*, const Image_hal& image, const Point_hal& point, uint32_t flags, registerObjectByPoint_sync_cb _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "registerObjectByPoint_sync", 4};
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  // Differs from method 3 in its number and in sending a Point_hal of 8 bytes where that one sends
  // a Rect_hal of 16.
  return vendor_hidl::twoWayProxyCall<uint64_t, int32_t>(_hidl_this, nullptr, kNames, _hidl_cb, image, point, flags);
}
Return<void> BpHwObjectTracker::_hidl_trackObjects_sync(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor*, const Image_hal& image, uint32_t flags, trackObjects_sync_cb _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "trackObjects_sync", 5};
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  // The vector passed to _hidl_cb comes from the reply, so a caller copies what it wants to keep
  // before its callback ends.
  return vendor_hidl::twoWayProxyCall<hidl_vec<ObjectTrackerResult_hal>, int32_t>(_hidl_this, nullptr, kNames, _hidl_cb, image, flags);
}
Return<void> BpHwObjectTracker::_hidl_trackObjectsExt_sync(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor*, const Image_hal& image, const hidl_vec<uint64_t>& objectIds, uint32_t flags, uint32_t mode, trackObjectsExt_sync_cb _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "trackObjectsExt_sync", 6};
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  // objectIds is sent ahead of flags and mode. An empty list gets no special treatment in this
  // function; what it means is left to the implementation.
  return vendor_hidl::twoWayProxyCall<hidl_vec<ObjectTrackerResult_hal>, int32_t>(_hidl_this, nullptr, kNames, _hidl_cb, image, objectIds, flags, mode);
}
Return<int32_t> BpHwObjectTracker::_hidl_registerObject_async(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor*, const Image_hal& image, const Rect_hal& rect, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "registerObject_async", 7};
  int32_t _hidl_out = 0;
  // The helper is the two-way one although the method is named async, so this thread waits until
  // the service has taken the request and answered with an int32_t.
  Return<void> r = vendor_hidl::twoWayProxyCall<int32_t>(_hidl_this, nullptr, kNames, [&](int32_t v) { _hidl_out = v; }, image, rect, flags, seq, handle, cookie);
  if (!r.isOk()) return r.status();
  return _hidl_out;
}
Return<int32_t> BpHwObjectTracker::_hidl_registerObjectByPoint_async(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor*, const Image_hal& image, const Point_hal& point, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "registerObjectByPoint_async", 8};
  int32_t _hidl_out = 0;
  // flags and seq are neighbours of the same type, uint32_t, so an accidental swap would compile
  // here and in the stub and show up only as wrong values.
  Return<void> r = vendor_hidl::twoWayProxyCall<int32_t>(_hidl_this, nullptr, kNames, [&](int32_t v) { _hidl_out = v; }, image, point, flags, seq, handle, cookie);
  // Same order as in the other int32_t methods: look at the status first, and use the local only
  // when the call succeeded.
  if (!r.isOk()) return r.status();
  return _hidl_out;
}
Return<void> BpHwObjectTracker::_hidl_trackObjects_async(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor*, const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, trackObjects_async_cb _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "trackObjects_async", 9};
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  // The results come back in the reply to this very call, as with trackObjects_sync; seq, handle
  // and cookie are merely added inputs.
  return vendor_hidl::twoWayProxyCall<hidl_vec<ObjectTrackerResult_hal>, int32_t>(_hidl_this, nullptr, kNames, _hidl_cb, image, flags, seq, handle, cookie);
}
Return<void> BpHwObjectTracker::_hidl_trackObjectsExt_async(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor*, const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, const hidl_vec<uint64_t>& objectIds, uint32_t mode, trackObjectsExt_async_cb _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "trackObjectsExt_async", 10};
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  // objectIds and mode go last here. To match, the stub's type list for method 10 ends with
  // hidl_vec<uint64_t> and uint32_t.
  return vendor_hidl::twoWayProxyCall<hidl_vec<ObjectTrackerResult_hal>, int32_t>(_hidl_this, nullptr, kNames, _hidl_cb, image, flags, seq, handle, cookie, objectIds, mode);
}
Return<int32_t> BpHwObjectTracker::_hidl_unRegisterObject(::android::hardware::IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor*, uint64_t objectId) {
  // 11 is the highest number in use. A further method would take 12 and would need the limit in
  // onTransact raised along with it.
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "unRegisterObject", 11};
  int32_t _hidl_out = 0;
  Return<void> r = vendor_hidl::twoWayProxyCall<int32_t>(_hidl_this, nullptr, kNames, [&](int32_t v) { _hidl_out = v; }, objectId);
  if (!r.isOk()) return r.status();
  return _hidl_out;
}
Return<void> BpHwObjectTracker::createInstance(OperationMode mode, const ImageDimension_hal& dim, ColorFormat format, const sp<IObjectTracker_Callbacks>& callbacks, ObjectTracker_Precision precision, const hidl_handle& handle, int64_t cookie, createInstance_cb _hidl_cb) {
  // this appears twice because the proxy plays both parts: it is the IInterface through which the
  // remote object is reached, and it is also the instrumentor.
  return _hidl_createInstance(this, this, mode, dim, format, callbacks, precision, handle, cookie, _hidl_cb);
}
Return<int32_t> BpHwObjectTracker::destroyInstance(int64_t instance) {
  return _hidl_destroyInstance(this, this, instance);
}
Return<void> BpHwObjectTracker::registerObject_sync(const Image_hal& image, const Rect_hal& rect, uint32_t flags, registerObject_sync_cb _hidl_cb) {
  return _hidl_registerObject_sync(this, this, image, rect, flags, _hidl_cb);
}
Return<void> BpHwObjectTracker::registerObjectByPoint_sync(const Image_hal& image, const Point_hal& point, uint32_t flags, registerObjectByPoint_sync_cb _hidl_cb) {
  return _hidl_registerObjectByPoint_sync(this, this, image, point, flags, _hidl_cb);
}
Return<void> BpHwObjectTracker::trackObjects_sync(const Image_hal& image, uint32_t flags, trackObjects_sync_cb _hidl_cb) {
  return _hidl_trackObjects_sync(this, this, image, flags, _hidl_cb);
}
Return<void> BpHwObjectTracker::trackObjectsExt_sync(const Image_hal& image, const hidl_vec<uint64_t>& objectIds, uint32_t flags, uint32_t mode, trackObjectsExt_sync_cb _hidl_cb) {
  // The interface order is kept and the callback moves along at the end, so the null test in the
  // static function also covers calls made through this override.
  return _hidl_trackObjectsExt_sync(this, this, image, objectIds, flags, mode, _hidl_cb);
}
Return<int32_t> BpHwObjectTracker::registerObject_async(const Image_hal& image, const Rect_hal& rect, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) {
  return _hidl_registerObject_async(this, this, image, rect, flags, seq, handle, cookie);
}
Return<int32_t> BpHwObjectTracker::registerObjectByPoint_async(const Image_hal& image, const Point_hal& point, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) {
  return _hidl_registerObjectByPoint_async(this, this, image, point, flags, seq, handle, cookie);
}
Return<void> BpHwObjectTracker::trackObjects_async(const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, trackObjects_async_cb _hidl_cb) {
  return _hidl_trackObjects_async(this, this, image, flags, seq, handle, cookie, _hidl_cb);
}
Return<void> BpHwObjectTracker::trackObjectsExt_async(const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, const hidl_vec<uint64_t>& objectIds, uint32_t mode, trackObjectsExt_async_cb _hidl_cb) {
  // Ten arguments leave here in the order of the interface, with the callback last; the static
  // function then passes the callback ahead of the data, where the helper expects it.
  return _hidl_trackObjectsExt_async(this, this, image, flags, seq, handle, cookie, objectIds, mode, _hidl_cb);
}
Return<int32_t> BpHwObjectTracker::unRegisterObject(uint64_t objectId) {
  return _hidl_unRegisterObject(this, this, objectId);
}

// ---- stub ----------------------------------------------------------------------
BnHwObjectTracker::BnHwObjectTracker(const sp<IObjectTracker>& _hidl_impl)
    : BnHwBase(_hidl_impl, "vendor.hlv.hardware.zcve.objecttracker@1.0", "IObjectTracker"), _hidl_mImpl(_hidl_impl) {
  // Looks up the settings by the implementation's raw pointer. With no entry, {0, 0} applies, so
  // policy and priority both become 0. The lookup happens once, so a value stored for the
  // implementation after the stub exists is not picked up here.
  auto prio = details::gServicePrioMap.get(_hidl_impl.get(), {0, 0});
  mSchedPolicy = prio.first;
  mSchedPriority = prio.second;
  // Asks for the caller's security context along with transactions if that was requested for this
  // implementation earlier; without an entry the answer is false.
  setRequestingSid(details::gServiceSidMap.get(_hidl_impl.get(), false));
}

BnHwObjectTracker::~BnHwObjectTracker() {
  // The comparison protects a newer stub: if the implementation has been given another one in the
  // meantime, the map holds that one and the entry stays. A weak pointer is compared, so the map
  // does not keep stubs alive.
  details::gBnMap.eraseIfEqual(_hidl_mImpl.get(), ::android::wp<::android::hardware::BHwBinder>(this));
}

// Handler for number 1. The helper unpacks the arguments by the template list and passes them to
// the lambda, which is where the implementation gets called.
status_t BnHwObjectTracker::_hidl_createInstance(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "createInstance", 1};
  // The types after IObjectTracker are the arguments in the order the proxy sent them. The reply
  // callback is moved on because this handler has no further use for it.
  return vendor_hidl::twoWayStubCall<IObjectTracker, OperationMode, ImageDimension_hal, ColorFormat, sp<IObjectTracker_Callbacks>, ObjectTracker_Precision, hidl_handle, int64_t>(_hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kNames, kTrackerTag, false,
      [](IObjectTracker* impl, vendor_hidl::StubReply& out, OperationMode mode, const ImageDimension_hal& dim, ColorFormat format, const sp<IObjectTracker_Callbacks>& callbacks, ObjectTracker_Precision precision, const hidl_handle& handle, int64_t cookie) {
        // Results are packed inside the callback, while the implementation's values are certain to
        // exist. r0 is the status and r1 the instance, as the proxy's <int32_t, int64_t> list
        // expects.
        impl->createInstance(mode, dim, format, callbacks, precision, handle, cookie, [&](int32_t r0, int64_t r1) { out.results(r0, r1); });
      });
}
status_t BnHwObjectTracker::_hidl_destroyInstance(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "destroyInstance", 2};
  return vendor_hidl::twoWayStubCall<IObjectTracker, int64_t>(_hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kNames, kTrackerTag, false,
      [](IObjectTracker* impl, vendor_hidl::StubReply& out, int64_t instance) {
        // Kept as a Return and not converted at once, so that an error status from the
        // implementation can be told apart from a number.
        Return<int32_t> r = impl->destroyInstance(instance);
        if (r.isOk()) {
          // withDefault(0) merely unwraps the value; the 0 is not used, since isOk is already
          // known to be true.
          out.results(r.withDefault(0));
        } else {
          // Reports the status in place of a value, so that the failure is not passed off as an
          // answer of 0.
          out.fail(r.status());
        }
      });
}
status_t BnHwObjectTracker::_hidl_registerObject_sync(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "registerObject_sync", 3};
  return vendor_hidl::twoWayStubCall<IObjectTracker, Image_hal, Rect_hal, uint32_t>(_hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kNames, kTrackerTag, false,
      [](IObjectTracker* impl, vendor_hidl::StubReply& out, const Image_hal& image, const Rect_hal& rect, uint32_t flags) {
        // r0 is the object id and r1 the status. They are written in that order, which the proxy's
        // <uint64_t, int32_t> list relies on.
        impl->registerObject_sync(image, rect, flags, [&](uint64_t r0, int32_t r1) { out.results(r0, r1); });
      });
}
status_t BnHwObjectTracker::_hidl_registerObjectByPoint_sync(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "registerObjectByPoint_sync", 4};
  // Point_hal in place of Rect_hal is the one argument type that differs from handler 3. If this
  // list and the proxy disagreed, the arguments would not be unpacked as they were sent.
  return vendor_hidl::twoWayStubCall<IObjectTracker, Image_hal, Point_hal, uint32_t>(_hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kNames, kTrackerTag, false,
      [](IObjectTracker* impl, vendor_hidl::StubReply& out, const Image_hal& image, const Point_hal& point, uint32_t flags) {
        impl->registerObjectByPoint_sync(image, point, flags, [&](uint64_t r0, int32_t r1) { out.results(r0, r1); });
      });
}
status_t BnHwObjectTracker::_hidl_trackObjects_sync(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "trackObjects_sync", 5};
  return vendor_hidl::twoWayStubCall<IObjectTracker, Image_hal, uint32_t>(_hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kNames, kTrackerTag, false,
      [](IObjectTracker* impl, vendor_hidl::StubReply& out, const Image_hal& image, uint32_t flags) {
        // The vector is only lent to the lambda, so it is packed here and not remembered for
        // later; the implementation may release it as soon as the lambda ends.
        impl->trackObjects_sync(image, flags, [&](const hidl_vec<ObjectTrackerResult_hal>& r0, int32_t r1) { out.results(r0, r1); });
      });
}
status_t BnHwObjectTracker::_hidl_trackObjectsExt_sync(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "trackObjectsExt_sync", 6};
  // Image, ids, then two uint32_t. As flags and mode share a type, only their position keeps them
  // apart, both here and in the lambda's parameters.
  return vendor_hidl::twoWayStubCall<IObjectTracker, Image_hal, hidl_vec<uint64_t>, uint32_t, uint32_t>(_hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kNames, kTrackerTag, false,
      [](IObjectTracker* impl, vendor_hidl::StubReply& out, const Image_hal& image, const hidl_vec<uint64_t>& objectIds, uint32_t flags, uint32_t mode) {
        impl->trackObjectsExt_sync(image, objectIds, flags, mode, [&](const hidl_vec<ObjectTrackerResult_hal>& r0, int32_t r1) { out.results(r0, r1); });
      });
}
status_t BnHwObjectTracker::_hidl_registerObject_async(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "registerObject_async", 7};
  return vendor_hidl::twoWayStubCall<IObjectTracker, Image_hal, Rect_hal, uint32_t, uint32_t, hidl_handle, int64_t>(_hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kNames, kTrackerTag, false,
      [](IObjectTracker* impl, vendor_hidl::StubReply& out, const Image_hal& image, const Rect_hal& rect, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) {
        // The int32_t is known as soon as the implementation returns and goes into the reply.
        // Whatever the implementation finds out later cannot travel in this reply any more.
        Return<int32_t> r = impl->registerObject_async(image, rect, flags, seq, handle, cookie);
        if (r.isOk()) {
          out.results(r.withDefault(0));
        } else {
          out.fail(r.status());
        }
      });
}
status_t BnHwObjectTracker::_hidl_registerObjectByPoint_async(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "registerObjectByPoint_async", 8};
  return vendor_hidl::twoWayStubCall<IObjectTracker, Image_hal, Point_hal, uint32_t, uint32_t, hidl_handle, int64_t>(_hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kNames, kTrackerTag, false,
      [](IObjectTracker* impl, vendor_hidl::StubReply& out, const Image_hal& image, const Point_hal& point, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) {
        // Unlike method 4, this call gives the implementation no result callback, so the reply has
        // room for an int32_t but not for an object id.
        Return<int32_t> r = impl->registerObjectByPoint_async(image, point, flags, seq, handle, cookie);
        if (r.isOk()) {
          out.results(r.withDefault(0));
        } else {
          out.fail(r.status());
        }
      });
}
status_t BnHwObjectTracker::_hidl_trackObjects_async(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "trackObjects_async", 9};
  return vendor_hidl::twoWayStubCall<IObjectTracker, Image_hal, uint32_t, uint32_t, hidl_handle, int64_t>(_hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kNames, kTrackerTag, false,
      [](IObjectTracker* impl, vendor_hidl::StubReply& out, const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) {
        // The reply holds a vector and a status, so an implementation of this method has to
        // produce both before it returns, just as for trackObjects_sync.
        impl->trackObjects_async(image, flags, seq, handle, cookie, [&](const hidl_vec<ObjectTrackerResult_hal>& r0, int32_t r1) { out.results(r0, r1); });
      });
}
status_t BnHwObjectTracker::_hidl_trackObjectsExt_async(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "trackObjectsExt_async", 10};
  // The ids and mode close the list, as in the proxy's call. The sync variant puts the ids second,
  // so the type list of method 6 cannot be reused here.
  return vendor_hidl::twoWayStubCall<IObjectTracker, Image_hal, uint32_t, uint32_t, hidl_handle, int64_t, hidl_vec<uint64_t>, uint32_t>(_hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kNames, kTrackerTag, false,
      [](IObjectTracker* impl, vendor_hidl::StubReply& out, const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, const hidl_vec<uint64_t>& objectIds, uint32_t mode) {
        impl->trackObjectsExt_async(image, flags, seq, handle, cookie, objectIds, mode, [&](const hidl_vec<ObjectTrackerResult_hal>& r0, int32_t r1) { out.results(r0, r1); });
      });
}
status_t BnHwObjectTracker::_hidl_unRegisterObject(::android::hidl::base::V1_0::BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply, TransactCallback _hidl_cb) {
  static const vendor_hidl::MethodNames kNames{IObjectTracker::descriptor, kTrackerPackage, "1.0", "IObjectTracker", "unRegisterObject", 11};
  return vendor_hidl::twoWayStubCall<IObjectTracker, uint64_t>(_hidl_this, _hidl_data, _hidl_reply, std::move(_hidl_cb), kNames, kTrackerTag, false,
      [](IObjectTracker* impl, vendor_hidl::StubReply& out, uint64_t objectId) {
        // Same split as in destroyInstance: a value goes out as a result, an error status through
        // fail.
        Return<int32_t> r = impl->unRegisterObject(objectId);
        if (r.isOk()) {
          out.results(r.withDefault(0));
        } else {
          out.fail(r.status());
        }
      });
}

// Entry point for incoming transactions. It passes on numbers that belong to the base class,
// refuses one-way calls and then runs a single handler.
status_t BnHwObjectTracker::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data, Parcel* _hidl_reply,
                                       uint32_t _hidl_flags, TransactCallback _hidl_cb) {
  // Methods of this interface are numbered 1 to 11. Anything else, such as 0, 12 or the calls
  // common to all HIDL objects, goes to BnHwBase. The test comes before the one-way test so that
  // the base class applies its own rule for that flag.
  if (_hidl_code < 1 || _hidl_code > 11) return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
  // The eleven methods all reply, and a one-way caller does not wait for a reply. Refusing here
  // keeps the implementation from doing work whose results have nowhere to go.
  if ((_hidl_flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t _hidl_err = OK;
  // No default case is needed, because the range test guarantees a match. If the limit were raised
  // to 12 without a new case, _hidl_err would stay OK although no handler had run.
  switch (_hidl_code) {
    case 1:
      // Moving _hidl_cb is fine in each case, since just one case runs per transaction and the
      // callback is not used after the switch.
      _hidl_err = _hidl_createInstance(this, _hidl_data, _hidl_reply, std::move(_hidl_cb));
      break;
    case 2:
      _hidl_err = _hidl_destroyInstance(this, _hidl_data, _hidl_reply, std::move(_hidl_cb));
      break;
    case 3:
      _hidl_err = _hidl_registerObject_sync(this, _hidl_data, _hidl_reply, std::move(_hidl_cb));
      break;
    case 4:
      _hidl_err = _hidl_registerObjectByPoint_sync(this, _hidl_data, _hidl_reply, std::move(_hidl_cb));
      break;
    case 5:
      _hidl_err = _hidl_trackObjects_sync(this, _hidl_data, _hidl_reply, std::move(_hidl_cb));
      break;
    case 6:
      _hidl_err = _hidl_trackObjectsExt_sync(this, _hidl_data, _hidl_reply, std::move(_hidl_cb));
      break;
    case 7:
      _hidl_err = _hidl_registerObject_async(this, _hidl_data, _hidl_reply, std::move(_hidl_cb));
      break;
    case 8:
      _hidl_err = _hidl_registerObjectByPoint_async(this, _hidl_data, _hidl_reply, std::move(_hidl_cb));
      break;
    case 9:
      _hidl_err = _hidl_trackObjects_async(this, _hidl_data, _hidl_reply, std::move(_hidl_cb));
      break;
    case 10:
      _hidl_err = _hidl_trackObjectsExt_async(this, _hidl_data, _hidl_reply, std::move(_hidl_cb));
      break;
    case 11:
      _hidl_err = _hidl_unRegisterObject(this, _hidl_data, _hidl_reply, std::move(_hidl_cb));
      break;
  }
  // The handler's status and the reply parcel go through one shared call, so the cases themselves
  // do not have to deal with errors.
  return vendor_hidl::finishDispatch(_hidl_err, _hidl_reply);
}

// ---- passthrough ---------------------------------------------------------------
BsObjectTracker::BsObjectTracker(const sp<IObjectTracker>& impl)
    : BsInterface<IObjectTracker>(impl, details::PassthroughNames{"vendor.hlv.hardware.zcve.objecttracker@1.0",
                                                                   kTrackerPackage, "1.0", "IObjectTracker", false}) {}

// In-process version of createInstance. A trace section opened here must be closed exactly once on
// each path, whether wrapping fails, the implementation calls back or it returns without doing so.
Return<void> BsObjectTracker::createInstance(OperationMode mode, const ImageDimension_hal& dim, ColorFormat format, const sp<IObjectTracker_Callbacks>& callbacks, ObjectTracker_Precision precision, const hidl_handle& handle, int64_t cookie, createInstance_cb _hidl_cb) {
  // Gives the same status as the proxy, so an empty callback is refused by one rule in both modes.
  // No trace section is open yet, so there is none to close.
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  details::traceBegin("IObjectTracker", "createInstance", "passthrough");
  sp<IObjectTracker_Callbacks> carried;
  // The implementation receives carried and not the client's own pointer. If wrapping fails, the
  // call stops before the implementation is reached and no instance is created.
  if (!details::wrapCallbackArgument(callbacks, &carried)) {
    // Needed because the return below skips the traceEnd at the end of the function.
    details::traceEnd();
    return Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED, details::kCannotWrap);
  }
  // Remembers whether the callback has closed the trace section. With one callback it is closed
  // inside and the later test is skipped; with none the later test closes it; with two the second
  // finds ended true, so there is still one traceEnd, while the client's function runs twice.
  bool ended = false;
  Return<void> r = impl()->createInstance(mode, dim, format, carried, precision, handle, cookie, [&](int32_t s, int64_t i) {
    // Closed before the client's function runs, so time spent in client code is not counted as
    // time in the implementation.
    if (!ended) details::traceEnd();
    ended = true;
    _hidl_cb(s, i);
  });
  // Covers an implementation that returned without calling back, for example with an error status.
  if (!ended) details::traceEnd();
  return r;
}
Return<int32_t> BsObjectTracker::destroyInstance(int64_t instance) {
  details::traceBegin("IObjectTracker", "destroyInstance", "passthrough");
  // The result is held in a local so that the trace section can be closed after the implementation
  // returns and before this function does.
  Return<int32_t> r = impl()->destroyInstance(instance);
  details::traceEnd();
  return r;
}
Return<void> BsObjectTracker::registerObject_sync(const Image_hal& image, const Rect_hal& rect, uint32_t flags, registerObject_sync_cb _hidl_cb) {
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  details::traceBegin("IObjectTracker", "registerObject_sync", "passthrough");
  bool ended = false;
  // ended and _hidl_cb are captured by reference, so the implementation must call back before it
  // returns. A saved copy of the lambda would refer to locals that no longer exist.
  Return<void> r = impl()->registerObject_sync(image, rect, flags, [&](uint64_t r0, int32_t r1) {
    if (!ended) details::traceEnd();
    ended = true;
    _hidl_cb(r0, r1);
  });
  if (!ended) details::traceEnd();
  return r;
}
Return<void> BsObjectTracker::registerObjectByPoint_sync(const Image_hal& image, const Point_hal& point, uint32_t flags, registerObjectByPoint_sync_cb _hidl_cb) {
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  details::traceBegin("IObjectTracker", "registerObjectByPoint_sync", "passthrough");
  bool ended = false;
  // image and point are the caller's own objects and not copies from a parcel, so an
  // implementation that needs them after the call has to copy them itself.
  Return<void> r = impl()->registerObjectByPoint_sync(image, point, flags, [&](uint64_t r0, int32_t r1) {
    if (!ended) details::traceEnd();
    ended = true;
    _hidl_cb(r0, r1);
  });
  if (!ended) details::traceEnd();
  return r;
}
Return<void> BsObjectTracker::trackObjects_sync(const Image_hal& image, uint32_t flags, trackObjects_sync_cb _hidl_cb) {
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  details::traceBegin("IObjectTracker", "trackObjects_sync", "passthrough");
  bool ended = false;
  // The client sees the implementation's own vector, still only lent for the length of the
  // callback. Code that follows this rule works the same with the proxy.
  Return<void> r = impl()->trackObjects_sync(image, flags, [&](const hidl_vec<ObjectTrackerResult_hal>& r0, int32_t r1) {
    if (!ended) details::traceEnd();
    ended = true;
    _hidl_cb(r0, r1);
  });
  if (!ended) details::traceEnd();
  return r;
}
Return<void> BsObjectTracker::trackObjectsExt_sync(const Image_hal& image, const hidl_vec<uint64_t>& objectIds, uint32_t flags, uint32_t mode, trackObjectsExt_sync_cb _hidl_cb) {
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  details::traceBegin("IObjectTracker", "trackObjectsExt_sync", "passthrough");
  bool ended = false;
  // The flag is set before the client's function runs, so the later test already sees it and does
  // not close the section again.
  Return<void> r = impl()->trackObjectsExt_sync(image, objectIds, flags, mode, [&](const hidl_vec<ObjectTrackerResult_hal>& r0, int32_t r1) {
    if (!ended) details::traceEnd();
    ended = true;
    _hidl_cb(r0, r1);
  });
  if (!ended) details::traceEnd();
  return r;
}
Return<int32_t> BsObjectTracker::registerObject_async(const Image_hal& image, const Rect_hal& rect, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) {
  details::traceBegin("IObjectTracker", "registerObject_async", "passthrough");
  // Runs on the caller's thread with no hand-over to another one, so an implementation that works
  // for long inside registerObject_async holds up its caller.
  Return<int32_t> r = impl()->registerObject_async(image, rect, flags, seq, handle, cookie);
  details::traceEnd();
  return r;
}
Return<int32_t> BsObjectTracker::registerObjectByPoint_async(const Image_hal& image, const Point_hal& point, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie) {
  details::traceBegin("IObjectTracker", "registerObjectByPoint_async", "passthrough");
  // No ended flag is needed here: without a callback, nothing can close the trace section earlier
  // than the line after this call.
  Return<int32_t> r = impl()->registerObjectByPoint_async(image, point, flags, seq, handle, cookie);
  details::traceEnd();
  return r;
}
Return<void> BsObjectTracker::trackObjects_async(const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, trackObjects_async_cb _hidl_cb) {
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  details::traceBegin("IObjectTracker", "trackObjects_async", "passthrough");
  bool ended = false;
  // The callback runs inside this call in spite of the method's name, so the single close of the
  // trace section works as in the sync variant.
  Return<void> r = impl()->trackObjects_async(image, flags, seq, handle, cookie, [&](const hidl_vec<ObjectTrackerResult_hal>& r0, int32_t r1) {
    if (!ended) details::traceEnd();
    ended = true;
    _hidl_cb(r0, r1);
  });
  if (!ended) details::traceEnd();
  return r;
}
Return<void> BsObjectTracker::trackObjectsExt_async(const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle, int64_t cookie, const hidl_vec<uint64_t>& objectIds, uint32_t mode, trackObjectsExt_async_cb _hidl_cb) {
  // Returning here also means that the implementation never sees an empty function: it gets either
  // no call or the non-empty lambda built below.
  if (!_hidl_cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, details::kNullSyncCallback);
  details::traceBegin("IObjectTracker", "trackObjectsExt_async", "passthrough");
  bool ended = false;
  Return<void> r = impl()->trackObjectsExt_async(image, flags, seq, handle, cookie, objectIds, mode, [&](const hidl_vec<ObjectTrackerResult_hal>& r0, int32_t r1) {
    if (!ended) details::traceEnd();
    ended = true;
    _hidl_cb(r0, r1);
  });
  if (!ended) details::traceEnd();
  return r;
}
Return<int32_t> BsObjectTracker::unRegisterObject(uint64_t objectId) {
  details::traceBegin("IObjectTracker", "unRegisterObject", "passthrough");
  // The int32_t or the error status is returned exactly as the implementation gave it; this layer
  // adds only the trace section around it.
  Return<int32_t> r = impl()->unRegisterObject(objectId);
  details::traceEnd();
  return r;
}

}  // namespace vendor::hlv::hardware::zcve::objecttracker::V1_0
