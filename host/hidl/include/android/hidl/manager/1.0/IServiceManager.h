// The process's service manager: services registered by instance name under
// every descriptor of their interface chain, looked up by descriptor and
// name, in this process and then in the attached peer process.
#ifndef HOST_ANDROID_HIDL_MANAGER_V1_0_ISERVICEMANAGER_H
#define HOST_ANDROID_HIDL_MANAGER_V1_0_ISERVICEMANAGER_H
#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>

namespace android {
namespace hidl {
namespace manager {
namespace V1_0 {

struct IServiceManager : public ::android::hidl::base::V1_0::IBase {
  using IBase = ::android::hidl::base::V1_0::IBase;
  // The service, or null when none is registered.
  virtual ::android::hardware::Return<::android::sp<IBase>> get(const ::android::hardware::hidl_string& fqName,
                                                                 const ::android::hardware::hidl_string& name) = 0;
  // Registers under every descriptor of the service's chain; false for a
  // null service, an empty name or a refused registration.
  virtual ::android::hardware::Return<bool> add(const ::android::hardware::hidl_string& name,
                                                const ::android::sp<IBase>& service) = 0;
  virtual ::android::hardware::Return<bool> registerForNotifications(
      const ::android::hardware::hidl_string& fqName, const ::android::hardware::hidl_string& name,
      const ::android::sp<IServiceNotification>& callback) = 0;
};

}  // namespace V1_0
}  // namespace manager
}  // namespace hidl

namespace hardware {
// The process's service manager, or null when hostsub/hidl_control.h made
// it unreachable.
::android::sp<::android::hidl::manager::V1_0::IServiceManager> defaultServiceManager();
}  // namespace hardware
}  // namespace android

#endif
