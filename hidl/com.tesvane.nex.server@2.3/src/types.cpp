// Parcel functions of the Wi-Fi status record 2.3.
#include <com/tesvane/nex/server/2.3/types.h>

namespace com::tesvane::nex::server::V2_3 {

::android::status_t writeEmbeddedToParcel(const WlanInfo& obj, ::android::hardware::Parcel* parcel,
                                          uint32_t parentHandle, uint32_t parentOffset) {
  // Passes the 2.2 part's embedded buffers on; the added value already travels inside the parent
  // buffer.
  return ::com::tesvane::nex::server::V2_2::writeEmbeddedToParcel(obj.base, parcel, parentHandle, parentOffset);
}

::android::status_t readEmbeddedFromParcel(const WlanInfo& obj, const ::android::hardware::Parcel& parcel,
                                           uint32_t parentHandle, uint32_t parentOffset) {
  // The offset needs no adjustment because base sits at 0: for a record at 208, its base is at 208
  // too.
  return ::com::tesvane::nex::server::V2_2::readEmbeddedFromParcel(obj.base, parcel, parentHandle, parentOffset);
}

}  // namespace com::tesvane::nex::server::V2_3
