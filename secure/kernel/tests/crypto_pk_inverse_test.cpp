// The divstep modular inverse behind the P-256 code against OpenSSL's
// BN_mod_inverse: the curve's prime and order, random odd moduli of every
// size up to 256 bits, and the edge values 0, 1, 2, m - 1 and m - 2.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <random>
#include <vector>

#include "secure/appbase/bignum/modinv256.h"

namespace modinv_test {

struct BnCtxDel {
  void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
struct BnDel {
  void operator()(BIGNUM *b) const { BN_free(b); }
};
using BnP = std::unique_ptr<BIGNUM, BnDel>;

BnP ToBn(const uint64_t v[4]) {
  uint8_t be[32];
  for (int i = 0; i < 32; ++i) be[31 - i] = static_cast<uint8_t>(v[i / 8] >> (8 * (i % 8)));
  return BnP(BN_bin2bn(be, 32, nullptr));
}

void FromBn(uint64_t v[4], const BIGNUM *b) {
  uint8_t be[32];
  ASSERT_EQ(BN_bn2binpad(b, be, 32), 32);
  for (int i = 0; i < 4; ++i) v[i] = 0;
  for (int i = 0; i < 32; ++i) v[i / 8] |= static_cast<uint64_t>(be[31 - i]) << (8 * (i % 8));
}

constexpr uint64_t kP[4] = {0xFFFFFFFFFFFFFFFFULL, 0x00000000FFFFFFFFULL, 0, 0xFFFFFFFF00000001ULL};
constexpr uint64_t kN[4] = {0xF3B9CAC2FC632551ULL, 0xBCE6FAADA7179E84ULL, 0xFFFFFFFFFFFFFFFFULL,
                            0xFFFFFFFF00000000ULL};

class ModInv : public ::testing::Test {
 protected:
  // Checks sekra_modinv256 on a against OpenSSL for modulus m; values
  // without an inverse are skipped (the result is then undefined), except 0.
  void Check(const uint64_t m[4], const uint64_t a[4]) {
    const sekra_modinv256_t md = sekra_modinv256_setup(m);
    uint64_t got[4];
    sekra_modinv256(got, a, &md);
    const BnP bm = ToBn(m), ba = ToBn(a);
    if (BN_is_zero(ba.get())) {
      EXPECT_EQ(got[0] | got[1] | got[2] | got[3], 0u);
      return;
    }
    BnP want(BN_mod_inverse(nullptr, ba.get(), bm.get(), ctx_.get()));
    if (want == nullptr) return;
    uint64_t w[4];
    FromBn(w, want.get());
    for (int i = 0; i < 4; ++i) ASSERT_EQ(got[i], w[i]) << "limb " << i << " of " << BN_bn2hex(ba.get());
    ++checked_;
  }
  // a = m - k (k small).
  static void MinusSmall(uint64_t out[4], const uint64_t m[4], uint64_t k) {
    unsigned __int128 borrow = k;
    for (int i = 0; i < 4; ++i) {
      const unsigned __int128 d = static_cast<unsigned __int128>(m[i]) - borrow;
      out[i] = static_cast<uint64_t>(d);
      borrow = (d >> 64) != 0 ? 1 : 0;
    }
  }
  void Edges(const uint64_t m[4]) {
    for (uint64_t k : {0ull, 1ull, 2ull, 3ull}) {
      uint64_t a[4] = {k, 0, 0, 0};
      Check(m, a);
    }
    for (uint64_t k : {1ull, 2ull}) {
      uint64_t a[4];
      MinusSmall(a, m, k);
      Check(m, a);
    }
  }
  std::unique_ptr<BN_CTX, BnCtxDel> ctx_{BN_CTX_new()};
  std::mt19937_64 rng_{20261214};
  int checked_ = 0;
};

TEST_F(ModInv, CurvePrimeAndOrder) {
  for (const uint64_t *m : {kP, kN}) {
    Edges(m);
    const BnP bm = ToBn(m);
    for (int i = 0; i < 2000; ++i) {
      uint64_t a[4] = {rng_(), rng_(), rng_(), rng_()};
      // Below m: drop values at or above it (rare for both moduli).
      BnP ba = ToBn(a);
      if (BN_cmp(ba.get(), bm.get()) >= 0) continue;
      Check(m, a);
    }
    // Sparse values: single bits and runs of ones, which take the longest
    // paths through the gcd.
    for (int bit = 0; bit < 256; ++bit) {
      uint64_t a[4] = {};
      a[bit / 64] = uint64_t{1} << (bit % 64);
      uint64_t run[4] = {};
      for (int j = 0; j <= bit; ++j) run[j / 64] |= uint64_t{1} << (j % 64);
      BnP ba = ToBn(a), br = ToBn(run);
      if (BN_cmp(ba.get(), bm.get()) < 0) Check(m, a);
      if (BN_cmp(br.get(), bm.get()) < 0) Check(m, run);
    }
  }
  EXPECT_GT(checked_, 4000);
}

TEST_F(ModInv, RandomOddModuliOfEverySize) {
  for (int bits = 3; bits <= 256; ++bits) {
    for (int rep = 0; rep < 8; ++rep) {
      uint64_t m[4] = {rng_(), rng_(), rng_(), rng_()};
      // Exactly `bits` bits, odd.
      for (int i = 0; i < 4; ++i) {
        const int lo = 64 * i;
        if (lo >= bits) {
          m[i] = 0;
        } else if (bits - lo < 64) {
          m[i] &= (uint64_t{1} << (bits - lo)) - 1;
        }
      }
      m[(bits - 1) / 64] |= uint64_t{1} << ((bits - 1) % 64);
      m[0] |= 1;
      const BnP bm = ToBn(m);
      Edges(m);
      for (int i = 0; i < 4; ++i) {
        uint64_t a[4] = {rng_(), rng_(), rng_(), rng_()};
        BnP ba = ToBn(a);
        BnP r(BN_new());
        BN_mod(r.get(), ba.get(), bm.get(), ctx_.get());
        FromBn(a, r.get());
        Check(m, a);
      }
    }
  }
  EXPECT_GT(checked_, 5000);
}

}  // namespace modinv_test
