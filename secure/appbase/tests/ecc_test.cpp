// Elliptic curves through the entry table: OpenSSL P-256 keys parsed from
// PKCS #8, ECDSA and ECDH against OpenSSL both ways, and the refusals of
// invalid points and signatures.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "secure/appbase/ecc/p256/p256.h"
#include "secure/appbase/tests/lib_fixture.h"
#include "secure/appbase/tests/pk_oracle.h"

namespace {

using GenFn = int32_t (*)(sekra_p256_point_t*, sekra_p256_num_t*);
using EcdhFn = int32_t (*)(sekra_p256_point_t*, const sekra_p256_num_t*, const sekra_p256_point_t*);
using SignFn = int32_t (*)(const sekra_p256_num_t*, const sekra_p256_num_t*, sekra_p256_sig_t*);
using VerifyFn = int32_t (*)(const sekra_p256_num_t*, const sekra_p256_point_t*,
                             const sekra_p256_sig_t*);
using LoadFn = void (*)(sekra_p256_num_t*, const uint8_t*, uint32_t);
using FlipFn = int32_t (*)(uint8_t*, uint32_t);
using OnCurveFn = int32_t (*)(const sekra_p256_point_t*);

// The field prime p and the group order n, as big-endian hex that Hex turns into bytes and
// BN_hex2bn into BIGNUMs. p is larger than n, so a valid x coordinate can be n or more and has to
// be reduced before it serves as a signature's r.
const char* kP = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
const char* kN = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
const char* kGx = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296";
const char* kGy = "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";

// The field paths to run a test on: the BMI2/ADX one (where the processor
// has it) and the portable one, chosen for the scope of one object.
std::vector<int32_t> FieldPaths() {
  // The fast path comes first, so it is the one the field test takes as its reference. The list
  // always ends with the portable path, so a loop over it runs at least once on every processor.
  if (sekra_p256_fast_field_available() != 0) return {1, 0};
  return {0};
}
// The chosen path is library state that outlives a call, so an object of this type must live as
// long as the calls it is meant to steer. Copying is deleted because a second destructor would put
// the old setting back a second time, perhaps in the middle of another object's scope.
class FieldPath {
 public:
  // Relies on the setter returning the setting it replaces; that value is what the destructor
  // hands back.
  explicit FieldPath(int32_t fast) : previous_(sekra_p256_set_fast_field(fast)) {}
  // Also runs when an ASSERT leaves the test body early, so a failed test does not pass its path
  // on to the next one.
  ~FieldPath() { sekra_p256_set_fast_field(previous_); }
  FieldPath(const FieldPath&) = delete;
  FieldPath& operator=(const FieldPath&) = delete;

 private:
  int32_t previous_;
};

// The tests pair each slot of the entry table with a function type by hand: 1 GenFn, 2 EcdhFn, 3
// SignFn, 4 VerifyFn, 5 LoadFn, 6 FlipFn, 7 OnCurveFn. Num and Be convert between big-endian bytes
// and the library's little-endian 32-bit words, and the other helpers are built on those two.
class P256Test : public LibTest {
 protected:
  // Converts through the library's own loader, so nearly every test here depends on slot 5. The
  // result starts uninitialised: the loader has to write every word, the ninth included, whatever
  // the length of the input.
  sekra_p256_num_t Num(const Bytes& be) {
    sekra_p256_num_t n;
    Ecc<LoadFn>(5)(&n, be.data(), static_cast<uint32_t>(be.size()));
    return n;
  }
  // Writes the low 256 bits only; w[8] is not looked at. Byte i counts from the least significant
  // end: i = 5 is the second byte of w[1] and lands in out[26].
  static Bytes Be(const sekra_p256_num_t& n) {
    Bytes out(32);
    for (int i = 0; i < 32; ++i) out[31 - i] = static_cast<uint8_t>(n.w[i / 4] >> (8 * (i % 4)));
    return out;
  }
  sekra_p256_point_t Point(const Bytes& x, const Bytes& y) {
    // The last member is the infinity flag, 0 for a finite point. Nothing is checked here, which
    // lets the refusal test build points that are not valid.
    sekra_p256_point_t p{Num(x), Num(y), 0};
    return p;
  }
  // The public key is 65 bytes: the marker 4, then x at offsets 1 to 32 and y at 33 to 64.
  sekra_p256_point_t FromOssl(EVP_PKEY* key) {
    const Bytes pub = pk::EcPub(key);
    return Point(Bytes(pub.begin() + 1, pub.begin() + 33), Bytes(pub.begin() + 33, pub.end()));
  }
  // The inverse of FromOssl. The infinity flag is ignored, so the point passed in has to be
  // finite.
  static Bytes Uncompressed(const sekra_p256_point_t& p) {
    Bytes out = {4};
    const Bytes x = Be(p.x), y = Be(p.y);
    out.insert(out.end(), x.begin(), x.end());
    out.insert(out.end(), y.begin(), y.end());
    return out;
  }
};

TEST_F(P256Test, OpenSslKeyParsesAndItsPublicPointIsDTimesG) {
  EVP_PKEY* key = pk::GenP256();
  const Bytes der = pk::Pkcs8(key);
  sekra_der_key_t parsed;
  // Must stop the test on failure, because parsed is uninitialised and the lines below read its
  // slices.
  ASSERT_EQ(rsa_->parse_private_key(der.data(), static_cast<uint32_t>(der.size()), &parsed), 0);
  EXPECT_EQ(parsed.kind, 1u);
  EXPECT_EQ(parsed.inner_version, 1);
  // The lengths are asserted before the fixed 32-byte copies below. Slice 0 holds the private
  // scalar, slices 1 and 2 the x and y of the public point.
  ASSERT_EQ(parsed.slice[0].length, 32);
  ASSERT_EQ(parsed.slice[1].length, 32);
  // Slice 3 is examined as raw bytes, not through its members; its first byte is 4, the same byte
  // that opens pub.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&parsed.slice[3])[0], 4);
  const Bytes pub = pk::EcPub(key);
  EXPECT_EQ(Bytes(parsed.slice[1].data, parsed.slice[1].data + 32), Bytes(pub.begin() + 1, pub.begin() + 33));
  EXPECT_EQ(Bytes(parsed.slice[2].data, parsed.slice[2].data + 32), Bytes(pub.begin() + 33, pub.end()));
  // d * G through the key-agreement slot equals the stored public point.
  const sekra_p256_num_t d = Num(Bytes(parsed.slice[0].data, parsed.slice[0].data + 32));
  const sekra_p256_point_t g = Point(Hex(kGx), Hex(kGy));
  sekra_p256_point_t q{};
  // Key agreement with G as the peer's point is a plain d * G. The slot returns both coordinates,
  // so the whole 65-byte encoding can be compared and not just x.
  ASSERT_EQ(Ecc<EcdhFn>(2)(&q, &d, &g), 0);
  EXPECT_EQ(Uncompressed(q), pub);
  EVP_PKEY_free(key);

  // An EC key on another curve is refused with 4.
  EVP_PKEY* p384 = EVP_EC_gen("P-384");
  const Bytes der384 = pk::Pkcs8(p384);
  // The input is well-formed PKCS #8 from the same helper, so the refusal is down to the curve.
  // Only the status is checked; parsed is not read again.
  EXPECT_EQ(rsa_->parse_private_key(der384.data(), static_cast<uint32_t>(der384.size()), &parsed), 4);
  EVP_PKEY_free(p384);
}

TEST_F(P256Test, EcdsaAgainstOpenSslBothWays) {
  // The seed fixes the messages only; the keys come from OpenSSL and do not depend on rng.
  std::mt19937 rng(256);
  for (const int32_t fast : FieldPaths()) {
    SCOPED_TRACE(fast);
    const FieldPath path(fast);
    for (int round = 0; round < 4; ++round) {
      EVP_PKEY* key = pk::GenP256();
      const Bytes priv = pk::Param(key, OSSL_PKEY_PARAM_PRIV_KEY, 32);
      const sekra_p256_num_t d = Num(priv);
      const sekra_p256_point_t q = FromOssl(key);
      // A 64-byte digest signs as its leftmost 32 bytes, as OpenSSL does.
      const Bytes digest = pk::Digest(round % 2 == 0 ? 3 : 6, RandomBytes(rng, 50));
      // Num cuts a longer digest to its first 32 bytes, and the OpenSSL calls below are given the
      // same 32 bytes explicitly. Even rounds use digest 3 and odd rounds digest 6.
      const sekra_p256_num_t e = Num(digest);
      sekra_p256_sig_t sig;
      ASSERT_EQ(Ecc<SignFn>(3)(&e, &d, &sig), 0);
      // A signature from slot 3 has to satisfy OpenSSL as well as slot 4; checking it with slot 4
      // alone would let a mistake shared by signer and verifier pass.
      EXPECT_TRUE(pk::EcdsaVerify(key, Bytes(digest.begin(), digest.begin() + 32), Be(sig.r), Be(sig.s)));
      EXPECT_EQ(Ecc<VerifyFn>(4)(&e, &q, &sig), 0);
      auto theirs = pk::EcdsaSign(key, Bytes(digest.begin(), digest.begin() + 32), 32);
      // OpenSSL's r and s arrive as two big-endian byte strings, so they go through Num like any
      // other number.
      sekra_p256_sig_t their_sig{Num(theirs.first), Num(theirs.second)};
      EXPECT_EQ(Ecc<VerifyFn>(4)(&e, &q, &their_sig), 0);
      // One random bit of the signature inverted: refused.
      sekra_p256_sig_t flipped = sig;
      // Only the 32 bytes of r's low eight words are offered to the flip, so w[8] and s stay as
      // they were. The flipped r may even fall outside 1 to n - 1; the answer is 1 either way.
      ASSERT_EQ(Ecc<FlipFn>(6)(reinterpret_cast<uint8_t*>(flipped.r.w), 32), 0);
      EXPECT_EQ(Ecc<VerifyFn>(4)(&e, &q, &flipped), 1);
      sekra_p256_num_t e2 = e;
      // w[0] is the least significant word, so e2 differs from e by exactly 1 and the two stay
      // different after reduction modulo n.
      e2.w[0] ^= 1;
      EXPECT_EQ(Ecc<VerifyFn>(4)(&e2, &q, &sig), 1);
      EVP_PKEY_free(key);
    }
  }
}

// Verification sums u1*G + u2*Q with shared doublings. With Q = G and
// e = r the two scalars are equal, so the sum adds a point to itself; with
// Q = -G and e = r it cancels to the point at infinity.
TEST_F(P256Test, VerifyWhereBothScalarsMeetTheSamePoint) {
  std::mt19937 rng(2561);
  const sekra_p256_point_t g = Point(Hex(kGx), Hex(kGy));
  BN_CTX* bc = BN_CTX_new();
  BIGNUM *n = nullptr, *p = nullptr, *gy = nullptr;
  BN_hex2bn(&n, kN);
  BN_hex2bn(&p, kP);
  BN_hex2bn(&gy, kGy);
  BIGNUM* neg_gy = BN_new();
  // The negative of a point (x, y) is (x, p - y), so -G keeps kGx and only y changes.
  BN_sub(neg_gy, p, gy);
  Bytes neg_gy_be(32);
  // Padding to 32 bytes keeps leading zeros, so the byte string has a fixed width whatever the
  // value.
  BN_bn2binpad(neg_gy, neg_gy_be.data(), 32);
  const sekra_p256_point_t minus_g = Point(Hex(kGx), neg_gy_be);
  // G as a public key belongs to the private key d = 1, which is what the formula for s below
  // assumes.
  EVP_PKEY* g_key = pk::EcFromPub("prime256v1", Uncompressed(g));
  ASSERT_NE(g_key, nullptr);
  for (const int32_t fast : FieldPaths()) {
    SCOPED_TRACE(fast);
    const FieldPath path(fast);
    for (int round = 0; round < 8; ++round) {
      Bytes kb = RandomBytes(rng, 32);
      // Clearing the top bit gives k < 2^255, which is below n, so the library and the BIGNUM code
      // work with the same k and no reduction is involved.
      kb[0] &= 0x7f;
      const sekra_p256_num_t k = Num(kb);
      sekra_p256_point_t big_r{};
      ASSERT_EQ(Ecc<EcdhFn>(2)(&big_r, &k, &g), 0);
      // r = x(kG) mod n; with d = 1 and e = r, s = (e + r) / k = 2r / k.
      BIGNUM *r = BN_bin2bn(Be(big_r.x).data(), 32, nullptr), *kk = BN_bin2bn(kb.data(), 32, nullptr);
      BIGNUM *s = BN_new(), *kinv = BN_new();
      // x is only known to be below p, and p is larger than n, so r needs this reduction.
      BN_nnmod(r, r, n, bc);
      BN_mod_inverse(kinv, kk, n, bc);
      // s is first 2r and then, on the next line, 2r / k. The verifier gets u1 = e / s and u2 = r
      // / s, and since e = r both equal k / 2 modulo n. With Q = G the sum is (k/2)G + (k/2)G =
      // kG, whose x gives r again.
      BN_mod_add(s, r, r, n, bc);
      BN_mod_mul(s, s, kinv, n, bc);
      Bytes rb(32), sb(32);
      BN_bn2binpad(r, rb.data(), 32);
      BN_bn2binpad(s, sb.data(), 32);
      const sekra_p256_num_t e = Num(rb);
      const sekra_p256_sig_t sig{Num(rb), Num(sb)};
      // rb is both the digest and r. OpenSSL accepting the signature first shows that the
      // construction is right, so a failure on the next line points at slot 4.
      EXPECT_TRUE(pk::EcdsaVerify(g_key, rb, rb, sb)) << round;
      EXPECT_EQ(Ecc<VerifyFn>(4)(&e, &g, &sig), 0) << round;
      // Q = -G: u1 G + u2 Q = (e - r)/s G = infinity, refused.
      EXPECT_EQ(Ecc<VerifyFn>(4)(&e, &minus_g, &sig), 1) << round;
      BN_free(r);
      BN_free(kk);
      BN_free(s);
      BN_free(kinv);
    }
  }
  EVP_PKEY_free(g_key);
  BN_free(n);
  BN_free(p);
  BN_free(gy);
  BN_free(neg_gy);
  BN_CTX_free(bc);
}

TEST_F(P256Test, EcdhAgainstOpenSslBothWays) {
  for (const int32_t fast : FieldPaths()) {
    SCOPED_TRACE(fast);
    const FieldPath path(fast);
    for (int round = 0; round < 4; ++round) {
      sekra_p256_point_t ours{};
      sekra_p256_num_t d{};
      // The library makes one key pair and OpenSSL the other; each side then combines its own
      // private scalar with the other's public point.
      ASSERT_EQ(Ecc<GenFn>(1)(&ours, &d), 0);
      EXPECT_EQ(Ecc<OnCurveFn>(7)(&ours), 1);
      EVP_PKEY* theirs = pk::GenP256();
      sekra_p256_point_t peer = FromOssl(theirs);
      sekra_p256_point_t shared{};
      ASSERT_EQ(Ecc<EcdhFn>(2)(&shared, &d, &peer), 0);
      // OpenSSL has to accept the library's point as a public key before it can derive anything
      // from it.
      EVP_PKEY* ours_ossl = pk::EcFromPub("prime256v1", Uncompressed(ours));
      ASSERT_NE(ours_ossl, nullptr);
      // The raw ECDH secret is the x coordinate alone, as 32 bytes. Be keeps leading zero bytes,
      // so the widths agree for a small x too.
      EXPECT_EQ(Be(shared.x), pk::Derive(theirs, ours_ossl));
      EVP_PKEY_free(ours_ossl);
      EVP_PKEY_free(theirs);
    }
  }
}

// The constant-time multiplication (key agreement) at the scalars whose
// signed digits carry the most: windows of 16 and 17, runs of ones, the
// values next to n and multiples of 32, against OpenSSL's k*P.
TEST_F(P256Test, ScalarMultiplicationAtDigitEdgesMatchesOpenSsl) {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  BN_CTX* bc = BN_CTX_new();
  BIGNUM *n = nullptr, *x = BN_new(), *y = BN_new();
  BN_hex2bn(&n, kN);
  // Uses the outer x and y as scratch and copies the result out, so each call may overwrite the
  // last. The point must be finite, as infinity has no affine coordinates; no scalar below is a
  // multiple of n. EXPECT is used because ASSERT cannot return from a lambda that yields a value.
  auto point_of = [&](const EC_POINT* pt) {
    EXPECT_EQ(EC_POINT_get_affine_coordinates(group, pt, x, y, bc), 1);
    Bytes xb(32), yb(32);
    BN_bn2binpad(x, xb.data(), 32);
    BN_bn2binpad(y, yb.data(), 32);
    return Point(xb, yb);
  };
  // In groups of five bits, 0x10 is 16, 0x11 is 17 and 0x1f is 31; 0x20 and 0x21 reach into the
  // second group, 0x3ff is 31 in two groups and 0x400 starts the third. A signed recoding can
  // write 17 as 32 - 15, which carries into the next group.
  std::vector<std::string> scalars = {"01", "02", "03", "0f", "10", "11", "1f", "20", "21", "3f",
                                      "400", "3ff", "8421084210842108421084210842108421084210842108421084210842108421",
                                      "8000000000000000000000000000000000000000000000000000000000000000",
                                      "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                                      "1111111111111111111111111111111111111111111111111111111111111111"};
  for (int delta : {1, 2, 15, 16, 17, 31, 32, 33}) {
    BIGNUM* k = BN_dup(n);
    // (n - delta) * P equals -(delta * P). For delta = 1 the result is -P, with the same x as P
    // and the other y.
    BN_sub_word(k, static_cast<BN_ULONG>(delta));
    char* h = BN_bn2hex(k);
    // The string belongs to OpenSSL, so it is copied into the vector before OPENSSL_free.
    scalars.emplace_back(h);
    OPENSSL_free(h);
    BN_free(k);
  }
  EC_POINT* peer = EC_POINT_new(group);
  BIGNUM* pk_scalar = nullptr;
  // A fixed scalar, so the second base point is the same on every run.
  BN_hex2bn(&pk_scalar, "5e1c2f0a9b8d7c6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a1b0c9d8e7f6a5b4c3d2e");
  EC_POINT_mul(group, peer, pk_scalar, nullptr, nullptr, bc);
  const sekra_p256_point_t g = Point(Hex(kGx), Hex(kGy)), q = point_of(peer);
  EC_POINT* want = EC_POINT_new(group);
  for (const int32_t fast : FieldPaths()) {
    SCOPED_TRACE(fast);
    const FieldPath path(fast);
    for (const std::string& hex : scalars) {
      BIGNUM* k = nullptr;
      BN_hex2bn(&k, hex.c_str());
      Bytes kb(32);
      BN_bn2binpad(k, kb.data(), 32);
      const sekra_p256_num_t kn = Num(kb);
      // A null base stands for the generator. EC_POINT_mul takes the generator's scalar and
      // another point's scalar in different arguments, hence the two calls below; on the library's
      // side the same choice picks g or q.
      for (const EC_POINT* base : {static_cast<const EC_POINT*>(nullptr), static_cast<const EC_POINT*>(peer)}) {
        if (base == nullptr) {
          EC_POINT_mul(group, want, k, nullptr, nullptr, bc);
        } else {
          EC_POINT_mul(group, want, nullptr, base, k, bc);
        }
        sekra_p256_point_t got{};
        ASSERT_EQ(Ecc<EcdhFn>(2)(&got, &kn, base == nullptr ? &g : &q), 0) << hex;
        const sekra_p256_point_t w = point_of(want);
        EXPECT_EQ(Be(got.x), Be(w.x)) << hex;
        // x alone would not tell P from -P, so y is compared as well.
        EXPECT_EQ(Be(got.y), Be(w.y)) << hex;
      }
      BN_free(k);
    }
  }
  EC_POINT_free(want);
  EC_POINT_free(peer);
  BN_free(pk_scalar);
  BN_free(n);
  BN_free(x);
  BN_free(y);
  BN_CTX_free(bc);
  EC_GROUP_free(group);
}

TEST_F(P256Test, InvalidPointsSignaturesAndArgumentsAreRefused) {
  sekra_p256_point_t q{};
  sekra_p256_num_t d{};
  ASSERT_EQ(Ecc<GenFn>(1)(&q, &d), 0);
  const sekra_p256_num_t e = Num(pk::Digest(3, Str("msg")));
  sekra_p256_sig_t sig;
  ASSERT_EQ(Ecc<SignFn>(3)(&e, &d, &sig), 0);
  // Shows that the unchanged key, digest and signature are accepted, so each refusal below comes
  // from the one thing that was altered.
  ASSERT_EQ(Ecc<VerifyFn>(4)(&e, &q, &sig), 0);
  // Signature halves out of range are refused before any point arithmetic.
  const sekra_p256_num_t zero{}, n = Num(Hex(kN));
  // r and s must both lie in 1 to n - 1. Each pair puts 0 or n in one half and keeps the valid
  // value in the other.
  for (auto r_s : {std::pair{zero, sig.s}, std::pair{sig.r, zero}, std::pair{n, sig.s},
                   std::pair{sig.r, n}}) {
    sekra_p256_sig_t bad{r_s.first, r_s.second};
    EXPECT_EQ(Ecc<VerifyFn>(4)(&e, &q, &bad), 1);
  }
  // Points that are not on the curve, or not canonical, or at infinity.
  sekra_p256_point_t off = q;
  // For one x only y and p - y are on the curve, so changing the lowest bit of y leaves it.
  off.y.w[0] ^= 1;
  sekra_p256_point_t y_is_p = q;
  // p is congruent to 0 but is not below p, so it is not a canonical coordinate.
  y_is_p.y = Num(Hex(kP));
  sekra_p256_point_t inf{};
  inf.infinity = 1;
  sekra_p256_point_t high = q;
  // The low eight words still hold q's valid x; only the word above 256 bits is set, so a check
  // that stops at w[7] would miss it.
  high.x.w[8] = 1;
  for (const sekra_p256_point_t* bad : {&off, &y_is_p, &inf, &high}) {
    sekra_p256_point_t shared{};
    EXPECT_EQ(Ecc<EcdhFn>(2)(&shared, &d, bad), 1);
    EXPECT_EQ(Ecc<VerifyFn>(4)(&e, bad, &sig), 1) << "verification checks the key";
  }
  EXPECT_EQ(Ecc<OnCurveFn>(7)(&off), 0);
  // Slot 7 counts infinity as on the curve, while slots 2 and 4 refuse it. A 1 from slot 7
  // therefore does not mean the point can be used as a peer or key.
  EXPECT_EQ(Ecc<OnCurveFn>(7)(&inf), 1);
  // d = 0 and d = n give the point at infinity.
  sekra_p256_point_t shared{};
  // 0 * Q and n * Q are both infinity, which has no x to agree on, so key agreement answers 1
  // although q itself is valid.
  EXPECT_EQ(Ecc<EcdhFn>(2)(&shared, &zero, &q), 1);
  EXPECT_EQ(Ecc<EcdhFn>(2)(&shared, &n, &q), 1);
  // Missing arguments: 16, and no random bytes drawn.
  const uint32_t calls = app_.random_calls();
  EXPECT_EQ(Ecc<GenFn>(1)(&q, nullptr), 16);
  // An unchanged counter shows that the arguments are checked before the random source is touched.
  EXPECT_EQ(app_.random_calls(), calls);
  EXPECT_EQ(Ecc<FlipFn>(6)(nullptr, 4), 16);
  // A failing random source fails key generation and signing.
  app_.SetRandomLimit(8);
  EXPECT_EQ(Ecc<GenFn>(1)(&q, &d), 1);
  // e and d are valid here and the same call succeeded above, so the failure comes from the random
  // bytes that signing draws.
  EXPECT_EQ(Ecc<SignFn>(3)(&e, &d, &sig), 1);
  app_.SetRandomLimit(UINT32_MAX);
}

TEST_F(P256Test, LoadBytesKeepsTheLeftmost32) {
  std::mt19937 rng(5);
  const Bytes b64 = RandomBytes(rng, 64);
  EXPECT_EQ(Be(Num(b64)), Bytes(b64.begin(), b64.begin() + 32));
  const Bytes b20 = RandomBytes(rng, 20);
  Bytes want(12, 0);
  // Short input is aligned to the right: 20 bytes become 12 zero bytes followed by the input.
  want.insert(want.end(), b20.begin(), b20.end());
  EXPECT_EQ(Be(Num(b20)), want);
  // Num passes an uninitialised number, so this zero has to come from the loader.
  EXPECT_EQ(Num(b20).w[8], 0u);
}

// The field's Montgomery product and square on both paths, over edge
// values (0, 1, near p, near 2^256, single bits and runs of ones at the
// limb and reduction boundaries) and random ones, against OpenSSL's
// a*b/2^256 mod p: equal for operands below p, congruent above, and the two
// paths equal word for word everywhere; then sums and differences.
TEST(P256FieldTest, FieldOperationsOfBothPathsMatchOpenSsl) {
  using Limbs = std::array<uint64_t, 4>;
  constexpr uint64_t kOnes = ~uint64_t{0};
  // Limbs run from least to most significant, so this is kP read from its right-hand end, 16 hex
  // digits at a time.
  const Limbs p = {kOnes, 0x00000000FFFFFFFFULL, 0, 0xFFFFFFFF00000001ULL};
  // The first 20 entries are the edge values. Both loops below test i < 20 to pair these with more
  // partners than the random ones get, so an edge value added here needs that bound raised too. p
  // - 1, p - 2, p and p + 1 are all among them.
  std::vector<Limbs> values = {
      {0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {kOnes, 0, 0, 0}, {0, 1, 0, 0},
      {0, 0, 0, uint64_t{1} << 63}, {0, 0, 0, 1}, {0, 0, uint64_t{1} << 32, 0},
      {0, 0, 0, 0xFFFFFFFF00000000ULL}, {kOnes, kOnes, kOnes, kOnes}, {kOnes - 1, kOnes, kOnes, kOnes},
      {0xFFFFFFFF, 0, 0, 0}, {0, 0xFFFFFFFF00000000ULL, kOnes, 0xFFFFFFFEULL},  // 2^256 mod p
      p, {p[0] - 1, p[1], p[2], p[3]}, {p[0] - 2, p[1], p[2], p[3]}, {0, p[1] + 1, p[2], p[3]},
      {kOnes, kOnes, 0, 0xFFFFFFFF00000001ULL}, {0, 0, kOnes, kOnes},
      {0x8000000000000000ULL, 0x8000000000000000ULL, 0x8000000000000000ULL, 0x8000000000000000ULL}};
  std::mt19937_64 rng(0x256);
  for (int i = 0; i < 300; ++i) {
    Limbs v = {rng(), rng(), rng(), rng()};
    if (i % 3 == 0) v[3] = v[3] >> 1;                       // below p
    // Runs after the halving and can undo it: for i = 63 both conditions hold and 63 % 4 is 3, so
    // the top limb becomes all ones and the value is above p again. Later code therefore asks
    // below_p and does not infer it from i.
    if (i % 7 == 0) v[static_cast<size_t>(i) % 4] = kOnes;  // a full limb
    values.push_back(v);
  }
  BN_CTX* bc = BN_CTX_new();
  BIGNUM *bp = nullptr, *rinv = BN_new(), *r = BN_new(), *x = BN_new(), *y = BN_new();
  BN_hex2bn(&bp, kP);
  // r starts as zero, so setting bit 256 makes it 2^256. Its inverse modulo p is the factor that a
  // Montgomery product carries.
  BN_set_bit(r, 256);
  ASSERT_NE(BN_mod_inverse(rinv, r, bp, bc), nullptr);
  auto to_bn = [](const Limbs& v, BIGNUM* out) {
    // Reads the limbs as 32 little-endian bytes, which matches their value only on a little-endian
    // host.
    BN_lebin2bn(reinterpret_cast<const unsigned char*>(v.data()), 32, out);
  };
  // Compares from the top limb down; the first limb that differs decides. Equal values give false,
  // so p itself does not count as below p.
  auto below_p = [&](const Limbs& v) {
    for (int i = 3; i >= 0; --i) {
      if (v[static_cast<size_t>(i)] != p[static_cast<size_t>(i)]) return v[static_cast<size_t>(i)] < p[static_cast<size_t>(i)];
    }
    return false;
  };
  const std::vector<int32_t> paths = FieldPaths();
  for (size_t i = 0; i < values.size(); ++i) {
    // Starts at i because a product does not depend on the order of its operands, which also makes
    // the first pair of each row the square. Edge rows step by 1, the others by 18: i = 20 pairs
    // with 20, 38, 56 and so on.
    for (size_t j = i; j < values.size(); j += 1 + (i < 20 ? 0 : 17)) {
      const Limbs& a = values[i];
      const Limbs& b = values[j];
      to_bn(a, x);
      to_bn(b, y);
      BN_mod_mul(x, x, y, bp, bc);
      // x now holds a * b / 2^256 mod p, fully reduced, and stays the expected value for every
      // path. y is free from here on and is reused for each result.
      BN_mod_mul(x, x, rinv, bp, bc);
      Limbs first{};
      for (const int32_t fast : paths) {
        const FieldPath path(fast);
        Limbs got{};
        if (i == j) {
          sekra_p256_field_sqr(got.data(), a.data());
          Limbs via_mul{};
          sekra_p256_field_mul(via_mul.data(), a.data(), a.data());
          EXPECT_EQ(got, via_mul) << "square " << i << " path " << fast;
        } else {
          sekra_p256_field_mul(got.data(), a.data(), b.data());
        }
        // The first path's words become the reference for the others. This comparison has no
        // exception for operands of p or more: even where the result is not fully reduced, the
        // paths must agree on the same representative.
        if (fast == paths.front()) first = got;
        EXPECT_EQ(got, first) << i << " * " << j << " path " << fast;
        to_bn(got, y);
        if (below_p(a) && below_p(b)) {
          EXPECT_EQ(BN_cmp(y, x), 0) << i << " * " << j << " path " << fast;
        } else {
          // With an operand of p or more the result only has to be right modulo p, so it is
          // reduced before the comparison.
          BN_nnmod(y, y, bp, bc);
          EXPECT_EQ(BN_cmp(y, x), 0) << i << " * " << j << " (congruent) path " << fast;
        }
      }
    }
  }
  // Sums and differences of operands below p (carries out of 2^256, sums
  // reaching p exactly, borrows) against BN_mod_add/BN_mod_sub.
  std::vector<Limbs> reduced;
  for (const Limbs& v : values) {
    if (below_p(v)) reduced.push_back(v);
  }
  for (size_t i = 0; i < reduced.size(); ++i) {
    // Starts at 0, not i, because a - b and b - a are different cases. Rows from 20 on step by 12.
    for (size_t j = 0; j < reduced.size(); j += 1 + (i < 20 ? 0 : 11)) {
      const Limbs& a = reduced[i];
      const Limbs& b = reduced[j];
      for (const bool add : {true, false}) {
        to_bn(a, x);
        to_bn(b, y);
        if (add) {
          BN_mod_add(x, x, y, bp, bc);
        } else {
          // Gives a result in 0 to p - 1 even when a < b: 0 - 1 is p - 1.
          BN_mod_sub(x, x, y, bp, bc);
        }
        for (const int32_t fast : paths) {
          const FieldPath path(fast);
          Limbs got{};
          if (add) {
            sekra_p256_field_add(got.data(), a.data(), b.data());
          } else {
            sekra_p256_field_sub(got.data(), a.data(), b.data());
          }
          to_bn(got, y);
          // The comparison is exact, so 1 + (p - 1) has to come back as 0 and not as p.
          EXPECT_EQ(BN_cmp(y, x), 0) << i << (add ? " + " : " - ") << j << " path " << fast;
        }
      }
    }
  }
  BN_free(bp);
  BN_free(rinv);
  BN_free(r);
  BN_free(x);
  BN_free(y);
  BN_CTX_free(bc);
}

}  // namespace
