// FLP extension of the vendor GNSS service and its client callback.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLFLPSERVICE_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLFLPSERVICE_H
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>
#include <vendor/hlv/gnss/1.0/types.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

struct ILocHidlFlpServiceCallback : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlFlpServiceCallback";
  LOC_HIDL_INTERFACE(ILocHidlFlpServiceCallback, descriptor)
  virtual ::android::hardware::Return<void> gnssLocationTrackingCb(const LocHidlLocation& location) = 0;
  virtual ::android::hardware::Return<void> gnssLocationBatchingCb(
      const LocHidlBatchOptions& batchOptions, const ::android::hardware::hidl_vec<LocHidlLocation>& locations) = 0;
  virtual ::android::hardware::Return<void> gnssBatchingStatusCb(
      const LocHidlBatchStatusInfo& batchStatusInfo, const ::android::hardware::hidl_vec<uint32_t>& listOfCompletedTrips) = 0;
  virtual ::android::hardware::Return<void> gnssMaxPowerAllocatedCb(uint32_t powerInMW) = 0;
};

struct ILocHidlFlpService : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlFlpService";
  LOC_HIDL_INTERFACE(ILocHidlFlpService, descriptor)
  virtual ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlFlpServiceCallback>& callback) = 0;
  virtual ::android::hardware::Return<uint32_t> getAllSupportedFeatures() = 0;
  virtual ::android::hardware::Return<int32_t> getAllBatchedLocations(int32_t sessionId) = 0;
  virtual ::android::hardware::Return<int32_t> stopFlpSession(int32_t sessionId) = 0;
  virtual ::android::hardware::Return<int32_t> startFlpSession(int32_t id, uint32_t flags, int64_t minIntervalNanos,
                                                               int32_t minDistanceMetres,
                                                               uint32_t tripDistanceMetres) = 0;
  virtual ::android::hardware::Return<int32_t> updateFlpSession(int32_t id, uint32_t flags, int64_t minIntervalNanos,
                                                                int32_t minDistanceMetres,
                                                                uint32_t tripDistanceMetres) = 0;
  virtual ::android::hardware::Return<void> deleteAidingData(int64_t flags) = 0;
  virtual ::android::hardware::Return<void> getMaxPowerAllocated() = 0;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLFLPSERVICE_H
