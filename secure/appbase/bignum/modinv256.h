// Modular inversion for odd moduli below 2^256 by Bernstein and Yang's
// divstep gcd: a fixed number of batches of 62 steps, each step chosen by
// masks from the low bits, the batch's 2x2 transition matrix then applied
// to the full values on signed 62-bit limbs. The sequence of operations
// and memory addresses is the same for every input, so the value to invert
// may be secret.
#ifndef SECURE_APPBASE_BIGNUM_MODINV256_H
#define SECURE_APPBASE_BIGNUM_MODINV256_H

#include <cstdint>

struct sekra_modinv256_t {
  int64_t m[5];      // the modulus on signed 62-bit limbs
  uint64_t m_inv62;  // m^-1 mod 2^62
};

// The set-up of an odd modulus given as four 64-bit limbs (least
// significant first).
constexpr sekra_modinv256_t sekra_modinv256_setup(const uint64_t m[4]) {
  sekra_modinv256_t md{};
  constexpr uint64_t kMask = (uint64_t{1} << 62) - 1;
  md.m[0] = static_cast<int64_t>(m[0] & kMask);
  md.m[1] = static_cast<int64_t>(((m[0] >> 62) | (m[1] << 2)) & kMask);
  md.m[2] = static_cast<int64_t>(((m[1] >> 60) | (m[2] << 4)) & kMask);
  md.m[3] = static_cast<int64_t>(((m[2] >> 58) | (m[3] << 6)) & kMask);
  md.m[4] = static_cast<int64_t>(m[3] >> 56);
  uint64_t x = m[0];  // Newton iteration for m^-1 mod 2^64
  for (int i = 0; i < 6; ++i) x *= 2 - m[0] * x;
  md.m_inv62 = x & kMask;
  return md;
}

// out = a^-1 mod m for a below m with gcd(a, m) = 1; 0 for a = 0. out may
// alias a.
void sekra_modinv256(uint64_t out[4], const uint64_t a[4], const sekra_modinv256_t* mod);

#endif  // SECURE_APPBASE_BIGNUM_MODINV256_H
