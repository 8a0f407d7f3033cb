// Wi-Fi database receiver: the location stack's Wi-Fi database updater on
// one side, the client's callback on the other.
#ifndef LOCHIDL_WIFIDBRECEIVER_H
#define LOCHIDL_WIFIDBRECEIVER_H
#include <WiFiDBUpdater.h>
#include <vendor/hlv/gnss/1.0/ILocHidlWiFiDBReceiver.h>

#include <functional>
#include <memory>
#include <mutex>

#include "LocHidlDeathRecipient.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

// The declaration is enough for the shared_ptr member below; the definition stays in the source
// file.
struct WiFiDBNotifyState;

// The stack's updater with its notifications handed to stored functions.
class WiFiDBUpdaterWrapper : public pivra_remote_api::WiFiDBUpdater {
 public:
  using ApListFn = std::function<void(std::vector<APInfo>*, void*)>;
  using StatusFn = std::function<void(bool, const char*, void*)>;
  using ServiceRequestFn = std::function<void(void*)>;
  using EnvFn = std::function<void(void*)>;
  // Takes the functions by value and moves them in. They cannot be changed later, so whatever they
  // capture lives as long as the wrapper.
  WiFiDBUpdaterWrapper(ApListFn apList, StatusFn status, ServiceRequestFn serviceRequest, EnvFn env)
      : mApList(std::move(apList)),
        mStatus(std::move(status)),
        mServiceRequest(std::move(serviceRequest)),
        mEnv(std::move(env)) {}
  // Calls mStatus without testing it, as the next two do with theirs. An empty std::function would
  // throw, so the first three constructor arguments must be set.
  void statusUpdate(bool isSuccess, const char* error) override {
    mStatus(isSuccess, error, mUserData);
  }
  void apListUpdate(std::vector<APInfo>* apList) override { mApList(apList, mUserData); }
  void serviceRequest() override { mServiceRequest(mUserData); }
  void notifyCallbackEnv() override {
    // The one function that may be left empty; the notification is then ignored.
    if (mEnv) mEnv(mUserData);
  }

 private:
  ApListFn mApList;
  StatusFn mStatus;
  ServiceRequestFn mServiceRequest;
  EnvFn mEnv;
  // Nothing in this class sets it, so the stored functions receive null as their last argument.
  void* mUserData = nullptr;
};

// Clients call init, then registerWiFiDBUpdater, and after that the request methods.
class LocHidlWiFiDBReceiver : public ILocHidlWiFiDBReceiver {
 public:
  LocHidlWiFiDBReceiver();
  ~LocHidlWiFiDBReceiver() override;
  ::android::hardware::Return<bool> init(
      const ::android::sp<ILocHidlWiFiDBReceiverCallback>& callback) override;
  ::android::hardware::Return<void> registerWiFiDBUpdater(
      const ::android::sp<ILocHidlWiFiDBReceiverCallback>& callback) override;
  ::android::hardware::Return<void> unregisterWiFiDBUpdater() override;
  ::android::hardware::Return<void> sendAPListRequest(int32_t expireInDays) override;
  ::android::hardware::Return<void> pushAPWiFiDB(
      const ::android::hardware::hidl_vec<LocHidlApLocationData>& apLocationDataList,
      uint16_t apLocationDataListSize,
      const ::android::hardware::hidl_vec<LocHidlApSpecialInfo>& apSpecialInfoList,
      uint16_t apSpecialInfoListSize, int32_t daysValid) override;

 private:
  // Handed to the death recipient as a member pointer in init.
  void onClientDeath();
  std::unique_ptr<WiFiDBUpdaterWrapper> takeUpdater();
  void dropUpdater();

  // Where this receiver's notifications go: its own client, so that two
  // receivers never take each other's notifications.
  std::shared_ptr<WiFiDBNotifyState> mNotify;
  // Guards mUpdater. It is not recursive, and takeUpdater and dropUpdater lock it, so neither may
  // be called with it held.
  std::mutex mUpdaterMutex;
  // Null until registerWiFiDBUpdater, and null again once dropped.
  std::unique_ptr<WiFiDBUpdaterWrapper> mUpdater;
  ::android::sp<ILocHidlWiFiDBReceiverCallback> mCallback;
  ::android::sp<LocHidlDeathRecipient> mDeathRecipient;
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

extern "C" vendor::hlv::gnss::V1_0::ILocHidlWiFiDBReceiver* HIDL_FETCH_ILocHidlWiFiDBReceiver(
    const char* name);

#endif  // LOCHIDL_WIFIDBRECEIVER_H
