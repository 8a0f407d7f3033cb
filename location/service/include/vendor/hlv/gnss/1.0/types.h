// Records of the vendor GNSS interface package vendor.hlv.gnss@1.0 that
// the FLP and geofence extensions carry.
#ifndef VENDOR_HLV_GNSS_V1_0_TYPES_H
#define VENDOR_HLV_GNSS_V1_0_TYPES_H
#include <hwbinder/Parcel.h>
#include <utils/Errors.h>

#include <cstdint>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

struct LocHidlLocation {
  static constexpr bool kHidlRecord = true;
  uint16_t locationFlagsMask;
  int64_t timestamp;
  double latitude;
  double longitude;
  double altitude;
  float speed;
  float bearing;
  float accuracy;
  float verticalAccuracy;
  float speedAccuracy;
  float bearingAccuracy;
  uint16_t locationTechnologyMask;
};
static_assert(sizeof(LocHidlLocation) == 72, "LocHidlLocation layout");

struct LocHidlBatchOptions {
  static constexpr bool kHidlRecord = true;
  uint32_t batchMode;
};

struct LocHidlBatchStatusInfo {
  static constexpr bool kHidlRecord = true;
  uint32_t batchingStatus;
};

// The records above carry no embedded buffers: they travel as one flat
// buffer each.
#define LOC_HIDL_FLAT_RECORD(R)                                                                                  \
  inline ::android::status_t writeEmbeddedToParcel(const R&, ::android::hardware::Parcel*, size_t, size_t) {     \
    return ::android::OK;                                                                                        \
  }                                                                                                              \
  inline ::android::status_t readEmbeddedFromParcel(const R&, const ::android::hardware::Parcel&, size_t,        \
                                                    size_t) {                                                    \
    return ::android::OK;                                                                                        \
  }
LOC_HIDL_FLAT_RECORD(LocHidlLocation)
LOC_HIDL_FLAT_RECORD(LocHidlBatchOptions)
LOC_HIDL_FLAT_RECORD(LocHidlBatchStatusInfo)

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_TYPES_H
