// Montgomery arithmetic on 52-bit digits with the processor's 52-bit
// multiply-add instructions (AVX-512 IFMA), used in place of the 64-bit
// limb code for secret-exponent exponentiations where the processor has
// them. Values cross this interface as 64-bit limb arrays like mont64.h's;
// inside, a value of D digits fills D of the 8-digit vectors' lanes and
// the Montgomery radix is R52 = 2^(52*D).
#ifndef SECURE_APPBASE_BIGNUM_MONT52_H
#define SECURE_APPBASE_BIGNUM_MONT52_H

#include <cstdint>

#include "secure/appbase/bignum/mont64.h"

// True when the processor runs the 52-bit path (checked once).
bool sekra_mont52_available();
// Digits D of the 52-bit form for a modulus of `limbs` 64-bit limbs, or 0
// when that size has no 52-bit path (or the processor lacks it).
int sekra_mont52_digits(int limbs);
// out = a^e mod m as sekra_mont64_exp_secret computes it (same window,
// same table read that touches every entry, bit-identical result).
// 0, or -1 when the 52-bit path does not serve this size or processor; the
// caller then takes the 64-bit path.
int sekra_mont52_exp_secret(uint64_t* out, const uint64_t* a, const uint64_t* e, int e_limbs,
                            const sekra_mont64_t* ctx);
// The same for two moduli of one limb count at once (the two halves of a
// CRT private operation): both exponentiations run in one loop. 0, or -1
// (also when the limb counts differ) and the caller goes one by one.
int sekra_mont52_exp_secret2(uint64_t* out0, const uint64_t* a0, const uint64_t* e0,
                             const sekra_mont64_t* ctx0, uint64_t* out1, const uint64_t* a1,
                             const uint64_t* e1, const sekra_mont64_t* ctx1, int e_limbs);
// out = a*b/R52 mod m (fully reduced) for a, b below m, and the square;
// for tests. -1 as above.
int sekra_mont52_mul(uint64_t* out, const uint64_t* a, const uint64_t* b,
                     const sekra_mont64_t* ctx);
int sekra_mont52_sqr(uint64_t* out, const uint64_t* a, const sekra_mont64_t* ctx);

#endif  // SECURE_APPBASE_BIGNUM_MONT52_H
