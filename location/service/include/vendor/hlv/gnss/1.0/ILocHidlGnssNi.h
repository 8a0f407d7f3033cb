// Network-initiated request extension and its vendor client callback.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLGNSSNI_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLGNSSNI_H
#include <android/hardware/gnss/1.0/IGnss.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>
#include <hidl/HidlProxySupport.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

// Passes network-initiated location requests from the vendor GNSS service to a client and takes
// the user's answer back. The client registers through setVendorCallback, receives a notification
// in niNotifyCbExt, and replies with the inherited respond, giving the notification's id. The
// extension keeps the platform's setCallback as well, so there are two separate callback
// registrations with different interfaces. Proxies and stubs carry the vendor side between
// processes, and the notification needs its own parcel helpers because it contains strings.
class BpHwLocHidlGnssNiCallback;
class BpHwLocHidlGnssNi;

struct ILocHidlGnssNiCallback : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlGnssNiCallback;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlGnssNiCallback";
  LOC_HIDL_INTERFACE(ILocHidlGnssNiCallback, descriptor)
  struct GnssNiNotificationExt {
    // Static, so it takes no room in the record and doesn't move the fields that follow.
    static constexpr bool kHidlRecord = true;
    // The value to hand back as notifId in respond; it ties the answer to this request.
    int32_t notificationId;
    uint8_t niType;
    uint32_t notifyFlags;
    uint32_t timeoutSec;
    // Has the same uint8_t type as the userResponse argument of respond.
    uint8_t defaultResponse;
    ::android::hardware::hidl_string requestorId;
    ::android::hardware::hidl_string notificationMessage;
    uint32_t requestorIdEncoding;
    uint32_t notificationIdEncoding;
    ::android::hardware::hidl_string extras;
    // Both sides share the record's memory layout, so this arrives as a raw byte. Reading a bool
    // that holds anything but 0 or 1 is undefined in C++, hence hidlFieldsValid; another bool
    // added to the record needs the same check.
    bool esEnabled;
  };
  // The notification is passed by reference for the length of the call. A client that waits for
  // the user before calling respond must first copy what it needs, at least notificationId.
  virtual ::android::hardware::Return<void> niNotifyCbExt(const GnssNiNotificationExt& notification) = 0;
  virtual ::android::hardware::Return<void> gnssCapabilitiesCb(uint32_t capabilities) = 0;
};

// The notification travels as one buffer and its three texts.
::android::status_t writeEmbeddedToParcel(const ILocHidlGnssNiCallback::GnssNiNotificationExt& n,
                                          ::android::hardware::Parcel* parcel, size_t parentHandle,
                                          size_t parentOffset);
::android::status_t readEmbeddedFromParcel(const ILocHidlGnssNiCallback::GnssNiNotificationExt& n,
                                           const ::android::hardware::Parcel& parcel, size_t parentHandle,
                                           size_t parentOffset);
// A received notification's bool byte is checked before use.
bool hidlFieldsValid(const ILocHidlGnssNiCallback::GnssNiNotificationExt& n);

struct ILocHidlGnssNi : public ::android::hardware::gnss::V1_0::IGnssNi {
  using ProxyType = BpHwLocHidlGnssNi;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlGnssNi";
  // Names IGnssNi as parent, matching the base class, from which setCallback and respond are
  // inherited.
  LOC_HIDL_INTERFACE(ILocHidlGnssNi, descriptor, "android.hardware.gnss@1.0::IGnssNi")
  virtual ::android::hardware::Return<void> setVendorCallback(const ::android::sp<ILocHidlGnssNiCallback>& callback) = 0;
};

// Proxies and stubs of the two interfaces (interface library). The
// platform's own NI callback has no proxy here: setCallback answers
// EX_UNSUPPORTED_OPERATION on a remote extension.
class BpHwLocHidlGnssNiCallback : public ::android::hardware::BpHwInterface<ILocHidlGnssNiCallback> {
 public:
  explicit BpHwLocHidlGnssNiCallback(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<void> niNotifyCbExt(const GnssNiNotificationExt& notification) override;
  ::android::hardware::Return<void> gnssCapabilitiesCb(uint32_t capabilities) override;
};

class BpHwLocHidlGnssNi : public ::android::hardware::BpHwInterface<ILocHidlGnssNi> {
 public:
  explicit BpHwLocHidlGnssNi(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<void> setCallback(
      const ::android::sp<::android::hardware::gnss::V1_0::IGnssNiCallback>& callback) override;
  ::android::hardware::Return<void> respond(int32_t notifId, uint8_t userResponse) override;
  ::android::hardware::Return<void> setVendorCallback(const ::android::sp<ILocHidlGnssNiCallback>& callback) override;
};

class BnHwLocHidlGnssNiCallback : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlGnssNiCallback(const ::android::sp<ILocHidlGnssNiCallback>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

// Receives the inherited respond as well as setVendorCallback, because its base is BnHwBase and
// not a platform NI stub.
class BnHwLocHidlGnssNi : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlGnssNi(const ::android::sp<ILocHidlGnssNi>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLGNSSNI_H
