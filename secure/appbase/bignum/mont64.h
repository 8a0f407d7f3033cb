// Montgomery arithmetic on 64-bit limbs behind the RSA exponentiations.
// Moduli are odd, up to kMont64Limbs limbs; values are arrays of exactly
// the modulus's limb count, least significant first.
#ifndef SECURE_APPBASE_BIGNUM_MONT64_H
#define SECURE_APPBASE_BIGNUM_MONT64_H

#include <cstdint>

#include "secure/appbase/bignum/bn.h"

// 129 u32 words plus the 64-bit blinding factor of the private modulus.
constexpr int kMont64Limbs = 68;

struct sekra_mont64_t {
  int n;                      // limbs
  uint64_t m[kMont64Limbs];   // modulus
  uint64_t rr[kMont64Limbs];  // R^2 mod m, R = 2^(64n)
  uint64_t k0;                // -m^-1 mod 2^64
};

// Sets up the context from an odd modulus of `limbs` limbs (top limb may be
// small). 0, or -1 for an even or zero modulus or too many limbs.
int sekra_mont64_setup(sekra_mont64_t* ctx, const uint64_t* m, int limbs);
// out = a*b/R mod m, fully reduced; out may alias a or b. Time depends only
// on the limb count.
void sekra_mont64_mul(uint64_t* out, const uint64_t* a, const uint64_t* b,
                      const sekra_mont64_t* ctx);
// out = a*a/R mod m; the cross products are taken once.
void sekra_mont64_sqr(uint64_t* out, const uint64_t* a, const sekra_mont64_t* ctx);
// out = a^e mod m for a below m (plain form in and out). The exponent is
// public: sliding windows branch on its bits.
void sekra_mont64_exp_public(uint64_t* out, const uint64_t* a, const uint64_t* e, int e_limbs,
                             const sekra_mont64_t* ctx);
// out = a^e mod m with a fixed 5-bit window over all 64*e_limbs exponent
// bits and a table read that touches every entry: neither the sequence of
// operations nor the memory addresses depend on the exponent. On
// processors with AVX-512 IFMA the sizes mont52.h serves run there, with
// the same result.
void sekra_mont64_exp_secret(uint64_t* out, const uint64_t* a, const uint64_t* e, int e_limbs,
                             const sekra_mont64_t* ctx);
// The same on the 64-bit limbs only, whatever the processor offers.
void sekra_mont64_exp_secret_scalar(uint64_t* out, const uint64_t* a, const uint64_t* e,
                                    int e_limbs, const sekra_mont64_t* ctx);

// Plain limb-array helpers.
// r = a mod m (r has m_limbs limbs); m's top limb nonzero.
void sekra_limbs_mod(uint64_t* r, const uint64_t* a, int a_limbs, const uint64_t* m, int m_limbs);
// out (a_limbs + b_limbs limbs) = a * b.
void sekra_limbs_mul(uint64_t* out, const uint64_t* a, int a_limbs, const uint64_t* b,
                     int b_limbs);
// Returns the carry / borrow.
uint64_t sekra_limbs_add(uint64_t* out, const uint64_t* a, const uint64_t* b, int limbs);
uint64_t sekra_limbs_sub(uint64_t* out, const uint64_t* a, const uint64_t* b, int limbs);

// Record <-> limbs: limbs words of the record's magnitude (zero above used).
void sekra_bn_to_limbs(uint64_t* out, int limbs, const sekra_bn_t* bn);
void sekra_limbs_to_bn(sekra_bn_t* bn, const uint64_t* in, int limbs);
inline int sekra_limbs_for(const sekra_bn_t* bn) { return (bn->used + 1) / 2; }

#endif  // SECURE_APPBASE_BIGNUM_MONT64_H
