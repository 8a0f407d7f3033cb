// Embedded part of Image_hal: its native handle.
#include <vendor/hlv/hardware/zcve/objecttracker/1.0/types.h>

namespace vendor::hlv::hardware::zcve::objecttracker::V1_0 {

::android::status_t readEmbeddedFromParcel(const Image_hal& obj, const ::android::hardware::Parcel& parcel,
                                           size_t parentHandle, size_t parentOffset) {
  // The handle sits at offset 0 of Image_hal, so an object at parentOffset 16 has its handle
  // looked up at 16 + 0 = 16.
  return ::android::hardware::readEmbeddedFromParcel(obj.handle, parcel, parentHandle, parentOffset + 0);
}

::android::status_t writeEmbeddedToParcel(const Image_hal& obj, ::android::hardware::Parcel* parcel,
                                          size_t parentHandle, size_t parentOffset) {
  // Must use the same offset as the read side, or the reader would look for the handle in the
  // wrong place.
  return ::android::hardware::writeEmbeddedToParcel(obj.handle, parcel, parentHandle, parentOffset + 0);
}

}  // namespace vendor::hlv::hardware::zcve::objecttracker::V1_0
