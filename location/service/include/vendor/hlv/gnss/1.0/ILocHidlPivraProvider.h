// Location providers (network and fused position streams) and the OS
// network-provider glue, with their client callbacks and records.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLPIVRAPROVIDER_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLPIVRAPROVIDER_H
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>
#include <hidl/HidlProxySupport.h>
#include <vendor/hlv/gnss/1.0/types.h>

#include <cstddef>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

// A position: presence flags each followed by the value they mark (fields
// 1 to 45 in order), then 16 bytes that stay zero.
struct LocHidlPivraLocation {
  // Being static, this is not part of the 232 bytes checked below.
  static constexpr bool kHidlRecord = true;
  // Each int64_t is aligned to 8, so seven padding bytes follow a flag: flag1 is at 0, value2 at
  // 8, flag3 at 16 and value4 at 24.
  bool flag1; int64_t value2; bool flag3; int64_t value4;
  bool flag5; double value6; bool flag7; double value8;
  // A float needs an alignment of 4, so the gap shrinks to three bytes: flag9 is at 64, value10 at
  // 68 and flag11 at 72.
  bool flag9; float value10;
  bool flag11; double value12; bool flag13; int64_t value14;
  bool flag15; float value16; bool flag17; float value18;
  // Has no presence flag of its own. It takes bytes 120 and 121, so flag20 lands at 122 and
  // value21 at 124.
  uint16_t value19;
  bool flag20; int32_t value21;
  // One flag precedes three values here: flag22 is at 128, followed by value23, value24 and
  // value25 at 132, 136 and 140 with no flags between them.
  bool flag22; int32_t value23; int32_t value24; int32_t value25;
  bool flag26; int32_t value27; bool flag28; float value29; bool flag30; float value31; bool flag32; float value33;
  // With 16-bit values a flag and its value fit in four bytes: flag34 is at 176, value35 at 178,
  // flag36 at 180 and value37 at 182.
  bool flag34; uint16_t value35; bool flag36; uint16_t value37;
  bool flag38; int32_t value39; bool flag40; int32_t value41; bool flag42; int32_t value43; bool flag44; int32_t value45;
  // Not in the field list below, so a copy made through that list leaves these bytes, and the
  // padding, as they were in the target. Zero the target first to keep them zero.
  uint8_t reserved[16];
};
// The record crosses processes as raw memory, so both sides need the same offsets. value45 sits at
// 212 and ends at 216; the 16 reserved bytes bring the size to 232, a multiple of 8, so no tail
// padding is added. An ABI that aligned int64_t to 4 would put value2 at 4 and stop the build
// here.
static_assert(sizeof(LocHidlPivraLocation) == 232 && offsetof(LocHidlPivraLocation, flag28) == 152 &&
                  offsetof(LocHidlPivraLocation, value45) == 212,
              "LocHidlPivraLocation layout");

// The fields of LocHidlPivraLocation by number, for field-wise copies.
#define LOC_HIDL_PIVRA_LOCATION_FIELDS(X)                                                                       \
  X(1, flag1) X(2, value2) X(3, flag3) X(4, value4) X(5, flag5) X(6, value6) X(7, flag7) X(8, value8)          \
  X(9, flag9) X(10, value10) X(11, flag11) X(12, value12) X(13, flag13) X(14, value14) X(15, flag15)           \
  X(16, value16) X(17, flag17) X(18, value18) X(19, value19) X(20, flag20) X(21, value21) X(22, flag22)        \
  X(23, value23) X(24, value24) X(25, value25) X(26, flag26) X(27, value27) X(28, flag28) X(29, value29)       \
  X(30, flag30) X(31, value31) X(32, flag32) X(33, value33) X(34, flag34) X(35, value35) X(36, flag36)         \
  X(37, value37) X(38, flag38) X(39, value39) X(40, flag40) X(41, value41) X(42, flag42) X(43, value43)        \
  X(44, flag44) X(45, value45)

// Used in two directions: a client passes it to a provider to add or remove a request, and the
// service passes it to the glue callback to ask for positions.
struct LocHidlPivraRequest {
  static constexpr bool kHidlRecord = true;
  int32_t providerType;
  int32_t numUpdates;
  int64_t reserved64;
  int64_t interval;
  float displacement;
  int32_t horizontalAccuracy;
  int32_t field7;
  int32_t field8;
};
// The fields fill the record without padding: 4+4+8+8+4+4+4+4 = 40. The check sees the size alone,
// so swapping two int32_t fields would pass it and still break the agreement with the other side.
static_assert(sizeof(LocHidlPivraRequest) == 40, "LocHidlPivraRequest layout");
// Both records hold plain numbers and no pointers, so one block of bytes carries them whole,
// unlike the NI notification with its strings. A string or vector field would need embedded read
// and write helpers instead.
LOC_HIDL_FLAT_RECORD(LocHidlPivraLocation)
LOC_HIDL_FLAT_RECORD(LocHidlPivraRequest)
// A received position's presence flags are checked before use.
bool hidlFieldsValid(const LocHidlPivraLocation& location);

using LocHidlPivraProviderStatus = int32_t;

class BpHwLocHidlPivraProviderCallback;

struct ILocHidlPivraProviderCallback : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlPivraProviderCallback;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlPivraProviderCallback";
  LOC_HIDL_INTERFACE(ILocHidlPivraProviderCallback, descriptor)
  virtual ::android::hardware::Return<void> onLocationChanged(const LocHidlPivraLocation& location) = 0;
  // The status type is an alias of int32_t and not an enum, so the compiler accepts any integer
  // and an implementer has to cope with values it doesn't know.
  virtual ::android::hardware::Return<void> onStatusChanged(LocHidlPivraProviderStatus status) = 0;
};

class BpHwLocHidlPivraProvider;

// The network and fused providers share this interface; which one a client holds depends on the
// root getter it called. Positions don't come back from these methods but through the callback
// given to init.
struct ILocHidlPivraProvider : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlPivraProvider;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlPivraProvider";
  LOC_HIDL_INTERFACE(ILocHidlPivraProvider, descriptor)
  virtual ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlPivraProviderCallback>& callback) = 0;
  virtual ::android::hardware::Return<void> deinit() = 0;
  virtual ::android::hardware::Return<bool> onEnable() = 0;
  virtual ::android::hardware::Return<bool> onDisable() = 0;
  virtual ::android::hardware::Return<bool> onAddRequest(const LocHidlPivraRequest& request) = 0;
  // Takes the whole record again because onAddRequest returns a bool and no handle. A caller
  // should therefore keep the request it added and pass the same values here.
  virtual ::android::hardware::Return<bool> onRemoveRequest(const LocHidlPivraRequest& request) = 0;
};

class BpHwLocHidlPivraOsNpGlueCallback;

// Turns the provider's roles round: here the service asks for positions and the client, holding
// the OS network provider, delivers them.
struct ILocHidlPivraOsNpGlueCallback : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlPivraOsNpGlueCallback;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlPivraOsNpGlueCallback";
  LOC_HIDL_INTERFACE(ILocHidlPivraOsNpGlueCallback, descriptor)
  virtual ::android::hardware::Return<void> onSetRequest(const LocHidlPivraRequest& request) = 0;
  // Carries no record, so it can't single out one of several earlier onSetRequest calls.
  virtual ::android::hardware::Return<void> onStopRequest() = 0;
};

class BpHwLocHidlPivraOsNpGlue;

struct ILocHidlPivraOsNpGlue : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlPivraOsNpGlue;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlPivraOsNpGlue";
  LOC_HIDL_INTERFACE(ILocHidlPivraOsNpGlue, descriptor)
  virtual ::android::hardware::Return<bool> setCallback(const ::android::sp<ILocHidlPivraOsNpGlueCallback>& callback) = 0;
  // The client calls this to deliver a position for a request received in onSetRequest. It is the
  // counterpart of onLocationChanged, which sends the same record from service to client.
  virtual ::android::hardware::Return<void> locationChanged(const LocHidlPivraLocation& location) = 0;
};

// Proxies and stubs of the four interfaces (interface library).
class BpHwLocHidlPivraProviderCallback : public ::android::hardware::BpHwInterface<ILocHidlPivraProviderCallback> {
 public:
  explicit BpHwLocHidlPivraProviderCallback(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<void> onLocationChanged(const LocHidlPivraLocation& location) override;
  ::android::hardware::Return<void> onStatusChanged(LocHidlPivraProviderStatus status) override;
};

// A bool method can fail in two ways: the Return may hold a transport error, or a delivered call
// may answer false. Callers should check isOk() before reading the bool.
class BpHwLocHidlPivraProvider : public ::android::hardware::BpHwInterface<ILocHidlPivraProvider> {
 public:
  explicit BpHwLocHidlPivraProvider(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<bool> init(const ::android::sp<ILocHidlPivraProviderCallback>& callback) override;
  ::android::hardware::Return<void> deinit() override;
  ::android::hardware::Return<bool> onEnable() override;
  ::android::hardware::Return<bool> onDisable() override;
  ::android::hardware::Return<bool> onAddRequest(const LocHidlPivraRequest& request) override;
  ::android::hardware::Return<bool> onRemoveRequest(const LocHidlPivraRequest& request) override;
};

class BpHwLocHidlPivraOsNpGlueCallback : public ::android::hardware::BpHwInterface<ILocHidlPivraOsNpGlueCallback> {
 public:
  explicit BpHwLocHidlPivraOsNpGlueCallback(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<void> onSetRequest(const LocHidlPivraRequest& request) override;
  ::android::hardware::Return<void> onStopRequest() override;
};

class BpHwLocHidlPivraOsNpGlue : public ::android::hardware::BpHwInterface<ILocHidlPivraOsNpGlue> {
 public:
  explicit BpHwLocHidlPivraOsNpGlue(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<bool> setCallback(const ::android::sp<ILocHidlPivraOsNpGlueCallback>& callback) override;
  ::android::hardware::Return<void> locationChanged(const LocHidlPivraLocation& location) override;
};

// Sits on the client side, where positions arrive from another process; this is a path on which
// the presence flags need checking before the client's callback reads them.
class BnHwLocHidlPivraProviderCallback : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlPivraProviderCallback(const ::android::sp<ILocHidlPivraProviderCallback>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

class BnHwLocHidlPivraProvider : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlPivraProvider(const ::android::sp<ILocHidlPivraProvider>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

// Sits with the client that supplies positions, and turns the service's set and stop transactions
// into calls on that client's callback object.
class BnHwLocHidlPivraOsNpGlueCallback : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlPivraOsNpGlueCallback(const ::android::sp<ILocHidlPivraOsNpGlueCallback>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

// Sits on the service side and receives positions as input, so the presence flag check matters
// here as well, before locationChanged reaches the implementation.
class BnHwLocHidlPivraOsNpGlue : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlPivraOsNpGlue(const ::android::sp<ILocHidlPivraOsNpGlue>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLPIVRAPROVIDER_H
