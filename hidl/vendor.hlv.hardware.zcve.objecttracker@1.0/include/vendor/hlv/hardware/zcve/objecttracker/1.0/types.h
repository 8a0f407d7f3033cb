// Value types of vendor.hlv.hardware.zcve.objecttracker@1.0: three 32-bit
// enumerations and five records. Only Image_hal holds an embedded part,
// the native handle of its frame.
#ifndef VENDOR_HLV_OBJECTTRACKER_V1_0_TYPES_H
#define VENDOR_HLV_OBJECTTRACKER_V1_0_TYPES_H
#include <vendor_hidl/marshal.h>

namespace vendor::hlv::hardware::zcve::objecttracker::V1_0 {

// Defines the values that cross the tracker interface. Frames and regions go in as Image_hal,
// Rect_hal and Point_hal, and tracked objects come back as ObjectTrackerResult_hal. The overloads
// at the end give the record types the same write and read pair for embedded parts, so generic
// marshalling code can treat them alike.
enum class OperationMode : uint32_t { TRACKING = 0, DETECTION = 1 };
enum class ColorFormat : uint32_t { NV12 = 0, NV21 = 1, YUV420 = 2, GRAY8 = 3 };
enum class ObjectTracker_Precision : uint32_t { LOW = 0, HIGH = 1 };

struct ImageDimension_hal {
  // Static, so it takes no room in the record: four fields and four reserved words give 8 * 4 = 32
  // bytes, as asserted below.
  static constexpr bool kHidlRecord = true;
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  uint32_t scanline;
  uint32_t reserved[4];
};
struct Rect_hal {
  static constexpr bool kHidlRecord = true;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};
struct Point_hal {
  static constexpr bool kHidlRecord = true;
  int32_t x;
  int32_t y;
};
struct ObjectTrackerResult_hal {
  static constexpr bool kHidlRecord = true;
  uint64_t objectId;
  Rect_hal rect;
};
struct Image_hal {
  static constexpr bool kHidlRecord = true;
  ::android::hardware::hidl_handle handle;  // 0: the frame's native handle, may be null
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  // A plain uint32_t, so nothing in the type ties it to ColorFormat.
  uint32_t format;
  int64_t timestamp;
  uint64_t frameId;
  uint32_t plain[4];
};
static_assert(sizeof(ImageDimension_hal) == 32 && sizeof(Rect_hal) == 16 && sizeof(Point_hal) == 8);
// Image_hal adds up as 16 for the handle, 4 * 4 for width to format, 8 + 8 for timestamp and
// frameId, and 4 * 4 for plain. A resized record stops the build here, since both processes must
// agree on the layout.
static_assert(sizeof(ObjectTrackerResult_hal) == 24 && sizeof(Image_hal) == 64);

// Both overloads succeed without touching the parcel, because these records hold no pointer or
// handle that must be sent separately.
#define OBJECTTRACKER_PLAIN_RECORD(T)                                                                          \
  inline ::android::status_t writeEmbeddedToParcel(const T&, ::android::hardware::Parcel*, size_t, size_t) { \
    return ::android::OK;                                                                                      \
  }                                                                                                            \
  inline ::android::status_t readEmbeddedFromParcel(const T&, const ::android::hardware::Parcel&, size_t,     \
                                                    size_t) {                                                  \
    return ::android::OK;                                                                                      \
  }
// Image_hal is not in this list: a version that does nothing would leave its handle unsent.
OBJECTTRACKER_PLAIN_RECORD(ImageDimension_hal)
OBJECTTRACKER_PLAIN_RECORD(Rect_hal)
OBJECTTRACKER_PLAIN_RECORD(Point_hal)
OBJECTTRACKER_PLAIN_RECORD(ObjectTrackerResult_hal)
#undef OBJECTTRACKER_PLAIN_RECORD

// The handle field as a nullable embedded native handle at parentOffset.
::android::status_t readEmbeddedFromParcel(const Image_hal& obj, const ::android::hardware::Parcel& parcel,
                                           size_t parentHandle, size_t parentOffset);
::android::status_t writeEmbeddedToParcel(const Image_hal& obj, ::android::hardware::Parcel* parcel,
                                          size_t parentHandle, size_t parentOffset);

}  // namespace vendor::hlv::hardware::zcve::objecttracker::V1_0

#endif
