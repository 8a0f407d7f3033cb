// The general-curve set through the entry table (slots 11 to 20) on P-224,
// P-384, P-521, secp256k1 and secp128r2 (cofactor 4): ECDSA and ECDH
// against OpenSSL in both directions, public keys from private keys, and the
// refusal of points off the curve or outside the subgroup.
#include <gtest/gtest.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <array>
#include <string>

#include "secure/appbase/tests/lib_fixture.h"
#include "secure/appbase/tests/pk_oracle.h"

namespace {

using CurveInitFn = int32_t (*)(nubra_curve_t*, const char*, const char*, const char*, const char*,
                           const char*, const char*, uint32_t);
using CurveSignFn = int32_t (*)(const uint8_t*, uint32_t, const nubra_num_t*, nubra_sig_t*,
                           const nubra_curve_t*);
using CurveVerifyFn = int32_t (*)(const uint8_t*, uint32_t, const nubra_point_t*, const nubra_sig_t*,
                             const nubra_curve_t*);
using CurveEcdhFn = int32_t (*)(uint8_t*, const nubra_num_t*, const nubra_point_t*,
                           const nubra_curve_t*);
using CurveGenFn = int32_t (*)(nubra_num_t*, nubra_point_t*, const nubra_curve_t*);
using CurvePubFn = int32_t (*)(const nubra_num_t*, nubra_point_t*, const nubra_curve_t*);
using CurveLoadFn = int32_t (*)(nubra_num_t*, const uint8_t*, uint32_t, const nubra_curve_t*, uint32_t);
using CurveStoreFn = int32_t (*)(uint8_t*, uint32_t, const nubra_num_t*, const nubra_curve_t*, uint32_t);
using CurveLessFn = int32_t (*)(const nubra_num_t*, const nubra_num_t*, const nubra_mod_ctx_t*);
using CurveParseFn = int32_t (*)(nubra_num_t*, const void*, uint32_t, uint32_t);

std::string BnHex(const BIGNUM* b) {
  char* h = BN_bn2hex(b);
  std::string s(h);
  OPENSSL_free(h);
  return s;
}

struct CurveCase {
  const char* name;  // OpenSSL group name
  int nid;
  uint32_t digest;  // hash id of the digest signed
};

class NubraTest : public LibTest, public ::testing::WithParamInterface<CurveCase> {
 protected:
  // The curve's parameters as OpenSSL has them, set up through slot 11.
  void SetUpCurve(int nid) {
    EC_GROUP* g = EC_GROUP_new_by_curve_name(nid);
    ASSERT_NE(g, nullptr);
    BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
    EC_GROUP_get_curve(g, p, a, b, nullptr);
    EC_POINT_get_affine_coordinates(g, EC_GROUP_get0_generator(g), x, y, nullptr);
    field_bytes_ = static_cast<size_t>(BN_num_bytes(p));
    order_bytes_ = static_cast<size_t>(BN_num_bytes(EC_GROUP_get0_order(g)));
    ASSERT_EQ(Ecc<CurveInitFn>(11)(&curve_, BnHex(p).c_str(), BnHex(a).c_str(), BnHex(b).c_str(),
                              BnHex(x).c_str(), BnHex(y).c_str(),
                              BnHex(EC_GROUP_get0_order(g)).c_str(),
                              static_cast<uint32_t>(BN_get_word(EC_GROUP_get0_cofactor(g)))),
              0);
    for (BIGNUM* v : {p, a, b, x, y}) BN_free(v);
    EC_GROUP_free(g);
  }
  nubra_num_t Num(const Bytes& be) {
    nubra_num_t n;
    EXPECT_EQ(Ecc<CurveParseFn>(20)(&n, be.data(), static_cast<uint32_t>(be.size()), 256), 0);
    return n;
  }
  Bytes Be(const nubra_num_t& n, size_t len, uint32_t kind) {
    Bytes out(len);
    EXPECT_EQ(Ecc<CurveStoreFn>(18)(out.data(), static_cast<uint32_t>(len), &n, &curve_, kind), 0);
    return out;
  }
  nubra_point_t FromOssl(EVP_PKEY* key) {
    const Bytes pub = pk::EcPub(key);
    const size_t f = field_bytes_;
    nubra_point_t q{Num(Bytes(pub.begin() + 1, pub.begin() + 1 + static_cast<long>(f))),
                    Num(Bytes(pub.begin() + 1 + static_cast<long>(f), pub.end())), 0};
    return q;
  }
  Bytes Uncompressed(const nubra_point_t& q) {
    Bytes out = {4};
    const Bytes x = Be(q.x, field_bytes_, 0), y = Be(q.y, field_bytes_, 0);
    out.insert(out.end(), x.begin(), x.end());
    out.insert(out.end(), y.begin(), y.end());
    return out;
  }
  // The 72-byte secret holds x as little-endian words.
  Bytes SecretBe(const uint8_t* secret) {
    Bytes out(field_bytes_);
    for (size_t i = 0; i < field_bytes_; ++i) out[field_bytes_ - 1 - i] = secret[i];
    return out;
  }

  nubra_curve_t curve_{};
  size_t field_bytes_ = 0, order_bytes_ = 0;
};

TEST_P(NubraTest, EcdsaEcdhAndPublicKeysAgreeWithOpenSsl) {
  const CurveCase& c = GetParam();
  SetUpCurve(c.nid);
  std::mt19937 rng(static_cast<unsigned>(c.nid));
  for (int round = 0; round < 2; ++round) {
    EVP_PKEY* theirs = EVP_EC_gen(c.name);
    ASSERT_NE(theirs, nullptr);
    const nubra_point_t their_pub = FromOssl(theirs);
    // The public key of OpenSSL's private key.
    const nubra_num_t their_d = Num(pk::Param(theirs, OSSL_PKEY_PARAM_PRIV_KEY));
    nubra_point_t derived{};
    ASSERT_EQ(Ecc<CurvePubFn>(16)(&their_d, &derived, &curve_), 0);
    EXPECT_EQ(Uncompressed(derived), pk::EcPub(theirs));

    nubra_num_t d{};
    nubra_point_t q{};
    ASSERT_EQ(Ecc<CurveGenFn>(15)(&d, &q, &curve_), 0);
    EVP_PKEY* ours = pk::EcFromPub(c.name, Uncompressed(q));
    ASSERT_NE(ours, nullptr);
    // ECDSA both ways (OpenSSL takes the leftmost bits of a long digest too).
    const Bytes digest = pk::Digest(c.digest, RandomBytes(rng, 40));
    nubra_sig_t sig{};
    ASSERT_EQ(Ecc<CurveSignFn>(12)(digest.data(), static_cast<uint32_t>(digest.size()), &d, &sig, &curve_), 0);
    EXPECT_TRUE(pk::EcdsaVerify(ours, digest, Be(sig.r, order_bytes_, 5), Be(sig.s, order_bytes_, 5)));
    EXPECT_EQ(Ecc<CurveVerifyFn>(13)(digest.data(), static_cast<uint32_t>(digest.size()), &q, &sig, &curve_), 0);
    auto rs = pk::EcdsaSign(theirs, digest, order_bytes_);
    nubra_sig_t their_sig{Num(rs.first), Num(rs.second)};
    EXPECT_EQ(Ecc<CurveVerifyFn>(13)(digest.data(), static_cast<uint32_t>(digest.size()), &their_pub,
                                &their_sig, &curve_),
              0);
    their_sig.s.w[0] ^= 4;
    EXPECT_EQ(Ecc<CurveVerifyFn>(13)(digest.data(), static_cast<uint32_t>(digest.size()), &their_pub,
                                &their_sig, &curve_),
              1);
    // ECDH both ways.
    uint8_t secret[72];
    ASSERT_EQ(Ecc<CurveEcdhFn>(14)(secret, &d, &their_pub, &curve_), 0);
    EXPECT_EQ(SecretBe(secret), pk::Derive(theirs, ours));
    EVP_PKEY_free(ours);
    EVP_PKEY_free(theirs);
  }
  // A point off the curve is refused by verification and key agreement.
  nubra_num_t d{};
  nubra_point_t q{};
  ASSERT_EQ(Ecc<CurveGenFn>(15)(&d, &q, &curve_), 0);
  nubra_point_t off = q;
  off.y.w[0] ^= 1;
  uint8_t secret[72];
  std::memset(secret, 0xEE, sizeof secret);
  EXPECT_EQ(Ecc<CurveEcdhFn>(14)(secret, &d, &off, &curve_), 1);
  EXPECT_EQ(Bytes(secret, secret + 72), Bytes(72, 0)) << "the secret is cleared";
  const Bytes digest = pk::Digest(c.digest, Str("x"));
  nubra_sig_t sig{};
  ASSERT_EQ(Ecc<CurveSignFn>(12)(digest.data(), static_cast<uint32_t>(digest.size()), &d, &sig, &curve_), 0);
  EXPECT_EQ(Ecc<CurveVerifyFn>(13)(digest.data(), static_cast<uint32_t>(digest.size()), &off, &sig, &curve_), 1);
  // Coordinates not below p are refused.
  nubra_point_t big = q;
  big.x = curve_.p;
  EXPECT_EQ(Ecc<CurveEcdhFn>(14)(secret, &d, &big, &curve_), 1);
  // Signature halves 0 and n are refused.
  nubra_sig_t zero_r = sig;
  std::memset(zero_r.r.w, 0, sizeof zero_r.r.w);
  EXPECT_EQ(Ecc<CurveVerifyFn>(13)(digest.data(), static_cast<uint32_t>(digest.size()), &q, &zero_r, &curve_), 1);
  nubra_sig_t n_s = sig;
  n_s.s = curve_.n;
  EXPECT_EQ(Ecc<CurveVerifyFn>(13)(digest.data(), static_cast<uint32_t>(digest.size()), &q, &n_s, &curve_), 1);
  // Private keys 0 and n have no public key; 1 gives G.
  nubra_num_t zero{}, one{};
  one.w[0] = 1;
  nubra_point_t out{};
  EXPECT_EQ(Ecc<CurvePubFn>(16)(&zero, &out, &curve_), 1);
  EXPECT_EQ(Ecc<CurvePubFn>(16)(&curve_.n, &out, &curve_), 1);
  ASSERT_EQ(Ecc<CurvePubFn>(16)(&one, &out, &curve_), 0);
  EXPECT_EQ(std::memcmp(out.x.w, curve_.g_affine.x.w, sizeof out.x.w), 0);
}

INSTANTIATE_TEST_SUITE_P(Curves, NubraTest,
                         ::testing::Values(CurveCase{"P-224", NID_secp224r1, 3},
                                           CurveCase{"P-256", NID_X9_62_prime256v1, 3},
                                           CurveCase{"P-384", NID_secp384r1, 5},
                                           CurveCase{"P-521", NID_secp521r1, 6},
                                           CurveCase{"secp256k1", NID_secp256k1, 3},
                                           CurveCase{"secp128r2", NID_secp128r2, 2}),
                         [](const auto& info) {
                           std::string s = info.param.name;
                           for (char& ch : s) ch = ch == '-' ? '_' : ch;
                           return s;
                         });

TEST_F(LibTest, SmallSubgroupPointsAreRefusedOnACurveWithCofactor) {
  // secp128r2 has cofactor 4: n * R for a random curve point R lies in the
  // small subgroup.
  EC_GROUP* g = EC_GROUP_new_by_curve_name(NID_secp128r2);
  BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
  EC_GROUP_get_curve(g, p, a, b, nullptr);
  EC_POINT_get_affine_coordinates(g, EC_GROUP_get0_generator(g), x, y, nullptr);
  nubra_curve_t curve{};
  ASSERT_EQ(Ecc<CurveInitFn>(11)(&curve, BnHex(p).c_str(), BnHex(a).c_str(), BnHex(b).c_str(),
                            BnHex(x).c_str(), BnHex(y).c_str(),
                            BnHex(EC_GROUP_get0_order(g)).c_str(), 4),
            0);
  EC_POINT* r = EC_POINT_new(g);
  EC_POINT* small = EC_POINT_new(g);
  BIGNUM* rx = BN_new();
  bool found = false;
  for (unsigned i = 1; i < 200 && !found; ++i) {
    BN_set_word(rx, i);
    if (EC_POINT_set_compressed_coordinates(g, r, rx, 0, nullptr) != 1) continue;
    EC_POINT_mul(g, small, nullptr, r, EC_GROUP_get0_order(g), nullptr);
    found = EC_POINT_is_at_infinity(g, small) == 0;
  }
  ASSERT_TRUE(found);
  EC_POINT_get_affine_coordinates(g, small, x, y, nullptr);
  Bytes xb = pk::BnBytes(x, 16), yb = pk::BnBytes(y, 16);
  nubra_point_t bad{};
  ASSERT_EQ(Ecc<CurveParseFn>(20)(&bad.x, xb.data(), 16, 256), 0);
  ASSERT_EQ(Ecc<CurveParseFn>(20)(&bad.y, yb.data(), 16, 256), 0);
  nubra_num_t d{};
  nubra_point_t q{};
  ASSERT_EQ(Ecc<CurveGenFn>(15)(&d, &q, &curve), 0);
  uint8_t secret[72];
  EXPECT_EQ(Ecc<CurveEcdhFn>(14)(secret, &d, &bad, &curve), 1);
  EXPECT_EQ(Bytes(secret, secret + 72), Bytes(72, 0));
  // With the subgroup check skipped (mode bit 16) the point is taken.
  EXPECT_EQ(nubra_ecdh(secret, &d, &bad, &curve, 4 | 16), 0);
  // The valid key agrees with itself.
  EXPECT_EQ(Ecc<CurveEcdhFn>(14)(secret, &d, &q, &curve), 0);
  for (BIGNUM* v : {p, a, b, x, y, rx}) BN_free(v);
  EC_POINT_free(r);
  EC_POINT_free(small);
  EC_GROUP_free(g);
}

TEST_F(LibTest, NumbersCurveSetUpAndConversions) {
  using P = CurveParseFn;
  nubra_num_t n{};
  // Hexadecimal with blanks and mixed case; a letter x is refused.
  ASSERT_EQ(Ecc<P>(20)(&n, "Ab cd\t01", 8, 16), 0);
  EXPECT_EQ(n.w[0], 0xABCD01u);
  EXPECT_EQ(Ecc<P>(20)(&n, "12x4", 4, 16), 1);
  EXPECT_EQ(Ecc<P>(20)(&n, "1234", 0, 16), 16);
  EXPECT_EQ(Ecc<P>(20)(&n, "1234", 4, 8), 1);
  ASSERT_EQ(Ecc<P>(20)(&n, "4294967296", 10, 10), 0);
  EXPECT_EQ(n.w[0], 0u);
  EXPECT_EQ(n.w[1], 1u);
  // Curve set-up refusals: a missing text, Gx >= p, cofactor 0, kind 8.
  const char* p = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
  const char* a = "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc";
  const char* b = "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b";
  const char* gx = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296";
  const char* gy = "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
  const char* order = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
  nubra_curve_t c{};
  EXPECT_EQ(Ecc<CurveInitFn>(11)(&c, p, a, b, gx, nullptr, order, 1), 16);
  EXPECT_EQ(Ecc<CurveInitFn>(11)(&c, p, a, b, p, gy, order, 1), 1);
  EXPECT_EQ(Ecc<CurveInitFn>(11)(&c, p, a, b, gx, gy, order, 0), 1);
  EXPECT_EQ(nubra_curve_from_text(&c, p, a, b, gx, gy, order, 1, 8), -1);
  ASSERT_EQ(Ecc<CurveInitFn>(11)(&c, p, a, b, gx, gy, order, 1), 0);
  EXPECT_EQ(c.field.words, 9u);
  for (uint32_t w : c.root.w) EXPECT_EQ(w, 0u);  // p = 3 mod 4
  // Digest to integer: 48 bytes keep the first 32 with kind 7, all with 0.
  Bytes d48(48);
  for (size_t i = 0; i < 48; ++i) d48[i] = static_cast<uint8_t>(i + 1);
  nubra_num_t e7{}, e0{};
  ASSERT_EQ(Ecc<CurveLoadFn>(17)(&e7, d48.data(), 48, &c, 7), 0);
  ASSERT_EQ(Ecc<CurveLoadFn>(17)(&e0, d48.data(), 48, &c, 0), 0);
  Bytes out(32);
  ASSERT_EQ(Ecc<CurveStoreFn>(18)(out.data(), 32, &e7, &c, 5), 0);
  EXPECT_EQ(out, Bytes(d48.begin(), d48.begin() + 32));
  EXPECT_EQ(e0.w[0], 0x2D2E2F30u);
  EXPECT_EQ(Ecc<CurveStoreFn>(18)(out.data(), 32, &e7, &c, 10), 1);
  EXPECT_EQ(Ecc<CurveStoreFn>(18)(out.data(), 31, &e7, &c, 5), 1);  // the top byte would be cut
  EXPECT_EQ(Ecc<CurveLessFn>(19)(&e0, &e7, &c.order), 0);
  EXPECT_EQ(Ecc<CurveLessFn>(19)(&e7, &c.n, &c.order), 1);
  // A curve record never laid out: verification reports 21.
  nubra_curve_t blank{};
  nubra_sig_t sig{};
  nubra_point_t q{};
  EXPECT_EQ(Ecc<CurveVerifyFn>(13)(d48.data(), 32, &q, &sig, &blank), 21);
  // A 66-byte digest on a 521-bit order keeps its leftmost 521 bits.
  nubra_curve_t c521{};
  EC_GROUP* g = EC_GROUP_new_by_curve_name(NID_secp521r1);
  c521.order.bits = 521;
  c521.order.modulus = c521.n.w;
  Bytes d66(66, 0xFF);
  nubra_num_t e521{};
  ASSERT_EQ(nubra_digest_to_int(&e521, d66.data(), 66, &c521), 0);
  EXPECT_EQ(e521.w[15], 0xFFFFFFFFu);
  EXPECT_EQ(e521.w[16], 0x1FFu);
  EXPECT_EQ(e521.w[17], 0u);
  EC_GROUP_free(g);
}

}  // namespace

namespace {

// Point import from x alone (square roots on p = 3 mod 4 and, through the
// Tonelli-Shanks constant, p = 1 mod 4), scalar multiplication edge cases
// in both modes, and the verification modes.
class NubraPointTest : public NubraTest {};

TEST_P(NubraPointTest, ImportFromXScalarEdgesAndModes) {
  SetUpCurve(GetParam().nid);
  nubra_num_t d{};
  nubra_point_t q{};
  ASSERT_EQ(Ecc<CurveGenFn>(15)(&d, &q, &curve_), 0);
  // y from x with either parity gives q or -q.
  for (uint32_t parity : {0u, 1u}) {
    nubra_point_t xonly{q.x, {}, 0};
    nubra_jpoint_t j;
    ASSERT_EQ(nubra_import(&j, &xonly, &curve_, 2 | parity), 0);
    nubra_point_t back;
    ASSERT_EQ(nubra_to_affine(&back, &j, &curve_), 0);
    EXPECT_EQ(back.y.w[0] & 1u, parity);
    EXPECT_EQ(std::memcmp(back.x.w, q.x.w, sizeof q.x.w), 0);
    if ((q.y.w[0] & 1u) == parity) {
      EXPECT_EQ(std::memcmp(back.y.w, q.y.w, sizeof q.y.w), 0);
    }
  }
  // An x whose right-hand side is not a square fails and leaves G.
  nubra_point_t bad{};
  bool refused = false;
  for (uint32_t x = 1; x < 64 && !refused; ++x) {
    bad.x.w[0] = x;
    nubra_jpoint_t j;
    if (nubra_import(&j, &bad, &curve_, 2) != 0) {
      refused = true;
      EXPECT_EQ(std::memcmp(&j.X, &curve_.g.X, sizeof j.X), 0);
    }
  }
  EXPECT_TRUE(refused);
  // k = 0, 1, 2, 15, 16, 17, n - 1, n - 16 in secret and public mode agree,
  // and match sums built by addition.
  nubra_num_t ks[8] = {};
  for (uint32_t i = 0; i < 6; ++i) ks[i].w[0] = std::array<uint32_t, 6>{0, 1, 2, 15, 16, 17}[i];
  ks[6] = curve_.n;
  ks[6].w[0] -= 1;
  ks[7] = curve_.n;
  ks[7].w[0] -= 16;
  nubra_point_t res[8];
  for (int i = 0; i < 8; ++i) {
    nubra_jpoint_t a, b;
    ASSERT_EQ(nubra_scalar_mult(&a, &ks[i], &curve_.g, &curve_, 0), 0);
    ASSERT_EQ(nubra_scalar_mult(&b, &ks[i], &curve_.g, &curve_, 1), 0);
    nubra_point_t pb;
    ASSERT_EQ(nubra_to_affine(&res[i], &a, &curve_), 0);
    ASSERT_EQ(nubra_to_affine(&pb, &b, &curve_), 0);
    EXPECT_EQ(std::memcmp(&res[i], &pb, sizeof pb), 0) << i;
  }
  EXPECT_EQ(res[0].flags, NUBRA_INFINITY);
  EXPECT_EQ(std::memcmp(res[1].x.w, curve_.g_affine.x.w, sizeof res[1].x.w), 0);
  EXPECT_EQ(std::memcmp(res[1].y.w, curve_.g_affine.y.w, sizeof res[1].y.w), 0);
  // (n - 1) G = -G and (n - 16) G = -16G: same x, other y.
  EXPECT_EQ(std::memcmp(res[6].x.w, res[1].x.w, sizeof res[6].x.w), 0);
  EXPECT_NE(std::memcmp(res[6].y.w, res[1].y.w, sizeof res[6].y.w), 0);
  EXPECT_EQ(std::memcmp(res[7].x.w, res[4].x.w, sizeof res[7].x.w), 0);
  EXPECT_NE(std::memcmp(res[7].y.w, res[4].y.w, sizeof res[7].y.w), 0);
  // The point at infinity multiplies to itself; out equal to P is refused.
  nubra_jpoint_t inf{};
  inf.flags = NUBRA_INFINITY;
  nubra_jpoint_t out;
  EXPECT_EQ(nubra_scalar_mult(&out, &ks[2], &inf, &curve_, 0), 0);
  EXPECT_NE(out.flags & NUBRA_INFINITY, 0u);
  nubra_jpoint_t self = curve_.g;
  EXPECT_EQ(nubra_scalar_mult(&self, &ks[2], &self, &curve_, 0), -1);
  nubra_curve_t blank{};
  EXPECT_EQ(nubra_scalar_mult(&out, &ks[2], &curve_.g, &blank, 0), -1);
  // Verification modes other than 4 and 2 answer 0.
  nubra_num_t e{};
  e.w[0] = 12345;
  nubra_sig_t sig{};
  ASSERT_EQ(nubra_sign(&sig, &e, &d, &curve_), 0);
  EXPECT_EQ(nubra_verify(&e, &q, &sig, &curve_, 4), 1);
  nubra_point_t xq = q;
  EXPECT_EQ(nubra_verify(&e, &xq, &sig, &curve_, 2), 1) << "parity from bit 0 of y";
  EXPECT_EQ(nubra_verify(&e, &q, &sig, &curve_, 6), 0);
  EXPECT_EQ(nubra_verify(&e, &q, &sig, &curve_, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Curves, NubraPointTest,
                         ::testing::Values(CurveCase{"P-224", NID_secp224r1, 3},
                                           CurveCase{"P-256", NID_X9_62_prime256v1, 3},
                                           CurveCase{"secp256k1", NID_secp256k1, 3}),
                         [](const auto& info) {
                           std::string s = info.param.name;
                           for (char& ch : s) ch = ch == '-' ? '_' : ch;
                           return s;
                         });

}  // namespace
