// The data-item subscription bridge and its client callback across
// processes.
#include <vendor/hlv/gnss/1.0/ILocHidlPivraSubscription.h>

#include "LocHidlTransport.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_vec;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using vendor_hidl::MethodNames;
using vendor_hidl::StubReply;
using S = ILocHidlPivraSubscription;
using SC = ILocHidlPivraSubscriptionCallback;

// The embedded buffers of the data items with texts or byte lists.
#define LOC_HIDL_SUBSCRIPTION_RECORD(R, ...)                                                             \
  status_t writeEmbeddedToParcel(const S::R& item, Parcel* parcel, size_t parentHandle, size_t parentOffset) { \
    return vendor_hidl::writeFields(item, parcel, parentHandle, parentOffset, __VA_ARGS__);              \
  }                                                                                                      \
  status_t readEmbeddedFromParcel(const S::R& item, const Parcel& parcel, size_t parentHandle,          \
                                  size_t parentOffset) {                                                 \
    return vendor_hidl::readFields(item, parcel, parentHandle, parentOffset, __VA_ARGS__);               \
  }
// Each use defines a write and a read overload from one member list, so both directions handle the
// same members in the same order. Every member named here needs its buffer attached to the parent
// record at parentHandle and parentOffset. A new text or byte list in one of these records must be
// added to its line.
LOC_HIDL_SUBSCRIPTION_RECORD(StringDataItem, &S::StringDataItem::str)
LOC_HIDL_SUBSCRIPTION_RECORD(NetworkInfoDataItem, &S::NetworkInfoDataItem::typeName,
                             &S::NetworkInfoDataItem::subTypeName)
LOC_HIDL_SUBSCRIPTION_RECORD(RilServiceInfoDataItem, &S::RilServiceInfoDataItem::carrierName)
LOC_HIDL_SUBSCRIPTION_RECORD(WifiSupplicantStatusDataItem, &S::WifiSupplicantStatusDataItem::apMacAddress,
                             &S::WifiSupplicantStatusDataItem::apSsid)
LOC_HIDL_SUBSCRIPTION_RECORD(BtDeviceScanDetailsDataItem, &S::BtDeviceScanDetailsDataItem::apSrnMacAddress)
#undef LOC_HIDL_SUBSCRIPTION_RECORD

bool hidlFieldsValid(const S::BoolDataItem& item) { return vendor_hidl::fieldsValid(item, &S::BoolDataItem::enabled); }
// Names the members that vendor_hidl::fieldsValid looks at. The two texts of this record are
// handled by the embedded-buffer pair above instead, and a member in neither list gets no
// attention in this file.
bool hidlFieldsValid(const S::NetworkInfoDataItem& item) {
  return vendor_hidl::fieldsValid(item, &S::NetworkInfoDataItem::available, &S::NetworkInfoDataItem::connected,
                                  &S::NetworkInfoDataItem::roaming);
}
// This record has a validity overload but no embedded-buffer pair above, as it has no entry in
// that list.
bool hidlFieldsValid(const S::CellCdmaDataItem& item) {
  return vendor_hidl::fieldsValid(item, &S::CellCdmaDataItem::inDST);
}
bool hidlFieldsValid(const S::ScreenStatusDataItem& item) {
  return vendor_hidl::fieldsValid(item, &S::ScreenStatusDataItem::status);
}
bool hidlFieldsValid(const S::PowerConnectStatusDataItem& item) {
  return vendor_hidl::fieldsValid(item, &S::PowerConnectStatusDataItem::status);
}
// Covers the two validity flags, while apMacAddress and apSsid themselves are handled by the
// embedded-buffer pair above.
bool hidlFieldsValid(const S::WifiSupplicantStatusDataItem& item) {
  return vendor_hidl::fieldsValid(item, &S::WifiSupplicantStatusDataItem::apMacAddressValid,
                                  &S::WifiSupplicantStatusDataItem::apSsidValid);
}
bool hidlFieldsValid(const S::BtDeviceScanDetailsDataItem& item) {
  return vendor_hidl::fieldsValid(item, &S::BtDeviceScanDetailsDataItem::validSrnData);
}

namespace subscription_transport {
using namespace ::vendor::hlv::gnss::transport;
// The tags go to the stub calls; the proxies identify a method by its MethodNames alone.
constexpr const char* kSubTag = "vendor.hlv.gnss@1.0::LocHidlPivraSubscription";
constexpr const char* kSubCbTag = "vendor.hlv.gnss@1.0::LocHidlPivraSubscriptionCallback";

// Joins the interface's descriptor and package with one method's name and code. Proxy and stub use
// the same resulting constant, so the name and descriptor cannot differ between the two sides.
constexpr MethodNames subMethod(const char* name, uint32_t code) {
  return MethodNames{S::descriptor, kPackage, "1.0", "ILocHidlPivraSubscription", name, code};
}
// WiFiDBReceiver's transport has a cbMethod with the same signature. Such constexpr functions are
// implicitly inline and have external linkage, so the enclosing subscription_transport namespace
// is what keeps the two definitions apart.
constexpr MethodNames cbMethod(const char* name, uint32_t code) {
  return MethodNames{SC::descriptor, kPackage, "1.0", "ILocHidlPivraSubscriptionCallback", name, code};
}
// The codes are the wire contract: a proxy sends the number and onTransact switches on it.
// Changing one here without its case label would send the call to another method.
const MethodNames kInit = subMethod("init", 1);
const MethodNames kDeinit = subMethod("deinit", 2);
const MethodNames kBoolItems = subMethod("boolDataItemUpdate", 3);
// Code 16 takes no item, so it is defined by hand and the item list below skips from 15 to 17.
const MethodNames kShutdown = subMethod("shutdownUpdate", 16);
// Callback codes start again at 1. They do not clash with the service codes because they belong to
// another interface with its own descriptor.
const MethodNames kRequestData = cbMethod("requestData", 1);
const MethodNames kUpdateSubscribe = cbMethod("updateSubscribe", 2);
const MethodNames kUnsubscribeAll = cbMethod("unsubscribeAll", 3);
const MethodNames kTurnOn = cbMethod("turnOnModule", 4);
const MethodNames kTurnOff = cbMethod("turnOffModule", 5);

// The methods that carry one data item: code, name, method, item type.
#define LOC_HIDL_SUBSCRIPTION_ITEMS(X)                                              \
  X(4, stringDataItemUpdate, StringDataItem)                                        \
  X(5, networkinfoUpdate, NetworkInfoDataItem)                                      \
  X(6, serviceinfoUpdate, RilServiceInfoDataItem)                                   \
  X(7, cellLteUpdate, CellLteDataItem)                                              \
  X(8, cellGwUpdate, CellGwDataItem)                                                \
  X(9, cellCdmaUpdate, CellCdmaDataItem)                                            \
  X(10, cellOooUpdate, CellOooDataItem)                                             \
  X(11, serviceStateUpdate, ServiceStateDataItem)                                   \
  X(12, screenStatusUpdate, ScreenStatusDataItem)                                   \
  X(13, powerConnectStatusUpdate, PowerConnectStatusDataItem)                       \
  X(14, timezoneChangeUpdate, TimeZoneChangeDataItem)                               \
  X(15, timeChangeUpdate, TimeChangeDataItem)                                       \
  X(17, wifiSupplicantStatusUpdate, WifiSupplicantStatusDataItem)                   \
  X(18, btleScanDataInject, BtLeDeviceScanDetailsDataItem)                          \
  X(19, btClassicScanDataInject, BtDeviceScanDetailsDataItem)
// The method token serves twice, as part of the constant's name and, through #method, as the text
// given to subMethod. X(4, stringDataItemUpdate, StringDataItem) defines k_stringDataItemUpdate
// with the name "stringDataItemUpdate" and code 4.
#define LOC_HIDL_ITEM_NAMES(code, method, Item) const MethodNames k_##method = subMethod(#method, code);
LOC_HIDL_SUBSCRIPTION_ITEMS(LOC_HIDL_ITEM_NAMES)
#undef LOC_HIDL_ITEM_NAMES
}  // namespace subscription_transport
using namespace subscription_transport;

// ---- callback ------------------------------------------------------------------------
BpHwLocHidlPivraSubscriptionCallback::BpHwLocHidlPivraSubscriptionCallback(
    const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<SC>(remote, "vendor.hlv.gnss@1.0", "ILocHidlPivraSubscriptionCallback") {}

Return<void> BpHwLocHidlPivraSubscriptionCallback::requestData(const IdList& l) {
  return callVoid(this, kRequestData, l);
}
// Arguments are written in the order given, so l and subscribe must stay in the order of the
// stub's type list, IdList then bool.
Return<void> BpHwLocHidlPivraSubscriptionCallback::updateSubscribe(const IdList& l, bool subscribe) {
  return callVoid(this, kUpdateSubscribe, l, subscribe);
}
Return<void> BpHwLocHidlPivraSubscriptionCallback::unsubscribeAll() { return callVoid(this, kUnsubscribeAll); }
// The stub reads di back as int32_t and passes it straight to turnOnModule, so the id type has to
// remain one that int32_t converts to implicitly and that has the same form in the parcel.
Return<void> BpHwLocHidlPivraSubscriptionCallback::turnOnModule(LocHidlSubscriptionDataItemId di, int32_t timeout) {
  return callVoid(this, kTurnOn, di, timeout);
}
Return<void> BpHwLocHidlPivraSubscriptionCallback::turnOffModule(LocHidlSubscriptionDataItemId di) {
  return callVoid(this, kTurnOff, di);
}

BnHwLocHidlPivraSubscriptionCallback::BnHwLocHidlPivraSubscriptionCallback(const sp<SC>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlPivraSubscriptionCallback") {}

// Runs in the process that owns the callback object. The code selects the argument types to read
// and the method to call on the implementation, and answer() turns the returned Return into either
// results or a failed status.
status_t BnHwLocHidlPivraSubscriptionCallback::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                                          uint32_t flags, TransactCallback cb) {
  using IdList = SC::IdList;
  // Codes outside this interface's own range belong to the base class. The test also lets the
  // default label below stand for code 5, so a sixth method needs both a new bound and its own
  // case.
  if (code < 1 || code > 5) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  // All five methods are two-way and produce a reply, so a one-way transaction is refused before
  // any argument is read.
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  switch (code) {
    case 1:
      // The types after SC are the method's arguments in wire order, and the lambda receives them
      // in that order. Moving cb in every case is fine because one case at most runs per
      // transaction.
      err = vendor_hidl::twoWayStubCall<SC, IdList>(
          this, data, reply, std::move(cb), kRequestData, kSubCbTag, false,
          [](SC* impl, StubReply& out, const IdList& l) { answer(out, impl->requestData(l)); });
      break;
    case 2:
      err = vendor_hidl::twoWayStubCall<SC, IdList, bool>(
          this, data, reply, std::move(cb), kUpdateSubscribe, kSubCbTag, false,
          [](SC* impl, StubReply& out, const IdList& l, bool s) { answer(out, impl->updateSubscribe(l, s)); });
      break;
    case 3:
      err = vendor_hidl::twoWayStubCall<SC>(this, data, reply, std::move(cb), kUnsubscribeAll, kSubCbTag, false,
                                            [](SC* impl, StubReply& out) { answer(out, impl->unsubscribeAll()); });
      break;
    case 4:
      err = vendor_hidl::twoWayStubCall<SC, int32_t, int32_t>(
          this, data, reply, std::move(cb), kTurnOn, kSubCbTag, false,
          [](SC* impl, StubReply& out, int32_t di, int32_t t) { answer(out, impl->turnOnModule(di, t)); });
      break;
    // Reached for code 5 only, since the range check has already turned away everything else.
    default:
      err = vendor_hidl::twoWayStubCall<SC, int32_t>(
          this, data, reply, std::move(cb), kTurnOff, kSubCbTag, false,
          [](SC* impl, StubReply& out, int32_t di) { answer(out, impl->turnOffModule(di)); });
      break;
  }
  return vendor_hidl::finishDispatch(err, reply);
}

// ---- service -------------------------------------------------------------------------
BpHwLocHidlPivraSubscription::BpHwLocHidlPivraSubscription(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<S>(remote, "vendor.hlv.gnss@1.0", "ILocHidlPivraSubscription") {}

// The result starts as false, but a failed call returns its status instead of that value. A caller
// must therefore check isOk() before reading the bool, or it cannot tell a refusal from a lost
// service.
Return<bool> BpHwLocHidlPivraSubscription::init(const sp<SC>& callback) {
  return callWithResult<bool>(this, kInit, callback);
}
Return<void> BpHwLocHidlPivraSubscription::deinit() { return callVoid(this, kDeinit); }
// Sends the whole vector in one transaction, unlike the other item methods, which carry a single
// record each. That is why it stays outside the item list.
Return<void> BpHwLocHidlPivraSubscription::boolDataItemUpdate(const hidl_vec<BoolDataItem>& items) {
  return callVoid(this, kBoolItems, items);
}
Return<void> BpHwLocHidlPivraSubscription::shutdownUpdate() { return callVoid(this, kShutdown); }
#define LOC_HIDL_ITEM_PROXY(code, method, Item) \
  Return<void> BpHwLocHidlPivraSubscription::method(const Item& item) { return callVoid(this, k_##method, item); }
// Defines one proxy method for each entry of the list. X(15, timeChangeUpdate, TimeChangeDataItem)
// becomes timeChangeUpdate(const TimeChangeDataItem&), which sends the item under
// k_timeChangeUpdate.
LOC_HIDL_SUBSCRIPTION_ITEMS(LOC_HIDL_ITEM_PROXY)
#undef LOC_HIDL_ITEM_PROXY

BnHwLocHidlPivraSubscription::BnHwLocHidlPivraSubscription(const sp<S>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlPivraSubscription") {}

status_t BnHwLocHidlPivraSubscription::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                                                  TransactCallback cb) {
  // The range is covered without gaps: codes 1, 2, 3 and 16 have handwritten cases and the list
  // supplies the other fifteen. Appending code 20 means raising this bound too, otherwise the call
  // goes to the base class.
  if (code < 1 || code > 19) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  // Refuses one-way calls for every method of the service, before the callback or any data item is
  // read.
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  // Item is deduced from the member pointer, so a list entry whose method takes another record
  // type is read as that type. The outer lambda captures by reference and moves the function's own
  // cb, so it may run only once per transaction. The inner one copies the method pointer.
  auto byItem = [&]<typename Item>(const MethodNames& n, Return<void> (S::*method)(const Item&)) {
    return vendor_hidl::twoWayStubCall<S, Item>(
        this, data, reply, std::move(cb), n, kSubTag, false,
        [method](S* impl, StubReply& out, const Item& item) { answer(out, (impl->*method)(item)); });
  };
  switch (code) {
    case 1:
      // Reads the client's callback as a strong pointer and hands it to init; the bool that init
      // returns becomes the reply's one result.
      err = vendor_hidl::twoWayStubCall<S, sp<SC>>(
          this, data, reply, std::move(cb), kInit, kSubTag, false,
          [](S* impl, StubReply& out, const sp<SC>& c) { answer(out, impl->init(c)); });
      break;
    case 2:
      err = vendor_hidl::twoWayStubCall<S>(this, data, reply, std::move(cb), kDeinit, kSubTag, false,
                                           [](S* impl, StubReply& out) { answer(out, impl->deinit()); });
      break;
    case 3:
      // Written out by hand because byItem expects a method taking one record, while this one
      // takes a vector of them.
      err = vendor_hidl::twoWayStubCall<S, hidl_vec<S::BoolDataItem>>(
          this, data, reply, std::move(cb), kBoolItems, kSubTag, false,
          [](S* impl, StubReply& out, const hidl_vec<S::BoolDataItem>& items) {
            answer(out, impl->boolDataItemUpdate(items));
          });
      break;
    case 16:
      err = vendor_hidl::twoWayStubCall<S>(this, data, reply, std::move(cb), kShutdown, kSubTag, false,
                                           [](S* impl, StubReply& out) { answer(out, impl->shutdownUpdate()); });
      break;
#define LOC_HIDL_ITEM_CASE(code, method, Item) \
  case code:                                   \
    err = byItem(k_##method, &S::method);      \
    break;
      // Expands to one case per entry: X(12, screenStatusUpdate, ScreenStatusDataItem) becomes
      // case 12, calling byItem with k_screenStatusUpdate and &S::screenStatusUpdate. A code that
      // repeats another entry or a handwritten case is a compile error.
      LOC_HIDL_SUBSCRIPTION_ITEMS(LOC_HIDL_ITEM_CASE)
#undef LOC_HIDL_ITEM_CASE
    default:
      // Not reached while the range check and the nineteen cases agree. A code admitted above
      // without a case would end here with err still OK and no method called.
      break;
  }
  return vendor_hidl::finishDispatch(err, reply);
}
#undef LOC_HIDL_SUBSCRIPTION_ITEMS

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
