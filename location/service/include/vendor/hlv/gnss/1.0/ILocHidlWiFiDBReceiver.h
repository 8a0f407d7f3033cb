// Wi-Fi database receiver extension: access point lists from the location
// stack to the client, access point positions from the client to the stack.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLWIFIDBRECEIVER_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLWIFIDBRECEIVER_H
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>
#include <hidl/HidlProxySupport.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

// Both proxies are declared ahead because each interface names its own as ProxyType before the
// proxy can be defined.
class BpHwLocHidlWiFiDBReceiverCallback;
class BpHwLocHidlWiFiDBReceiver;

// Implemented by the client and handed over through init or registerWiFiDBUpdater; the stack uses
// it to send access point lists, status and requests.
struct ILocHidlWiFiDBReceiverCallback : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlWiFiDBReceiverCallback;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlWiFiDBReceiverCallback";
  LOC_HIDL_INTERFACE(ILocHidlWiFiDBReceiverCallback, descriptor)
  struct LocHidlApInfo {
    // Goes with the embedded read and write pair declared after this struct, which the SSID text
    // makes necessary.
    static constexpr bool kHidlRecord = true;
    uint64_t mac_R48b;
    // Alignment leaves gaps: cell_type is at 8, the four ids at 10 to 16, the ssid header at 24
    // and the byte count at 40, 48 bytes in all. The SSID header of the third list element thus
    // lies at 2 * 48 + 24 = 120.
    uint8_t cell_type;
    uint16_t cell_id1;
    uint16_t cell_id2;
    uint16_t cell_id3;
    uint16_t cell_id4;
    ::android::hardware::hidl_string ssid;
    // Held apart from ssid.size(), and the types do not tie the two together; a reader should stay
    // within the smaller one.
    uint8_t ssid_valid_byte_count;
  };
  // apListSize repeats a length that the vector already has, and it is signed. Loops over
  // apInfoList should be bounded by apInfoList.size(), whatever the number says.
  virtual ::android::hardware::Return<void> apListUpdateCallback(
      const ::android::hardware::hidl_vec<LocHidlApInfo>& apInfoList, int32_t apListSize) = 0;
  virtual ::android::hardware::Return<void> statusUpdateCallback(bool status,
                                                                 const ::android::hardware::hidl_string& reason) = 0;
  virtual ::android::hardware::Return<void> serviceRequestCallback() = 0;
  virtual ::android::hardware::Return<void> attachVmOnCallback() = 0;
};

// An access point travels as its part of the list buffer and its SSID.
::android::status_t writeEmbeddedToParcel(const ILocHidlWiFiDBReceiverCallback::LocHidlApInfo& ap,
                                          ::android::hardware::Parcel* parcel, size_t parentHandle,
                                          size_t parentOffset);
::android::status_t readEmbeddedFromParcel(const ILocHidlWiFiDBReceiverCallback::LocHidlApInfo& ap,
                                           const ::android::hardware::Parcel& parcel, size_t parentHandle,
                                           size_t parentOffset);

// Called by the client: it hands over its callback, asks for access point lists with
// sendAPListRequest, receives them through apListUpdateCallback and returns positions with
// pushAPWiFiDB.
struct ILocHidlWiFiDBReceiver : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlWiFiDBReceiver;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlWiFiDBReceiver";
  LOC_HIDL_INTERFACE(ILocHidlWiFiDBReceiver, descriptor)
  struct LocHidlApLocationData {
    // No text or vector inside, so the elements travel within the list buffer alone and need no
    // embedded functions. Each takes 32 bytes: the address, four floats from offset 8, two single
    // bytes at 24 and 25, then padding.
    uint64_t mac_R48b;
    float latitude;
    float longitude;
    float max_antenna_range;
    float horizontal_error;
    uint8_t reliability;
    // Signed, so a set top bit makes it negative: the bits 0x80 read as -128 and widen to
    // 0xFFFFFF80. Convert to uint8_t before shifting or comparing.
    int8_t valid_bits;
  };
  // Nine bytes of data padded to 16, because the 64-bit address sets the alignment.
  struct LocHidlApSpecialInfo {
    uint64_t mac_R48b;
    uint8_t info;
  };
  // Returns the implementation's own yes or no, unlike registerWiFiDBUpdater, which takes the same
  // callback type but reports only transport errors.
  virtual ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlWiFiDBReceiverCallback>& callback) = 0;
  virtual ::android::hardware::Return<void> registerWiFiDBUpdater(
      const ::android::sp<ILocHidlWiFiDBReceiverCallback>& callback) = 0;
  // Takes no argument, so the caller cannot say which callback is meant.
  virtual ::android::hardware::Return<void> unregisterWiFiDBUpdater() = 0;
  virtual ::android::hardware::Return<void> sendAPListRequest(int32_t expireInDays) = 0;
  // The two lists are independent, each with its own count. The counts are uint16_t, so a list has
  // to stay within 65535 entries: 70000 would arrive as 70000 - 65536 = 4464.
  virtual ::android::hardware::Return<void> pushAPWiFiDB(
      const ::android::hardware::hidl_vec<LocHidlApLocationData>& apLocationDataList, uint16_t apLocationDataListSize,
      const ::android::hardware::hidl_vec<LocHidlApSpecialInfo>& apSpecialInfoList, uint16_t apSpecialInfoListSize,
      int32_t daysValid) = 0;
};

// Proxies and stubs of the two interfaces (interface library).
class BpHwLocHidlWiFiDBReceiverCallback
    : public ::android::hardware::BpHwInterface<ILocHidlWiFiDBReceiverCallback> {
 public:
  // Used on the stack's side when the client's callback lives in another process.
  explicit BpHwLocHidlWiFiDBReceiverCallback(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<void> apListUpdateCallback(const ::android::hardware::hidl_vec<LocHidlApInfo>& apInfoList,
                                 int32_t apListSize) override;
  ::android::hardware::Return<void> statusUpdateCallback(bool status, const ::android::hardware::hidl_string& reason) override;
  ::android::hardware::Return<void> serviceRequestCallback() override;
  ::android::hardware::Return<void> attachVmOnCallback() override;
};

// Being derived from ILocHidlWiFiDBReceiver, it lets client code call a remote receiver just like
// a local one.
class BpHwLocHidlWiFiDBReceiver : public ::android::hardware::BpHwInterface<ILocHidlWiFiDBReceiver> {
 public:
  explicit BpHwLocHidlWiFiDBReceiver(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlWiFiDBReceiverCallback>& callback) override;
  ::android::hardware::Return<void> registerWiFiDBUpdater(const ::android::sp<ILocHidlWiFiDBReceiverCallback>& callback) override;
  ::android::hardware::Return<void> unregisterWiFiDBUpdater() override;
  ::android::hardware::Return<void> sendAPListRequest(int32_t expireInDays) override;
  ::android::hardware::Return<void> pushAPWiFiDB(const ::android::hardware::hidl_vec<LocHidlApLocationData>& apLocationDataList,
                         uint16_t apLocationDataListSize,
                         const ::android::hardware::hidl_vec<LocHidlApSpecialInfo>& apSpecialInfoList,
                         uint16_t apSpecialInfoListSize, int32_t daysValid) override;
};

// Runs in the client's process and takes the stack's callback transactions for the object given to
// the constructor.
class BnHwLocHidlWiFiDBReceiverCallback : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlWiFiDBReceiverCallback(const ::android::sp<ILocHidlWiFiDBReceiverCallback>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

// Runs in the stack's process. A change to a method's arguments has to be made in the interface,
// the proxy and this stub's unpacking together.
class BnHwLocHidlWiFiDBReceiver : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlWiFiDBReceiver(const ::android::sp<ILocHidlWiFiDBReceiver>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLWIFIDBRECEIVER_H
