// Data-item subscription bridge between the location stack and the client.
#ifndef LOCHIDL_PIVRASUBSCRIPTION_H
#define LOCHIDL_PIVRASUBSCRIPTION_H
#include <DataItemsSubscription.h>
#include <vendor/hlv/gnss/1.0/ILocHidlPivraSubscription.h>

#include <memory>
#include <mutex>

#include "LocHidlDeathRecipient.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

// Joins two directions of traffic. The client calls init with its callback and then sends typed
// data items through the update and inject methods. The stack's requests come back through the
// nested PivraSubscriptionCallback, which holds its own reference to the client's callback.
class LocHidlPivraSubscription : public ILocHidlPivraSubscription {
 public:
  LocHidlPivraSubscription();
  ~LocHidlPivraSubscription() override;

  // The stack's subscription requests, passed to the client.
  class PivraSubscriptionCallback : public pivra_manager::SubscriptionCallbackIface {
   public:
    // Copying the sp takes a strong reference, so the client's callback stays alive as long as
    // this object does. There is no setter, so a new client needs a new object. Null is not
    // checked here and is stored as given.
    explicit PivraSubscriptionCallback(
        const ::android::sp<ILocHidlPivraSubscriptionCallback>& callback)
        : mHidlCbIface(callback) {}
    ~PivraSubscriptionCallback() override = default;
    // One method carries both directions of a change: subscribe tells whether the listed ids are
    // added or dropped. The ids use the stack's numbering, which differs from the client's.
    void updateSubscribe(const std::list<pivra_manager::e_DataItemId>& l, bool subscribe) override;
    void requestData(const std::list<pivra_manager::e_DataItemId>& l) override;
    void unsubscribeAll() override;
    void turnOnModule(pivra_manager::e_DataItemId dit, int timeOut) override;
    void turnOffModule(pivra_manager::e_DataItemId dit) override;

   private:
    ::android::sp<ILocHidlPivraSubscriptionCallback> mHidlCbIface;
  };

  ::android::hardware::Return<bool> init(
      const ::android::sp<ILocHidlPivraSubscriptionCallback>& callback) override;
  ::android::hardware::Return<void> deinit() override;
  ::android::hardware::Return<void> boolDataItemUpdate(
      const ::android::hardware::hidl_vec<BoolDataItem>& dataItemArray) override;
  ::android::hardware::Return<void> stringDataItemUpdate(const StringDataItem& dataItem) override;
  ::android::hardware::Return<void> networkinfoUpdate(const NetworkInfoDataItem& dataItem) override;
  ::android::hardware::Return<void> serviceinfoUpdate(
      const RilServiceInfoDataItem& dataItem) override;
  ::android::hardware::Return<void> cellLteUpdate(const CellLteDataItem& dataItem) override;
  ::android::hardware::Return<void> cellGwUpdate(const CellGwDataItem& dataItem) override;
  ::android::hardware::Return<void> cellCdmaUpdate(const CellCdmaDataItem& dataItem) override;
  ::android::hardware::Return<void> cellOooUpdate(const CellOooDataItem& dataItem) override;
  ::android::hardware::Return<void> serviceStateUpdate(
      const ServiceStateDataItem& dataItem) override;
  ::android::hardware::Return<void> screenStatusUpdate(
      const ScreenStatusDataItem& dataItem) override;
  ::android::hardware::Return<void> powerConnectStatusUpdate(
      const PowerConnectStatusDataItem& dataItem) override;
  ::android::hardware::Return<void> timezoneChangeUpdate(
      const TimeZoneChangeDataItem& dataItem) override;
  ::android::hardware::Return<void> timeChangeUpdate(const TimeChangeDataItem& dataItem) override;
  ::android::hardware::Return<void> shutdownUpdate() override;
  ::android::hardware::Return<void> wifiSupplicantStatusUpdate(
      const WifiSupplicantStatusDataItem& dataItem) override;
  ::android::hardware::Return<void> btleScanDataInject(
      const BtLeDeviceScanDetailsDataItem& dataItem) override;
  ::android::hardware::Return<void> btClassicScanDataInject(
      const BtDeviceScanDetailsDataItem& dataItem) override;

 private:
  // Takes no argument, so it cannot tell from the call which callback died.
  void onClientDeath();
  void uninstallCallback();

  ::android::sp<ILocHidlPivraSubscriptionCallback> mCallback;
  ::android::sp<LocHidlDeathRecipient> mDeathRecipient;
  // A std::mutex is not recursive, so a method that holds it must not call another one that locks
  // it.
  std::mutex mCallbackMutex;
  // Owned here. As the last member it is destroyed first, which gives up its reference to the
  // client's callback before mCallback gives up its own.
  std::unique_ptr<PivraSubscriptionCallback> mSubscriptionCb;
};

// Identifier translation between the stack (0 to 25) and the client (0 to 24).
int32_t translateToSubscriptionDataItemId(int32_t stackId);
// The stack has 26 ids and the client 25, so the two translations cannot be exact inverses for
// every id. Both take a plain int32_t, so the compiler will not notice an id from the wrong
// numbering.
int32_t translateToDataItemId(int32_t hidlId);

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // LOCHIDL_PIVRASUBSCRIPTION_H
