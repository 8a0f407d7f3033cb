// AGNSS extension: the platform's IAGnss methods and the data-connection
// reports that go straight to the GNSS engine.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLAGNSS_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLAGNSS_H
#include <android/hardware/gnss/1.0/IGnss.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>
#include <hidl/HidlProxySupport.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

// Declares the interface an AGNSS implementation derives from, a proxy that offers the same
// interface over a remote binder, and a stub that receives transactions for an implementation
// given to it. Callers can hold a local object or the proxy through the same type, though
// setCallback works only on a local one. The proxy is declared ahead because the interface names
// it as ProxyType, while the proxy in turn derives from the interface.
class BpHwLocHidlAGnss;

struct ILocHidlAGnss : public ::android::hardware::gnss::V1_0::IAGnss {
  using ProxyType = BpHwLocHidlAGnss;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlAGnss";
  // The third argument is the descriptor of the parent and has to agree with the IAGnss base class
  // above.
  LOC_HIDL_INTERFACE(ILocHidlAGnss, descriptor, "android.hardware.gnss@1.0::IAGnss")
  virtual ::android::hardware::Return<bool> dataConnOpenExt(const ::android::hardware::hidl_string& apn,
                                                            uint8_t apnIpType, uint8_t agnssType) = 0;
  // The platform's dataConnClosed and dataConnFailed take no argument; the Ext forms add
  // agnssType, so the report can say which type it concerns.
  virtual ::android::hardware::Return<bool> dataConnClosedExt(uint8_t agnssType) = 0;
  virtual ::android::hardware::Return<bool> dataConnFailedExt(uint8_t agnssType) = 0;
};

// The extension across processes (interface library). The platform's
// status callback has no proxy here: setCallback answers
// EX_UNSUPPORTED_OPERATION on a remote extension.
class BpHwLocHidlAGnss : public ::android::hardware::BpHwInterface<ILocHidlAGnss> {
 public:
  explicit BpHwLocHidlAGnss(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<void> setCallback(
      const ::android::sp<::android::hardware::gnss::V1_0::IAGnssCallback>& callback) override;
  ::android::hardware::Return<bool> dataConnClosed() override;
  ::android::hardware::Return<bool> dataConnFailed() override;
  ::android::hardware::Return<bool> setServer(uint8_t type, const ::android::hardware::hidl_string& hostname,
                                              int32_t port) override;
  ::android::hardware::Return<bool> dataConnOpen(const ::android::hardware::hidl_string& apn,
                                                 uint8_t apnIpType) override;
  ::android::hardware::Return<bool> dataConnOpenExt(const ::android::hardware::hidl_string& apn, uint8_t apnIpType,
                                                    uint8_t agnssType) override;
  ::android::hardware::Return<bool> dataConnClosedExt(uint8_t agnssType) override;
  ::android::hardware::Return<bool> dataConnFailedExt(uint8_t agnssType) override;
};

// Derives from BnHwBase and not from ILocHidlAGnss, so a stub cannot be passed where the interface
// is expected; the implementation stays a separate object.
class BnHwLocHidlAGnss : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlAGnss(const ::android::sp<ILocHidlAGnss>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLAGNSS_H
