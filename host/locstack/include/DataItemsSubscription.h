// The data-item subscription of the outside location stack: the stack asks
// for operating-system data items through a subscription callback and
// receives their values through its data-item observer. Substitute: the
// observer records every item (hostsub/locstack_control.h, "dataItem"
// calls) and the tests fire the stack's requests on its thread.
#ifndef HOST_LOCSTACK_DATAITEMSSUBSCRIPTION_H
#define HOST_LOCSTACK_DATAITEMSSUBSCRIPTION_H
#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace pivra_manager {

enum e_DataItemId {
  AIRPLANEMODE_DATA_ITEM_ID = 0,
  ENH_DATA_ITEM_ID = 1,
  GPSSTATE_DATA_ITEM_ID = 2,
  NLPSTATUS_DATA_ITEM_ID = 3,
  WIFIHARDWARESTATE_DATA_ITEM_ID = 4,
  NETWORKINFO_DATA_ITEM_ID = 5,
  RILVERSION_DATA_ITEM_ID = 6,
  RILSERVICEINFO_DATA_ITEM_ID = 7,
  RILCELLINFO_DATA_ITEM_ID = 8,
  SERVICESTATUS_DATA_ITEM_ID = 9,
  MODEL_DATA_ITEM_ID = 10,
  MANUFACTURER_DATA_ITEM_ID = 11,
  VOICECALL_DATA_ITEM = 12,
  ASSISTED_GPS_DATA_ITEM_ID = 13,
  SCREEN_STATE_DATA_ITEM_ID = 14,
  POWER_CONNECTED_STATE_DATA_ITEM_ID = 15,
  TIMEZONE_CHANGE_DATA_ITEM_ID = 16,
  TIME_CHANGE_DATA_ITEM_ID = 17,
  WIFI_SUPPLICANT_STATUS_DATA_ITEM_ID = 18,
  SHUTDOWN_STATE_DATA_ITEM_ID = 19,
  TAC_DATA_ITEM_ID = 20,
  MCCMNC_DATA_ITEM_ID = 21,
  BTLE_SCAN_DATA_ITEM_ID = 22,
  BT_SCAN_DATA_ITEM_ID = 23,
  OEM_GTP_UPLOAD_TRIGGER_READY_ITEM_ID = 24,
  BATTERY_LEVEL_DATA_ITEM_ID = 25,
  MAX_DATA_ITEM_ID = 26
};

// The radio layer's cell and service records as the stack takes them.
struct LOC_RilCellInfo {
  uint32_t valid_mask;  // byte 0
  uint32_t nwStatus;    // byte 4
  uint32_t rtType;      // byte 8
  uint8_t cell[28];     // bytes 12 to 39: the cell fields at their offsets
};
struct LOC_RilServiceInfo {
  uint32_t valid_mask;     // byte 0
  uint32_t reserved;       // byte 4
  uint32_t airIf_type;     // byte 8
  uint16_t field12;        // byte 12
  uint16_t field14;        // byte 14
  uint8_t reserved2[2];    // bytes 16, 17
  char carrierName[32];    // byte 18
};

// One data item: its identifier and its values in the order the kind
// defines (Booleans, numbers, texts, bytes).
class IDataItemCore {
 public:
  explicit IDataItemCore(e_DataItemId id) : mId(id) {}
  virtual ~IDataItemCore() = default;
  e_DataItemId getId() const { return mId; }
  std::vector<bool> bools;
  std::vector<int64_t> numbers;
  std::vector<std::string> texts;
  std::vector<uint8_t> bytes;

 private:
  e_DataItemId mId;
};

class IDataItemObserver {
 public:
  virtual ~IDataItemObserver() = default;
  virtual void notify(const std::list<IDataItemCore*>& dlist) = 0;
};

class SubscriptionCallbackIface {
 public:
  virtual ~SubscriptionCallbackIface() = default;
  virtual void updateSubscribe(const std::list<e_DataItemId>& l, bool subscribe) = 0;
  virtual void requestData(const std::list<e_DataItemId>& l) = 0;
  virtual void unsubscribeAll() = 0;
  virtual void turnOnModule(e_DataItemId dit, int timeOut) = 0;
  virtual void turnOffModule(e_DataItemId dit) = 0;
};

class Subscription {
 public:
  static Subscription* getSubscriptionObj();
  static void setSubscriptionCallback(SubscriptionCallbackIface* callback);
  // The stack's observer of data items (the substitute's recorder unless a
  // test clears it).
  static IDataItemObserver* mObserverObj;
};

class FrameworkActionRequest {
 public:
  static FrameworkActionRequest* getFrameworkActionReqObj();
};

}  // namespace pivra_manager

#endif  // HOST_LOCSTACK_DATAITEMSSUBSCRIPTION_H
