// FLP extension: location and batching sessions through a location API
// client, aiding-data deletion through libgnss.so, power budget through
// libflp.so.
#ifndef LOCHIDL_FLPSERVICE_H
#define LOCHIDL_FLPSERVICE_H
#include <LocationAPIClientBase.h>
#include <loc_interfaces.h>
#include <vendor/hlv/gnss/1.0/ILocHidlFlpService.h>

#include <atomic>
#include <mutex>

#include "LocHidlDeathRecipient.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

// Receives the capability, tracking and batching events and inherits the location API calls from
// LocationAPIClientBase. It holds a strong reference to the HIDL callback, so that object stays
// alive while the reference is held.
class LocHidlFlpClient : public LocationAPIClientBase {
 public:
  explicit LocHidlFlpClient(const ::android::sp<ILocHidlFlpServiceCallback>& callback);
  ~LocHidlFlpClient() override;
  void onCapabilitiesCb(uint32_t capabilitiesMask) override;
  virtual void onTrackingCb(Location location);
  virtual void onBatchingCb(size_t count, Location* locations, BatchingOptions batchOptions);
  // tripIds is a bare pointer whose length is tripCount, so neither may be used without the other.
  virtual void onBatchingStatusCb(BatchingStatusInfo batchingStatus, const uint32_t* tripIds, size_t tripCount);

  uint32_t locAPIGnssDeleteAidingData(GnssAidingData& data);
  // Gives 0 until a mask has been stored, which looks the same as a mask with no bits set. The
  // atomic load lets another thread read it without a lock.
  uint32_t capabilities() const { return mCapabilitiesMask.load(); }

 private:
  const GnssInterface* getGnssInterface();

  ::android::sp<ILocHidlFlpServiceCallback> mGnssCbIface;
  std::atomic<uint32_t> mCapabilitiesMask{0};
  const GnssInterface* mGnssInterface = nullptr;
};

// Takes the binder calls and holds the state they share: client, callback, death recipient and the
// libflp.so interface. powerStatusCallback is static, so it has no instance through which to reach
// these members.
class LocHidlFlpService : public ILocHidlFlpService {
 public:
  LocHidlFlpService();
  ~LocHidlFlpService() override;

  ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlFlpServiceCallback>& callback) override;
  ::android::hardware::Return<uint32_t> getAllSupportedFeatures() override;
  ::android::hardware::Return<int32_t> getAllBatchedLocations(int32_t sessionId) override;
  ::android::hardware::Return<int32_t> stopFlpSession(int32_t sessionId) override;
  ::android::hardware::Return<int32_t> startFlpSession(int32_t id, uint32_t flags, int64_t minIntervalNanos,
                                                       int32_t minDistanceMetres,
                                                       uint32_t tripDistanceMetres) override;
  ::android::hardware::Return<int32_t> updateFlpSession(int32_t id, uint32_t flags, int64_t minIntervalNanos,
                                                        int32_t minDistanceMetres,
                                                        uint32_t tripDistanceMetres) override;
  ::android::hardware::Return<void> deleteAidingData(int64_t flags) override;
  ::android::hardware::Return<void> getMaxPowerAllocated() override;

  // Called by libflp.so, on its own thread, with the power state.
  static void powerStatusCallback(bool on);

 private:
  const FlpInterface* getFlpInterface();
  void onClientDeath();
  using SessionCall = uint32_t (LocationAPIClientBase::*)(uint32_t, uint32_t, LocationOptions&);
  // `call` points to a LocationAPIClientBase member, so requests with the same signature can share
  // this one routine and differ just in the member and the `failure` text. The signed `id` has to
  // become uint32_t to fit SessionCall.
  int32_t session(SessionCall call, const char* failure, int32_t id, uint32_t flags, int64_t minIntervalNanos,
                  int32_t minDistanceMetres, uint32_t tripDistanceMetres);
  // Returns the options by value, which gives the caller an object of its own to pass on;
  // SessionCall takes a non-const reference and can't bind to a temporary.
  LocationOptions sessionOptions(uint32_t flags, int64_t minIntervalNanos, int32_t minDistanceMetres,
                                 uint32_t tripDistanceMetres) const;

  // Guards the client and the callback between binder threads and the
  // death action.
  std::mutex mMutex;
  LocHidlFlpClient* mPivraFlpApiClient = nullptr;
  ::android::sp<ILocHidlFlpServiceCallback> mCallback;
  ::android::sp<LocHidlDeathRecipient> mDeathRecipient;
  const FlpInterface* mFlpInterface = nullptr;
  // Kept beside mFlpInterface because a null pointer alone can't tell a load not yet tried from
  // one that failed.
  bool mFlpLoadFailed = false;
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // LOCHIDL_FLPSERVICE_H
