// Parcel functions of the Wi-Fi status record 2.2.
#include <com/tesvane/nex/server/2.2/types.h>

namespace com::tesvane::nex::server::V2_2 {

::android::status_t writeEmbeddedToParcel(const WlanInfo& obj, ::android::hardware::Parcel* parcel,
                                          size_t parentHandle, size_t parentOffset) {
  // The numbers in plain hold no pointers and travel inside the record itself, so only members
  // with child buffers are listed.
  return vendor_hidl::writeFields(obj, parcel, parentHandle, parentOffset, &WlanInfo::ratInfo, &WlanInfo::text1,
                                  &WlanInfo::text2, &WlanInfo::textList, &WlanInfo::text3);
}

::android::status_t readEmbeddedFromParcel(const WlanInfo& obj, const ::android::hardware::Parcel& parcel,
                                           size_t parentHandle, size_t parentOffset) {
  // The members must stand in the same order as in writeEmbeddedToParcel, because buffers are read
  // back in the order they were written. A new string member belongs in both lists.
  return vendor_hidl::readFields(obj, parcel, parentHandle, parentOffset, &WlanInfo::ratInfo, &WlanInfo::text1,
                                 &WlanInfo::text2, &WlanInfo::textList, &WlanInfo::text3);
}

}  // namespace com::tesvane::nex::server::V2_2
