// 64-bit add and subtract with carry for the limb arithmetic. On x86-64 the
// intrinsics keep a chain of them in the flags register (128-bit
// arithmetic makes the compiler rebuild each carry from shifts); elsewhere
// 128-bit arithmetic does the same work. Results should go through locals:
// writing them through array pointers inside a chain breaks it up.
#ifndef SECURE_APPBASE_BIGNUM_CARRY_H
#define SECURE_APPBASE_BIGNUM_CARRY_H

#include <cstdint>

#include "secure/appbase/bignum/wide.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace sekra_detail {

#if defined(__x86_64__)
inline unsigned char addc(unsigned char c, uint64_t a, uint64_t b, uint64_t* r) {
  unsigned long long out;
  c = _addcarry_u64(c, a, b, &out);
  *r = out;
  return c;
}
inline unsigned char subb(unsigned char c, uint64_t a, uint64_t b, uint64_t* r) {
  unsigned long long out;
  c = _subborrow_u64(c, a, b, &out);
  *r = out;
  return c;
}
#else
inline unsigned char addc(unsigned char c, uint64_t a, uint64_t b, uint64_t* r) {
  const u128 s = static_cast<u128>(a) + b + c;
  *r = static_cast<uint64_t>(s);
  return static_cast<unsigned char>(s >> 64);
}
inline unsigned char subb(unsigned char c, uint64_t a, uint64_t b, uint64_t* r) {
  const u128 d = static_cast<u128>(a) - b - c;
  *r = static_cast<uint64_t>(d);
  return static_cast<unsigned char>((d >> 64) & 1u);
}
#endif

}  // namespace sekra_detail

#endif  // SECURE_APPBASE_BIGNUM_CARRY_H
