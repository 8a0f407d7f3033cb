// Records of the vendor GNSS interface package vendor.hlv.gnss@1.0 that
// the FLP and geofence extensions carry.
#ifndef VENDOR_HLV_GNSS_V1_0_TYPES_H
#define VENDOR_HLV_GNSS_V1_0_TYPES_H
#include <cstdint>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

struct LocHidlLocation {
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
  uint32_t batchMode;
};

struct LocHidlBatchStatusInfo {
  uint32_t batchingStatus;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_TYPES_H
