// Geofence extension: circular geofences through a location API client
// that also passes breaches, status and request answers to the client.
#ifndef LOCHIDL_GEOFENCESERVICE_H
#define LOCHIDL_GEOFENCESERVICE_H
#include <LocationAPIClientBase.h>
#include <vendor/hlv/gnss/1.0/ILocHidlGeofenceService.h>

#include <mutex>

#include "LocHidlDeathRecipient.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

class LocHidlGeofenceClient : public LocationAPIClientBase {
 public:
  explicit LocHidlGeofenceClient(const ::android::sp<ILocHidlGeofenceServiceCallback>& callback);
  ~LocHidlGeofenceClient() override;
  virtual void onGeofenceBreachCb(GeofenceBreachNotification notification);
  virtual void onGeofenceStatusCb(GeofenceStatusNotification notification);
  void onAddGeofencesCb(size_t count, LocationError* errors, uint32_t* ids) override;
  void onRemoveGeofencesCb(size_t count, LocationError* errors, uint32_t* ids) override;
  void onPauseGeofencesCb(size_t count, LocationError* errors, uint32_t* ids) override;
  void onResumeGeofencesCb(size_t count, LocationError* errors, uint32_t* ids) override;

 private:
  enum class Answer { kAdd, kRemove, kPause, kResume };
  void deliverAnswer(Answer which, size_t count, const LocationError* errors, const uint32_t* ids);
  ::android::sp<ILocHidlGeofenceServiceCallback> mGnssCbIface;
};

class LocHidlGeofenceService : public ILocHidlGeofenceService {
 public:
  LocHidlGeofenceService();
  ~LocHidlGeofenceService() override;

  ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlGeofenceServiceCallback>& callback) override;
  ::android::hardware::Return<void> addGeofence(int32_t id, double latitude, double longitude, double radius,
                                                uint32_t transitionTypes, int32_t responsiveness, int32_t confidence,
                                                int32_t dwellTime, uint32_t dwellTimeMask) override;
  ::android::hardware::Return<void> removeGeofence(int32_t id) override;
  ::android::hardware::Return<void> updateGeofence(int32_t id, int32_t transitionTypes,
                                                   int32_t responsiveness) override;
  ::android::hardware::Return<void> pauseGeofence(int32_t id) override;
  ::android::hardware::Return<void> resumeGeofence(int32_t id, int32_t transitionTypes) override;

 private:
  // Runs `request` with the client under the lock, or logs its absence.
  template <typename F>
  void withClient(F&& request);
  void removeAllGeofences();
  void onClientDeath();

  std::mutex mMutex;  // guards the client between binder threads and the death action
  LocHidlGeofenceClient* mPivraGeofenceApiClient = nullptr;
  ::android::sp<ILocHidlGeofenceServiceCallback> mCallback;
  ::android::sp<LocHidlDeathRecipient> mDeathRecipient;
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // LOCHIDL_GEOFENCESERVICE_H
