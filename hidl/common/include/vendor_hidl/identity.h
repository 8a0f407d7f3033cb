// The members every interface of a HIDL package defines the same way: its
// descriptor answer, the service lookups through its proxy, registration and
// notifications. Expanded once per interface in the package's source, inside
// the package's namespace, after `descriptor` is defined.
#ifndef VENDOR_HIDL_IDENTITY_H
#define VENDOR_HIDL_IDENTITY_H

#define VENDOR_HIDL_SERVICE_MEMBERS(I, BP, PACKAGE, NAME)                                               \
  ::android::hardware::Return<void> I::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {          \
    _hidl_cb(::android::hardware::hidl_string(descriptor));                                           \
    return ::android::hardware::Void();                                                               \
  }                                                                                                   \
  ::android::sp<I> I::tryGetService(const std::string& serviceName, bool getStub) {                    \
    return ::android::hardware::details::getServiceInternal<BP, I>(serviceName, false, getStub);     \
  }                                                                                                   \
  ::android::sp<I> I::getService(const std::string& serviceName, bool getStub) {                       \
    return ::android::hardware::details::getServiceInternal<BP, I>(serviceName, true, getStub);      \
  }                                                                                                   \
  ::android::status_t I::registerAsService(const std::string& serviceName) {                           \
    return ::android::hardware::details::registerAsServiceInternal(this, PACKAGE, NAME, serviceName); \
  }                                                                                                   \
  bool I::registerForNotifications(                                                                   \
      const std::string& serviceName,                                                                 \
      const ::android::sp<::android::hidl::manager::V1_0::IServiceNotification>& notification) {      \
    return ::android::hardware::details::registerForNotificationsInternal(descriptor, serviceName,   \
                                                                          notification);             \
  }

#endif  // VENDOR_HIDL_IDENTITY_H
