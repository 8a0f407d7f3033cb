// Stand-in of the platform's published GNSS interface
// android.hardware.gnss@1.0: IGnss with its callback and the extension
// objects it hands out. The vendor service only passes the extensions on,
// so they carry no methods here.
#ifndef HOST_ANDROID_HARDWARE_GNSS_V1_0_IGNSS_H
#define HOST_ANDROID_HARDWARE_GNSS_V1_0_IGNSS_H
#include <android/hidl/base/1.0/IBase.h>

namespace android {
namespace hardware {
namespace gnss {
namespace V1_0 {

// Declares the abstract GNSS interface, its callbacks and its extension objects as plain C++ types
// over the HIDL base class. A client obtains an IGnss, registers a callback through it and asks it
// for extensions, which come back as strong pointers. The extensions without methods are stamped
// out by a macro, while IAGnss and IGnssNi are written out because calls are made on them. Each
// type carries a descriptor string with its package, version and name.
#define HOST_GNSS_EXTENSION(Name)                                                      \
  struct Name : public ::android::hidl::base::V1_0::IBase {                            \
    static constexpr const char* descriptor = "android.hardware.gnss@1.0::" #Name;     \
  };
HOST_GNSS_EXTENSION(IGnssCallback)
HOST_GNSS_EXTENSION(IAGnssRil)
HOST_GNSS_EXTENSION(IGnssGeofencing)
HOST_GNSS_EXTENSION(IGnssMeasurement)
HOST_GNSS_EXTENSION(IGnssNavigationMessage)
HOST_GNSS_EXTENSION(IGnssXtra)
HOST_GNSS_EXTENSION(IGnssConfiguration)
HOST_GNSS_EXTENSION(IGnssDebug)
HOST_GNSS_EXTENSION(IGnssBatching)
#undef HOST_GNSS_EXTENSION

struct IGnssNiCallback : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "android.hardware.gnss@1.0::IGnssNiCallback";
};

// Every method is pure virtual, so an implementation must override both before it can be created.
struct IGnssNi : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "android.hardware.gnss@1.0::IGnssNi";
  virtual Return<void> setCallback(const sp<IGnssNiCallback>& callback) = 0;
  virtual Return<void> respond(int32_t notifId, uint8_t userResponse) = 0;
};

struct IAGnssCallback : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "android.hardware.gnss@1.0::IAGnssCallback";
  struct AGnssStatusIpV4 {
    uint8_t type;    // AGnssType: 1 SUPL, 2 C2K
    uint8_t status;  // AGnssStatusValue: 1 to 5
    uint32_t ipV4Addr;
  };
  // Only single-byte fields, so it takes 18 bytes without padding; in the IPv4 form the 32-bit
  // address must be aligned and follows two bytes of padding.
  struct AGnssStatusIpV6 {
    uint8_t type;
    uint8_t status;
    uint8_t ipV6Addr[16];
  };
  virtual Return<void> agnssStatusIpV4Cb(const AGnssStatusIpV4& status) = 0;
  virtual Return<void> agnssStatusIpV6Cb(const AGnssStatusIpV6& status) = 0;
};

struct IAGnss : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "android.hardware.gnss@1.0::IAGnss";
  virtual Return<void> setCallback(const sp<IAGnssCallback>& callback) = 0;
  // Return wraps the bool together with the state of the call, as HIDL methods do, so
  // implementations must keep this return type to override it.
  virtual Return<bool> dataConnClosed() = 0;
  virtual Return<bool> dataConnFailed() = 0;
  virtual Return<bool> setServer(uint8_t type, const hidl_string& hostname, int32_t port) = 0;
  virtual Return<bool> dataConnOpen(const hidl_string& apn, uint8_t apnIpType) = 0;
};

// Comes after the extension types because its getters name them in their return types.
struct IGnss : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "android.hardware.gnss@1.0::IGnss";
  virtual Return<bool> setCallback(const sp<IGnssCallback>& callback) = 0;
  virtual Return<bool> start() = 0;
  virtual Return<bool> stop() = 0;
  virtual Return<void> cleanup() = 0;
  virtual Return<bool> injectTime(int64_t timeMs, int64_t timeReferenceMs, int32_t uncertaintyMs) = 0;
  virtual Return<bool> injectLocation(double latitudeDegrees, double longitudeDegrees, float accuracyMeters) = 0;
  virtual Return<void> deleteAidingData(uint16_t aidingDataFlags) = 0;
  virtual Return<bool> setPositionMode(uint8_t mode, uint32_t recurrence, uint32_t minIntervalMs,
                                       uint32_t preferredAccuracyMeters, uint32_t preferredTimeMs) = 0;
  // The getters return strong pointers, so an extension stays alive while the caller holds it,
  // even if the IGnss is released first.
  virtual Return<sp<IAGnssRil>> getExtensionAGnssRil() = 0;
  virtual Return<sp<IGnssGeofencing>> getExtensionGnssGeofencing() = 0;
  virtual Return<sp<IAGnss>> getExtensionAGnss() = 0;
  virtual Return<sp<IGnssNi>> getExtensionGnssNi() = 0;
  virtual Return<sp<IGnssMeasurement>> getExtensionGnssMeasurement() = 0;
  virtual Return<sp<IGnssNavigationMessage>> getExtensionGnssNavigationMessage() = 0;
  virtual Return<sp<IGnssXtra>> getExtensionXtra() = 0;
  virtual Return<sp<IGnssConfiguration>> getExtensionGnssConfiguration() = 0;
  virtual Return<sp<IGnssDebug>> getExtensionGnssDebug() = 0;
  virtual Return<sp<IGnssBatching>> getExtensionGnssBatching() = 0;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hardware
}  // namespace android

#endif  // HOST_ANDROID_HARDWARE_GNSS_V1_0_IGNSS_H
