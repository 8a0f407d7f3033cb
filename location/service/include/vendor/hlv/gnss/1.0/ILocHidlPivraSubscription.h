// Data-item subscription extension: the location stack's subscription
// requests to the client, the client's data-item values to the stack.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLPIVRASUBSCRIPTION_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLPIVRASUBSCRIPTION_H
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>
#include <hidl/HidlProxySupport.h>
#include <vendor/hlv/gnss/1.0/types.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

// Data-item identifiers as the client sees them (0 to 24).
using LocHidlSubscriptionDataItemId = int32_t;

// Declared ahead because the interface names its proxy as ProxyType, while the proxy can only be
// defined after the interface it derives from.
class BpHwLocHidlPivraSubscriptionCallback;

// The client implements this interface and passes it to ILocHidlPivraSubscription::init; the
// location stack then calls it to say which data items it wants. In another process the stack
// holds a BpHwLocHidlPivraSubscriptionCallback instead.
struct ILocHidlPivraSubscriptionCallback : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlPivraSubscriptionCallback;
  // getService and castFrom work with this text, while registerAsService passes the package and
  // the struct name separately. Both have to spell the same name, so renaming the struct means
  // changing this literal too.
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlPivraSubscriptionCallback";
  // With one descriptor given, the chain is this interface followed by IBase. castFrom returns
  // null for a null parent, builds the proxy for a remote one and uses dynamic_cast for a local
  // one.
  LOC_HIDL_INTERFACE(ILocHidlPivraSubscriptionCallback, descriptor)
  using IdList = ::android::hardware::hidl_vec<LocHidlSubscriptionDataItemId>;
  // Return<void> carries only the transport outcome. The caller has to check it, since libhidl
  // aborts the process when a failed Return is destroyed unchecked.
  virtual ::android::hardware::Return<void> requestData(const IdList& l) = 0;
  // One method serves both directions: the flag applies to every id in the list, so ids to add and
  // ids to drop need separate calls.
  virtual ::android::hardware::Return<void> updateSubscribe(const IdList& l, bool subscribe) = 0;
  // Takes no list, so the caller need not know which ids are still subscribed.
  virtual ::android::hardware::Return<void> unsubscribeAll() = 0;
  // The id is a plain int32_t, so the compiler does not hold it to 0 to 24; an implementation that
  // indexes a table with it needs its own range check.
  virtual ::android::hardware::Return<void> turnOnModule(LocHidlSubscriptionDataItemId di, int32_t timeout) = 0;
  virtual ::android::hardware::Return<void> turnOffModule(LocHidlSubscriptionDataItemId di) = 0;
};

// Needed before the struct for its ProxyType alias, as with the callback's proxy above.
class BpHwLocHidlPivraSubscription;

// The client calls this interface: init hands over the callback, the update and inject methods
// then each push one kind of data item, and deinit ends the exchange. The payload structs are
// nested here, so the proxy can use their short names in its overrides.
struct ILocHidlPivraSubscription : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlPivraSubscription;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlPivraSubscription";
  LOC_HIDL_INTERFACE(ILocHidlPivraSubscription, descriptor)
  using hidl_string = ::android::hardware::hidl_string;
  // An alias template, so that the structs and signatures below can write hidl_vec<T> unqualified;
  // the proxy inherits the name.
  template <typename T>
  using hidl_vec = ::android::hardware::hidl_vec<T>;

  // Has no kHidlRecord and no embedded read or write functions: it travels only as an element of
  // the vector in boolDataItemUpdate. An element takes 8 bytes, with id at 0, enabled at 4 and
  // three bytes of padding, so the third element's enabled byte lies at 2 * 8 + 4 = 20.
  struct BoolDataItem {
    int32_t id;
    bool enabled;
  };
  struct StringDataItem {
    // Each struct with this flag has a matching writeEmbeddedToParcel and readEmbeddedFromParcel
    // pair further down; a new record needs both.
    static constexpr bool kHidlRecord = true;
    int32_t id;
    // hidl_string is 8-byte aligned, so the text header sits at offset 8, after id and four bytes
    // of padding. The characters lie outside the struct and need a buffer of their own in the
    // parcel.
    hidl_string str;
  };
  // Two texts have to follow the main buffer, typeName with its header at offset 8 and subTypeName
  // at 24. The reader must take them in the order in which the writer put them.
  struct NetworkInfoDataItem {
    static constexpr bool kHidlRecord = true;
    int32_t type;
    hidl_string typeName;
    hidl_string subTypeName;
    bool available;
    bool connected;
    bool roaming;
  };
  struct RilServiceInfoDataItem {
    static constexpr bool kHidlRecord = true;
    int32_t type;
    int32_t mcc;
    int32_t mnc;
    // The three integers end at 12, and alignment moves this header to offset 16.
    hidl_string carrierName;
  };
  // Eight int32_t members make 32 bytes without padding. There is no bool, so no hidlFieldsValid
  // overload is declared for it.
  struct CellLteDataItem {
    static constexpr bool kHidlRecord = true;
    int32_t type, status, mcc, mnc, cid, pci, tac, mask;
  };
  struct CellGwDataItem {
    static constexpr bool kHidlRecord = true;
    int32_t type, status, mcc, mnc, lac, cid, mask;
  };
  // Nine int32_t members put inDST at offset 36, and padding rounds the record up to 40 bytes.
  // inDST is the one member that hidlFieldsValid has to look at.
  struct CellCdmaDataItem {
    static constexpr bool kHidlRecord = true;
    int32_t type, status, sid, nid, bsid, bslat, bslong, timeOffset, mask;
    bool inDST;
  };
  struct CellOooDataItem {
    static constexpr bool kHidlRecord = true;
    int32_t status;
    int32_t mask;
  };
  struct ServiceStateDataItem {
    static constexpr bool kHidlRecord = true;
    int32_t status;
  };
  struct ScreenStatusDataItem {
    static constexpr bool kHidlRecord = true;
    bool status;
  };
  struct PowerConnectStatusDataItem {
    static constexpr bool kHidlRecord = true;
    bool status;
  };
  // Putting the 64-bit time first leaves no padding: 8 + 4 + 4 = 16 bytes.
  struct TimeZoneChangeDataItem {
    static constexpr bool kHidlRecord = true;
    int64_t curTimeMillis;
    int32_t rawOffset;
    int32_t dstOffset;
  };
  // Same members as TimeZoneChangeDataItem but a type of its own, so the compiler rejects passing
  // one to the other's update method.
  struct TimeChangeDataItem {
    static constexpr bool kHidlRecord = true;
    int64_t curTimeMillis;
    int32_t rawOffset;
    int32_t dstOffset;
  };
  struct WifiSupplicantStatusDataItem {
    static constexpr bool kHidlRecord = true;
    int32_t state;
    // The two flags qualify apMacAddress and apSsid, so a reader should test them before using
    // those values.
    bool apMacAddressValid;
    bool apSsidValid;
    // The type does not fix the length. Code that expects a certain number of bytes has to check
    // size() first, as the vector may also be empty.
    hidl_vec<uint8_t> apMacAddress;
    hidl_string apSsid;
  };
  // Serves classic and low-energy scans alike, because BtLeDeviceScanDetailsDataItem is only an
  // alias. One embedded pair and one hidlFieldsValid therefore cover both, and a second overload
  // for the alias would be a redefinition.
  struct BtDeviceScanDetailsDataItem {
    static constexpr bool kHidlRecord = true;
    bool validSrnData;
    int32_t apSrnRssi;
    hidl_vec<uint8_t> apSrnMacAddress;
    int64_t apSrnTimestamp;
    int64_t requestTimestamp;
    int64_t receiveTimestamp;
    int32_t errorCause;
  };
  using BtLeDeviceScanDetailsDataItem = BtDeviceScanDetailsDataItem;

  // The bool is the implementation's answer and is separate from the transport result: check
  // isOk() before reading it, since taking the value of a failed Return aborts.
  virtual ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlPivraSubscriptionCallback>& callback) = 0;
  virtual ::android::hardware::Return<void> deinit() = 0;
  // The one update method that takes several items in a call. hidlFieldsValid checks a single
  // item, so the receiver has to run it over each element; an empty vector gives it nothing to do.
  virtual ::android::hardware::Return<void> boolDataItemUpdate(const hidl_vec<BoolDataItem>& dataItemArray) = 0;
  virtual ::android::hardware::Return<void> stringDataItemUpdate(const StringDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> networkinfoUpdate(const NetworkInfoDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> serviceinfoUpdate(const RilServiceInfoDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> cellLteUpdate(const CellLteDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> cellGwUpdate(const CellGwDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> cellCdmaUpdate(const CellCdmaDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> cellOooUpdate(const CellOooDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> serviceStateUpdate(const ServiceStateDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> screenStatusUpdate(const ScreenStatusDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> powerConnectStatusUpdate(const PowerConnectStatusDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> timezoneChangeUpdate(const TimeZoneChangeDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> timeChangeUpdate(const TimeChangeDataItem& dataItem) = 0;
  // Carries no data item; the call itself is the message.
  virtual ::android::hardware::Return<void> shutdownUpdate() = 0;
  virtual ::android::hardware::Return<void> wifiSupplicantStatusUpdate(const WifiSupplicantStatusDataItem& dataItem) = 0;
  // Takes the same struct as btClassicScanDataInject. Only the method called tells the two scan
  // kinds apart, so swapping them would compile without an error.
  virtual ::android::hardware::Return<void> btleScanDataInject(const BtLeDeviceScanDetailsDataItem& dataItem) = 0;
  virtual ::android::hardware::Return<void> btClassicScanDataInject(const BtDeviceScanDetailsDataItem& dataItem) = 0;
};

// The data items that carry texts or byte lists travel as one buffer and
// those; the others as one flat buffer.
#define LOC_HIDL_SUBSCRIPTION_RECORD(R)                                                                      \
  ::android::status_t writeEmbeddedToParcel(const ILocHidlPivraSubscription::R& item,                      \
                                            ::android::hardware::Parcel* parcel, size_t parentHandle,    \
                                            size_t parentOffset);                                        \
  ::android::status_t readEmbeddedFromParcel(const ILocHidlPivraSubscription::R& item,                     \
                                             const ::android::hardware::Parcel& parcel, size_t parentHandle, \
                                             size_t parentOffset);
// The parent buffer must already be in the parcel: parentHandle names it and parentOffset is the
// item's place in it. For a StringDataItem at offset 0 the text is tied to offset 0 + 8 = 8.
LOC_HIDL_SUBSCRIPTION_RECORD(StringDataItem)
LOC_HIDL_SUBSCRIPTION_RECORD(NetworkInfoDataItem)
LOC_HIDL_SUBSCRIPTION_RECORD(RilServiceInfoDataItem)
LOC_HIDL_SUBSCRIPTION_RECORD(WifiSupplicantStatusDataItem)
LOC_HIDL_SUBSCRIPTION_RECORD(BtDeviceScanDetailsDataItem)
#undef LOC_HIDL_SUBSCRIPTION_RECORD
LOC_HIDL_FLAT_RECORD(ILocHidlPivraSubscription::CellLteDataItem)
LOC_HIDL_FLAT_RECORD(ILocHidlPivraSubscription::CellGwDataItem)
LOC_HIDL_FLAT_RECORD(ILocHidlPivraSubscription::CellCdmaDataItem)
LOC_HIDL_FLAT_RECORD(ILocHidlPivraSubscription::CellOooDataItem)
LOC_HIDL_FLAT_RECORD(ILocHidlPivraSubscription::ServiceStateDataItem)
LOC_HIDL_FLAT_RECORD(ILocHidlPivraSubscription::ScreenStatusDataItem)
LOC_HIDL_FLAT_RECORD(ILocHidlPivraSubscription::PowerConnectStatusDataItem)
LOC_HIDL_FLAT_RECORD(ILocHidlPivraSubscription::TimeZoneChangeDataItem)
LOC_HIDL_FLAT_RECORD(ILocHidlPivraSubscription::TimeChangeDataItem)

// The data items with bool members: received items are checked before use
// (each bool byte 0 or 1).
bool hidlFieldsValid(const ILocHidlPivraSubscription::BoolDataItem& item);
// Covers available, connected and roaming. A byte such as 2 is no valid bool value, and reading it
// as one is undefined behaviour in C++, hence the check before use.
bool hidlFieldsValid(const ILocHidlPivraSubscription::NetworkInfoDataItem& item);
bool hidlFieldsValid(const ILocHidlPivraSubscription::CellCdmaDataItem& item);
bool hidlFieldsValid(const ILocHidlPivraSubscription::ScreenStatusDataItem& item);
bool hidlFieldsValid(const ILocHidlPivraSubscription::PowerConnectStatusDataItem& item);
// Concerns the two validity flags; it does not vouch for the length of apMacAddress.
bool hidlFieldsValid(const ILocHidlPivraSubscription::WifiSupplicantStatusDataItem& item);
bool hidlFieldsValid(const ILocHidlPivraSubscription::BtDeviceScanDetailsDataItem& item);

// Proxies and stubs of the two interfaces (interface library).
class BpHwLocHidlPivraSubscriptionCallback
    : public ::android::hardware::BpHwInterface<ILocHidlPivraSubscriptionCallback> {
 public:
  // castInterface builds the proxy through this constructor once the remote chain is found to hold
  // the descriptor.
  explicit BpHwLocHidlPivraSubscriptionCallback(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<void> requestData(const IdList& l) override;
  ::android::hardware::Return<void> updateSubscribe(const IdList& l, bool subscribe) override;
  ::android::hardware::Return<void> unsubscribeAll() override;
  ::android::hardware::Return<void> turnOnModule(LocHidlSubscriptionDataItemId di, int32_t timeout) override;
  ::android::hardware::Return<void> turnOffModule(LocHidlSubscriptionDataItemId di) override;
};

// Derives from the interface through BpHwInterface, which satisfies LocHidlHasProxy and so lets
// castFrom return a proxy for a remote object. A method added to the interface needs an override
// here, or the class stays abstract.
class BpHwLocHidlPivraSubscription : public ::android::hardware::BpHwInterface<ILocHidlPivraSubscription> {
 public:
  explicit BpHwLocHidlPivraSubscription(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlPivraSubscriptionCallback>& callback) override;
  ::android::hardware::Return<void> deinit() override;
  ::android::hardware::Return<void> boolDataItemUpdate(const hidl_vec<BoolDataItem>& dataItemArray) override;
  ::android::hardware::Return<void> stringDataItemUpdate(const StringDataItem& dataItem) override;
  ::android::hardware::Return<void> networkinfoUpdate(const NetworkInfoDataItem& dataItem) override;
  ::android::hardware::Return<void> serviceinfoUpdate(const RilServiceInfoDataItem& dataItem) override;
  ::android::hardware::Return<void> cellLteUpdate(const CellLteDataItem& dataItem) override;
  ::android::hardware::Return<void> cellGwUpdate(const CellGwDataItem& dataItem) override;
  ::android::hardware::Return<void> cellCdmaUpdate(const CellCdmaDataItem& dataItem) override;
  ::android::hardware::Return<void> cellOooUpdate(const CellOooDataItem& dataItem) override;
  ::android::hardware::Return<void> serviceStateUpdate(const ServiceStateDataItem& dataItem) override;
  ::android::hardware::Return<void> screenStatusUpdate(const ScreenStatusDataItem& dataItem) override;
  ::android::hardware::Return<void> powerConnectStatusUpdate(const PowerConnectStatusDataItem& dataItem) override;
  ::android::hardware::Return<void> timezoneChangeUpdate(const TimeZoneChangeDataItem& dataItem) override;
  ::android::hardware::Return<void> timeChangeUpdate(const TimeChangeDataItem& dataItem) override;
  ::android::hardware::Return<void> shutdownUpdate() override;
  ::android::hardware::Return<void> wifiSupplicantStatusUpdate(const WifiSupplicantStatusDataItem& dataItem) override;
  ::android::hardware::Return<void> btleScanDataInject(const BtLeDeviceScanDetailsDataItem& dataItem) override;
  ::android::hardware::Return<void> btClassicScanDataInject(const BtDeviceScanDetailsDataItem& dataItem) override;
};

// Receives the stack's calls in the client's process. It derives from BnHwBase and not from the
// interface, so the object doing the work is a separate one, given to the constructor.
class BnHwLocHidlPivraSubscriptionCallback : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlPivraSubscriptionCallback(const ::android::sp<ILocHidlPivraSubscriptionCallback>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

// The counterpart in the stack's process: onTransact gets the method as a number in code and the
// arguments in data. Proxy and stub must agree on both.
class BnHwLocHidlPivraSubscription : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlPivraSubscription(const ::android::sp<ILocHidlPivraSubscription>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLPIVRASUBSCRIPTION_H
