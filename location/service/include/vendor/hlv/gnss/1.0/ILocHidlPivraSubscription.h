// Data-item subscription extension: the location stack's subscription
// requests to the client, the client's data-item values to the stack.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLPIVRASUBSCRIPTION_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLPIVRASUBSCRIPTION_H
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

// Data-item identifiers as the client sees them (0 to 24).
using LocHidlSubscriptionDataItemId = int32_t;

struct ILocHidlPivraSubscriptionCallback : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlPivraSubscriptionCallback";
  LOC_HIDL_INTERFACE(ILocHidlPivraSubscriptionCallback, descriptor)
  using IdList = ::android::hardware::hidl_vec<LocHidlSubscriptionDataItemId>;
  virtual ::android::hardware::Return<void> requestData(const IdList& l) = 0;
  virtual ::android::hardware::Return<void> updateSubscribe(const IdList& l, bool subscribe) = 0;
  virtual ::android::hardware::Return<void> unsubscribeAll() = 0;
  virtual ::android::hardware::Return<void> turnOnModule(LocHidlSubscriptionDataItemId di, int32_t timeout) = 0;
  virtual ::android::hardware::Return<void> turnOffModule(LocHidlSubscriptionDataItemId di) = 0;
};

struct ILocHidlPivraSubscription : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlPivraSubscription";
  LOC_HIDL_INTERFACE(ILocHidlPivraSubscription, descriptor)
  using hidl_string = ::android::hardware::hidl_string;
  template <typename T>
  using hidl_vec = ::android::hardware::hidl_vec<T>;

  struct BoolDataItem {
    int32_t id;
    bool enabled;
  };
  struct StringDataItem {
    int32_t id;
    hidl_string str;
  };
  struct NetworkInfoDataItem {
    int32_t type;
    hidl_string typeName;
    hidl_string subTypeName;
    bool available;
    bool connected;
    bool roaming;
  };
  struct RilServiceInfoDataItem {
    int32_t type;
    int32_t mcc;
    int32_t mnc;
    hidl_string carrierName;
  };
  struct CellLteDataItem {
    int32_t type, status, mcc, mnc, cid, pci, tac, mask;
  };
  struct CellGwDataItem {
    int32_t type, status, mcc, mnc, lac, cid, mask;
  };
  struct CellCdmaDataItem {
    int32_t type, status, sid, nid, bsid, bslat, bslong, timeOffset, mask;
    bool inDST;
  };
  struct CellOooDataItem {
    int32_t status;
    int32_t mask;
  };
  struct ServiceStateDataItem {
    int32_t status;
  };
  struct ScreenStatusDataItem {
    bool status;
  };
  struct PowerConnectStatusDataItem {
    bool status;
  };
  struct TimeZoneChangeDataItem {
    int64_t curTimeMillis;
    int32_t rawOffset;
    int32_t dstOffset;
  };
  struct TimeChangeDataItem {
    int64_t curTimeMillis;
    int32_t rawOffset;
    int32_t dstOffset;
  };
  struct WifiSupplicantStatusDataItem {
    int32_t state;
    bool apMacAddressValid;
    bool apSsidValid;
    hidl_vec<uint8_t> apMacAddress;
    hidl_string apSsid;
  };
  struct BtDeviceScanDetailsDataItem {
    bool validSrnData;
    int32_t apSrnRssi;
    hidl_vec<uint8_t> apSrnMacAddress;
    int64_t apSrnTimestamp;
    int64_t requestTimestamp;
    int64_t receiveTimestamp;
    int32_t errorCause;
  };
  using BtLeDeviceScanDetailsDataItem = BtDeviceScanDetailsDataItem;

  virtual ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlPivraSubscriptionCallback>& callback) = 0;
  virtual ::android::hardware::Return<void> deinit() = 0;
  virtual ::android::hardware::Return<void> boolDataItemUpdate(const hidl_vec<BoolDataItem>& dataItemArray) = 0;
  virtual ::android::hardware::Return<void> stringDataItemUpdate(const StringDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> networkinfoUpdate(const NetworkInfoDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> serviceinfoUpdate(const RilServiceInfoDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> cellLteUpdate(const CellLteDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> cellGwUpdate(const CellGwDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> cellCdmaUpdate(const CellCdmaDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> cellOooUpdate(const CellOooDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> serviceStateUpdate(const ServiceStateDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> screenStatusUpdate(const ScreenStatusDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> powerConnectStatusUpdate(const PowerConnectStatusDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> timezoneChangeUpdate(const TimeZoneChangeDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> timeChangeUpdate(const TimeChangeDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> shutdownUpdate() = 0;
  virtual ::android::hardware::Return<void> wifiSupplicantStatusUpdate(const WifiSupplicantStatusDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> btleScanDataInject(const BtLeDeviceScanDetailsDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> btClassicScanDataInject(const BtDeviceScanDetailsDataItem& dataItem) = 0;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLPIVRASUBSCRIPTION_H
