// Location providers and the OS network-provider glue over the
// location-technology manager.
#ifndef LOCHIDL_PIVRAPROVIDER_H
#define LOCHIDL_PIVRAPROVIDER_H
#include <PivraManager.h>
#include <vendor/hlv/gnss/1.0/ILocHidlPivraProvider.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "LocHidlDeathRecipient.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

// Serves one stream to one client at a time. The calls go in order: init makes the listener,
// onEnable subscribes it, and only then do requests have an effect. Deinit or the client's death
// removes the listener, and init is needed again.
class LocHidlPivraProvider : public ILocHidlPivraProvider {
 public:
  explicit LocHidlPivraProvider(int32_t streamType);
  ~LocHidlPivraProvider() override;

  // The manager's listener of one stream, passing positions to the client.
  class Listener : public pivra_manager::IPivraListener {
   public:
    Listener(const ::android::sp<ILocHidlPivraProviderCallback>& callback, int32_t streamType)
        : mHidlCbIface(callback), mStreamType(streamType) {}
    void onLocationChanged(const pivra_manager::PivraLocation& location, int status) override;
    void onStatusChanged(int status) override;
    // Neither notification is forwarded; the client gets no call for them.
    void onNotification1() override {}
    void onNotification2() override {}
    ~Listener() override = default;
    // Gives the plain stream type, whereas subscribe and unsubscribe take the result of streamOf
    // for it.
    int listensTo() const override { return mStreamType; }

    // Lets cleanUp unlink the death recipient from the very client this listener was made for.
    const ::android::sp<ILocHidlPivraProviderCallback>& callback() const { return mHidlCbIface; }
    bool enabled() const { return mEnabled.load(); }
    // Only records the state; the provider does the subscribing and unsubscribing next to it.
    void setEnabled(bool enabled) { mEnabled = enabled; }

   private:
    ::android::sp<ILocHidlPivraProviderCallback> mHidlCbIface;
    int32_t mStreamType;
    // Read on the manager's thread while binder threads change it.
    std::atomic<bool> mEnabled{false};
  };

  ::android::hardware::Return<bool> init(
      const ::android::sp<ILocHidlPivraProviderCallback>& callback) override;
  ::android::hardware::Return<void> deinit() override;
  ::android::hardware::Return<bool> onEnable() override;
  ::android::hardware::Return<bool> onDisable() override;
  ::android::hardware::Return<bool> onAddRequest(const LocHidlPivraRequest& request) override;
  ::android::hardware::Return<bool> onRemoveRequest(const LocHidlPivraRequest& request) override;

 private:
  // Locks mMutex itself, so it must not be called with that mutex held; init calls it before
  // taking the lock.
  void cleanUp();
  void onClientDeath();
  bool request(const LocHidlPivraRequest& request, bool add);

  std::mutex mMutex;  // the listener, against a client death on another thread
  ::android::sp<LocHidlDeathRecipient> mDeathRecipient;
  // Null before init and after a teardown. A listener that is present may still be disabled.
  std::unique_ptr<Listener> mListener;
  // Obtained in the constructor and not deleted here. If it is null, init creates no listener and
  // returns false.
  pivra_manager::PivraManager* mManager;
  // Selects the manager's stream, the provider type of requests and the cookie counter.
  int32_t mStreamType;
};

// Several objects may exist, but they compete for the one slot of the manager's glue: the latest
// setCallback wins, and an object empties the slot only if its own callback is in it.
class LocHidlPivraOsNpGlue : public ILocHidlPivraOsNpGlue {
 public:
  LocHidlPivraOsNpGlue() = default;
  ~LocHidlPivraOsNpGlue() override;

  // The glue's callback: network-position requests to the client.
  class OsNpGlueCallback : public pivra_manager::IOsNpGlueCallback, public ::android::RefBase {
   public:
    // Expects a non-null client, because its methods call the interface without a check.
    explicit OsNpGlueCallback(const ::android::sp<ILocHidlPivraOsNpGlueCallback>& callback)
        : mHidlCbIface(callback) {}
    ~OsNpGlueCallback() override = default;
    int onSetRequest(const pivra_manager::PivraRequest* request) override;
    void onStopRequest() override;

   private:
    ::android::sp<ILocHidlPivraOsNpGlueCallback> mHidlCbIface;
  };

  ::android::hardware::Return<bool> setCallback(
      const ::android::sp<ILocHidlPivraOsNpGlueCallback>& callback) override;
  ::android::hardware::Return<void> locationChanged(const LocHidlPivraLocation& location) override;

 private:
  void onClientDeath();
  // The teardown shared by the destructor and onClientDeath, which only adds a log line. It does
  // nothing when no callback was set.
  void onClientDeathSilently();

  ::android::sp<LocHidlDeathRecipient> mDeathRecipient;
  ::android::sp<OsNpGlueCallback> mGlueCallback;
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // LOCHIDL_PIVRAPROVIDER_H
