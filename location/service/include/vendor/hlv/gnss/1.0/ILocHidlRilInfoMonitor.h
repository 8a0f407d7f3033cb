// RIL information monitor extension: what the radio interface layer
// reports, passed to the location stack's LBS adapter.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLRILINFOMONITOR_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLRILINFOMONITOR_H
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>
#include <hidl/HidlProxySupport.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

// Declared ahead for the ProxyType alias; the proxy itself derives from the interface.
class BpHwLocHidlRilInfoMonitor;

// Calls run one way, from the radio side to the stack: there is no callback interface, and no
// method returns a value beyond the transport status.
struct ILocHidlRilInfoMonitor : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlRilInfoMonitor;
  // Must stay equal to the package name plus the struct name, which registerAsService passes
  // separately.
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlRilInfoMonitor";
  LOC_HIDL_INTERFACE(ILocHidlRilInfoMonitor, descriptor)
  virtual ::android::hardware::Return<void> init() = 0;
  // The network code comes before the country code here, the reverse of RilServiceInfoDataItem.
  // All four are int32_t, so swapped arguments compile silently.
  virtual ::android::hardware::Return<void> cinfoInject(int32_t cid, int32_t lac, int32_t mnc, int32_t mcc,
                                                        bool roaming) = 0;
  virtual ::android::hardware::Return<void> oosInform() = 0;
  // The text is passed by reference; an implementation that needs it after the call should keep
  // its own copy.
  virtual ::android::hardware::Return<void> niSuplInit(const ::android::hardware::hidl_string& str) = 0;
  virtual ::android::hardware::Return<void> chargerStatusInject(int32_t status) = 0;
};

// The interface across processes (interface library).
class BpHwLocHidlRilInfoMonitor : public ::android::hardware::BpHwInterface<ILocHidlRilInfoMonitor> {
 public:
  // Explicit, so a bare binder never turns into a proxy by implicit conversion.
  explicit BpHwLocHidlRilInfoMonitor(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<void> init() override;
  ::android::hardware::Return<void> cinfoInject(int32_t cid, int32_t lac, int32_t mnc, int32_t mcc, bool roaming) override;
  ::android::hardware::Return<void> oosInform() override;
  ::android::hardware::Return<void> niSuplInit(const ::android::hardware::hidl_string& str) override;
  ::android::hardware::Return<void> chargerStatusInject(int32_t status) override;
};

// Receiving end in the stack's process; it is no ILocHidlRilInfoMonitor itself but is built around
// one.
class BnHwLocHidlRilInfoMonitor : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlRilInfoMonitor(const ::android::sp<ILocHidlRilInfoMonitor>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLRILINFOMONITOR_H
