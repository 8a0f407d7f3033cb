// Stand-in of the records of the outside package com.tesvane.nex.server@2.0
// with the layouts the system's libraries rely on; field names are this
// stand-in's own. Each string or vector travels as an embedded buffer.
#ifndef HOST_COM_TESVANE_NEX_SERVER_V2_0_TYPES_H
#define HOST_COM_TESVANE_NEX_SERVER_V2_0_TYPES_H
#include <string.h>
#include <vendor_hidl/marshal.h>

namespace com::tesvane::nex::server::V2_0 {

using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;

// Defines the records that cross the binder and gives each one the pair of functions that marshals
// what lies outside its own bytes. Flat records get functions that succeed without doing anything,
// since their bytes are complete in themselves. Records with strings, vectors or nested records
// list those members, and the helpers in vendor_hidl work through the list at the given parent
// handle and offset. The layouts are part of the contract, so the assertions at the end stop the
// build when a listed size or offset shifts.
#define NEX_PLAIN_RECORD(T)                                                                                   \
  inline ::android::status_t writeEmbeddedToParcel(const T&, ::android::hardware::Parcel*, size_t, size_t) { \
    return ::android::OK;                                                                                     \
  }                                                                                                           \
  inline ::android::status_t readEmbeddedFromParcel(const T&, const ::android::hardware::Parcel&, size_t,    \
                                                    size_t) {                                                 \
    return ::android::OK;                                                                                     \
  }                                                                                                           \
  inline bool operator==(const T& a, const T& b) { return memcmp(&a, &b, sizeof(T)) == 0; }

// The variable arguments must name every member that owns or contains a buffer; one left out would
// cross as a bare pointer from the sender's address space. Writing and reading share one list,
// which keeps their order equal. No operator== is made here, because comparing bytes would compare
// string pointers instead of text.
#define NEX_RECORD(T, ...)                                                                                   \
  inline ::android::status_t writeEmbeddedToParcel(const T& o, ::android::hardware::Parcel* p, size_t ph,    \
                                                   size_t po) {                                              \
    return vendor_hidl::writeFields(o, p, ph, po, __VA_ARGS__);                                              \
  }                                                                                                          \
  inline ::android::status_t readEmbeddedFromParcel(const T& o, const ::android::hardware::Parcel& p,        \
                                                    size_t ph, size_t po) {                                  \
    return vendor_hidl::readFields(o, p, ph, po, __VA_ARGS__);                                               \
  }

// The marker is static and takes no room in the record, which is how this one stays at a single
// byte.
struct MobileDataState { static constexpr bool kHidlRecord = true; uint8_t enabled; };
struct QuotaInfo { static constexpr bool kHidlRecord = true; uint8_t reached; };
struct WifiP2pInfo { static constexpr bool kHidlRecord = true; uint32_t state; };
struct WwanSubtypeInfo { static constexpr bool kHidlRecord = true; uint32_t subtype; };
struct DefaultNetwork { static constexpr bool kHidlRecord = true; uint32_t network; };
struct ProfileOverride { static constexpr bool kHidlRecord = true; uint32_t profile; };
struct NexState { static constexpr bool kHidlRecord = true; uint32_t state; uint32_t reason; };
struct WifiApInfo { static constexpr bool kHidlRecord = true; uint32_t state; uint32_t band; };
struct WlanFamType { static constexpr bool kHidlRecord = true; uint32_t family; uint32_t type; };
struct FeatureInfo { static constexpr bool kHidlRecord = true; uint32_t feature; uint32_t status; };
struct NatKeepAliveResult { static constexpr bool kHidlRecord = true; uint32_t id; uint32_t result; };
struct JrttResult { static constexpr bool kHidlRecord = true; uint32_t values[4]; };
struct FeatureRespMsg { static constexpr bool kHidlRecord = true; uint32_t feature; uint32_t status; uint32_t error; };
struct NetRequest { static constexpr bool kHidlRecord = true; uint32_t rat; uint32_t slot; };
struct PolicyUpdateRespMsg { static constexpr bool kHidlRecord = true; uint32_t result; uint32_t version; };
// This macro suits only records without pointers or padding, since its operator== compares raw
// bytes. FeatureRespMsg passes with three 4-byte fields in 12 bytes; a uint32_t followed by a
// uint8_t would add three undefined bytes and could make equal records differ.
NEX_PLAIN_RECORD(MobileDataState)
NEX_PLAIN_RECORD(QuotaInfo)
NEX_PLAIN_RECORD(WifiP2pInfo)
NEX_PLAIN_RECORD(WwanSubtypeInfo)
NEX_PLAIN_RECORD(DefaultNetwork)
NEX_PLAIN_RECORD(ProfileOverride)
NEX_PLAIN_RECORD(NexState)
NEX_PLAIN_RECORD(WifiApInfo)
NEX_PLAIN_RECORD(WlanFamType)
NEX_PLAIN_RECORD(FeatureInfo)
NEX_PLAIN_RECORD(NatKeepAliveResult)
NEX_PLAIN_RECORD(JrttResult)
NEX_PLAIN_RECORD(FeatureRespMsg)
NEX_PLAIN_RECORD(NetRequest)
NEX_PLAIN_RECORD(PolicyUpdateRespMsg)

struct RatStatus {
  static constexpr bool kHidlRecord = true;
  uint32_t rat;
  uint32_t status;
  // Starts at offset 8, right after the two integers; two 16-byte strings then bring the record to
  // 40.
  hidl_string ifaceName;
  hidl_string apn;
};
NEX_RECORD(RatStatus, &RatStatus::ifaceName, &RatStatus::apn)

struct ProfileWlanStatus {
  static constexpr bool kHidlRecord = true;
  hidl_string profile;
  uint32_t status;
  uint32_t reason;
};
NEX_RECORD(ProfileWlanStatus, &ProfileWlanStatus::profile)

struct IcdHttpResult {
  static constexpr bool kHidlRecord = true;
  hidl_string url;
  uint32_t code;
  uint32_t tid;
  // Ends at byte 28, and the 8-byte alignment of the string rounds the record up to 32.
  uint32_t flags;
};
NEX_RECORD(IcdHttpResult, &IcdHttpResult::url)

struct IcdResult {
  static constexpr bool kHidlRecord = true;
  hidl_string ssid;
  uint32_t values[10];
};
NEX_RECORD(IcdResult, &IcdResult::ssid)

struct RatInfo {
  static constexpr bool kHidlRecord = true;
  uint32_t rat;
  uint32_t slot;
  uint32_t netId;
  // The three integers end at 12, so four bytes of padding put this string at 16. The five strings
  // reach 96 and the six integers close the record at 120.
  hidl_string ifaceName;
  hidl_string apn;
  hidl_string ipv4;
  hidl_string ipv6;
  hidl_string gateway;
  uint32_t plain[6];
};
NEX_RECORD(RatInfo, &RatInfo::ifaceName, &RatInfo::apn, &RatInfo::ipv4, &RatInfo::ipv6, &RatInfo::gateway)

struct WwanInfo {
  static constexpr bool kHidlRecord = true;
  // Embedded by value, so its five strings are buffers of this record too, found at the offset of
  // ratInfo plus their own.
  RatInfo ratInfo;
  uint32_t signal;
  // Sits at 124 and is followed by three bytes of padding, as plmn must start at 128.
  uint8_t roaming;
  hidl_string plmn;
};
// Listing ratInfo covers its strings through the functions made for RatInfo; they aren't named
// again here.
NEX_RECORD(WwanInfo, &WwanInfo::ratInfo, &WwanInfo::plmn)

struct WlanInfo {
  static constexpr bool kHidlRecord = true;
  RatInfo ratInfo;
  uint32_t plain[3];
  // ratInfo takes 120 bytes and plain 12, which makes 132; alignment moves this string to 136.
  hidl_string bssid;
  hidl_string ssid;
  // Needs two levels of buffers: one for the array of string headers and one for the text of each
  // element.
  hidl_vec<hidl_string> extras;
};
NEX_RECORD(WlanInfo, &WlanInfo::ratInfo, &WlanInfo::bssid, &WlanInfo::ssid, &WlanInfo::extras)

struct DisallowedAP {
  static constexpr bool kHidlRecord = true;
  uint32_t reason;
  uint32_t duration;
  hidl_string bssid;
};
NEX_RECORD(DisallowedAP, &DisallowedAP::bssid)

struct RssiOffloadMsg {
  static constexpr bool kHidlRecord = true;
  hidl_string bssid;
  hidl_string ssid;
  int32_t low;
  int32_t high;
};
NEX_RECORD(RssiOffloadMsg, &RssiOffloadMsg::bssid, &RssiOffloadMsg::ssid)

struct BqePostParamsMsg {
  static constexpr bool kHidlRecord = true;
  hidl_string url;
  hidl_string body;
  uint32_t tid;
  uint32_t flags;
};
NEX_RECORD(BqePostParamsMsg, &BqePostParamsMsg::url, &BqePostParamsMsg::body)

struct NatKeepAliveRequestMsg {
  static constexpr bool kHidlRecord = true;
  uint32_t id;
  uint32_t interval;
  uint32_t port;
  // Padding after the three integers places this at 16, not 12.
  hidl_string address;
  // Placed after the string, it ends at 36 and the record is padded to 40. Moving it up beside the
  // other integers would fill the gap and shrink the record to 32, breaking the layout.
  uint32_t protocol;
};
NEX_RECORD(NatKeepAliveRequestMsg, &NatKeepAliveRequestMsg::address)

struct IcdStartMsg {
  static constexpr bool kHidlRecord = true;
  hidl_string url;
  hidl_string ssid;
  hidl_string bssid;
  uint32_t tid;
  uint32_t flags;
};
NEX_RECORD(IcdStartMsg, &IcdStartMsg::url, &IcdStartMsg::ssid, &IcdStartMsg::bssid)

struct BqeActiveProbeMsg {
  static constexpr bool kHidlRecord = true;
  hidl_string url;
  hidl_string ssid;
  hidl_string bssid;
  hidl_string extra;
};
// All four members are strings, so the record is 64 bytes of headers with no text inside.
NEX_RECORD(BqeActiveProbeMsg, &BqeActiveProbeMsg::url, &BqeActiveProbeMsg::ssid, &BqeActiveProbeMsg::bssid,
           &BqeActiveProbeMsg::extra)

// The result of provideDump.
struct DumpableResult {
  static constexpr bool kHidlRecord = true;
  hidl_vec<hidl_string> lines;
};
// An empty vector is a valid value and simply carries no lines.
NEX_RECORD(DumpableResult, &DumpableResult::lines)

static_assert(sizeof(RatStatus) == 40 && sizeof(ProfileWlanStatus) == 24 && sizeof(IcdHttpResult) == 32);
static_assert(sizeof(IcdResult) == 56 && sizeof(RatInfo) == 120 && sizeof(WwanInfo) == 144);
// The offsets are checked besides the size, because swapping members of equal size would leave the
// total at 184 unnoticed.
static_assert(sizeof(WlanInfo) == 184 && offsetof(WlanInfo, bssid) == 136 && offsetof(WlanInfo, extras) == 168);
static_assert(sizeof(DisallowedAP) == 24 && sizeof(RssiOffloadMsg) == 40 && sizeof(BqePostParamsMsg) == 40);
static_assert(sizeof(NatKeepAliveRequestMsg) == 40 && offsetof(NatKeepAliveRequestMsg, address) == 16);
static_assert(sizeof(IcdStartMsg) == 56 && sizeof(BqeActiveProbeMsg) == 64 && sizeof(JrttResult) == 16);
// The alignment of 1 matters as well as the size: a wider field type would change how the record
// is placed in a buffer.
static_assert(sizeof(FeatureRespMsg) == 12 && sizeof(MobileDataState) == 1 && alignof(MobileDataState) == 1);

}  // namespace com::tesvane::nex::server::V2_0

#endif
