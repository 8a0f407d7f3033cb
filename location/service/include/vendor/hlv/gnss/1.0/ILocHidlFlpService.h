// FLP extension of the vendor GNSS service and its client callback.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLFLPSERVICE_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLFLPSERVICE_H
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>
#include <hidl/HidlProxySupport.h>
#include <vendor/hlv/gnss/1.0/types.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

// Carries batched and tracked positions between a location client and the vendor GNSS service. The
// client passes a callback object to init, then starts, updates and stops sessions by integer id,
// while positions, batch status and the power figure come back through that callback. Across
// processes each interface has two halves: a proxy that implements it over a remote binder, and a
// stub that is built around the real implementation and receives the transactions. A method added
// to an interface therefore needs a proxy override, without which the proxy stays abstract, and
// matching handling in the stub's onTransact.
class BpHwLocHidlFlpServiceCallback;
class BpHwLocHidlFlpService;

// The client implements this and the service calls it, so across processes the proxy of this
// interface sits on the service side and its stub on the client side.
struct ILocHidlFlpServiceCallback : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlFlpServiceCallback;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlFlpServiceCallback";
  LOC_HIDL_INTERFACE(ILocHidlFlpServiceCallback, descriptor)
  virtual ::android::hardware::Return<void> gnssLocationTrackingCb(const LocHidlLocation& location) = 0;
  // One call may carry many positions or an empty vector. The references are good for the duration
  // of the call, so an implementer that keeps the batch must copy it.
  virtual ::android::hardware::Return<void> gnssLocationBatchingCb(
      const LocHidlBatchOptions& batchOptions, const ::android::hardware::hidl_vec<LocHidlLocation>& locations) = 0;
  virtual ::android::hardware::Return<void> gnssBatchingStatusCb(
      const LocHidlBatchStatusInfo& batchStatusInfo, const ::android::hardware::hidl_vec<uint32_t>& listOfCompletedTrips) = 0;
  virtual ::android::hardware::Return<void> gnssMaxPowerAllocatedCb(uint32_t powerInMW) = 0;
};

struct ILocHidlFlpService : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlFlpService;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlFlpService";
  LOC_HIDL_INTERFACE(ILocHidlFlpService, descriptor)
  virtual ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlFlpServiceCallback>& callback) = 0;
  virtual ::android::hardware::Return<uint32_t> getAllSupportedFeatures() = 0;
  // The int32_t result is not the data. Positions travel as LocHidlLocation vectors, and
  // gnssLocationBatchingCb is the method that takes one, so a callback has to be set through init
  // first.
  virtual ::android::hardware::Return<int32_t> getAllBatchedLocations(int32_t sessionId) = 0;
  virtual ::android::hardware::Return<int32_t> stopFlpSession(int32_t sessionId) = 0;
  // The interval is in nanoseconds and needs 64 bits: 5 s is 5,000,000,000, above the int32_t
  // limit of 2,147,483,647. ILocHidlGnss::setPositionMode takes milliseconds, where the same 5 s
  // is 5000, so values can't be passed from one to the other unscaled.
  virtual ::android::hardware::Return<int32_t> startFlpSession(int32_t id, uint32_t flags, int64_t minIntervalNanos,
                                                               int32_t minDistanceMetres,
                                                               uint32_t tripDistanceMetres) = 0;
  // Takes the same full parameter list as startFlpSession. There is no way to mark a parameter as
  // unchanged, so a caller that alters one value passes the others again.
  virtual ::android::hardware::Return<int32_t> updateFlpSession(int32_t id, uint32_t flags, int64_t minIntervalNanos,
                                                                int32_t minDistanceMetres,
                                                                uint32_t tripDistanceMetres) = 0;
  // The flags are 64 bits wide here but 16 in the root's deleteAidingData. A flag such as 0x10000
  // fits this call and would become 0 if narrowed to uint16_t.
  virtual ::android::hardware::Return<void> deleteAidingData(int64_t flags) = 0;
  // Returns no figure itself; gnssMaxPowerAllocatedCb is the method that carries one, in
  // milliwatts.
  virtual ::android::hardware::Return<void> getMaxPowerAllocated() = 0;
};

// Proxies of the two interfaces over a remote object, and their stubs
// (registered for the descriptors when the interface library loads).
class BpHwLocHidlFlpServiceCallback : public ::android::hardware::BpHwInterface<ILocHidlFlpServiceCallback> {
 public:
  explicit BpHwLocHidlFlpServiceCallback(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<void> gnssLocationTrackingCb(const LocHidlLocation& location) override;
  ::android::hardware::Return<void> gnssLocationBatchingCb(
      const LocHidlBatchOptions& batchOptions, const ::android::hardware::hidl_vec<LocHidlLocation>& locations) override;
  ::android::hardware::Return<void> gnssBatchingStatusCb(
      const LocHidlBatchStatusInfo& batchStatusInfo,
      const ::android::hardware::hidl_vec<uint32_t>& listOfCompletedTrips) override;
  ::android::hardware::Return<void> gnssMaxPowerAllocatedCb(uint32_t powerInMW) override;
};

class BpHwLocHidlFlpService : public ::android::hardware::BpHwInterface<ILocHidlFlpService> {
 public:
  explicit BpHwLocHidlFlpService(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlFlpServiceCallback>& callback) override;
  ::android::hardware::Return<uint32_t> getAllSupportedFeatures() override;
  ::android::hardware::Return<int32_t> getAllBatchedLocations(int32_t sessionId) override;
  ::android::hardware::Return<int32_t> stopFlpSession(int32_t sessionId) override;
  ::android::hardware::Return<int32_t> startFlpSession(int32_t id, uint32_t flags, int64_t minIntervalNanos,
                                                       int32_t minDistanceMetres, uint32_t tripDistanceMetres) override;
  ::android::hardware::Return<int32_t> updateFlpSession(int32_t id, uint32_t flags, int64_t minIntervalNanos,
                                                        int32_t minDistanceMetres,
                                                        uint32_t tripDistanceMetres) override;
  ::android::hardware::Return<void> deleteAidingData(int64_t flags) override;
  ::android::hardware::Return<void> getMaxPowerAllocated() override;
};

// Derives from BnHwBase and not from the callback interface, so the stub is a separate object that
// is handed the client's callback as impl. The client's own class needs no binder code.
class BnHwLocHidlFlpServiceCallback : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlFlpServiceCallback(const ::android::sp<ILocHidlFlpServiceCallback>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

class BnHwLocHidlFlpService : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlFlpService(const ::android::sp<ILocHidlFlpService>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLFLPSERVICE_H
