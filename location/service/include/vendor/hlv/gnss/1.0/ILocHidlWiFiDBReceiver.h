// Wi-Fi database receiver extension: access point lists from the location
// stack to the client, access point positions from the client to the stack.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLWIFIDBRECEIVER_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLWIFIDBRECEIVER_H
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

struct ILocHidlWiFiDBReceiverCallback : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlWiFiDBReceiverCallback";
  LOC_HIDL_INTERFACE(ILocHidlWiFiDBReceiverCallback, descriptor)
  struct LocHidlApInfo {
    uint64_t mac_R48b;
    uint8_t cell_type;
    uint16_t cell_id1;
    uint16_t cell_id2;
    uint16_t cell_id3;
    uint16_t cell_id4;
    ::android::hardware::hidl_string ssid;
    uint8_t ssid_valid_byte_count;
  };
  virtual ::android::hardware::Return<void> apListUpdateCallback(
      const ::android::hardware::hidl_vec<LocHidlApInfo>& apInfoList, int32_t apListSize) = 0;
  virtual ::android::hardware::Return<void> statusUpdateCallback(bool status,
                                                                 const ::android::hardware::hidl_string& reason) = 0;
  virtual ::android::hardware::Return<void> serviceRequestCallback() = 0;
  virtual ::android::hardware::Return<void> attachVmOnCallback() = 0;
};

struct ILocHidlWiFiDBReceiver : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlWiFiDBReceiver";
  LOC_HIDL_INTERFACE(ILocHidlWiFiDBReceiver, descriptor)
  struct LocHidlApLocationData {
    uint64_t mac_R48b;
    float latitude;
    float longitude;
    float max_antenna_range;
    float horizontal_error;
    uint8_t reliability;
    int8_t valid_bits;
  };
  struct LocHidlApSpecialInfo {
    uint64_t mac_R48b;
    uint8_t info;
  };
  virtual ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlWiFiDBReceiverCallback>& callback) = 0;
  virtual ::android::hardware::Return<void> registerWiFiDBUpdater(
      const ::android::sp<ILocHidlWiFiDBReceiverCallback>& callback) = 0;
  virtual ::android::hardware::Return<void> unregisterWiFiDBUpdater() = 0;
  virtual ::android::hardware::Return<void> sendAPListRequest(int32_t expireInDays) = 0;
  virtual ::android::hardware::Return<void> pushAPWiFiDB(
      const ::android::hardware::hidl_vec<LocHidlApLocationData>& apLocationDataList, uint16_t apLocationDataListSize,
      const ::android::hardware::hidl_vec<LocHidlApSpecialInfo>& apSpecialInfoList, uint16_t apSpecialInfoListSize,
      int32_t daysValid) = 0;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLWIFIDBRECEIVER_H
