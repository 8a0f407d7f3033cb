// Wi-Fi status record 2.3: a WlanInfo 2.2 at offset 0 and one 32-bit value
// at 200, 208 bytes; its embedded buffers are those of the 2.2 part.
#ifndef COM_TESVANE_NEX_SERVER_V2_3_TYPES_H
#define COM_TESVANE_NEX_SERVER_V2_3_TYPES_H
#include <com/tesvane/nex/server/2.2/types.h>

namespace com::tesvane::nex::server::V2_3 {

struct WlanInfo {
  static constexpr bool kHidlRecord = true;
  ::com::tesvane::nex::server::V2_2::WlanInfo base;  // 0
  int32_t value;                                     // 200
};
static_assert(sizeof(WlanInfo) == 208 && alignof(WlanInfo) == 8 && offsetof(WlanInfo, value) == 200);

// Both hand the call, unchanged, to the 2.2 functions for the 2.2 part.
::android::status_t writeEmbeddedToParcel(const WlanInfo& obj, ::android::hardware::Parcel* parcel,
                                          uint32_t parentHandle, uint32_t parentOffset);
::android::status_t readEmbeddedFromParcel(const WlanInfo& obj, const ::android::hardware::Parcel& parcel,
                                           uint32_t parentHandle, uint32_t parentOffset);

}  // namespace com::tesvane::nex::server::V2_3

#endif
