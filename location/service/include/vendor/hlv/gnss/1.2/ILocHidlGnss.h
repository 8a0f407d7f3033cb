// Version 1.2 of the vendor GNSS root as its clients use it: the getter of
// the WWAN database receiver and that receiver. No service of this system
// offers version 1.2; only the methods, their order and the records that
// clients rely on are declared here.
#ifndef VENDOR_HLV_GNSS_V1_2_ILOCHIDLGNSS_H
#define VENDOR_HLV_GNSS_V1_2_ILOCHIDLGNSS_H
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_2 {

// Lets a client get a WWAN database receiver from the vendor root, hand it a callback object and
// exchange cell records with it. Calls on the receiver go from client to service; cell lists,
// status and requests come back through the callback given to init or registerWWANDBUpdater. All
// methods are pure virtual, so the code here fixes just the contract. HIDL numbers transactions by
// declaration order, so a method put between two others shifts the codes of those after it.
struct ILocHidlWWANDBReceiverCallback : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.2::ILocHidlWWANDBReceiverCallback";
  LOC_HIDL_INTERFACE(ILocHidlWWANDBReceiverCallback, descriptor)
  struct LocHidlBsInfo {
    uint8_t cell_type;
    uint32_t cell_id1, cell_id2, cell_id3, cell_id4;
  };
  // The count travels beside a vector that already knows its own size, and nothing in this
  // declaration ties the two together.
  virtual ::android::hardware::Return<void> bsListUpdateCallback(
      const ::android::hardware::hidl_vec<LocHidlBsInfo>& bsInfoList, int32_t bsListSize) = 0;
  virtual ::android::hardware::Return<void> statusUpdateCallback(bool status,
                                                                 const ::android::hardware::hidl_string& reason) = 0;
  virtual ::android::hardware::Return<void> serviceRequestCallback() = 0;
  virtual ::android::hardware::Return<void> attachVmOnCallback() = 0;
};

struct ILocHidlWWANDBReceiver : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.2::ILocHidlWWANDBReceiver";
  LOC_HIDL_INTERFACE(ILocHidlWWANDBReceiver, descriptor)
  struct LocHidlBsLocationData {
    // Order and widths fix the layout both sides share. The one-byte type is padded so that the
    // first 32-bit id starts at offset 4, latitude lands at 20, valid_bits at 28 and the radius at
    // 32, for 52 bytes in all.
    uint8_t cellType;
    uint32_t cellRegionID1, cellRegionID2, cellRegionID3, cellRegionID4;
    float latitude;
    float longitude;
    uint8_t valid_bits;
    float horizontal_coverage_radius;
    uint8_t horizontal_confidence;
    uint8_t horizontal_reliability;
    float altitude;
    float altitude_uncertainty;
    uint8_t altitude_confidence;
    uint8_t altitude_reliability;
  };
  struct LocHidlBsSpecialInfo {
    uint8_t cellType;
    uint32_t cellRegionID1, cellRegionID2, cellRegionID3, cellRegionID4;
    uint8_t info;
  };
  virtual ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlWWANDBReceiverCallback>& callback) = 0;
  virtual ::android::hardware::Return<void> registerWWANDBUpdater(
      const ::android::sp<ILocHidlWWANDBReceiverCallback>& callback) = 0;
  virtual ::android::hardware::Return<void> unregisterWWANDBUpdater() = 0;
  virtual ::android::hardware::Return<void> sendBSListRequest(int32_t expireInDays) = 0;
  // Both counts are int16_t, so one call can state at most 32767 entries per list.
  virtual ::android::hardware::Return<void> pushBSWWANDB(
      const ::android::hardware::hidl_vec<LocHidlBsLocationData>& bsLocationDataList, int16_t bsLocationDataListSize,
      const ::android::hardware::hidl_vec<LocHidlBsSpecialInfo>& bsSpecialInfoList, int16_t bsSpecialInfoListSize,
      int32_t daysValid) = 0;
};

// Derives straight from IBase and not from an earlier root, so a pointer to it does not convert to
// a 1.0 root.
struct ILocHidlGnss : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.2::ILocHidlGnss";
  LOC_HIDL_INTERFACE(ILocHidlGnss, descriptor)
  virtual ::android::hardware::Return<::android::sp<ILocHidlWWANDBReceiver>> getExtensionLocHidlWWANDBReceiver() = 0;
};

}  // namespace V1_2
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_2_ILOCHIDLGNSS_H
