// Wi-Fi status record 2.2: the 2.0 record's layout with one more string,
// 200 bytes, and its two embedded-buffer functions.
#ifndef COM_TESVANE_NEX_SERVER_V2_2_TYPES_H
#define COM_TESVANE_NEX_SERVER_V2_2_TYPES_H
#include <com/tesvane/nex/server/2.0/types.h>

namespace com::tesvane::nex::server::V2_2 {

struct WlanInfo {
  static constexpr bool kHidlRecord = true;
  ::com::tesvane::nex::server::V2_0::RatInfo ratInfo;  // 0
  uint32_t plain[3];                                   // 120
  ::android::hardware::hidl_string text1;              // 136
  ::android::hardware::hidl_string text2;              // 152
  ::android::hardware::hidl_vec<::android::hardware::hidl_string> textList;  // 168
  ::android::hardware::hidl_string text3;              // 184
};
static_assert(sizeof(WlanInfo) == 200 && alignof(WlanInfo) == 8);
static_assert(offsetof(WlanInfo, plain) == 120 && offsetof(WlanInfo, text1) == 136 &&
              offsetof(WlanInfo, text2) == 152 && offsetof(WlanInfo, textList) == 168 &&
              offsetof(WlanInfo, text3) == 184);

// Writes the record's child buffers (the RatInfo strings, text1, text2,
// the element buffer of textList and each element, text3) under
// parentHandle at parentOffset plus each member's offset; the first
// failing step's status is returned and nothing after it is written.
::android::status_t writeEmbeddedToParcel(const WlanInfo& obj, ::android::hardware::Parcel* parcel,
                                          size_t parentHandle, size_t parentOffset);
// Reads the same child buffers in the same order, checking each one's
// place and size (a textList count that does not match its element buffer
// is refused); the record then refers into the parcel.
::android::status_t readEmbeddedFromParcel(const WlanInfo& obj, const ::android::hardware::Parcel& parcel,
                                           size_t parentHandle, size_t parentOffset);

}  // namespace com::tesvane::nex::server::V2_2

#endif
