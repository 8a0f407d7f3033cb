// Stand-in of the outside package com.tesvane.nex.constants@2.1: the
// certificate record (32 bytes: a byte vector at 0, a string at 16).
#ifndef HOST_COM_TESVANE_NEX_CONSTANTS_V2_1_TYPES_H
#define HOST_COM_TESVANE_NEX_CONSTANTS_V2_1_TYPES_H
#include <vendor_hidl/marshal.h>

namespace com::tesvane::nex::constants::V2_1 {

// Holds a certificate and its name in a form that can cross the process boundary: the flat record
// travels first, then the contents its vector and string point to. Both marshalling functions list
// data before name, and must agree because Parcel refuses children out of order.
struct CertificateType {
  static constexpr bool kHidlRecord = true;
  ::android::hardware::hidl_vec<uint8_t> data;
  ::android::hardware::hidl_string name;
};
static_assert(sizeof(CertificateType) == 32 && alignof(CertificateType) == 8);

inline ::android::status_t writeEmbeddedToParcel(const CertificateType& o, ::android::hardware::Parcel* p, size_t ph,
                                                 size_t po) {
  return vendor_hidl::writeFields(o, p, ph, po, &CertificateType::data, &CertificateType::name);
}
// The record is const although its pointers get filled in, since Parcel stores each child's
// address in the parent field itself.
inline ::android::status_t readEmbeddedFromParcel(const CertificateType& o, const ::android::hardware::Parcel& p,
                                                  size_t ph, size_t po) {
  return vendor_hidl::readFields(o, p, ph, po, &CertificateType::data, &CertificateType::name);
}
inline bool operator==(const CertificateType& a, const CertificateType& b) { return a.data == b.data && a.name == b.name; }

}  // namespace com::tesvane::nex::constants::V2_1

#endif
