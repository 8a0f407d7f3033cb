// Assistance-data extension: starts the assistance-data adapter and passes
// the user's download preference to it.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLALMR_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLALMR_H
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>
#include <hidl/HidlProxySupport.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

// Declares a two-method interface with a proxy that offers it over a remote binder and a stub that
// receives transactions for an implementation. The proxy is declared ahead because the interface
// names it before it can be defined.
class BpHwLocHidlALMR;

struct ILocHidlALMR : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlALMR;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlALMR";
  // No parent descriptor is passed, unlike in an interface that extends another one; the base here
  // is IBase itself.
  LOC_HIDL_INTERFACE(ILocHidlALMR, descriptor)
  virtual ::android::hardware::Return<void> init() = 0;
  // Return<void> tells the caller whether the call got through, but carries no word on whether the
  // preference was applied.
  virtual ::android::hardware::Return<void> setUserPref(bool userPref) = 0;
};

// The interface across processes (interface library).
class BpHwLocHidlALMR : public ::android::hardware::BpHwInterface<ILocHidlALMR> {
 public:
  explicit BpHwLocHidlALMR(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<void> init() override;
  ::android::hardware::Return<void> setUserPref(bool userPref) override;
};

class BnHwLocHidlALMR : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlALMR(const ::android::sp<ILocHidlALMR>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLALMR_H
