// Forwarding adapters of the object-tracker package.
#include <vendor/hlv/hardware/zcve/objecttracker/1.0/AObjectTracker.h>

namespace vendor::hlv::hardware::zcve::objecttracker::V1_0 {

// Wraps tracker and callback implementations in objects that forward each call with its arguments
// in the same order. Requests pass through AObjectTracker to the tracker, and callback results
// return through small lambdas that call the caller's function. createInstance does one extra job:
// it adapts the callbacks object as well, so that reports can flow back through
// AObjectTracker_Callbacks. Both wrappers call through mImpl without testing it, so they need a
// non-null implementation.
AObjectTracker_Callbacks::AObjectTracker_Callbacks(sp<IObjectTracker_Callbacks> impl) : mImpl(std::move(impl)) {}
AObjectTracker_Callbacks::~AObjectTracker_Callbacks() = default;

Return<void> AObjectTracker_Callbacks::ObjectTracker_Track(int32_t a, const hidl_handle& h1, int64_t v1, uint32_t b,
                                                           const hidl_handle& h2, int64_t v2, const hidl_handle& h3,
                                                           int64_t v3) {
  // The callee's Return is handed back as it is, so an error on the client's side shows up at
  // whoever made the report.
  return mImpl->ObjectTracker_Track(a, h1, v1, b, h2, v2, h3, v3);
}

Return<void> AObjectTracker_Callbacks::ObjectTracker_Reg(int32_t a, uint32_t b, const hidl_handle& h1, int64_t v1,
                                                         const hidl_handle& h2, int64_t v2) {
  return mImpl->ObjectTracker_Reg(a, b, h1, v1, h2, v2);
}

// Taken by value and moved, so storing the pointer needs no further change of the reference count.
AObjectTracker::AObjectTracker(sp<IObjectTracker> impl) : mImpl(std::move(impl)) {}
AObjectTracker::~AObjectTracker() = default;

Return<void> AObjectTracker::createInstance(OperationMode mode, const ImageDimension_hal& dim, ColorFormat format,
                                            const sp<IObjectTracker_Callbacks>& callbacks,
                                            ObjectTracker_Precision precision, const hidl_handle& handle,
                                            int64_t cookie, createInstance_cb _hidl_cb) {
  // The wrapper is passed as a factory lambda, so it is built when the helper asks for it and not
  // by this line itself. The result is typed as IBase, which is why a cast must follow.
  sp<::android::hidl::base::V1_0::IBase> adapted = ::android::hardware::details::adaptWithDefault(
      callbacks, [&] { return sp<::android::hidl::base::V1_0::IBase>(new AObjectTracker_Callbacks(callbacks)); });
  // The static type IBase selects the overload that checks which interface the object really has.
  Return<sp<IObjectTracker_Callbacks>> cast = IObjectTracker_Callbacks::castFrom(adapted, false);
  // Aborts the process if the cast ended in an error status. A cast that merely finds another type
  // passes this test and yields null.
  cast.assertOk();
  // After assertOk the nullptr default is not used; the tracker gets the pointer that the cast
  // produced.
  return mImpl->createInstance(mode, dim, format, cast.withDefault(nullptr), precision, handle, cookie,
                               [&](int32_t status, int64_t instance) { _hidl_cb(status, instance); });
}

Return<int32_t> AObjectTracker::destroyInstance(int64_t instance) { return mImpl->destroyInstance(instance); }

Return<void> AObjectTracker::registerObject_sync(const Image_hal& image, const Rect_hal& rect, uint32_t flags,
                                                 registerObject_sync_cb _hidl_cb) {
  // The lambda holds _hidl_cb by reference, so the implementation must call it before returning.
  // _hidl_cb must not be empty: the lambda around it is itself a non-empty function, so a null
  // test further down the line would pass.
  return mImpl->registerObject_sync(image, rect, flags, [&](uint64_t id, int32_t s) { _hidl_cb(id, s); });
}

Return<void> AObjectTracker::registerObjectByPoint_sync(const Image_hal& image, const Point_hal& point, uint32_t flags,
                                                        registerObjectByPoint_sync_cb _hidl_cb) {
  return mImpl->registerObjectByPoint_sync(image, point, flags, [&](uint64_t id, int32_t s) { _hidl_cb(id, s); });
}

Return<void> AObjectTracker::trackObjects_sync(const Image_hal& image, uint32_t flags, trackObjects_sync_cb _hidl_cb) {
  // The results are forwarded as the same const reference without a copy, so they are good only
  // for the length of the callback.
  return mImpl->trackObjects_sync(image, flags, [&](const hidl_vec<ObjectTrackerResult_hal>& r, int32_t s) {
    _hidl_cb(r, s);
  });
}

Return<void> AObjectTracker::trackObjectsExt_sync(const Image_hal& image, const hidl_vec<uint64_t>& objectIds,
                                                  uint32_t flags, uint32_t mode, trackObjectsExt_sync_cb _hidl_cb) {
  return mImpl->trackObjectsExt_sync(image, objectIds, flags, mode,
                                     [&](const hidl_vec<ObjectTrackerResult_hal>& r, int32_t s) { _hidl_cb(r, s); });
}

Return<int32_t> AObjectTracker::registerObject_async(const Image_hal& image, const Rect_hal& rect, uint32_t flags,
                                                     uint32_t seq, const hidl_handle& handle, int64_t cookie) {
  // No lambda is needed, because the int32_t comes back in the Return together with any error
  // status.
  return mImpl->registerObject_async(image, rect, flags, seq, handle, cookie);
}

Return<int32_t> AObjectTracker::registerObjectByPoint_async(const Image_hal& image, const Point_hal& point,
                                                            uint32_t flags, uint32_t seq, const hidl_handle& handle,
                                                            int64_t cookie) {
  return mImpl->registerObjectByPoint_async(image, point, flags, seq, handle, cookie);
}

Return<void> AObjectTracker::trackObjects_async(const Image_hal& image, uint32_t flags, uint32_t seq,
                                                const hidl_handle& handle, int64_t cookie,
                                                trackObjects_async_cb _hidl_cb) {
  return mImpl->trackObjects_async(image, flags, seq, handle, cookie,
                                   [&](const hidl_vec<ObjectTrackerResult_hal>& r, int32_t s) { _hidl_cb(r, s); });
}

Return<void> AObjectTracker::trackObjectsExt_async(const Image_hal& image, uint32_t flags, uint32_t seq,
                                                   const hidl_handle& handle, int64_t cookie,
                                                   const hidl_vec<uint64_t>& objectIds, uint32_t mode,
                                                   trackObjectsExt_async_cb _hidl_cb) {
  // objectIds and mode follow the cookie here, while trackObjectsExt_sync puts objectIds second.
  // The call must keep the order of its own method.
  return mImpl->trackObjectsExt_async(image, flags, seq, handle, cookie, objectIds, mode,
                                      [&](const hidl_vec<ObjectTrackerResult_hal>& r, int32_t s) { _hidl_cb(r, s); });
}

Return<int32_t> AObjectTracker::unRegisterObject(uint64_t objectId) { return mImpl->unRegisterObject(objectId); }

}  // namespace vendor::hlv::hardware::zcve::objecttracker::V1_0
