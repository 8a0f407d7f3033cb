// Receives the registrations of services that a client asked to be told of.
#ifndef HOST_ANDROID_HIDL_MANAGER_V1_0_ISERVICENOTIFICATION_H
#define HOST_ANDROID_HIDL_MANAGER_V1_0_ISERVICENOTIFICATION_H
#include <android/hidl/base/1.0/IBase.h>

namespace android {
namespace hidl {
namespace manager {
namespace V1_0 {

struct IServiceNotification : public ::android::hidl::base::V1_0::IBase {
  // fqName is the descriptor the service registered under; preexisting is
  // true for registrations made before the request.
  virtual ::android::hardware::Return<void> onRegistration(const ::android::hardware::hidl_string& fqName,
                                                           const ::android::hardware::hidl_string& name,
                                                           bool preexisting) = 0;
};

}  // namespace V1_0
}  // namespace manager
}  // namespace hidl
}  // namespace android

#endif
