/*
 * Exchanges device data between a HIDL client and the location stack. What the stack wants, such
 * as the items to subscribe to, goes to the client through a callback object that init installs.
 * The client's values come back through the update and inject methods, which pack them into data
 * items and hand these to the stack's observer, or drop them while there is no observer.
 * Subscriptions are remembered in a table shared by the process, so init can repeat them to a
 * client that connects after a deinit or a death.
 */
#include "LocHidlPivraSubscription.h"

#include <array>
#include <atomic>
#include <cstring>

#include "LocHidlLog.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

using ::android::sp;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using namespace pivra_manager;

namespace {
constexpr const char* kSubTag = "LocSvc_HIDL_PivraSubscription";
constexpr size_t kFlagCount = 25;  // stack identifiers 0 to 24
// Indexed by stack identifier. It belongs to no object, so it outlives deinit and a client death;
// the constructor of the extension clears it.
std::array<std::atomic<bool>, kFlagCount> gSubscribed{};
std::atomic<uint64_t> sSubscriptionCookie{0};
// The subscription callback object installed in the stack, whichever
// extension object made it.
std::mutex gInstallMutex;
const void* gInstalled = nullptr;

// Replaces whatever was installed, so the latest init wins. The mutex makes the recorded address
// and the stack's pointer change together, which uninstall relies on.
void install(const void* object, pivra_manager::SubscriptionCallbackIface* callback) {
  std::lock_guard<std::mutex> lock(gInstallMutex);
  gInstalled = object;
  Subscription::setSubscriptionCallback(callback);
}
// Uninstalls `object` only while it is the one installed: an extension
// object never takes another's away.
void uninstall(const void* object) {
  std::lock_guard<std::mutex> lock(gInstallMutex);
  // With A installed and then B, uninstalling A stops here and B stays. The null check covers a
  // deinit without an earlier init.
  if (object == nullptr || gInstalled != object) return;
  gInstalled = nullptr;
  Subscription::setSubscriptionCallback(nullptr);
}

// Hands the items to the stack's observer, or writes "null observer !".
void notifyObserver(const std::list<IDataItemCore*>& items) {
  // Read once into a local, so the null check and the call use the same pointer. The items belong
  // to the caller and must live until notify returns.
  IDataItemObserver* observer = Subscription::mObserverObj;
  if (observer == nullptr) {
    LOC_LOGE(kSubTag, "null observer !");
    return;
  }
  if (!items.empty()) observer->notify(items);
}

// Lets an update stop before it builds anything; notifyObserver still makes its own check.
bool observerPresent() {
  if (Subscription::mObserverObj != nullptr) return true;
  LOC_LOGE(kSubTag, "null observer !");
  return false;
}

void notifyOne(IDataItemCore& item) {
  std::list<IDataItemCore*> l{&item};
  notifyObserver(l);
}

// Keeps the length and order of the list. An identifier without a HIDL number is sent as -1 and
// not left out: 3, 25, 24 becomes 3, 24, -1.
hidl_vec<int32_t> toHidl(const std::list<e_DataItemId>& l) {
  hidl_vec<int32_t> out(l.size());
  size_t i = 0;
  for (e_DataItemId id : l) out[i++] = translateToSubscriptionDataItemId(id);
  return out;
}

// The six address bytes of a list (fewer when it is shorter; missing bytes 0).
void macBytes(IDataItemCore& item, const hidl_vec<uint8_t>& mac) {
  for (size_t i = 0; i < 6; i++) item.bytes.push_back(i < mac.size() ? mac[i] : 0);
}

// Writes the value in the machine's byte order at a byte offset. The copy works for any alignment,
// but nothing checks the range: offset plus the size of T must stay within the record.
template <typename T>
void put(uint8_t* base, size_t offset, T value) {
  memcpy(base + offset, &value, sizeof(T));
}
}  // namespace

// The two numberings agree from 0 to 23. Stack identifier 25 is 24 on the HIDL side, and stack
// identifier 24 has no counterpart, so it gives -1.
int32_t translateToSubscriptionDataItemId(int32_t stackId) {
  if (stackId >= 0 && stackId <= 23) return stackId;
  if (stackId == 25) return 24;
  return -1;
}

// The inverse mapping: 24 becomes 25, and anything outside 0 to 24 gives -1.
int32_t translateToDataItemId(int32_t hidlId) {
  if (hidlId >= 0 && hidlId <= 23) return hidlId;
  if (hidlId == 24) return 25;
  return -1;
}

// ---- the stack's requests ------------------------------------------------------
void LocHidlPivraSubscription::PivraSubscriptionCallback::updateSubscribe(
    const std::list<e_DataItemId>& l, bool subscribe) {
  LOC_LOGV(kSubTag, "%s", __func__);
  for (e_DataItemId id : l) {
    // The range check keeps the write inside the table; an identifier outside it still goes to the
    // client with the list. The flags are set before the client check, so a wish made without a
    // client is not lost.
    if (id >= 0 && static_cast<size_t>(id) < kFlagCount)
      gSubscribed[static_cast<size_t>(id)] = subscribe;
  }
  if (mHidlCbIface == nullptr) {
    LOC_LOGE(kSubTag, "mHidlCbIface null !");
    return;
  }
  LOC_TRACE_CB(kSubTag);
  auto r = mHidlCbIface->updateSubscribe(toHidl(l), subscribe);
  if (!r.isOk()) LOC_LOGE(kSubTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

void LocHidlPivraSubscription::PivraSubscriptionCallback::requestData(
    const std::list<e_DataItemId>& l) {
  LOC_LOGV(kSubTag, "%s", __func__);
  if (mHidlCbIface == nullptr) {
    LOC_LOGE(kSubTag, "mHidlCbIface null !");
    return;
  }
  LOC_TRACE_CB(kSubTag);
  // Leaves the table alone, so the next init does not repeat a data request.
  auto r = mHidlCbIface->requestData(toHidl(l));
  if (!r.isOk()) LOC_LOGE(kSubTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

// The subscribed flags stay as they are: only updateSubscribe changes them,
// and the next init sends them again.
void LocHidlPivraSubscription::PivraSubscriptionCallback::unsubscribeAll() {
  LOC_LOGV(kSubTag, "%s", __func__);
  if (mHidlCbIface == nullptr) {
    LOC_LOGE(kSubTag, "mHidlCbIface null !");
    return;
  }
  LOC_TRACE_CB(kSubTag);
  auto r = mHidlCbIface->unsubscribeAll();
  if (!r.isOk()) LOC_LOGE(kSubTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

void LocHidlPivraSubscription::PivraSubscriptionCallback::turnOnModule(e_DataItemId dit,
                                                                       int timeOut) {
  LOC_LOGV(kSubTag, "%s", __func__);
  if (mHidlCbIface == nullptr) {
    LOC_LOGE(kSubTag, "mHidlCbIface null !");
    return;
  }
  LOC_TRACE_CB(kSubTag);
  // Only the identifier is translated, to -1 if it has no HIDL number; the timeout is passed as it
  // came.
  auto r = mHidlCbIface->turnOnModule(translateToSubscriptionDataItemId(dit), timeOut);
  if (!r.isOk()) LOC_LOGE(kSubTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

void LocHidlPivraSubscription::PivraSubscriptionCallback::turnOffModule(e_DataItemId dit) {
  LOC_LOGV(kSubTag, "%s", __func__);
  if (mHidlCbIface == nullptr) {
    LOC_LOGE(kSubTag, "mHidlCbIface null !");
    return;
  }
  LOC_TRACE_CB(kSubTag);
  auto r = mHidlCbIface->turnOffModule(translateToSubscriptionDataItemId(dit));
  if (!r.isOk()) LOC_LOGE(kSubTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

// ---- the extension ------------------------------------------------------------------
LocHidlPivraSubscription::LocHidlPivraSubscription() {
  // The table is shared, so creating an extension object forgets the subscriptions recorded so
  // far. A deinit followed by init on the same object keeps them.
  for (auto& f : gSubscribed) f = false;
}

LocHidlPivraSubscription::~LocHidlPivraSubscription() {
  // Comes first, so the stack's pointer is withdrawn before the members go.
  uninstallCallback();
  mDeathRecipient.clear();
  mCallback.clear();
}

void LocHidlPivraSubscription::uninstallCallback() {
  std::unique_ptr<PivraSubscriptionCallback> old;
  {
    std::lock_guard<std::mutex> lock(mCallbackMutex);
    // Moved out under the lock, so of two concurrent teardowns only one gets the object. It is
    // destroyed on return, once it is no longer installed.
    old = std::move(mSubscriptionCb);
  }
  // The stack stops calling the old object before it goes.
  uninstall(old.get());
}

void LocHidlPivraSubscription::onClientDeath() {
  LOC_LOGE(kSubTag, "%s]: ILocHidlPivraSubscriptionCallback died.", "PivraSubscriptionServiceDied");
  // Only the installed callback goes. The table stays, so the next init can subscribe a new client
  // to the same items.
  deinit();
}

Return<bool> LocHidlPivraSubscription::init(const sp<ILocHidlPivraSubscriptionCallback>& callback) {
  LOC_TRACE_IN(kSubTag);
  if (mDeathRecipient == nullptr)
    mDeathRecipient = makeOwnerDeathRecipient(this, &LocHidlPivraSubscription::onClientDeath);
  mDeathRecipient->registerToPeer(callback, sSubscriptionCookie++);
  mCallback = callback;
  auto fresh = std::make_unique<PivraSubscriptionCallback>(callback);
  // The unique pointer is moved into the member below, so this plain pointer is what the rest of
  // init uses.
  PivraSubscriptionCallback* installed = fresh.get();
  std::unique_ptr<PivraSubscriptionCallback> old;
  {
    std::lock_guard<std::mutex> lock(mCallbackMutex);
    // The previous object is only set aside here, because the stack may still point to it until
    // install has run.
    old = std::move(mSubscriptionCb);
    mSubscriptionCb = std::move(fresh);
  }
  install(installed, installed);
  // The previous object is no longer installed: it can go.
  old.reset();
  // The results of these two calls are not kept. By now the new callback is installed.
  Subscription::getSubscriptionObj();
  FrameworkActionRequest::getFrameworkActionReqObj();
  std::list<e_DataItemId> resubscribe;
  for (size_t i = 0; i < kFlagCount; i++) {
    // With flags 3 and 7 set, the list is 3, 7. A fresh table gives an empty list, and the client
    // gets no call.
    if (gSubscribed[i]) resubscribe.push_back(static_cast<e_DataItemId>(i));
  }
  if (!resubscribe.empty()) {
    LOC_LOGV(kSubTag, "resubscribe");
    // Goes straight to the new callback object and not through the stack. It sets the same flags
    // to true again, which leaves the table unchanged.
    installed->updateSubscribe(resubscribe, true);
  }
  return true;
}

Return<void> LocHidlPivraSubscription::deinit() {
  LOC_TRACE_IN(kSubTag);
  uninstallCallback();
  return Void();
}

Return<void> LocHidlPivraSubscription::boolDataItemUpdate(const hidl_vec<BoolDataItem>& items) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  static const e_DataItemId kKinds[] = {AIRPLANEMODE_DATA_ITEM_ID,      ENH_DATA_ITEM_ID,
                                      GPSSTATE_DATA_ITEM_ID,          NLPSTATUS_DATA_ITEM_ID,
                                      WIFIHARDWARESTATE_DATA_ITEM_ID, ASSISTED_GPS_DATA_ITEM_ID};
  // Owns one item per supported kind until the method returns; the list for the observer holds
  // plain pointers into it.
  std::vector<std::unique_ptr<IDataItemCore>> kept;
  for (e_DataItemId k : kKinds) {
    kept.push_back(std::make_unique<IDataItemCore>(k));
    kept.back()->bools = {false};
  }
  std::list<IDataItemCore*> l;
  for (const auto& e : items) {
    for (auto& item : kept) {
      // The identifier is compared as it came, without translation. An entry that matches none of
      // the six kinds is skipped, and if none matches, the observer is not called.
      if (static_cast<int32_t>(item->getId()) == e.id) {
        // A kind has a single item, so if an identifier is repeated, the list holds that item
        // twice and both show the last value.
        item->bools[0] = e.enabled;
        l.push_back(item.get());
      }
    }
  }
  notifyObserver(l);
  return Void();
}

Return<void> LocHidlPivraSubscription::stringDataItemUpdate(const StringDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  // Just these four kinds carry a text here; another identifier is ignored without a log line.
  if (d.id != MODEL_DATA_ITEM_ID && d.id != MANUFACTURER_DATA_ITEM_ID && d.id != TAC_DATA_ITEM_ID &&
      d.id != MCCMNC_DATA_ITEM_ID)
    return Void();
  IDataItemCore item(static_cast<e_DataItemId>(d.id));
  item.texts = {d.str};
  notifyOne(item);
  return Void();
}

Return<void> LocHidlPivraSubscription::networkinfoUpdate(const NetworkInfoDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  IDataItemCore item(NETWORKINFO_DATA_ITEM_ID);
  // The values have no names in the item, only positions, so the order in these lists is part of
  // the agreement with the observer.
  item.numbers = {d.type};
  item.texts = {d.typeName, d.subTypeName};
  item.bools = {d.available, d.connected, d.roaming};
  notifyOne(item);
  return Void();
}

Return<void> LocHidlPivraSubscription::serviceinfoUpdate(const RilServiceInfoDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  // Zeroed first, so what a branch leaves out reads as 0. A type other than 1 or 2 still sends the
  // record, with an empty validity mask.
  LOC_RilServiceInfo info{};
  if (d.type == 2) {
    info.valid_mask = 2;
    info.airIf_type = 2;
    // A zero mcc counts as absent, whereas mnc is marked valid even when it is 0. The mask ends as
    // 2 + 4 + 8 = 14 with an mcc and as 2 + 8 = 10 without.
    if (d.mcc != 0) {
      info.field12 = static_cast<uint16_t>(d.mcc);
      info.valid_mask |= 4;
    }
    info.field14 = static_cast<uint16_t>(d.mnc);
    info.valid_mask |= 8;
  } else if (d.type == 1) {
    info.valid_mask = 2;
    info.airIf_type = 1;
    if (!d.carrierName.empty()) {
      size_t n = d.carrierName.size();
      if (n >= sizeof(info.carrierName)) {
        LOC_LOGD(kSubTag, "Carrier name is longer than array size to hold it.");
        // The last byte of the zeroed array is left alone, so a shortened name still ends in a
        // zero.
        n = sizeof(info.carrierName) - 1;
      }
      memcpy(info.carrierName, d.carrierName.c_str(), n);
      // This is the 2 from above plus 16 for the name; with an empty name the mask stays 2.
      info.valid_mask = 18;
    }
  }
  IDataItemCore item(RILSERVICEINFO_DATA_ITEM_ID);
  // The record travels as its raw memory image, so its layout must be the same on the reading
  // side.
  const auto* raw = reinterpret_cast<const uint8_t*>(&info);
  item.bytes.assign(raw, raw + sizeof(info));
  notifyOne(item);
  return Void();
}

namespace {
// A serving-cell record with its validity mask (cell identity valid), network
// status and radio type filled in.
template <typename M, typename S, typename T>
LOC_RilCellInfo cellRecord(M mask, S status, T type) {
  LOC_RilCellInfo c{};
  // Bit 4 is added whatever the client sent: a mask of 3 becomes 7, and a mask of 7 stays 7.
  c.valid_mask = static_cast<uint32_t>(mask) | 4u;
  c.nwStatus = static_cast<uint32_t>(status);
  c.rtType = static_cast<uint32_t>(type);
  return c;
}

void notifyCell(const LOC_RilCellInfo& cell) {
  IDataItemCore item(RILCELLINFO_DATA_ITEM_ID);
  // As with the service record, the whole structure is sent byte for byte, including fields that
  // were not set.
  const auto* raw = reinterpret_cast<const uint8_t*>(&cell);
  item.bytes.assign(raw, raw + sizeof(cell));
  notifyOne(item);
}
}  // namespace

Return<void> LocHidlPivraSubscription::cellLteUpdate(const CellLteDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  LOC_RilCellInfo c = cellRecord(d.mask, d.status, d.type);
  auto* b = reinterpret_cast<uint8_t*>(&c);
  // The fields are written by offset and do not overlap: 12, 14, 16 and 18 take two bytes each,
  // and 20 takes four. The casts keep only the low bits, so 70000 in a two-byte field would become
  // 4464.
  put(b, 12, static_cast<uint16_t>(d.mcc));
  put(b, 14, static_cast<uint16_t>(d.mnc));
  put(b, 20, static_cast<uint32_t>(d.cid));
  put(b, 18, static_cast<uint16_t>(d.pci));
  put(b, 16, static_cast<uint16_t>(d.tac));
  notifyCell(c);
  return Void();
}

Return<void> LocHidlPivraSubscription::cellGwUpdate(const CellGwDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  // Other types are refused before a record is built, so the observer sees nothing of them.
  if (d.type != 2 && d.type != 4) {
    LOC_LOGE(kSubTag, "Invalid interface type %d", d.type);
    return Void();
  }
  LOC_RilCellInfo c = cellRecord(d.mask, d.status, d.type);
  auto* b = reinterpret_cast<uint8_t*>(&c);
  // Uses the same offsets as the LTE record for mcc, mnc and cid, with lac at 16; offset 18 is not
  // written.
  put(b, 12, static_cast<uint16_t>(d.mcc));
  put(b, 14, static_cast<uint16_t>(d.mnc));
  put(b, 16, static_cast<uint16_t>(d.lac));
  put(b, 20, static_cast<uint32_t>(d.cid));
  notifyCell(c);
  return Void();
}

Return<void> LocHidlPivraSubscription::cellCdmaUpdate(const CellCdmaDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  LOC_RilCellInfo c = cellRecord(d.mask, d.status, d.type);
  auto* b = reinterpret_cast<uint8_t*>(&c);
  // Offsets 12 and 18 are not written for this kind, and the record goes on past 20: two four-byte
  // values at 24 and 28, then two bytes at 32 and one at 34.
  put(b, 14, static_cast<uint16_t>(d.sid));
  put(b, 16, static_cast<uint16_t>(d.nid));
  put(b, 20, static_cast<uint32_t>(d.bsid));
  put(b, 24, static_cast<uint32_t>(d.bslat));
  put(b, 28, static_cast<uint32_t>(d.bslong));
  put(b, 32, static_cast<uint16_t>(d.timeOffset));
  put(b, 34, static_cast<uint8_t>(d.inDST));
  notifyCell(c);
  return Void();
}

Return<void> LocHidlPivraSubscription::cellOooUpdate(const CellOooDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  LOC_RilCellInfo c{};
  // Does not use cellRecord, so the mask is sent without the added bit 4 and the radio type stays
  // 0.
  c.valid_mask = static_cast<uint32_t>(d.mask);
  c.nwStatus = static_cast<uint32_t>(d.status);
  notifyCell(c);
  return Void();
}

Return<void> LocHidlPivraSubscription::serviceStateUpdate(const ServiceStateDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  IDataItemCore item(SERVICESTATUS_DATA_ITEM_ID);
  // The status is passed as a number without a range check.
  item.numbers = {d.status};
  notifyOne(item);
  return Void();
}

Return<void> LocHidlPivraSubscription::screenStatusUpdate(const ScreenStatusDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  IDataItemCore item(SCREEN_STATE_DATA_ITEM_ID);
  item.bools = {d.status};
  notifyOne(item);
  return Void();
}

Return<void> LocHidlPivraSubscription::powerConnectStatusUpdate(
    const PowerConnectStatusDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  IDataItemCore item(POWER_CONNECTED_STATE_DATA_ITEM_ID);
  item.bools = {d.status};
  notifyOne(item);
  return Void();
}

Return<void> LocHidlPivraSubscription::timezoneChangeUpdate(const TimeZoneChangeDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  IDataItemCore item(TIMEZONE_CHANGE_DATA_ITEM_ID);
  // The order is current time, raw offset, daylight offset; timeChangeUpdate uses the same one,
  // and only the identifier tells the two items apart.
  item.numbers = {d.curTimeMillis, d.rawOffset, d.dstOffset};
  notifyOne(item);
  return Void();
}

Return<void> LocHidlPivraSubscription::timeChangeUpdate(const TimeChangeDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  IDataItemCore item(TIME_CHANGE_DATA_ITEM_ID);
  item.numbers = {d.curTimeMillis, d.rawOffset, d.dstOffset};
  notifyOne(item);
  return Void();
}

Return<void> LocHidlPivraSubscription::shutdownUpdate() {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  IDataItemCore item(SHUTDOWN_STATE_DATA_ITEM_ID);
  // The call has no argument: its arrival is the event, so the value is a constant true.
  item.bools = {true};
  notifyOne(item);
  return Void();
}

Return<void> LocHidlPivraSubscription::wifiSupplicantStatusUpdate(
    const WifiSupplicantStatusDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  IDataItemCore item(WIFI_SUPPLICANT_STATUS_DATA_ITEM_ID);
  item.numbers = {d.state};
  item.bools = {d.apMacAddressValid, d.apSsidValid};
  // Without a valid or non-empty address the item has no bytes at all, not six zeros. A list of
  // four bytes is filled up with two zeros.
  if (d.apMacAddressValid && d.apMacAddress.size() > 0) macBytes(item, d.apMacAddress);
  // Sent even when the name is not valid; the second flag above tells whether it counts.
  item.texts = {d.apSsid};
  notifyOne(item);
  return Void();
}

namespace {
// Shared by both Bluetooth scan methods, which differ only in the identifier. The caller has
// already checked for the observer.
void notifyScan(e_DataItemId kind, const ILocHidlPivraSubscription::BtDeviceScanDetailsDataItem& d) {
  IDataItemCore item(kind);
  item.bools = {d.validSrnData};
  if (d.validSrnData) {
    macBytes(item, d.apSrnMacAddress);
    item.numbers = {d.apSrnRssi, d.apSrnTimestamp, d.requestTimestamp, d.receiveTimestamp,
                    d.errorCause};
  } else {
    // Still five numbers, so the error cause stays in fifth place whether or not the scan data is
    // valid. No address bytes are added in this case.
    item.numbers = {0, 0, 0, 0, d.errorCause};
  }
  notifyOne(item);
}
}  // namespace

Return<void> LocHidlPivraSubscription::btleScanDataInject(const BtLeDeviceScanDetailsDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  notifyScan(BTLE_SCAN_DATA_ITEM_ID, d);
  return Void();
}

Return<void> LocHidlPivraSubscription::btClassicScanDataInject(
    const BtDeviceScanDetailsDataItem& d) {
  LOC_TRACE_IN(kSubTag);
  if (!observerPresent()) return Void();
  notifyScan(BT_SCAN_DATA_ITEM_ID, d);
  return Void();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
