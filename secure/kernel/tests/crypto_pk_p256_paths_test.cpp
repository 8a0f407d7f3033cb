// The P-256 code's inner paths against OpenSSL: the divstep modular
// inverse (the curve's prime and order, random odd moduli of every size up
// to 256 bits, the edge values 0, 1, 2, m - 1 and m - 2), the fixed-base
// multiplication at the scalars whose signed 6-bit digits carry the most,
// and the verification sum where a generator multiple meets the
// accumulator (doubling) or its negation (cancellation).
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "secure/appbase/bignum/modinv256.h"
#include "secure/appbase/tests/pk_oracle.h"
#include "secure/kernel/crypto/pk/ecc_p256.h"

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

// OpenSSL's group and helpers for points and scalars of the kernel's records.
class P256Paths : public ::testing::Test {
 protected:
  void TearDown() override {
    EC_GROUP_free(group_);
    BN_CTX_free(bc_);
  }
  BnP Hexbn(const std::string &hex) {
    BIGNUM *b = nullptr;
    BN_hex2bn(&b, hex.c_str());
    return BnP(b);
  }
  static bigval_t Val(const BIGNUM *b) {
    uint8_t be[32];
    BN_bn2binpad(b, be, 32);
    bigval_t v;
    bigval_from_bytes(be, &v, 32);
    return v;
  }
  affine_point_t Affine(const EC_POINT *pt) {
    BnP x(BN_new()), y(BN_new());
    EXPECT_EQ(EC_POINT_get_affine_coordinates(group_, pt, x.get(), y.get(), bc_), 1);
    return affine_point_t{Val(x.get()), Val(y.get()), 0};
  }
  // k*G by OpenSSL.
  affine_point_t TimesG(const BIGNUM *k) {
    EC_POINT *pt = EC_POINT_new(group_);
    EC_POINT_mul(group_, pt, k, nullptr, nullptr, bc_);
    const affine_point_t out = Affine(pt);
    EC_POINT_free(pt);
    return out;
  }
  EC_GROUP *group_ = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  BN_CTX *bc_ = BN_CTX_new();
  const BnP n_ = Hexbn("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
};

TEST_F(P256Paths, BaseMultiplicationAtSignedDigitEdges) {
  // Windows of 32 and 33 (the largest digit and the first that carries),
  // runs of ones, single top bits and the values next to n.
  std::vector<std::string> scalars = {"01", "02", "1f", "20", "21", "3f", "40", "41", "7ff", "800", "820",
                                      "861", "FFF",
                                      "8208208208208208208208208208208208208208208208208208208208208208",
                                      "8618618618618618618618618618618618618618618618618618618618618618",
                                      "C30C30C30C30C30C30C30C30C30C30C30C30C30C30C30C30C30C30C30C30C30C",
                                      "8000000000000000000000000000000000000000000000000000000000000000",
                                      "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                      "1000000000000000000000000000000000000000000000000000000000000000"};
  for (int delta : {1, 2, 31, 32, 33, 63, 64, 65}) {
    BnP k(BN_dup(n_.get()));
    BN_sub_word(k.get(), static_cast<BN_ULONG>(delta));
    char *h = BN_bn2hex(k.get());
    scalars.emplace_back(h);
    OPENSSL_free(h);
  }
  for (const std::string &hex : scalars) {
    const BnP k = Hexbn(hex);
    const bigval_t kv = Val(k.get());
    affine_point_t got{};
    ASSERT_EQ(ECC_mul_base_point(&got, &kv), 0) << hex;
    const affine_point_t want = TimesG(k.get());
    ASSERT_EQ(got.infinity, 0u) << hex;
    EXPECT_EQ(std::memcmp(got.x.data, want.x.data, 32), 0) << hex;
    EXPECT_EQ(std::memcmp(got.y.data, want.y.data, 32), 0) << hex;
  }
  // k = 0 and k = n give the point at infinity.
  const BnP zero = Hexbn("00");
  for (const BIGNUM *k : {static_cast<const BIGNUM *>(zero.get()), static_cast<const BIGNUM *>(n_.get())}) {
    const bigval_t kv = Val(k);
    affine_point_t got{};
    ECC_mul_base_point(&got, &kv);
    EXPECT_EQ(got.infinity, 1u);
  }
}

// Verification of a signature whose scalars are u1 = 3 and u2 = 2 for the
// key Q = (3/2) G: the sum first holds u2 Q = 3G from the key's table, and
// the generator's table then adds 3G to it, a doubling. With -Q the
// generator's 3G meets -3G and the sum is the point at infinity (refused).
TEST_F(P256Paths, VerificationWhereTheGeneratorTermMeetsTheSum) {
  BnP two(BN_new()), three(BN_new()), six(BN_new()), c(BN_new());
  BN_set_word(two.get(), 2);
  BN_set_word(three.get(), 3);
  BN_set_word(six.get(), 6);
  BN_mod_inverse(c.get(), two.get(), n_.get(), bc_);
  BN_mod_mul(c.get(), c.get(), three.get(), n_.get(), bc_);  // 3/2 mod n
  affine_point_t q = TimesG(c.get());
  const affine_point_t six_g = TimesG(six.get());
  // r = x(6G) mod n, s = r / 2, e = 3 s: u1 = e/s = 3, u2 = r/s = 2.
  uint8_t xb[32];
  bigval_to_bytes(&six_g.x, xb, 32);
  BnP r(BN_bin2bn(xb, 32, nullptr)), s(BN_new()), e(BN_new()), inv2(BN_new());
  BN_nnmod(r.get(), r.get(), n_.get(), bc_);
  BN_mod_inverse(inv2.get(), two.get(), n_.get(), bc_);
  BN_mod_mul(s.get(), r.get(), inv2.get(), n_.get(), bc_);
  BN_mod_mul(e.get(), s.get(), three.get(), n_.get(), bc_);
  const bigval_t ev = Val(e.get());
  const bigval_t sig[2] = {Val(r.get()), Val(s.get())};
  EXPECT_EQ(ECDSA_verify(&ev, &q, sig), 0);

  // OpenSSL agrees on the same key and signature.
  Bytes pub(65, 0x04), eb(32), rb(32), sb(32);
  bigval_to_bytes(&q.x, pub.data() + 1, 32);
  bigval_to_bytes(&q.y, pub.data() + 33, 32);
  BN_bn2binpad(e.get(), eb.data(), 32);
  BN_bn2binpad(r.get(), rb.data(), 32);
  BN_bn2binpad(s.get(), sb.data(), 32);
  EVP_PKEY *key = pk::EcFromPub("prime256v1", pub);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(pk::EcdsaVerify(key, eb, rb, sb));
  EVP_PKEY_free(key);

  // -Q: 3G - 3G, the point at infinity.
  BnP p = Hexbn("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
  uint8_t yb[32];
  bigval_to_bytes(&q.y, yb, 32);
  BnP y(BN_bin2bn(yb, 32, nullptr));
  BN_sub(y.get(), p.get(), y.get());
  q.y = Val(y.get());
  EXPECT_EQ(ECDSA_verify(&ev, &q, sig), 1);
}

}  // namespace modinv_test
