// Adapters of the object-tracker package: local implementations that
// forward every method to the object they wrap and adapt every callbacks
// object that crosses them, so the same callbacks object always meets the
// same adapter (the runtime's adapter table).
#ifndef VENDOR_HLV_OBJECTTRACKER_V1_0_AOBJECTTRACKER_H
#define VENDOR_HLV_OBJECTTRACKER_V1_0_AOBJECTTRACKER_H
#include <vendor/hlv/hardware/zcve/objecttracker/1.0/IObjectTracker.h>

namespace vendor::hlv::hardware::zcve::objecttracker::V1_0 {

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

// Places a local object in front of a tracker, and another in front of its callbacks, so that
// calls in both directions pass through an adapter before they reach the real target. A client
// calls AObjectTracker, which passes the request to the tracker in its mImpl; calls that the
// tracker makes on the adapted callbacks go through AObjectTracker_Callbacks to the client's
// object. The callbacks enter only through createInstance, so that call sets up the return path
// for the instance.
class AObjectTracker_Callbacks : public IObjectTracker_Callbacks {
 public:
  // Explicit, so a plain callbacks pointer never turns into an adapter by accident.
  explicit AObjectTracker_Callbacks(sp<IObjectTracker_Callbacks> impl);
  ~AObjectTracker_Callbacks() override;
  Return<void> ObjectTracker_Track(int32_t a, const hidl_handle& h1, int64_t v1, uint32_t b, const hidl_handle& h2,
                                   int64_t v2, const hidl_handle& h3, int64_t v3) override;
  Return<void> ObjectTracker_Reg(int32_t a, uint32_t b, const hidl_handle& h1, int64_t v1, const hidl_handle& h2,
                                 int64_t v2) override;
  // Returns a reference to the member, valid only while the adapter lives. Copy the sp to hold the
  // wrapped object longer.
  const sp<IObjectTracker_Callbacks>& getImpl() const { return mImpl; }

 private:
  sp<IObjectTracker_Callbacks> mImpl;
};

class AObjectTracker : public IObjectTracker {
 public:
  explicit AObjectTracker(sp<IObjectTracker> impl);
  ~AObjectTracker() override;
  // The one method here that receives a callbacks object, and so the one that must pass on an
  // adapter in its place.
  Return<void> createInstance(OperationMode mode, const ImageDimension_hal& dim, ColorFormat format,
                              const sp<IObjectTracker_Callbacks>& callbacks, ObjectTracker_Precision precision,
                              const hidl_handle& handle, int64_t cookie, createInstance_cb _hidl_cb) override;
  // A single integer result is returned directly; methods with other results hand them to a
  // _hidl_cb during the call.
  Return<int32_t> destroyInstance(int64_t instance) override;
  Return<void> registerObject_sync(const Image_hal& image, const Rect_hal& rect, uint32_t flags,
                                   registerObject_sync_cb _hidl_cb) override;
  Return<void> registerObjectByPoint_sync(const Image_hal& image, const Point_hal& point, uint32_t flags,
                                          registerObjectByPoint_sync_cb _hidl_cb) override;
  Return<void> trackObjects_sync(const Image_hal& image, uint32_t flags, trackObjects_sync_cb _hidl_cb) override;
  // The argument order differs from trackObjectsExt_async, where the ids come after the cookie.
  // Here flags and mode are both uint32_t, so swapping them compiles without an error.
  Return<void> trackObjectsExt_sync(const Image_hal& image, const hidl_vec<uint64_t>& objectIds, uint32_t flags,
                                    uint32_t mode, trackObjectsExt_sync_cb _hidl_cb) override;
  Return<int32_t> registerObject_async(const Image_hal& image, const Rect_hal& rect, uint32_t flags, uint32_t seq,
                                       const hidl_handle& handle, int64_t cookie) override;
  Return<int32_t> registerObjectByPoint_async(const Image_hal& image, const Point_hal& point, uint32_t flags,
                                              uint32_t seq, const hidl_handle& handle, int64_t cookie) override;
  Return<void> trackObjects_async(const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle,
                                  int64_t cookie, trackObjects_async_cb _hidl_cb) override;
  // Flags and seq are neighbours of the same type, so a forwarding call has to keep their order by
  // hand.
  Return<void> trackObjectsExt_async(const Image_hal& image, uint32_t flags, uint32_t seq, const hidl_handle& handle,
                                     int64_t cookie, const hidl_vec<uint64_t>& objectIds, uint32_t mode,
                                     trackObjectsExt_async_cb _hidl_cb) override;
  Return<int32_t> unRegisterObject(uint64_t objectId) override;
  const sp<IObjectTracker>& getImpl() const { return mImpl; }

 private:
  // Strong reference: the wrapped tracker lives at least as long as its adapter.
  sp<IObjectTracker> mImpl;
};

}  // namespace vendor::hlv::hardware::zcve::objecttracker::V1_0

#endif
