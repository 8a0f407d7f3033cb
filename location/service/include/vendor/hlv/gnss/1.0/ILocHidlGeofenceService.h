// Geofence extension of the vendor GNSS service and its client callback.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLGEOFENCESERVICE_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLGEOFENCESERVICE_H
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>
#include <hidl/HidlProxySupport.h>
#include <vendor/hlv/gnss/1.0/types.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

// Lets a client register circular areas with the vendor GNSS service and hear when they are
// crossed. The client passes a callback to init, then adds, updates, pauses, resumes and removes
// geofences under ids that it supplies itself. Those requests return void, so a successful return
// says that the call was delivered and not that the geofence was accepted; results arrive through
// the callback as parallel lists of error codes and ids. Proxies and stubs carry both interfaces
// across processes, with requests going to the service and events coming back to the client.
class BpHwLocHidlGeofenceServiceCallback;
// Declared ahead because the interface names its proxy in ProxyType, while the proxy derives from
// a template over the interface and can be defined only after it.
class BpHwLocHidlGeofenceService;

struct ILocHidlGeofenceServiceCallback : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlGeofenceServiceCallback;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlGeofenceServiceCallback";
  LOC_HIDL_INTERFACE(ILocHidlGeofenceServiceCallback, descriptor)
  using IdList = ::android::hardware::hidl_vec<int32_t>;
  // One breach can name several geofences that share a single location, type and timestamp. The
  // count travels beside the vector, which also knows its own size, so a sender must keep the two
  // equal: for ids 4 and 9, count is 2 and idList.size() is 2.
  virtual ::android::hardware::Return<void> gnssGeofenceBreachCb(int32_t count, const IdList& idList,
                                                                 const LocHidlLocation& location, int32_t breachType,
                                                                 uint64_t timestamp) = 0;
  virtual ::android::hardware::Return<void> gnssGeofenceStatusCb(int32_t statusAvailable, int32_t locTechType) = 0;
  // Errors come first and ids second. Both are the same IdList type, so swapping them still
  // compiles and would report ids as error codes. Entries pair up by index: errors {0, 5} with ids
  // {7, 8} give 0 for geofence 7 and 5 for geofence 8.
  virtual ::android::hardware::Return<void> gnssAddGeofencesCb(int32_t count, const IdList& locationErrorList,
                                                               const IdList& idList) = 0;
  virtual ::android::hardware::Return<void> gnssRemoveGeofencesCb(int32_t count, const IdList& locationErrorList,
                                                                  const IdList& idList) = 0;
  virtual ::android::hardware::Return<void> gnssPauseGeofencesCb(int32_t count, const IdList& locationErrorList,
                                                                 const IdList& idList) = 0;
  virtual ::android::hardware::Return<void> gnssResumeGeofencesCb(int32_t count, const IdList& locationErrorList,
                                                                  const IdList& idList) = 0;
};

// Add, remove, pause and resume each have a matching result method in the callback. updateGeofence
// has none, so a client gets no separate report for an update.
struct ILocHidlGeofenceService : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlGeofenceService;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlGeofenceService";
  LOC_HIDL_INTERFACE(ILocHidlGeofenceService, descriptor)
  virtual ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlGeofenceServiceCallback>& callback) = 0;
  // The caller chooses the id, and later calls refer to the geofence by it alone. Latitude,
  // longitude and radius are three doubles in a row, so the compiler won't notice if they are
  // passed in the wrong order.
  virtual ::android::hardware::Return<void> addGeofence(int32_t id, double latitude, double longitude, double radius,
                                                        uint32_t transitionTypes, int32_t responsiveness,
                                                        int32_t confidence, int32_t dwellTime,
                                                        uint32_t dwellTimeMask) = 0;
  virtual ::android::hardware::Return<void> removeGeofence(int32_t id) = 0;
  // Changes the transition types and responsiveness only. The centre, radius, confidence and dwell
  // settings are not parameters here, so changing them takes a remove and a new add.
  virtual ::android::hardware::Return<void> updateGeofence(int32_t id, int32_t transitionTypes,
                                                           int32_t responsiveness) = 0;
  virtual ::android::hardware::Return<void> pauseGeofence(int32_t id) = 0;
  // Unlike pauseGeofence, this takes the transition types again. They are int32_t here and in
  // updateGeofence but uint32_t in addGeofence; converting between the two keeps the bits, so a
  // mask of 3 stays 3.
  virtual ::android::hardware::Return<void> resumeGeofence(int32_t id, int32_t transitionTypes) = 0;
};

// Proxies and stubs of the two interfaces (interface library).
class BpHwLocHidlGeofenceServiceCallback
    : public ::android::hardware::BpHwInterface<ILocHidlGeofenceServiceCallback> {
 public:
  explicit BpHwLocHidlGeofenceServiceCallback(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<void> gnssGeofenceBreachCb(int32_t count, const IdList& idList,
                                                         const LocHidlLocation& location, int32_t breachType,
                                                         uint64_t timestamp) override;
  ::android::hardware::Return<void> gnssGeofenceStatusCb(int32_t statusAvailable, int32_t locTechType) override;
  ::android::hardware::Return<void> gnssAddGeofencesCb(int32_t count, const IdList& errors, const IdList& ids) override;
  ::android::hardware::Return<void> gnssRemoveGeofencesCb(int32_t count, const IdList& errors,
                                                          const IdList& ids) override;
  ::android::hardware::Return<void> gnssPauseGeofencesCb(int32_t count, const IdList& errors,
                                                         const IdList& ids) override;
  ::android::hardware::Return<void> gnssResumeGeofencesCb(int32_t count, const IdList& errors,
                                                          const IdList& ids) override;
};

// Used on the client side: each override stands in for the service's method, so a call may also
// fail in transport, which the returned Return reports apart from its value.
class BpHwLocHidlGeofenceService : public ::android::hardware::BpHwInterface<ILocHidlGeofenceService> {
 public:
  explicit BpHwLocHidlGeofenceService(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlGeofenceServiceCallback>& callback) override;
  ::android::hardware::Return<void> addGeofence(int32_t id, double latitude, double longitude, double radius,
                                                uint32_t transitionTypes, int32_t responsiveness, int32_t confidence,
                                                int32_t dwellTime, uint32_t dwellTimeMask) override;
  ::android::hardware::Return<void> removeGeofence(int32_t id) override;
  ::android::hardware::Return<void> updateGeofence(int32_t id, int32_t transitionTypes,
                                                   int32_t responsiveness) override;
  ::android::hardware::Return<void> pauseGeofence(int32_t id) override;
  ::android::hardware::Return<void> resumeGeofence(int32_t id, int32_t transitionTypes) override;
};

// Lives with the client that implements the callback and receives the service's events. It takes
// the implementation as a strong pointer, so the caller need not manage a raw one.
class BnHwLocHidlGeofenceServiceCallback : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlGeofenceServiceCallback(const ::android::sp<ILocHidlGeofenceServiceCallback>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

// Lives on the service side. Codes received by onTransact have to mean the same methods as those
// sent by BpHwLocHidlGeofenceService, so the two must change together.
class BnHwLocHidlGeofenceService : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlGeofenceService(const ::android::sp<ILocHidlGeofenceService>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLGEOFENCESERVICE_H
