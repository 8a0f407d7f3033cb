// The kernel's public-key code against OpenSSL as the independent peer:
// big numbers, RSA (PKCS #1 v1.5, OAEP, PSS) at 2048 to 4096 bits, P-256
// ECDSA and ECDH, the DER reader on malformed input, and X.509 parsing and
// chain checks over certificates OpenSSL makes at run time (and over the
// system's CA bundle when it is installed).
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cpu0_env.h"
#include "der_test_util.h"
#include "engine_machine.h"
#include "hostsub/crypto_engine_model.h"
#include "hostsub/securehw.h"
#include "secure/appbase/tests/pk_oracle.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/crypto/pk/ce_bn.h"
#include "secure/kernel/crypto/pk/ce_rsa.h"
#include "secure/kernel/crypto/pk/ecc_p256.h"
#include "secure/kernel/crypto/pk/secasn1.h"
#include "secure/kernel/crypto/pk/secx509.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"

namespace {

// Runs the kernel's public-key functions and OpenSSL on the same inputs and compares the outcomes,
// with one side checking what the other signed, encrypted or derived; fixed byte strings cover the
// refusals. RSA tests take their keys from the cache behind Rsa, while the X.509 tests build
// certificates with MakeCert, turn them into bytes with Der and hand those to the kernel's parser.
// The environment declared here brings up the processor and the engine before the first test. The
// X509Test fixture sets up the certificate records around each of its tests, and keys cached in
// function statics are shared by the whole process.
class PkCpu0 : public ::testing::Environment {
 public:
  void SetUp() override {
    cpu0_up();
    engine_machine_up(securehw::ce::kVersion53);
  }
};
// The initialiser registers the environment before main, so its SetUp runs ahead of the first
// test. GoogleTest takes ownership of the object, which is why nothing here deletes it. The
// variable exists to give the registration call a place at namespace scope, hence maybe_unused.
[[maybe_unused]] const auto *g_pk_env = ::testing::AddGlobalTestEnvironment(new PkCpu0);

// ---- Helpers -----------------------------------------------------------------

struct BnDel {
  // Wiping comes first because the record belongs to the caller only until ce_bn_free. These
  // records hold private exponents in the RSA tests. unique_ptr does not call the deleter for a
  // null pointer, so no check is needed here.
  void operator()(ce_bn *b) const {
    ce_bn_wipe(b);
    ce_bn_free(b);
  }
};
using BnPtr = std::unique_ptr<ce_bn, BnDel>;

// An empty vector gives an allocated number with nothing loaded, which the tests use as an output.
// The branch is needed because ce_bn_from_bytes refuses a length of zero with 6. The checks are
// EXPECT and not ASSERT since a function that returns a value cannot use ASSERT.
BnPtr NewBn(const Bytes &b) {
  ce_bn *p = nullptr;
  EXPECT_EQ(ce_bn_alloc(&p), 0);
  if (!b.empty()) {
    EXPECT_EQ(ce_bn_from_bytes(p, b.data(), static_cast<uint32_t>(b.size())), 0);
  }
  return BnPtr(p);
}

// Gives the value as big-endian bytes without leading zeros, so it can be compared directly with
// OpenSSL's shortest form. The 600-byte buffer has room for the 512 bytes of a 4096-bit number.
// The capacity is passed as a pointer to const, so the length has to come from ce_bn_byte_length
// afterwards.
Bytes Export(const ce_bn *b) {
  Bytes out(600);
  const int32_t cap = static_cast<int32_t>(out.size());
  EXPECT_EQ(ce_bn_export(b, out.data(), &cap), 0);
  out.resize(static_cast<size_t>(ce_bn_byte_length(b)));
  return out;
}

struct PkeyDel {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDel>;

// An OpenSSL RSA key and the kernel's public and private records of it
// (n, e and d).
struct RsaKey {
  PkeyPtr pkey;
  // These own the numbers; pub and priv below hold plain pointers to them. The two kernel records
  // can be used for as long as this struct keeps n, e and d, and resetting one of the three would
  // leave both records pointing at a freed number.
  BnPtr n, e, d;
  ce_rsa_key pub{}, priv{};
  uint32_t k = 0;
};

// Makes the key of a given size on first use and keeps it for the process, since generating large
// RSA keys is slow. The reference stays good across later calls: each entry is a separate heap
// object and nothing is removed from the map. Callers share the key, so a test must not alter it.
RsaKey &Rsa(unsigned bits) {
  static std::map<unsigned, std::unique_ptr<RsaKey>> cache;
  auto &slot = cache[bits];
  if (!slot) {
    slot = std::make_unique<RsaKey>();
    slot->pkey.reset(pk::GenRsaForExponents(bits));
    slot->n = NewBn(pk::Param(slot->pkey.get(), "n"));
    slot->e = NewBn(pk::Param(slot->pkey.get(), "e"));
    slot->d = NewBn(pk::Param(slot->pkey.get(), "d"));
    // The initialiser order is kind, e, d, n. The public record has a null d, and the kind matters
    // as well as the pointers: a verification given the CE_RSA_KEY_PAIR record is refused in
    // EdgeCasesOfTheEncodings.
    slot->pub = {CE_RSA_KEY_PUBLIC, slot->e.get(), nullptr, slot->n.get()};
    slot->priv = {CE_RSA_KEY_PAIR, slot->e.get(), slot->d.get(), slot->n.get()};
    slot->k = static_cast<uint32_t>(ce_bn_byte_length(slot->n.get()));
  }
  return *slot;
}

// One generator with a fixed seed serves the tests that need random numbers. The values a test
// gets depend on how much was drawn before it, so running it alone or adding a draw elsewhere
// changes its inputs.
std::mt19937 &Rng() {
  static std::mt19937 rng(20261213);
  return rng;
}

// ---- Big numbers -------------------------------------------------------------

TEST(CeBn, LoadExportAndLengths) {
  // Return codes differ by cause: 4 where the size does not fit and 6 where a length or word count
  // is not acceptable. 517 bytes would need 130 words of 32 bits, since 129 words hold 516 bytes,
  // and a record that claims 130 words is refused at the end of this test too.
  auto b = NewBn({});
  Bytes big(517, 1);
  EXPECT_EQ(ce_bn_from_bytes(b.get(), big.data(), 517), 4);
  EXPECT_EQ(ce_bn_from_bytes(b.get(), big.data(), 0), 6);
  const uint8_t zero = 0;
  ASSERT_EQ(ce_bn_from_bytes(b.get(), &zero, 1), 0);
  EXPECT_EQ(b->used, 1);
  EXPECT_EQ(b->words[0], 0u);

  const uint8_t two_words[] = {0, 0, 0, 0, 0, 0, 0, 1};
  ASSERT_EQ(ce_bn_from_bytes(b.get(), two_words, 8), 0);
  // Setting the count by hand guarantees a leading zero word, whatever the loader stored.
  // ce_bn_to_bytes then writes the full 8 bytes with zeros in front. Seven bytes are refused with
  // 4 although the value 1 would fit in one, so the check goes by the word count. Export still
  // gives the single byte 01.
  b->used = 2;  // a two-word record holding 1
  uint8_t out8[8];
  ASSERT_EQ(ce_bn_to_bytes(b.get(), out8, 8), 0);
  EXPECT_EQ(Bytes(out8, out8 + 8), Bytes(two_words, two_words + 8));
  EXPECT_EQ(ce_bn_to_bytes(b.get(), out8, 7), 4);
  EXPECT_EQ(Export(b.get()), Bytes{1});

  const uint8_t v1ff[] = {0x01, 0xFF};
  ASSERT_EQ(ce_bn_from_bytes(b.get(), v1ff, 2), 0);
  // The two lengths differ for 0x01FF: the value occupies two bytes, so the first function gives 2
  // * 8 = 16, while the exact count is 9 bits, eight from FF and one from 01. PSS encoding depends
  // on the exact count, as the 2049-bit test shows.
  EXPECT_EQ(ce_bn_bit_length(b.get()), 16);
  EXPECT_EQ(ce_bn_exact_bits(b.get()), 9);
  b->used = 130;
  EXPECT_EQ(ce_bn_to_bytes(b.get(), out8, 8), 6);
}

TEST(CeBn, DivisionLimitsAndMontgomeryAgainstOpenSsl) {
  std::vector<uint32_t> a(142), q(142), r(142);
  for (auto &w : a) w = static_cast<uint32_t>(Rng()());
  uint32_t d[3] = {0x12345679u, 0x9ABCDEF0u, 0x80000001u};
  // 142 words is the first dividend length shown to be refused, with 141 accepted on the next
  // line. The vectors are sized for the larger one so that both calls stay inside their buffers.
  EXPECT_EQ(ce_bn_divide(q.data(), r.data(), a.data(), 142, d, 3), -1);
  ASSERT_EQ(ce_bn_divide(q.data(), r.data(), a.data(), 141, d, 3), 0);
  // q*d + r == a, checked with OpenSSL.
  auto to_bn = [](const uint32_t *w, size_t n) {
    // The kernel's words run from least to most significant, OpenSSL's bytes the other way. With n
    // = 3, the low byte of w[0] goes to be[4 * 2 + 3] = be[11], the last one, and the high byte of
    // w[2] goes to be[0].
    Bytes be(4 * n);
    for (size_t i = 0; i < n; ++i) {
      for (int j = 0; j < 4; ++j) be[4 * (n - 1 - i) + (3 - j)] = static_cast<uint8_t>(w[i] >> (8 * j));
    }
    return BN_bin2bn(be.data(), static_cast<int>(be.size()), nullptr);
  };
  BN_CTX *ctx = BN_CTX_new();
  // The quotient is read over 141 words although a divisor of three words leaves at most 139 that
  // can be nonzero. The comparison therefore also requires the top words of q to be zero. The
  // remainder is below d, so three words hold it.
  BIGNUM *A = to_bn(a.data(), 141), *D = to_bn(d, 3), *Q = to_bn(q.data(), 141), *R = to_bn(r.data(), 3);
  BIGNUM *Q2 = BN_new(), *R2 = BN_new();
  BN_div(Q2, R2, A, D, ctx);
  EXPECT_EQ(BN_cmp(Q, Q2), 0);
  EXPECT_EQ(BN_cmp(R, R2), 0);

  // Montgomery form in and out is the identity; to_mont equals x*R mod m.
  uint32_t m[4] = {0x00000001u, 0x2u, 0x3u, 0xE0000000u};
  uint32_t x[4] = {0xDEADBEEFu, 0x1u, 0x0u, 0x12345678u}, xm[4], back[4];
  ASSERT_EQ(ce_bn_to_mont(xm, x, m, 4), 0);
  // Montgomery reduction uses the negated inverse of the modulus's low word modulo 2^32. Here m[0]
  // is 1, its inverse is 1, and mprime becomes 0xFFFFFFFF, so m[0] * mprime is -1 modulo 2^32. The
  // round trip can return x itself because x is below m: its top word 0x12345678 is less than
  // 0xE0000000.
  const uint32_t mprime = 0u - ce_bn_mont_inverse(m[0]);
  ASSERT_EQ(ce_bn_from_mont(back, xm, m, 4, mprime), 0);
  EXPECT_EQ(std::memcmp(back, x, sizeof x), 0);
  // The top three bits of this modulus are clear, and the conversion refuses it with -1. That
  // limit belongs to this helper: ce_bn_modexp takes odd moduli with a small top word, as
  // ModexpRefusals checks.
  uint32_t small_top[4] = {1, 0, 0, 0x1FFFFFFFu};
  EXPECT_EQ(ce_bn_to_mont(xm, x, small_top, 4), -1);
  BN_free(A);
  BN_free(D);
  BN_free(Q);
  BN_free(R);
  BN_free(Q2);
  BN_free(R2);
  BN_CTX_free(ctx);
}

TEST(CeBn, ModexpPublicAndBlindedEqualOpenSsl) {
  BN_CTX *ctx = BN_CTX_new();
  for (unsigned bits : {1024u, 2048u, 4096u}) {
    // The 1024 entry uses the 2048-bit key, so that key goes through the comparison twice with
    // different random bases. The base is drawn at the modulus's own length, taken from the
    // exported n and not from the loop's number.
    RsaKey &key = Rsa(bits == 1024 ? 2048 : bits);
    const Bytes n = Export(key.n.get());
    Bytes xb = RandomBytes(Rng(), n.size());
    // Export gives n without leading zeros, so its first byte is nonzero and a base of the same
    // length that starts with 00 must be smaller. Without this line some runs would draw a base at
    // or above n, which ce_bn_modexp refuses with -1.
    xb[0] = 0;  // below n
    const Bytes eb = pk::Param(key.pkey.get(), "e"), db = pk::Param(key.pkey.get(), "d");
    BIGNUM *N = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
    BIGNUM *X = BN_bin2bn(xb.data(), static_cast<int>(xb.size()), nullptr);
    for (const Bytes *exp : {&eb, &db}) {
      BIGNUM *E = BN_bin2bn(exp->data(), static_cast<int>(exp->size()), nullptr), *Y = BN_new();
      BN_mod_exp(Y, X, E, N, ctx);
      auto x = NewBn(xb), e = NewBn(*exp), y = NewBn({});
      // Comparing pointers picks the function: the public exponent goes through the plain
      // exponentiation and the private one through the blinded one. Blinding must not show in the
      // result, so both are held to the same value from BN_mod_exp.
      const int32_t r = exp == &eb ? ce_bn_modexp(y.get(), x.get(), e.get(), key.n.get())
                                   : ce_bn_modexp_blinded(y.get(), x.get(), e.get(), key.n.get());
      ASSERT_EQ(r, 0);
      // The result has the modulus's word count even when its value is shorter. Export drops the
      // leading zeros, so the value comparison below would not notice a wrong count; this line
      // does.
      EXPECT_EQ(y->used, key.n->used);
      EXPECT_EQ(Export(y.get()), pk::BnBytes(Y)) << bits;
      BN_free(E);
      BN_free(Y);
    }
    BN_free(N);
    BN_free(X);
  }
  BN_CTX_free(ctx);
}

TEST(CeBn, ModexpRefusals) {
  // The modulus is 3F followed by 255 bytes of FF: odd, with the top two bits clear. 2^3 = 8 is
  // far below it, so the expected result is 8 without any reduction and needs no oracle.
  Bytes m(256, 0xFF);
  m[0] = 0x3F;
  auto mod = NewBn(m), base = NewBn({2}), e = NewBn({3}), out = NewBn({});
  // Any odd modulus works, also one whose top word is small.
  ASSERT_EQ(ce_bn_modexp(out.get(), base.get(), e.get(), mod.get()), 0);
  EXPECT_EQ(Export(out.get()), Bytes{8});
  m[0] = 0x40;
  mod = NewBn(m);
  EXPECT_EQ(ce_bn_modexp(out.get(), base.get(), e.get(), mod.get()), 0);
  auto same = NewBn(m);
  EXPECT_EQ(ce_bn_modexp(out.get(), same.get(), e.get(), mod.get()), -1);  // base == modulus
  // The value is 01 followed by 259 zero bytes. Cut down to the modulus's 256 bytes it would read
  // as 0 and give a plausible result, so the -1 shows that the whole length is looked at before
  // the exponentiation.
  Bytes longer(260, 0);
  longer[0] = 1;  // a longer value: refused, not reduced by truncation
  auto big = NewBn(longer);
  EXPECT_EQ(ce_bn_modexp(out.get(), big.get(), e.get(), mod.get()), -1);
  // Montgomery arithmetic needs an inverse of the modulus modulo a power of two, which an even
  // number does not have. The last byte is put back to FF further down so that the zero exponent
  // is tried with an odd modulus, where the result must be 1.
  m[255] = 0xFE;  // even modulus
  mod = NewBn(m);
  EXPECT_EQ(ce_bn_modexp(out.get(), base.get(), e.get(), mod.get()), -1);
  auto zero_e = NewBn({0});
  m[255] = 0xFF;
  mod = NewBn(m);
  ASSERT_EQ(ce_bn_modexp(out.get(), base.get(), zero_e.get(), mod.get()), 0);
  EXPECT_EQ(Export(out.get()), Bytes{1});
}

// Moduli of one length that differ in a low word only, used in turn: each
// result is the modulus's own (the kept set-up of the last modulus is not
// reused for another).
TEST(CeBn, ModexpWithAlternatingModuliOfOneLength) {
  // Both moduli are 256 bytes of A5 apart from the last byte, 01 or 03, which keeps them odd. A
  // comparison of length or of the top words alone would take one for the other.
  Bytes ma(256, 0xA5), mb(256, 0xA5);
  ma[255] = 0x01;
  mb[255] = 0x03;
  BIGNUM *bma = BN_bin2bn(ma.data(), 256, nullptr), *bmb = BN_bin2bn(mb.data(), 256, nullptr);
  BIGNUM *bx = BN_new(), *be = BN_new(), *br = BN_new();
  BN_set_word(bx, 0x1234567);
  BN_set_word(be, 65537);
  BN_CTX *ctx = BN_CTX_new();
  auto base = NewBn({0x01, 0x23, 0x45, 0x67}), e = NewBn({0x01, 0x00, 0x01}), out = NewBn({});
  // The order is a, b, a, b. Round 1 would fail if the set-up for a were reused, and round 2 if
  // the set-up for b were kept after the switch back. The modulus record is new in each round, so
  // the kernel has to tell the moduli apart by value.
  for (int round = 0; round < 4; ++round) {
    const bool a = round % 2 == 0;
    auto mod = NewBn(a ? ma : mb);
    ASSERT_EQ(ce_bn_modexp(out.get(), base.get(), e.get(), mod.get()), 0) << round;
    BN_mod_exp(br, bx, be, a ? bma : bmb, ctx);
    Bytes want(static_cast<size_t>(BN_num_bytes(br)));
    BN_bn2bin(br, want.data());
    EXPECT_EQ(Export(out.get()), want) << round;
  }
  BN_CTX_free(ctx);
  BN_free(bma);
  BN_free(bmb);
  BN_free(bx);
  BN_free(be);
  BN_free(br);
}

// ---- RSA ---------------------------------------------------------------------

class RsaSizes : public ::testing::TestWithParam<unsigned> {};
INSTANTIATE_TEST_SUITE_P(Bits, RsaSizes, ::testing::Values(2048u, 3072u, 4096u));

// PKCS #1 v1.5 signatures are checked in both directions: OpenSSL verifies the kernel's, then the
// kernel verifies OpenSSL's. Hash identifier 2 is SHA-1 and 3 is SHA-256. The refusals change one
// thing at a time, one bit in the middle of the signature or one bit of the digest, and both must
// give 1.
TEST_P(RsaSizes, Pkcs1V15SignaturesBothWays) {
  RsaKey &key = Rsa(GetParam());
  for (uint32_t hash_id : {2u, 3u}) {
    const Bytes digest = pk::Digest(hash_id, Str("message " + std::to_string(hash_id)));
    Bytes sig(key.k);
    uint32_t sig_len = key.k;
    ASSERT_EQ(ce_rsa_sign(&key.priv, CE_RSA_PAD_PKCS1_V15_SIG, nullptr, hash_id, digest.data(),
                          static_cast<uint32_t>(digest.size()), sig.data(), &sig_len), 0);
    EXPECT_EQ(sig_len, key.k);
    EXPECT_TRUE(pk::Verify(key.pkey.get(), pk::Pad(RSA_PKCS1_PADDING, hash_id), digest, sig));
    const Bytes theirs = pk::Sign(key.pkey.get(), pk::Pad(RSA_PKCS1_PADDING, hash_id), digest);
    EXPECT_EQ(ce_rsa_verify_signature(&key.pub, CE_RSA_PAD_PKCS1_V15_SIG, nullptr, hash_id, digest.data(),
                                      static_cast<uint32_t>(digest.size()), theirs.data(), key.k), 0);
    Bytes bad = theirs;
    bad[key.k / 2] ^= 0x01;
    EXPECT_EQ(ce_rsa_verify_signature(&key.pub, CE_RSA_PAD_PKCS1_V15_SIG, nullptr, hash_id, digest.data(),
                                      static_cast<uint32_t>(digest.size()), bad.data(), key.k), 1);
    Bytes other = digest;
    other[0] ^= 0x80;
    EXPECT_EQ(ce_rsa_verify_signature(&key.pub, CE_RSA_PAD_PKCS1_V15_SIG, nullptr, hash_id, other.data(),
                                      static_cast<uint32_t>(other.size()), theirs.data(), key.k), 1);
  }
}

// For PSS the hash travels in the parameter record, so the separate hash argument is 0. The salts
// are as long as the digests, 20 bytes for SHA-1 and 32 for SHA-256. PSS draws a random salt, so
// two signatures of one digest differ and the test verifies across the two sides where a byte
// comparison would fail.
TEST_P(RsaSizes, PssSignaturesBothWays) {
  RsaKey &key = Rsa(GetParam());
  for (uint32_t hash_id : {2u, 3u}) {
    const Bytes digest = pk::Digest(hash_id, Str("pss"));
    const uint32_t salt = hash_id == 3 ? 32 : 20;
    const ce_rsa_pss_params pss = {hash_id, salt};
    Bytes sig(key.k);
    uint32_t sig_len = key.k;
    ASSERT_EQ(ce_rsa_sign(&key.priv, CE_RSA_PAD_PKCS1_PSS, &pss, 0, digest.data(),
                          static_cast<uint32_t>(digest.size()), sig.data(), &sig_len), 0);
    EXPECT_TRUE(pk::Verify(key.pkey.get(), pk::Pad(RSA_PKCS1_PSS_PADDING, hash_id, hash_id, static_cast<int>(salt)),
                           digest, sig));
    const Bytes theirs =
        pk::Sign(key.pkey.get(), pk::Pad(RSA_PKCS1_PSS_PADDING, hash_id, hash_id, static_cast<int>(salt)), digest);
    EXPECT_EQ(ce_rsa_verify_signature(&key.pub, CE_RSA_PAD_PKCS1_PSS, &pss, 0, digest.data(),
                                      static_cast<uint32_t>(digest.size()), theirs.data(), key.k), 0);
    EXPECT_EQ(ce_rsa_verify_signature(&key.pub, CE_RSA_PAD_PKCS1_PSS_RECOVER_SALT, &pss, 0, digest.data(),
                                      static_cast<uint32_t>(digest.size()), theirs.data(), key.k), 0);
    // The same valid signature is checked again with a salt length one too high, 21 or 33. The
    // plain PSS check must hold the length it is told, whereas the recovering variant above finds
    // the length in the block and ignores none of the rest.
    const ce_rsa_pss_params wrong_salt = {hash_id, salt + 1};
    EXPECT_EQ(ce_rsa_verify_signature(&key.pub, CE_RSA_PAD_PKCS1_PSS, &wrong_salt, 0, digest.data(),
                                      static_cast<uint32_t>(digest.size()), theirs.data(), key.k), 1);
  }
}

TEST_P(RsaSizes, OaepAndV15EncryptionBothWays) {
  RsaKey &key = Rsa(GetParam());
  const Bytes msg = Str("a secret of some length");
  struct Case {
    uint32_t selector, label_md, mgf_md;
    bool label;
  };
  // One selector names two digests, that of the label and that of MGF1. 3 means SHA-256 for both
  // and 2 means SHA-1 for both, while 8 pairs a SHA-256 label hash with an MGF1 over SHA-1. The
  // mixed case would expose code that used one digest for both jobs. OpenSSL is told the two
  // separately.
  for (const Case c : {Case{3, 3, 3, false}, Case{2, 2, 2, true}, Case{8, 3, 2, true}}) {
    const Bytes label = c.label ? Str("label") : Bytes{};
    const ce_rsa_oaep_params oaep = {c.selector, c.label ? label.data() : nullptr, static_cast<uint32_t>(label.size())};
    Bytes ct(key.k);
    uint32_t ct_len = key.k;
    ASSERT_EQ(ce_rsa_encrypt(&key.pub, CE_RSA_PAD_PKCS1_OAEP, &oaep, msg.data(), static_cast<uint32_t>(msg.size()),
                             ct.data(), &ct_len), 0);
    Bytes plain;
    ASSERT_TRUE(pk::Decrypt(key.pkey.get(), pk::Pad(RSA_PKCS1_OAEP_PADDING, c.label_md, c.mgf_md, -1, label), ct,
                            &plain));
    EXPECT_EQ(plain, msg);
    const Bytes theirs = pk::Encrypt(key.pkey.get(), pk::Pad(RSA_PKCS1_OAEP_PADDING, c.label_md, c.mgf_md, -1, label), msg);
    Bytes out(key.k);
    uint32_t out_len = key.k;
    ASSERT_EQ(ce_rsa_decrypt(&key.priv, CE_RSA_PAD_PKCS1_OAEP, &oaep, theirs.data(), key.k, out.data(), &out_len), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + out_len), msg);
    Bytes bad = theirs;
    bad[5] ^= 0x10;
    // The length is an input and an output: it carries the buffer's capacity in and the message
    // length out. After the successful call it holds 23, the length of msg, so it has to be set
    // back to the capacity before the next call.
    out_len = key.k;
    EXPECT_EQ(ce_rsa_decrypt(&key.priv, CE_RSA_PAD_PKCS1_OAEP, &oaep, bad.data(), key.k, out.data(), &out_len), 1);
  }
  // PKCS #1 v1.5 (block type 2).
  Bytes ct(key.k);
  uint32_t ct_len = key.k;
  ASSERT_EQ(ce_rsa_encrypt(&key.pub, CE_RSA_PAD_PKCS1_V15_ENC, nullptr, msg.data(), static_cast<uint32_t>(msg.size()),
                           ct.data(), &ct_len), 0);
  Bytes plain;
  ASSERT_TRUE(pk::Decrypt(key.pkey.get(), pk::Pad(RSA_PKCS1_PADDING), ct, &plain));
  EXPECT_EQ(plain, msg);
  const Bytes theirs = pk::Encrypt(key.pkey.get(), pk::Pad(RSA_PKCS1_PADDING), msg);
  Bytes out(key.k);
  uint32_t out_len = key.k;
  ASSERT_EQ(ce_rsa_decrypt(&key.priv, CE_RSA_PAD_PKCS1_V15_ENC, nullptr, theirs.data(), key.k, out.data(), &out_len), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + out_len), msg);
}

// An RSA key whose modulus has exactly `bits` bits, from OpenSSL primes.
EVP_PKEY *RsaOfBits(int bits) {
  // Draws p with bits / 2 + 1 bits and q with the rest, for 2049 bits 1025 and 1024. A product of
  // such numbers has either the sum of the lengths or one bit less, so the loop draws again until
  // the modulus has the exact length.
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *p = BN_new(), *q = BN_new(), *n = BN_new(), *e = BN_new(), *d = BN_new(), *l = BN_new();
  BIGNUM *p1 = BN_new(), *q1 = BN_new(), *g = BN_new();
  BN_set_word(e, 65537);
  do {
    BN_generate_prime_ex(p, bits / 2 + 1, 0, nullptr, nullptr, nullptr);
    BN_generate_prime_ex(q, bits - (bits / 2 + 1), 0, nullptr, nullptr, nullptr);
    BN_mul(n, p, q, ctx);
  } while (BN_num_bits(n) != bits);
  BN_sub(p1, p, BN_value_one());
  BN_sub(q1, q, BN_value_one());
  BN_gcd(g, p1, q1, ctx);
  BN_mul(l, p1, q1, ctx);
  // l becomes (p - 1)(q - 1) / gcd(p - 1, q - 1), the least common multiple of p - 1 and q - 1. d
  // is the inverse of e modulo that number, which is enough for m^(ed) = m modulo n and is the
  // smallest positive private exponent.
  BN_div(l, nullptr, l, g, ctx);
  BN_mod_inverse(d, e, l, ctx);
  EVP_PKEY *key = pk::RsaFromNed(n, e, d);
  for (BIGNUM *x : {p, q, n, e, d, l, p1, q1, g}) BN_clear_free(x);
  BN_CTX_free(ctx);
  return key;
}

TEST(Rsa, ModulusNotAMultipleOfEightBits) {
  // 2049 bits: the PSS encoding is one byte shorter than the modulus.
  PkeyPtr pkey(RsaOfBits(2049));
  auto n = NewBn(pk::Param(pkey.get(), "n")), e = NewBn(pk::Param(pkey.get(), "e")),
       d = NewBn(pk::Param(pkey.get(), "d"));
  ASSERT_EQ(ce_bn_exact_bits(n.get()), 2049);
  const ce_rsa_key priv = {CE_RSA_KEY_PAIR, e.get(), d.get(), n.get()};
  const ce_rsa_key pub = {CE_RSA_KEY_PUBLIC, e.get(), nullptr, n.get()};
  const uint32_t k = static_cast<uint32_t>(ce_bn_byte_length(n.get()));
  // 2049 bits need 257 bytes, while PSS encodes into one bit less than the modulus: 2048 bits, or
  // 256 bytes. The encoded block must therefore be placed behind a zero byte before the
  // exponentiation, and that byte must be checked and skipped on verification. With a 2048-bit key
  // both lengths are 256 and the step would go untested.
  ASSERT_EQ(k, 257u);
  const Bytes digest = pk::Digest(3, Str("odd"));
  const ce_rsa_pss_params pss = {3, 32};
  Bytes sig(k);
  uint32_t sig_len = k;
  ASSERT_EQ(ce_rsa_sign(&priv, CE_RSA_PAD_PKCS1_PSS, &pss, 0, digest.data(), 32, sig.data(), &sig_len), 0);
  EXPECT_TRUE(pk::Verify(pkey.get(), pk::Pad(RSA_PKCS1_PSS_PADDING, 3, 3, 32), digest, sig));
  const Bytes theirs = pk::Sign(pkey.get(), pk::Pad(RSA_PKCS1_PSS_PADDING, 3, 3, 32), digest);
  EXPECT_EQ(ce_rsa_verify_signature(&pub, CE_RSA_PAD_PKCS1_PSS, &pss, 0, digest.data(), 32, theirs.data(), k), 0);
  EXPECT_EQ(ce_rsa_verify_signature(&pub, CE_RSA_PAD_PKCS1_PSS_RECOVER_SALT, &pss, 0, digest.data(), 32,
                                    theirs.data(), k), 0);
  const Bytes v15 = pk::Sign(pkey.get(), pk::Pad(RSA_PKCS1_PADDING, 3), digest);
  EXPECT_EQ(ce_rsa_verify_signature(&pub, CE_RSA_PAD_PKCS1_V15_SIG, nullptr, 3, digest.data(), 32, v15.data(), k), 0);
}

TEST(Rsa, EdgeCasesOfTheEncodings) {
  RsaKey &key = Rsa(2048);
  const Bytes digest = pk::Digest(3, Str("x"));
  const Bytes theirs = pk::Sign(key.pkey.get(), pk::Pad(RSA_PKCS1_PADDING, 3), digest);
  // Public operations need a public record.
  EXPECT_EQ(ce_rsa_verify_signature(&key.priv, CE_RSA_PAD_PKCS1_V15_SIG, nullptr, 3, digest.data(), 32,
                                    theirs.data(), key.k), 1);
  // One byte short.
  EXPECT_EQ(ce_rsa_verify_signature(&key.pub, CE_RSA_PAD_PKCS1_V15_SIG, nullptr, 3, digest.data(), 32,
                                    theirs.data() + 1, key.k - 1), 1);
  // Raw verification: a zero-length expectation accepts nothing; a
  // 16-byte one compares 16 bytes.
  Bytes block(key.k);
  uint32_t blen = key.k;
  // The raw public operation turns the valid signature back into its encoded block, which then
  // serves as the expected value for the raw verifications. A zero-length expectation would match
  // trivially if only the given bytes were compared, hence its own refusal.
  ASSERT_EQ(ce_rsa_exptmod(&key.pub, theirs.data(), key.k, block.data(), &blen, 0), 0);
  EXPECT_EQ(ce_rsa_verify_signature(&key.pub, CE_RSA_NO_PAD, nullptr, 0, block.data(), 0, theirs.data(), key.k), 1);
  EXPECT_EQ(ce_rsa_verify_signature(&key.pub, CE_RSA_NO_PAD, nullptr, 0, block.data(), 16, theirs.data(), key.k), 0);
  // An input longer than the modulus is refused, not truncated.
  Bytes longer(key.k + 4, 0);
  // The last k bytes of this input are a valid signature and the byte in front makes the number
  // larger than n. Code that kept the low k bytes would accept it.
  longer[0] = 1;
  std::memcpy(longer.data() + 4, theirs.data(), key.k);
  blen = key.k;
  EXPECT_NE(ce_rsa_exptmod(&key.pub, longer.data(), key.k + 4, block.data(), &blen, 0), 0);
  // Signing with v1.5 and SHA-256 takes exactly 32 bytes.
  Bytes sig(key.k);
  uint32_t sig_len = key.k;
  EXPECT_EQ(ce_rsa_sign(&key.priv, CE_RSA_PAD_PKCS1_V15_SIG, nullptr, 3, digest.data(), 20, sig.data(), &sig_len), 1);
  // v1.5 encryption: 245 bytes fit a 2048-bit modulus, 246 do not.
  Bytes msg(246, 0x41), ct(key.k);
  // v1.5 padding costs 11 bytes: 00, 02, at least eight random bytes and the 00 separator. 256 -
  // 11 leaves 245 for the message. The length is set again before the second call since the first
  // one may have changed it.
  uint32_t ct_len = key.k;
  EXPECT_EQ(ce_rsa_encrypt(&key.pub, CE_RSA_PAD_PKCS1_V15_ENC, nullptr, msg.data(), 246, ct.data(), &ct_len), 1);
  ct_len = key.k;
  EXPECT_EQ(ce_rsa_encrypt(&key.pub, CE_RSA_PAD_PKCS1_V15_ENC, nullptr, msg.data(), 245, ct.data(), &ct_len), 0);
  Bytes out(key.k);
  uint32_t out_len = key.k;
  EXPECT_EQ(ce_rsa_decrypt(&key.priv, CE_RSA_PAD_PKCS1_V15_ENC, nullptr, ct.data(), key.k - 1, out.data(), &out_len),
            CE_RSA_BAD_CIPHER_LEN);
  // OAEP with SHA-256: 190 bytes encode into 256, 191 do not.
  uint8_t em[256];
  // OAEP costs two digests and two bytes, so SHA-256 leaves 256 - 2 * 32 - 2 = 190 bytes of
  // message. The capacity is const here, so the encoder cannot report a length through it and one
  // variable serves the whole group of calls.
  const uint32_t cap = 256;
  EXPECT_EQ(ce_rsa_oaep_encode(msg.data(), 190, nullptr, 0, 2048, 3, em, &cap), 0);
  EXPECT_EQ(ce_rsa_oaep_encode(msg.data(), 191, nullptr, 0, 2048, 3, em, &cap), CE_RSA_MSG_TOO_LONG);
  // Selector 10 (SHA-384 label hash, MGF1 SHA-1) works without a label and
  // fails with one: the hash service has no SHA-384.
  EXPECT_EQ(ce_rsa_oaep_encode(msg.data(), 10, nullptr, 0, 2048, 10, em, &cap), 0);
  EXPECT_EQ(ce_rsa_oaep_encode(msg.data(), 10, msg.data(), 3, 2048, 10, em, &cap), 1);
  // PSS: a bad trailer and a set top bit are inconsistent.
  uint32_t em_len = 256;
  ASSERT_EQ(ce_rsa_pss_encode(digest.data(), 32, 32, 2048, 3, em, &em_len), 0);
  EXPECT_EQ(ce_rsa_pss_verify(digest.data(), 32, em, 256, 32, 2048, 3), 0);
  // The trailer byte of a PSS block must be BC. It is put back before the top bit is set, so each
  // of the two changes is tried alone. For a 2048-bit modulus the block has 2047 bits, which is
  // why the highest bit of em[0] has to be clear.
  em[255] = 0xBD;
  EXPECT_EQ(ce_rsa_pss_verify(digest.data(), 32, em, 256, 32, 2048, 3), CE_RSA_MISMATCH);
  em[255] = 0xBC;
  em[0] |= 0x80;
  EXPECT_EQ(ce_rsa_pss_verify(digest.data(), 32, em, 256, 32, 2048, 3), CE_RSA_MISMATCH);
  // Salt recovery needs at least 16 bytes of salt.
  em_len = 256;
  // Encoding with a 15-byte salt succeeds; only the recovering check refuses it, as too short. The
  // same digest with 16 bytes passes, which fixes the limit from both sides.
  ASSERT_EQ(ce_rsa_pss_encode(digest.data(), 32, 15, 2048, 3, em, &em_len), 0);
  EXPECT_EQ(ce_rsa_pss_verify_recover_salt(digest.data(), 32, em, 256, 2048, 3), CE_RSA_MISMATCH);
  em_len = 256;
  ASSERT_EQ(ce_rsa_pss_encode(digest.data(), 32, 16, 2048, 3, em, &em_len), 0);
  EXPECT_EQ(ce_rsa_pss_verify_recover_salt(digest.data(), 32, em, 256, 2048, 3), 0);
  // MGF1 over SHA-256 for 33 bytes: the first byte of the second block.
  uint8_t mask[33];
  ASSERT_EQ(ce_rsa_mgf1(3, digest.data(), 32, mask, 33), 0);
  // MGF1 hashes the seed followed by a four-byte big-endian counter and joins the digests. 33
  // bytes take the whole digest for counter 0 and one byte of that for counter 1, so the test
  // catches a counter in the wrong byte order and one that does not advance.
  Bytes seed0 = digest, seed1 = digest;
  for (uint8_t c : {0, 0, 0, 0}) seed0.push_back(c);
  for (uint8_t c : {0, 0, 0, 1}) seed1.push_back(c);
  EXPECT_EQ(Bytes(mask, mask + 32), pk::Digest(3, seed0));
  EXPECT_EQ(mask[32], pk::Digest(3, seed1)[0]);
}

TEST(Rsa, V15DecodeRefusesShortPaddingAndBadHeader) {
  struct Case {
    const char *what;
    Bytes block;
    int32_t want;
  };
  // A 1024-bit block of 128 bytes: 00 02, padding in bytes 2 to 9, the 00 separator at byte 10 and
  // the message from byte 11. That leaves 128 - 11 = 117 message bytes, the length expected below.
  // Moving the separator to byte 9 leaves seven padding bytes, one under the minimum of eight.
  Bytes good(128, 0x55);
  good[0] = 0;
  good[1] = 2;
  good[10] = 0;  // 8 padding bytes
  Bytes short_ps = good;
  short_ps[10] = 0x55;
  short_ps[9] = 0;  // 7 padding bytes
  Bytes bad_hdr = good;
  bad_hdr[1] = 1;
  Bytes no_sep(128, 0x55);
  no_sep[0] = 0;
  no_sep[1] = 2;
  const Case cases[] = {{"eight padding bytes", good, 0},
                        {"seven padding bytes", short_ps, 1},
                        {"block type 1", bad_hdr, 1},
                        {"no separator", no_sep, 1}};
  for (const Case &c : cases) {
    Bytes out(128);
    uint32_t out_len = 128;
    EXPECT_EQ(ce_rsa_pkcs1_v15_decode(c.block.data(), 128, 2, 1024, 0, out.data(), &out_len), c.want) << c.what;
    if (c.want == 0) {
      EXPECT_EQ(out_len, 128u - 11u);
    }
  }
}

// ---- P-256 -------------------------------------------------------------------

bigval_t Bv(const Bytes &be) {
  bigval_t v;
  bigval_from_bytes(be.data(), &v, static_cast<uint32_t>(be.size()));
  return v;
}

Bytes BvBytes(const bigval_t &v) {
  Bytes out(32);
  bigval_to_bytes(&v, out.data(), 32);
  return out;
}

// Splits OpenSSL's 65-byte uncompressed point: byte 0 is 04, bytes 1 to 32 are X and 33 to 64 are
// Y, both big-endian. Starting from an all-zero record leaves the infinity flag clear.
// Uncompressed does the reverse.
affine_point_t PointOf(EVP_PKEY *key) {
  const Bytes pub = pk::EcPub(key);  // 04 || X || Y
  affine_point_t p{};
  p.x = Bv(Bytes(pub.begin() + 1, pub.begin() + 33));
  p.y = Bv(Bytes(pub.begin() + 33, pub.end()));
  return p;
}

Bytes Uncompressed(const affine_point_t &p) {
  Bytes out{0x04};
  const Bytes x = BvBytes(p.x), y = BvBytes(p.y);
  out.insert(out.end(), x.begin(), x.end());
  out.insert(out.end(), y.begin(), y.end());
  return out;
}

// ECDSA signatures contain a random or derived nonce, so the two sides are compared by verifying
// one another's signatures and not byte by byte. Flipping the lowest bit of the hash value must
// then make OpenSSL's valid signature fail. The last step checks that the kernel's d * G is
// OpenSSL's public key for the same d.
TEST(P256, EcdsaBothWaysWithOpenSsl) {
  for (int round = 0; round < 4; ++round) {
    PkeyPtr key(pk::GenP256());
    const affine_point_t q = PointOf(key.get());
    const bigval_t d = Bv(pk::Param(key.get(), "priv", 32));
    const Bytes digest = pk::Digest(3, Str("ecdsa " + std::to_string(round)));
    bigval_t e;
    bigval_from_bytes_head(&e, digest.data(), 32);
    bigval_t sig[2];
    ASSERT_EQ(ECDSA_sign(&e, &d, sig), 0);
    EXPECT_TRUE(pk::EcdsaVerify(key.get(), digest, BvBytes(sig[0]), BvBytes(sig[1])));
    EXPECT_EQ(ECDSA_verify(&e, &q, sig), 0);
    const auto theirs = pk::EcdsaSign(key.get(), digest, 32);
    bigval_t their_sig[2] = {Bv(theirs.first), Bv(theirs.second)};
    EXPECT_EQ(ECDSA_verify(&e, &q, their_sig), 0);
    bigval_t e2 = e;
    e2.data[0] ^= 1;
    EXPECT_EQ(ECDSA_verify(&e2, &q, their_sig), 1);
    // The public key of the private scalar.
    affine_point_t q2;
    ASSERT_EQ(ECC_mul_base_point(&q2, &d), 0);
    EXPECT_EQ(Uncompressed(q2), pk::EcPub(key.get()));
  }
}

// Both sides derive the secret from their own private key and the other's public key and must get
// the same X coordinate. Success is reported differently by the functions here: ECDH_derive and
// ECC_point_on_curve give 1, while ECDH_generate_key and ECDH_compute_shared give 0.
TEST(P256, EcdhAgreesWithOpenSsl) {
  PkeyPtr theirs(pk::GenP256());
  affine_point_t mine_pub;
  bigval_t mine_priv;
  ASSERT_EQ(ECDH_generate_key(&mine_pub, &mine_priv), 0);
  EXPECT_EQ(ECC_point_on_curve(&mine_pub), 1);
  const affine_point_t their_pub = PointOf(theirs.get());
  bigval_t shared;
  ASSERT_EQ(ECDH_derive(&shared, &mine_priv, &their_pub), 1);
  PkeyPtr mine_peer(pk::EcFromPub("P-256", Uncompressed(mine_pub)));
  EXPECT_EQ(BvBytes(shared), pk::Derive(theirs.get(), mine_peer.get()));
  affine_point_t r;
  EXPECT_EQ(ECDH_compute_shared(&r, &mine_priv, &their_pub), 0);
  EXPECT_EQ(BvBytes(r.x), BvBytes(shared));
  EXPECT_EQ(ECDH_compute_shared(nullptr, &mine_priv, &their_pub), 16);
}

TEST(P256, EdgeCasesOfSignaturesAndPoints) {
  PkeyPtr key(pk::GenP256());
  const affine_point_t q = PointOf(key.get());
  const bigval_t d = Bv(pk::Param(key.get(), "priv", 32));
  const Bytes digest = pk::Digest(3, Str("edge"));
  bigval_t e;
  bigval_from_bytes_head(&e, digest.data(), 32);
  bigval_t good[2];
  ASSERT_EQ(ECDSA_sign(&e, &d, good), 0);
  const bigval_t zero{}, one = ecc_p256_one, n = ecc_p256_n;
  bigval_t n_plus_r;
  // r + n equals r modulo n, so the verification equation by itself could not tell the two apart.
  // The refusal has to come from the range check, which requires both halves to lie from 1 to n -
  // 1. The last row, r = s = 1, is in range and must fail in the equation.
  bigval_add(&n_plus_r, &n, &good[0]);
  struct Case {
    const char *what;
    bigval_t r, s;
  };
  const Case cases[] = {{"r = 0", zero, good[1]},       {"s = 0", good[0], zero}, {"r = n", n, good[1]},
                        {"s = n", good[0], n},          {"r + n", n_plus_r, good[1]},
                        {"r = 1, s = 1", one, one}};
  for (const Case &c : cases) {
    const bigval_t sig[2] = {c.r, c.s};
    EXPECT_EQ(ECDSA_verify(&e, &q, sig), 1) << c.what;
  }
  // Public keys that are not finite curve points verify nothing.
  affine_point_t off = q;
  off.y.data[0] ^= 1;
  EXPECT_EQ(ECC_point_on_curve(&off), 0);
  EXPECT_EQ(ECDSA_verify(&e, &off, good), 1);
  EXPECT_EQ(ECDSA_verify(&e, &ecc_p256_affine_infinity, good), 1);
  // Infinity is "on the curve" but never a peer; nor is x = p.
  EXPECT_EQ(ECC_point_on_curve(&ecc_p256_affine_infinity), 1);
  affine_point_t r{};
  EXPECT_EQ(ECC_point_mult_validated(&r, &d, &ecc_p256_affine_infinity), 0);
  // The x coordinate is set to the field prime, which is 0 modulo p but not a proper encoding of
  // it. Coordinates have to be below p. The validated multiplication reports refusal with 0, as it
  // does for infinity and for the point off the curve.
  affine_point_t xp = ecc_p256_G;
  xp.x = ecc_p256_p;
  EXPECT_EQ(ECC_point_mult_validated(&r, &d, &xp), 0);
  EXPECT_EQ(ECC_point_mult_validated(&r, &d, &off), 0);
  bigval_t shared;
  EXPECT_EQ(ECDH_derive(&shared, &d, &off), 0);
  // k = n gives infinity; ECDH then fails. k = 1 gives G.
  ECC_point_mult(&r, &n, &ecc_p256_G);
  EXPECT_NE(r.infinity, 0u);
  EXPECT_EQ(ECDH_derive(&shared, &n, &ecc_p256_G), 0);
  ASSERT_EQ(ECC_mul_base_point(&r, &one), 0);
  // The whole record is compared, so the infinity flag has to match as well as both coordinates.
  // The multiplication by n above ends at infinity since n is the order of G.
  EXPECT_EQ(std::memcmp(&r, &ecc_p256_G, sizeof r), 0);
  // e = 0 still signs and verifies (u1 = 0).
  bigval_t sig0[2];
  // With a zero hash, u1 = e / s is 0 and the verification sum consists of u2 * Q alone. The
  // generator's term is then the point at infinity, a case that an addition without special
  // handling would get wrong. OpenSSL has to accept the same signature.
  ASSERT_EQ(ECDSA_sign(&zero, &d, sig0), 0);
  EXPECT_EQ(ECDSA_verify(&zero, &q, sig0), 0);
  EXPECT_TRUE(pk::EcdsaVerify(key.get(), Bytes(32, 0), BvBytes(sig0[0]), BvBytes(sig0[1])));
}

TEST(P256, JacobianHelpersAgreeWithTheEngine) {
  // G + G by the public formulas equals 2G from the base-point multiply,
  // and G + 2G equals 3G.
  const bigval_t two = {{2}}, three = {{3}};
  affine_point_t g2, g3, sum;
  ECC_mul_base_point(&g2, &two);
  ECC_mul_base_point(&g3, &three);
  // Adding a point to itself needs the tangent, because the ordinary slope (y2 - y1) / (x2 - x1)
  // becomes 0 / 0. ECC_point_add therefore has to notice equal inputs. G + 2G below goes through
  // the ordinary case.
  ECC_point_add(&sum, &ecc_p256_G, &ecc_p256_G);
  EXPECT_EQ(BvBytes(sum.x), BvBytes(g2.x));
  EXPECT_EQ(BvBytes(sum.y), BvBytes(g2.y));
  ECC_point_add(&sum, &ecc_p256_G, &g2);
  EXPECT_EQ(BvBytes(sum.x), BvBytes(g3.x));
  EXPECT_EQ(BvBytes(sum.y), BvBytes(g3.y));
  // a / b * b = a modulo n and p.
  for (const bigval_t *m : {&ecc_p256_n, &ecc_p256_p}) {
    // The random values are not reduced first, so a can be at or above the modulus. a_red is
    // computed for that reason: q * b gives back a modulo m, not a itself. The final argument of
    // bigval_mult_mod picks the modulus, 1 for n and 0 for p.
    const bigval_t a = Bv(RandomBytes(Rng(), 32)), b = Bv(RandomBytes(Rng(), 32));
    bigval_t a_red, q, back;
    bigval_reduce(&a_red, &a, m);
    bigval_div_mod(&q, &a, &b, m);
    bigval_mult_mod(&back, &q, &b, m == &ecc_p256_n ? 1 : 0);
    bigval_reduce(&back, &back, m);
    EXPECT_EQ(bigval_compare(&back, &a_red), 0);
  }
}

// ---- DER reader -----------------------------------------------------------------

secasn1_data_type View(const Bytes &b, uint8_t strict = 0) {
  // An empty vector may return a null data pointer, so a static byte stands in and the view has a
  // length of zero with a valid address. The view borrows the vector's bytes, and the vector has
  // to outlive every use of it.
  static const uint8_t kNothing = 0;
  secasn1_data_type v{};
  v.data = b.empty() ? &kNothing : b.data();
  v.len = static_cast<uint16_t>(b.size());
  v.strict = strict;
  v.end = b.data() + b.size();
  return v;
}

TEST(Asn1, MalformedEncodingsTable) {
  struct Case {
    const char *what;
    Bytes bytes;
    uint8_t tag;
    uint8_t strict;
    uint32_t want;
  };
  // A tag argument of 0 takes whatever tag comes next; otherwise the tag must match, with 0x10
  // covering SEQUENCE in its constructed form 30 too. In the row 04 03 01 02 the header promises
  // three bytes and two are left. The same 81 05 length appears with both modes, since BER allows
  // the longer form and DER does not.
  const Case cases[] = {
      {"three length octets", {0x30, 0x83, 0x00, 0x00, 0x01, 0x00}, 0, 0, SECASN1_INVALID},
      {"INTEGER with indefinite length", {0x02, 0x80, 0x01, 0x00, 0x00}, 0x02, 0, SECASN1_INVALID},
      {"[0] constructed expected, primitive found", {0x80, 0x01, 0x00}, 0xA0, 0, SECASN1_OTHER_TAG},
      {"SEQUENCE tag matches primitive 0x10", {0x10, 0x00}, 0x10, 0, SECASN1_OK},
      {"content one byte past the view", {0x04, 0x03, 0x01, 0x02}, 0, 0, SECASN1_INVALID},
      {"one byte left", {0x04}, 0, 0, SECASN1_INVALID},
      {"nothing left", {}, 0, 0, SECASN1_NO_DATA},
      {"long form cut short", {0x04, 0x82, 0x01}, 0, 0, SECASN1_INVALID},
      {"65535 is a definite length, past the buffer", {0x04, 0x82, 0xFF, 0xFF, 0x00}, 0, 0, SECASN1_INVALID},
      {"high tag number, two octets", {0x1F, 0x21, 0x00}, 0, 0, SECASN1_OK},
      {"high tag number, three octets", {0x1F, 0x81, 0x01, 0x00}, 0, 0, SECASN1_INVALID},
      {"high tag cut short", {0x1F}, 0, 0, SECASN1_INVALID},
      {"DER: overlong 81 05", {0x04, 0x81, 0x05, 1, 2, 3, 4, 5}, 0, 1, SECASN1_INVALID},
      {"BER: 81 05 accepted", {0x04, 0x81, 0x05, 1, 2, 3, 4, 5}, 0, 0, SECASN1_OK},
      {"DER: overlong 82 00 90", {0x04, 0x82, 0x00, 0x02, 1, 2}, 0, 1, SECASN1_INVALID},
      {"DER: indefinite SEQUENCE", {0x30, 0x80, 0x00, 0x00}, 0x10, 1, SECASN1_INVALID},
  };
  for (const Case &c : cases) {
    secasn1_data_type outer = View(c.bytes, c.strict), inner{};
    // A copy taken before the call lets the test compare the cursor afterwards. On a refused field
    // the reader must leave data and len as they were, so a caller can try another tag at the same
    // position, which is how optional fields are read.
    const secasn1_data_type before = outer;
    const uint32_t r = secasn1_next_field(&outer, &inner, c.tag);
    EXPECT_EQ(r, c.want) << c.what;
    if (r != SECASN1_OK && r != SECASN1_NO_DATA) {
      EXPECT_EQ(outer.data, before.data) << c.what;  // the cursor is restored
      EXPECT_EQ(outer.len, before.len) << c.what;
    }
  }
}

TEST(Asn1, IndefiniteSequenceOpensAndClosesWithinItsBuffer) {
  // The bytes are 30 80, then INTEGER 5, the end marker 00 00 and an empty OCTET STRING 04 00.
  // Reads inside the sequence stop at the marker and report no data. Closing moves the outer view
  // past the marker, which is why the next outer read finds 04.
  const Bytes b = {0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00, 0x04, 0x00};
  secasn1_data_type outer = View(b), seq{}, num{}, rest{};
  ASSERT_EQ(secasn1_next_field(&outer, &seq, 0x10), SECASN1_OK);
  EXPECT_EQ(seq.indefinite, 1);
  ASSERT_EQ(secasn1_next_field(&seq, &num, 0x02), SECASN1_OK);
  EXPECT_EQ(num.len, 1);
  EXPECT_EQ(secasn1_next_field(&seq, &rest, 0), SECASN1_NO_DATA);  // at 00 00
  EXPECT_EQ(secasn1_end(&seq), SECASN1_OK);
  ASSERT_EQ(secasn1_close_sequence(&outer, &seq), SECASN1_OK);
  ASSERT_EQ(secasn1_next_field(&outer, &rest, 0x04), SECASN1_OK);
  EXPECT_EQ(secasn1_end(&outer), SECASN1_OK);
  // Without its end-of-contents marker the sequence never closes, and its
  // reads stop at the buffer's end.
  const Bytes open = {0x30, 0x80, 0x02, 0x01, 0x05};
  outer = View(open);
  ASSERT_EQ(secasn1_next_field(&outer, &seq, 0x10), SECASN1_OK);
  ASSERT_EQ(secasn1_next_field(&seq, &num, 0x02), SECASN1_OK);
  EXPECT_EQ(secasn1_next_field(&seq, &rest, 0), SECASN1_NO_DATA);
  EXPECT_EQ(secasn1_close_sequence(&outer, &seq), SECASN1_INVALID);
}

TEST(Asn1, BooleanBitStringAndStart) {
  // A BOOLEAN has exactly one content byte, so the two-byte one is refused. The value 07 is
  // accepted as true in the lenient mode and becomes 1. The flag starts at 9 so that a decoder
  // which stored nothing would be noticed.
  const Bytes b2 = {0x01, 0x02, 0xFF, 0x00}, b1 = {0x01, 0x01, 0x07};
  secasn1_data_type v = View(b2), f{};
  uint8_t flag = 9;
  ASSERT_EQ(secasn1_next_field(&v, &f, 0x01), SECASN1_OK);
  EXPECT_EQ(secasn1_decode_boolean(&f, &flag), SECASN1_INVALID);
  v = View(b1);
  ASSERT_EQ(secasn1_next_field(&v, &f, 0x01), SECASN1_OK);
  ASSERT_EQ(secasn1_decode_boolean(&f, &flag), SECASN1_OK);
  EXPECT_EQ(flag, 1);
  // The first content byte of a BIT STRING counts the unused bits of the last byte and can be 0 to
  // 7. 08 is out of range, and the empty string lacks that byte. Both pass secasn1_next_field, so
  // the refusal comes from the bit string decoder.
  const Bytes bits_bad = {0x03, 0x02, 0x08, 0xFF}, bits_empty = {0x03, 0x00};
  secasn1_bit_string_type bs{};
  v = View(bits_bad);
  ASSERT_EQ(secasn1_next_field(&v, &f, 0x03), SECASN1_OK);
  EXPECT_EQ(secasn1_decode_bit_string(&f, &bs), SECASN1_INVALID);
  v = View(bits_empty);
  ASSERT_EQ(secasn1_next_field(&v, &f, 0x03), SECASN1_OK);
  EXPECT_EQ(secasn1_decode_bit_string(&f, &bs), SECASN1_INVALID);
  const Bytes notseq = {0x31, 0x00};
  secasn1_data_type out{};
  EXPECT_EQ(secasn1_start(notseq.data(), &out), SECASN1_OTHER_TAG);
  const Bytes seq = {0x30, 0x02, 0x05, 0x00};
  // The element is two header bytes and two content bytes, so a bound of 4 fits exactly and gives
  // a content length of 2. With a bound of 3 the content would run one byte past it. 31 above is a
  // SET, which is not a possible start.
  ASSERT_EQ(secasn1_start_bounded(seq.data(), 4, 1, &out), SECASN1_OK);
  EXPECT_EQ(out.len, 2);
  EXPECT_EQ(secasn1_start_bounded(seq.data(), 3, 1, &out), SECASN1_INVALID);
  EXPECT_EQ(secasn1_start(nullptr, &out), SECASN1_BAD_ARG);
}

// ---- X.509 ---------------------------------------------------------------------

constexpr long kGpsEpoch = 315964800;

// Certificate times are counted in seconds from 6 January 1980, 315964800 seconds after the Unix
// epoch. The conversion is a plain subtraction with no leap seconds, matching the values the
// parser stores, so both can be compared directly.
uint32_t GpsNow() { return static_cast<uint32_t>(std::time(nullptr) - kGpsEpoch); }

struct X509Del {
  void operator()(X509 *x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Del>;

// Describes a certificate by what differs from a sound leaf; the defaults parse without error.
// not_before and not_after are seconds relative to now. A path_len of -1 writes no path length,
// and an empty key_usage or eku leaves that extension out. v1 drops the extensions altogether,
// whatever the other fields say.
struct CertSpec {
  std::string cn = "Leaf";
  std::string org;
  bool ca = false;
  bool basic_constraints = true;
  int path_len = -1;
  long not_before = -3600;
  long not_after = 86400L * 365;
  std::string key_usage = "critical,digitalSignature,keyEncipherment";
  std::string eku;
  bool critical_unknown = false;
  bool noncritical_unknown = false;
  bool sha1 = false;
  bool v1 = false;
  bool two_attr_rdn = false;
  bool empty_subject_san = false;
  bool san_critical = true;
  // Further extensions: identifier, critical, DER value.
  std::vector<std::tuple<std::string, bool, Bytes>> raw;
};

// The context carries the issuer and the certificate because some values are computed from them:
// "hash" reads the certificate's public key and "keyid:always" the issuer's key identifier.
// X509_add_ext adds a copy, so the extension made here is freed afterwards.
void AddExt(X509 *cert, X509 *issuer, int nid, const std::string &value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  ASSERT_NE(ext, nullptr) << value;
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Writes extension bytes that OpenSSL does not look into, so a test can give unknown, repeated or
// unusual ones. The value is the content of the extension's OCTET STRING; OpenSSL adds that
// wrapper and the kernel's handler is offered the content without it.
void AddRawExt(X509 *cert, const char *oid, bool critical, const Bytes &value) {
  ASN1_OBJECT *obj = OBJ_txt2obj(oid, 1);
  ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(os, value.data(), static_cast<int>(value.size()));
  X509_EXTENSION *ext = X509_EXTENSION_create_by_OBJ(nullptr, obj, critical ? 1 : 0, os);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  ASN1_OCTET_STRING_free(os);
  ASN1_OBJECT_free(obj);
}

// A certificate for key, signed by issuer_key (self-signed when issuer is null).
X509Ptr MakeCert(const CertSpec &s, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuer_key) {
  static long serial = 1000;
  X509 *x = X509_new();
  // The version field counts from zero: 0 is version 1 and 2 is version 3. The serial number comes
  // from a static counter, so certificates made in one run differ even when their spec and keys
  // are the same.
  X509_set_version(x, s.v1 ? 0 : 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
  X509_gmtime_adj(X509_getm_notBefore(x), s.not_before);
  X509_gmtime_adj(X509_getm_notAfter(x), s.not_after);
  X509_NAME *name = X509_NAME_new();
  if (!s.empty_subject_san) {
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("FI"), -1, -1, 0);
    if (!s.org.empty()) {
      X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(s.org.c_str()), -1,
                                 -1, 0);
    }
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(s.cn.c_str()), -1,
                               -1, 0);
    if (s.two_attr_rdn) {
      // The last argument -1 adds the attribute to the preceding RDN, so CN and OU share one set;
      // the 0 in the other calls starts a new RDN. The parser refuses such a name, as
      // RefusedAndOddCertificates checks.
      X509_NAME_add_entry_by_txt(name, "OU", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Unit"), -1, -1,
                                 -1);
    }
  }
  X509_set_subject_name(x, name);
  X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509_NAME_free(name);
  X509_set_pubkey(x, key);
  X509 *iss = issuer != nullptr ? issuer : x;
  if (!s.v1) {
    if (s.basic_constraints) {
      std::string bc = s.ca ? "critical,CA:TRUE" : "critical,CA:FALSE";
      if (s.ca && s.path_len >= 0) bc += ",pathlen:" + std::to_string(s.path_len);
      AddExt(x, iss, NID_basic_constraints, bc);
    }
    if (!s.key_usage.empty()) AddExt(x, iss, NID_key_usage, s.key_usage);
    if (!s.eku.empty()) AddExt(x, iss, NID_ext_key_usage, s.eku);
    // The subject key identifier has to be added before the authority one. A self-signed
    // certificate is its own issuer here, and "keyid:always" reads the identifier from the issuer,
    // so the reverse order would find none.
    AddExt(x, iss, NID_subject_key_identifier, "hash");
    AddExt(x, iss, NID_authority_key_identifier, "keyid:always");
    if (s.critical_unknown) AddRawExt(x, "1.3.6.1.4.1.99999.1", true, {0x05, 0x00});
    if (s.noncritical_unknown) AddRawExt(x, "1.3.6.1.4.1.99999.2", false, {0x04, 0x02, 0xAB, 0xCD});
    for (const auto &[oid, critical, value] : s.raw) AddRawExt(x, oid.c_str(), critical, value);
    if (s.empty_subject_san) {
      AddExt(x, iss, NID_subject_alt_name, std::string(s.san_critical ? "critical," : "") + "DNS:device.example");
    }
  }
  // Signing comes last because the signature covers the names, key and extensions set above; a
  // later change would make it wrong. The digest is chosen by the spec and the algorithm by
  // issuer_key, so an EC issuer key gives an ECDSA signature.
  X509_sign(x, issuer_key, s.sha1 ? EVP_sha1() : EVP_sha256());
  return X509Ptr(x);
}

Bytes Der(X509 *x) {
  unsigned char *p = nullptr;
  const int n = i2d_X509(x, &p);
  Bytes out(p, p + n);
  OPENSSL_free(p);
  return out;
}

// The kernel's record keeps a name without its outer SEQUENCE header, so the header is taken off
// OpenSSL's encoding. A length byte below 0x80 means two header bytes. Otherwise its low seven
// bits count the length bytes that follow: 30 81 90 has a header of 2 + 1 = 3 bytes.
Bytes NameContent(const X509_NAME *nm) {
  unsigned char *p = nullptr;
  const int n = i2d_X509_NAME(const_cast<X509_NAME *>(nm), &p);
  Bytes der(p, p + n);
  OPENSSL_free(p);
  // Drop the SEQUENCE header.
  const size_t hdr = der[1] < 0x80 ? 2 : 2 + (der[1] & 0x7F);
  return Bytes(der.begin() + static_cast<long>(hdr), der.end());
}

uint32_t GpsOf(const ASN1_TIME *t) {
  struct tm tm {};
  ASN1_TIME_to_tm(t, &tm);
  // Years from 2100 on are stored by the kernel as the largest 32-bit value, and times before the
  // epoch as 0. This function follows the same limits so that root certificates with very early or
  // late dates can still be compared.
  if (tm.tm_year + 1900 > 2099) return 0xFFFFFFFFu;
  const long long unix_time = static_cast<long long>(timegm(&tm));
  return unix_time < kGpsEpoch + 518400 - 518400 ? 0u : static_cast<uint32_t>(unix_time - kGpsEpoch);
}

// Converts OpenSSL's layout to the kernel's. OpenSSL keeps the first BIT STRING byte in bits 0 to
// 7 and decipherOnly in bit 15; the kernel has nine bits with digitalSignature as the highest.
// digitalSignature with keyEncipherment is 0xA0 in OpenSSL and 0x140 here, and 0x8000 becomes 1.
uint16_t KeyUsageOf(X509 *x) {
  const uint32_t ku = X509_get_key_usage(x);
  return static_cast<uint16_t>(((ku & 0xFF) << 1) | ((ku >> 15) & 1));
}

// Fields of a parsed record against OpenSSL's reading of the same DER.
void ExpectSameAsOpenSsl(const secx509_cert *c, X509 *x, const std::string &what) {
  const Bytes subj = NameContent(X509_get_subject_name(x)), iss = NameContent(X509_get_issuer_name(x));
  EXPECT_EQ(Bytes(c->subject.data, c->subject.data + c->subject.len), subj) << what;
  EXPECT_EQ(Bytes(c->issuer.data, c->issuer.data + c->issuer.len), iss) << what;
  // OpenSSL counts attributes and the kernel counts RDNs. The numbers agree because the parser
  // refuses an RDN with two attributes, so a parsed name has one attribute in each.
  EXPECT_EQ(c->subject.num_rdns, static_cast<uint8_t>(X509_NAME_entry_count(X509_get_subject_name(x)))) << what;
  EXPECT_EQ(c->not_before, GpsOf(X509_get0_notBefore(x))) << what;
  EXPECT_EQ(c->not_after, GpsOf(X509_get0_notAfter(x))) << what;
  EXPECT_EQ(c->version, static_cast<uint8_t>(X509_get_version(x))) << what;
  const ASN1_INTEGER *sn = X509_get0_serialNumber(x);
  BIGNUM *snb = ASN1_INTEGER_to_BN(sn, nullptr);
  Bytes serial(c->serial.data, c->serial.data + c->serial.len);
  while (serial.size() > 1 && serial[0] == 0) serial.erase(serial.begin());
  // The kernel keeps the INTEGER's content with its sign byte, while OpenSSL's number has none, so
  // leading zeros are removed first. A serial of zero needs its own case: the number may come out
  // as no bytes at all, whereas the record has the single byte 00.
  EXPECT_EQ(serial, pk::BnBytes(snb).empty() ? Bytes{0} : pk::BnBytes(snb)) << what;
  BN_free(snb);
  EVP_PKEY *key = X509_get0_pubkey(x);
  EXPECT_EQ(Bytes(c->pub_key.modulus, c->pub_key.modulus + c->pub_key.modulus_len), pk::Param(key, "n")) << what;
  Bytes exponent(c->pub_key.exponent, c->pub_key.exponent + c->pub_key.exponent_len);
  while (exponent.size() > 1 && exponent[0] == 0) exponent.erase(exponent.begin());  // INTEGER sign byte
  EXPECT_EQ(exponent, pk::Param(key, "e")) << what;
  // The presence flags are compared before the values. For an absent key usage OpenSSL returns a
  // word of all ones, meaning no restriction, which must not be held against the record's field.
  // The path length needs no such care inside its block, since both sides use -1 for none.
  const uint32_t flags = X509_get_extension_flags(x);
  EXPECT_EQ(c->ext.key_usage_present != 0, (flags & EXFLAG_KUSAGE) != 0) << what;
  if ((flags & EXFLAG_KUSAGE) != 0) {
    EXPECT_EQ(c->ext.key_usage, KeyUsageOf(x)) << what;
  }
  EXPECT_EQ(c->ext.basic_constraints_present != 0, (flags & EXFLAG_BCONS) != 0) << what;
  if ((flags & EXFLAG_BCONS) != 0) {
    EXPECT_EQ(c->ext.ca != 0, (flags & EXFLAG_CA) != 0) << what;
    EXPECT_EQ(c->ext.path_len, static_cast<int32_t>(X509_get_pathlen(x))) << what;
  }
  const ASN1_OCTET_STRING *ski = X509_get0_subject_key_id(x);
  EXPECT_EQ(c->ext.subject_key_id.present != 0, ski != nullptr) << what;
  if (ski != nullptr) {
    EXPECT_EQ(Bytes(c->ext.subject_key_id.data, c->ext.subject_key_id.data + c->ext.subject_key_id.len),
              Bytes(ASN1_STRING_get0_data(ski), ASN1_STRING_get0_data(ski) + ASN1_STRING_length(ski)))
        << what;
  }
}

// Pool set-up around each X.509 test.
class X509Test : public ::testing::Test {
 protected:
  // Several tests leave parsed records unreleased, PoolHoldsFiftyRecords among them, and count on
  // this pair to give the next test a full pool. A record pointer must therefore not be kept
  // beyond the test that parsed it.
  void SetUp() override { ASSERT_EQ(secx509_init(), 0u); }
  void TearDown() override { secx509_deinit(); }

  // Returns the record even when the parse is expected to fail. A refused certificate can leave an
  // emptied record with the caller, who still has to release it, so tests call secx509_cert_free
  // after refusals as well.
  secx509_cert *Parse(const Bytes &der, uint32_t want = 0, secx509_ext_handler *h = nullptr) {
    secx509_cert *c = nullptr;
    EXPECT_EQ(secx509_parse_certificate(der.data(), static_cast<uint32_t>(der.size()), &c, h), want);
    return c;
  }
};

// Root -> intermediate -> leaf, all made by OpenSSL.
struct Chain {
  PkeyPtr root_key, inter_key, leaf_key;
  X509Ptr root, inter, leaf;
  Bytes root_der, inter_der, leaf_der;
};

// RSA-2048 keys made once and shared by the certificates of the tests
// (a new reference each call).
EVP_PKEY *PoolKey(size_t i) {
  static std::vector<PkeyPtr> keys;
  while (keys.size() <= i) keys.emplace_back(pk::GenRsa(2048));
  // The caller puts the result in a PkeyPtr, which drops one reference when it goes. Without the
  // extra reference the first test to finish would free a key that the static vector still holds.
  // Keys are made up to the index asked for, so index 7 on a fresh run makes eight.
  EVP_PKEY_up_ref(keys[i].get());
  return keys[i].get();
}

// Key set 0 or 1: chains of different sets share no key.
Chain MakeChain(const CertSpec &leaf_spec = CertSpec{}, const CertSpec *root_spec = nullptr, size_t set = 0) {
  Chain c;
  // Set 0 uses the keys 0 to 2 and set 1 the keys 3 to 5; other tests take 6 and 7 for keys
  // outside both chains. The names are the same in both sets, so chains of different sets can be
  // told apart by their keys but not by their issuer names.
  c.root_key.reset(PoolKey(3 * set));
  c.inter_key.reset(PoolKey(3 * set + 1));
  c.leaf_key.reset(PoolKey(3 * set + 2));
  CertSpec root;
  root.cn = "Test Root";
  root.ca = true;
  root.key_usage = "critical,keyCertSign,cRLSign";
  // The given spec replaces the default root completely. A caller who wants to change one
  // property, such as the dates, has to set ca and a key usage with keyCertSign again, or the root
  // would stop being an issuer.
  if (root_spec != nullptr) root = *root_spec;
  CertSpec inter;
  inter.cn = "Test Intermediate";
  inter.ca = true;
  // Path length 0 lets the intermediate issue end-entity certificates but no further CA. The leaf
  // below it is within that limit.
  inter.path_len = 0;
  inter.key_usage = "critical,keyCertSign,cRLSign";
  c.root = MakeCert(root, c.root_key.get(), nullptr, c.root_key.get());
  c.inter = MakeCert(inter, c.inter_key.get(), c.root.get(), c.root_key.get());
  c.leaf = MakeCert(leaf_spec, c.leaf_key.get(), c.inter.get(), c.inter_key.get());
  c.root_der = Der(c.root.get());
  c.inter_der = Der(c.inter.get());
  c.leaf_der = Der(c.leaf.get());
  return c;
}

TEST_F(X509Test, ParsesOpenSslCertificatesLikeOpenSsl) {
  CertSpec leaf;
  leaf.eku = "serverAuth,clientAuth";
  leaf.org = "Korvel";
  Chain ch = MakeChain(leaf);
  const struct {
    const Bytes *der;
    X509 *x;
    const char *what;
  } certs[] = {{&ch.root_der, ch.root.get(), "root"}, {&ch.inter_der, ch.inter.get(), "intermediate"},
               {&ch.leaf_der, ch.leaf.get(), "leaf"}};
  for (const auto &c : certs) {
    secx509_cert *rec = Parse(*c.der);
    ASSERT_NE(rec, nullptr);
    ExpectSameAsOpenSsl(rec, c.x, c.what);
    EXPECT_EQ(rec->sig_algo, SECX509_SIG_SHA256_RSA);
    EXPECT_EQ(rec->tbs_digest_len, 32);
    EXPECT_EQ(secx509_cert_free(rec), 0u);
  }
  secx509_cert *rec = Parse(ch.leaf_der);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->ext.ext_key_usage, SECX509_EKU_SERVER_AUTH | SECX509_EKU_CLIENT_AUTH);
  EXPECT_EQ(rec->ext.auth_key_id.present, 1);
  char name[64];
  ASSERT_EQ(secx509_get_subject_name(rec, name, sizeof name), 0u);
  EXPECT_STREQ(name, "Korvel");  // the organisation comes first
  ASSERT_EQ(secx509_dn_to_text(&rec->subject, name, sizeof name, '/'), 0u);
  EXPECT_STREQ(name, "FI/Korvel/Leaf");
  // The size includes the terminating zero, so 6 leaves room for five characters and the text is
  // cut to FI/Ko. Truncation is not reported as an error: the call still returns 0.
  ASSERT_EQ(secx509_dn_to_text(&rec->subject, name, 6, '/'), 0u);
  EXPECT_STREQ(name, "FI/Ko");
  const uint8_t cn_oid[] = {0x55, 0x04, 0x03};
  // The lookup matches the attribute's OID and its string type. 0x0C is UTF8String, which is what
  // the name was written as; 0x13, PrintableString, finds nothing and gives 0. The returned 5
  // counts the four letters and the terminating zero.
  EXPECT_EQ(secx509_dn_get_attr(&rec->subject, cn_oid, 3, 0x0C, name, sizeof name), 5u);  // UTF8String "Leaf"
  EXPECT_STREQ(name, "Leaf");
  EXPECT_EQ(secx509_dn_get_attr(&rec->subject, cn_oid, 3, 0x13, name, sizeof name), 0u);
  secx509_cert_free(rec);
}

TEST_F(X509Test, VerifiesAChainToATrustedRoot) {
  CertSpec leaf;
  leaf.eku = "serverAuth";
  Chain ch = MakeChain(leaf);
  secx509_cert *root = Parse(ch.root_der), *inter = Parse(ch.inter_der), *lf = Parse(ch.leaf_der);
  ASSERT_TRUE(root && inter && lf);
  EXPECT_EQ(secx509_verify_certificate(lf, &inter->verify_key), 0u);
  EXPECT_EQ(secx509_verify_certificate(inter, &root->verify_key), 0u);
  // The root did not sign the leaf, the intermediate did, so the root's key gives 1. This is the
  // signature alone; the issuer checks that follow compare the certificates and return 0 for a
  // match.
  EXPECT_EQ(secx509_verify_certificate(lf, &root->verify_key), 1u);
  EXPECT_EQ(secx509_check_issuer(inter, lf), 0);
  EXPECT_NE(secx509_check_issuer(root, lf), 0);
  secx509_cert *cas[] = {root};
  const secx509_ca_list ca_list = {cas, 1};
  secx509_cert_list list{};
  // The list runs from the leaf upwards, each certificate followed by its issuer. The trusted root
  // is not in it but comes through the CA list of the context, whose other fields are the purpose
  // and the longest chain allowed.
  list.cert[0] = lf;
  list.cert[1] = inter;
  list.count = 2;
  for (int32_t purpose : {int32_t{-1}, int32_t{PURPOSE_SSL_SERVER}, int32_t{PURPOSE_IKEV2}}) {
    const secx509_verify_ctx ctx = {purpose, 5, &ca_list};
    uint32_t mask = 0;
    EXPECT_EQ(secx509_verify_cert_list(&list, &ctx, GpsNow(), &mask, 0), 0u) << purpose;
    EXPECT_EQ(mask, 0u) << purpose;
  }
  // The chain is longer than allowed.
  const secx509_verify_ctx short_ctx = {-1, 0, &ca_list};
  uint32_t mask = 0;
  EXPECT_EQ(secx509_verify_cert_list(&list, &short_ctx, GpsNow(), &mask, 0), SECX509_CHAIN_TOO_LONG);
  EXPECT_EQ(mask, 0x4000u);
  // A purpose that is not supported fails on the first certificate.
  const secx509_verify_ctx p5 = {5, 5, &ca_list};
  mask = 0;
  EXPECT_EQ(secx509_verify_cert_list(&list, &p5, GpsNow(), &mask, 0), SECX509_INVALID);
  EXPECT_EQ(mask, 0x80u);
  // Without the intermediate there is no path.
  list.count = 1;
  const secx509_verify_ctx ctx = {-1, 5, &ca_list};
  mask = 0;
  EXPECT_EQ(secx509_verify_cert_list(&list, &ctx, GpsNow(), &mask, 0), SECX509_NO_ISSUER);
  EXPECT_EQ(mask, 0x200u);
  // An empty list passes; null arguments do not.
  list.count = 0;
  EXPECT_EQ(secx509_verify_cert_list(&list, &ctx, GpsNow(), &mask, 0), 0u);
  EXPECT_EQ(secx509_verify_cert_list(nullptr, &ctx, GpsNow(), &mask, 0), SECX509_BAD_ARG);
}

TEST_F(X509Test, BrokenChainsFailWithTheirCodes) {
  const uint32_t now = GpsNow();
  struct Outcome {
    uint32_t result, mask;
  };
  // Parses the two certificates, walks them against the given root and releases both, while the
  // root stays the caller's to free. The leaf's bytes are a separate argument so that a case can
  // pass a damaged leaf or one from another chain with an otherwise sound intermediate.
  auto walk = [&](Chain &ch, const Bytes &leaf_der, secx509_cert *trusted, int32_t purpose) {
    secx509_cert *inter = Parse(ch.inter_der), *lf = Parse(leaf_der);
    EXPECT_TRUE(inter && lf);
    secx509_cert *cas[] = {trusted};
    const secx509_ca_list ca_list = {cas, 1};
    secx509_cert_list list{};
    list.cert[0] = lf;
    list.cert[1] = inter;
    list.count = 2;
    const secx509_verify_ctx ctx = {purpose, 5, &ca_list};
    Outcome o{0, 0};
    o.result = secx509_verify_cert_list(&list, &ctx, now, &o.mask, 0);
    secx509_cert_free(inter);
    secx509_cert_free(lf);
    return o;
  };
  // Bad signature on the leaf.
  {
    Chain ch = MakeChain();
    secx509_cert *root = Parse(ch.root_der);
    Bytes bad = ch.leaf_der;
    // The signature is the last element of a certificate and is 256 bytes long here, so the
    // seventh byte from the end lies in it. The DER structure and the signed part stay intact;
    // parsing succeeds and the walk fails at the signature, marked by 0x40000.
    bad[bad.size() - 7] ^= 0x01;
    const Outcome o = walk(ch, bad, root, -1);
    EXPECT_EQ(o.result, 1u);
    EXPECT_EQ(o.mask, 0x40000u);
    secx509_cert_free(root);
  }
  // Expired leaf (signature fine).
  {
    CertSpec leaf;
    leaf.not_before = -86400L * 30;
    leaf.not_after = -86400;
    Chain ch = MakeChain(leaf);
    secx509_cert *root = Parse(ch.root_der);
    const Outcome o = walk(ch, ch.leaf_der, root, -1);
    EXPECT_EQ(o.result, SECX509_NOT_VALID_NOW);
    // Only the expiry bit is tested here, so other bits may be set with it. The cases with an
    // exact mask are those where a single known cause, or two, must be reported and nothing else.
    EXPECT_NE(o.mask & 0x1000u, 0u);
    secx509_cert_free(root);
  }
  // Expired trusted root: nothing it signed verifies.
  {
    CertSpec root_spec;
    root_spec.cn = "Old Root";
    root_spec.ca = true;
    root_spec.key_usage = "critical,keyCertSign,cRLSign";
    root_spec.not_before = -86400L * 60;
    root_spec.not_after = -60;
    Chain ch = MakeChain(CertSpec{}, &root_spec);
    secx509_cert *root = Parse(ch.root_der);
    const Outcome o = walk(ch, ch.leaf_der, root, -1);
    EXPECT_NE(o.result, 0u);
    EXPECT_NE(o.mask & 0x1000u, 0u);
    secx509_cert_free(root);
  }
  // A trusted root that issued neither certificate.
  {
    Chain ch = MakeChain();
    // The second chain has the same names as the first and different keys. A match by issuer name
    // alone would accept the wrong root, so the expected SECX509_NO_ISSUER depends on the keys
    // being taken into account.
    Chain other = MakeChain(CertSpec{}, nullptr, 1);
    secx509_cert *wrong_root = Parse(other.root_der);
    const Outcome o = walk(ch, ch.leaf_der, wrong_root, -1);
    EXPECT_EQ(o.result, SECX509_NO_ISSUER);
    EXPECT_EQ(o.mask, 0x200u);
    secx509_cert_free(wrong_root);
  }
  // The next certificate is not the leaf's issuer.
  {
    Chain ch = MakeChain();
    Chain other = MakeChain(CertSpec{}, nullptr, 1);
    secx509_cert *root = Parse(ch.root_der);
    const Outcome o = walk(ch, other.leaf_der, root, -1);
    EXPECT_EQ(o.result, SECX509_NO_ISSUER);
    // Two bits are expected: 0x200 for the missing issuer and 0x40000 for a signature that does
    // not verify. The foreign leaf names an issuer called like the intermediate in the list but
    // was signed with the other set's key.
    EXPECT_EQ(o.mask, 0x200u | 0x40000u);
    secx509_cert_free(root);
  }
  // The leaf's key usage does not allow a TLS server.
  {
    CertSpec leaf;
    leaf.key_usage = "critical,cRLSign";
    Chain ch = MakeChain(leaf);
    secx509_cert *root = Parse(ch.root_der);
    const Outcome o = walk(ch, ch.leaf_der, root, PURPOSE_SSL_SERVER);
    EXPECT_EQ(o.result, SECX509_INVALID);
    EXPECT_EQ(o.mask, 0x80u);
    secx509_cert_free(root);
  }
}

TEST_F(X509Test, AnEndEntityCertificateIssuesNothing) {
  Chain ch = MakeChain();
  // A certificate signed with the leaf's key, naming the leaf as issuer.
  PkeyPtr k(PoolKey(6));
  // The spec is an ordinary end-entity certificate whose signature by the leaf's key is correct.
  // The depth limit of 5 is not reached by three certificates, so the refusal comes from the
  // leaf's lack of CA rights and from nothing else in the list.
  CertSpec s;
  s.cn = "Under Leaf";
  X509Ptr under = MakeCert(s, k.get(), ch.leaf.get(), ch.leaf_key.get());
  const Bytes under_der = Der(under.get());
  secx509_cert *root = Parse(ch.root_der), *inter = Parse(ch.inter_der), *lf = Parse(ch.leaf_der),
               *u = Parse(under_der);
  ASSERT_TRUE(root && inter && lf && u);
  EXPECT_EQ(secx509_verify_certificate(u, &lf->verify_key), 0u);  // the signature itself is fine
  EXPECT_NE(secx509_check_issuer(lf, u), 0);                       // but the leaf is no CA
  secx509_cert *cas[] = {root};
  const secx509_ca_list ca_list = {cas, 1};
  secx509_cert_list list{};
  list.cert[0] = u;
  list.cert[1] = lf;
  list.cert[2] = inter;
  list.count = 3;
  const secx509_verify_ctx ctx = {-1, 5, &ca_list};
  uint32_t mask = 0;
  EXPECT_EQ(secx509_verify_cert_list(&list, &ctx, GpsNow(), &mask, 0), SECX509_NO_ISSUER);
}

TEST_F(X509Test, LargeKeysAndSelfSignedCheck) {
  EVP_PKEY *shared = Rsa(4096).pkey.get();
  EVP_PKEY_up_ref(shared);
  PkeyPtr big(shared);
  CertSpec s;
  s.cn = "Big Root";
  s.ca = true;
  s.key_usage = "critical,keyCertSign";
  X509Ptr root = MakeCert(s, big.get(), nullptr, big.get());
  const Bytes der = Der(root.get());
  secx509_cert *c = nullptr;
  ASSERT_EQ(secx509_parse_and_check_cert(der.data(), static_cast<uint32_t>(der.size()), &c, GpsNow(), 0), 0u);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->pub_key.modulus_len, 512);
  EXPECT_EQ(secx509_verify_certificate(c, &c->verify_key), 0u);
  secx509_cert_free(c);
  Bytes bad = der;
  // The changed byte lies in the signature, so the parse itself succeeds and the check of the
  // self-signed certificate fails with 1. Unlike secx509_parse_certificate, this function gives
  // the record back on failure, which is why c must still be null.
  bad[bad.size() - 3] ^= 0x40;
  c = nullptr;
  EXPECT_EQ(secx509_parse_and_check_cert(bad.data(), static_cast<uint32_t>(bad.size()), &c, GpsNow(), 0), 1u);
  EXPECT_EQ(c, nullptr);
  c = nullptr;
  EXPECT_EQ(secx509_parse_and_check_cert(der.data(), static_cast<uint32_t>(der.size()), &c, 0, 0),
            SECX509_NOT_VALID_NOW);
}

int32_t AcceptAll(const uint8_t *, uint16_t, const uint8_t *, uint16_t, secx509_cert *) { return 1; }
int g_offered = 0;
// Stands in for a caller's extension handler and counts how often it is asked. The four bytes are
// those AddRawExt was given, so the handler sees the extension's content without the outer OCTET
// STRING. The counter is global because the handler has no argument for test state; the test
// resets it first.
int32_t CountOffers(const uint8_t *, uint16_t oid_len, const uint8_t *value, uint16_t len, secx509_cert *) {
  ++g_offered;
  EXPECT_GT(oid_len, 0);
  EXPECT_EQ(Bytes(value, value + len), (Bytes{0x04, 0x02, 0xAB, 0xCD}));
  return 1;
}

// Certificates whose RSA key has values no key has, each signed by a sound
// issuer: refused as invalid (21), as a key that verifies nothing it should
// not (with exponent 1 every block is its own signature, so anyone could
// sign for such a CA). The smallest exponent, 3, and OpenSSL's own key
// load.
TEST_F(X509Test, KeysWithValuesNoKeyHasAreRefused) {
  PkeyPtr issuer(PoolKey(0));
  PkeyPtr sound(PoolKey(1));
  const Bytes n = pk::Param(sound.get(), "n");
  Bytes even_n = n;
  // n is a product of odd primes and so is odd; flipping its lowest bit gives n - 1, which is
  // even. The rest of the value is unchanged, so size and sign cannot be the reason for the
  // refusal.
  even_n.back() ^= 1;
  auto public_key = [](const Bytes &modulus, const Bytes &exponent) {
    OSSL_PARAM_BLD *b = OSSL_PARAM_BLD_new();
    BIGNUM *bn = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM *be = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
    OSSL_PARAM_BLD_push_BN(b, "n", bn);
    OSSL_PARAM_BLD_push_BN(b, "e", be);
    EVP_PKEY *k = pk::KeyFromParams("RSA", EVP_PKEY_PUBLIC_KEY, b);
    BN_free(bn);
    BN_free(be);
    return PkeyPtr(k);
  };
  // Even exponents such as 2, 65536 (01 00 00) and 65538 (01 00 02) share the factor 2 with p - 1
  // and q - 1, so they have no private exponent. The two accepted rows, 3 and OpenSSL's own, show
  // that the check does not simply demand 65537.
  const struct {
    const char *what;
    Bytes n, e;
    uint32_t want;
  } cases[] = {
      {"exponent 1", n, {1}, SECX509_INVALID},
      {"exponent 2", n, {2}, SECX509_INVALID},
      {"exponent 65536", n, {1, 0, 0}, SECX509_INVALID},
      {"exponent 65538", n, {1, 0, 2}, SECX509_INVALID},
      {"an even modulus", even_n, {1, 0, 1}, SECX509_INVALID},
      {"exponent 3", n, {3}, 0},
      {"OpenSSL's key", n, pk::Param(sound.get(), "e"), 0},
  };
  X509Ptr root = MakeCert(CertSpec{}, issuer.get(), nullptr, issuer.get());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PkeyPtr key = public_key(c.n, c.e);
    ASSERT_NE(key, nullptr);
    CertSpec spec;
    spec.cn = "Odd Key";
    X509Ptr x = MakeCert(spec, key.get(), root.get(), issuer.get());
    ASSERT_NE(x, nullptr);
    // Parse may return null or a refused record, and both can be passed on: releasing a null
    // pointer just returns SECX509_BAD_ARG. The issuer's signature is correct in all rows, so the
    // key's values decide the outcome.
    secx509_cert_free(Parse(Der(x.get()), c.want));
  }
}

TEST_F(X509Test, RefusedAndOddCertificates) {
  PkeyPtr key(PoolKey(7));
  auto der_of = [&](const CertSpec &s) {
    X509Ptr x = MakeCert(s, key.get(), nullptr, key.get());
    return Der(x.get());
  };
  CertSpec crit;
  crit.critical_unknown = true;
  // The handler accepts whatever it is offered, and the certificate must still be refused: a
  // critical extension the kernel does not know is not made acceptable by a handler's answer.
  secx509_ext_handler accept = {AcceptAll, nullptr, nullptr, nullptr};
  secx509_cert *c = Parse(der_of(crit), SECX509_INVALID, &accept);
  secx509_cert_free(c);

  CertSpec noncrit;
  noncrit.noncritical_unknown = true;
  secx509_ext_handler counter = {CountOffers, nullptr, nullptr, nullptr};
  g_offered = 0;
  c = Parse(der_of(noncrit), 0, &counter);
  EXPECT_EQ(g_offered, 1);
  secx509_cert_free(c);

  // Extensions the parser reads but nothing checks (name constraints,
  // policy constraints, certificate policies): taken when not critical,
  // refused when critical. Any extension given twice is refused.
  const Bytes name_constraints = {0x30, 0x12, 0xA0, 0x10, 0x30, 0x0E, 0x82, 0x0C, 'e', 'x', 'a', 'm',
                                  'p',  'l',  'e',  '.',  't',  'e',  's',  't'};
  const Bytes policy_constraints = {0x30, 0x03, 0x80, 0x01, 0x00};
  const Bytes policies = {0x30, 0x06, 0x30, 0x04, 0x06, 0x02, 0x2A, 0x03};
  const Bytes unknown = {0x04, 0x02, 0xAB, 0xCD};
  // Each row adds its extensions to an otherwise sound certificate. The last row gives a single
  // subject key identifier and is still a duplicate, because MakeCert writes one itself.
  // Repetition is refused even where the extension is unknown and not critical.
  const struct {
    const char *what;
    std::vector<std::tuple<std::string, bool, Bytes>> raw;
    uint32_t want;
  } unchecked[] = {
      {"name constraints", {{"2.5.29.30", false, name_constraints}}, 0},
      {"critical name constraints", {{"2.5.29.30", true, name_constraints}}, SECX509_INVALID},
      {"policy constraints", {{"2.5.29.36", false, policy_constraints}}, 0},
      {"critical policy constraints", {{"2.5.29.36", true, policy_constraints}}, SECX509_INVALID},
      {"certificate policies", {{"2.5.29.32", false, policies}}, 0},
      {"critical certificate policies", {{"2.5.29.32", true, policies}}, SECX509_INVALID},
      {"an unknown extension twice", {{"1.3.6.1.4.1.99999.3", false, unknown}, {"1.3.6.1.4.1.99999.3", false, unknown}},
       SECX509_INVALID},
      {"certificate policies twice", {{"2.5.29.32", false, policies}, {"2.5.29.32", false, policies}}, SECX509_INVALID},
      {"a second subject key identifier", {{"2.5.29.14", false, {0x04, 0x01, 0x07}}}, SECX509_INVALID},
  };
  for (const auto &u : unchecked) {
    CertSpec spec;
    spec.raw = u.raw;
    secx509_cert *rec = nullptr;
    const Bytes der = der_of(spec);
    EXPECT_EQ(secx509_parse_certificate(der.data(), static_cast<uint32_t>(der.size()), &rec, nullptr), u.want)
        << u.what;
    secx509_cert_free(rec);
  }

  CertSpec sha1;
  sha1.sha1 = true;
  c = Parse(der_of(sha1), SECX509_INVALID);
  secx509_cert_free(c);

  CertSpec v1;
  v1.v1 = true;
  c = Parse(der_of(v1), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->version, 0);
  EXPECT_EQ(c->ext.present, 0);
  secx509_cert_free(c);

  CertSpec two;
  two.two_attr_rdn = true;
  c = Parse(der_of(two), SECX509_INVALID);
  secx509_cert_free(c);

  CertSpec san;
  san.empty_subject_san = true;
  c = Parse(der_of(san), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->subject.num_rdns, 0);
  EXPECT_GT(c->ext.subject_alt_name.len, 0);
  secx509_cert_free(c);
  // An empty subject is allowed when the alternative name is there to identify the holder and is
  // marked critical. With the same content not critical, the parse must fail.
  san.san_critical = false;
  c = Parse(der_of(san), SECX509_INVALID);
  secx509_cert_free(c);

  // An EC key (signed with RSA) is not accepted.
  PkeyPtr ec(pk::GenP256());
  // The certificate holds an EC key and an RSA signature, the reverse of the next case. The codes
  // differ: a key of another type is SECX509_INVALID, while a signature algorithm of another type
  // is SECX509_UNSUPPORTED.
  X509Ptr ecx = MakeCert(CertSpec{}, ec.get(), nullptr, key.get());
  c = Parse(Der(ecx.get()), SECX509_INVALID);
  secx509_cert_free(c);
  // Nor an ECDSA signature.
  X509Ptr ecsig = MakeCert(CertSpec{}, key.get(), nullptr, ec.get());
  c = Parse(Der(ecsig.get()), SECX509_UNSUPPORTED);
  secx509_cert_free(c);

  // Lengths: the given length must be the certificate's.
  const Bytes der = der_of(CertSpec{});
  // One byte too many and one too few both give 1, so the outer length has to match the input
  // exactly and trailing data is not ignored. Three bytes cannot hold a header with its long
  // length and give SECX509_INVALID.
  Bytes longer = der;
  longer.push_back(0);
  secx509_cert *rec = nullptr;
  EXPECT_EQ(secx509_parse_certificate(longer.data(), static_cast<uint32_t>(longer.size()), &rec, nullptr), 1u);
  EXPECT_EQ(secx509_parse_certificate(der.data(), static_cast<uint32_t>(der.size()) - 1, &rec, nullptr), 1u);
  EXPECT_EQ(secx509_parse_certificate(der.data(), 3, &rec, nullptr), SECX509_INVALID);
  EXPECT_EQ(secx509_parse_certificate(nullptr, 10, &rec, nullptr), SECX509_BAD_ARG);
  EXPECT_EQ(secx509_cert_free(nullptr), SECX509_BAD_ARG);
  // A record on the stack does not come from the pool. The release function must notice that and
  // return 1, and not mark some pool entry as free.
  secx509_cert outside{};
  EXPECT_EQ(secx509_cert_free(&outside), 1u);
  secx509_cert_free(rec);
}

// ---- Certificates re-encoded after OpenSSL made them ----------------------------

using der_test::Children;
using der_test::Contents;
using der_test::Join;
using der_test::Resigned;
using der_test::Tlv;

// OpenSSL's verdict on a certificate's serial number element: whether it
// loads the certificate at all, and then whether its own (DER) encoding of
// the serial it read is the element itself (it reads lengths leniently).
bool OpenSslSerialInDer(const Bytes &der, const Bytes &element, bool *loads) {
  const unsigned char *p = der.data();
  X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  *loads = x != nullptr && p == der.data() + der.size();
  bool same = false;
  if (*loads) {
    unsigned char *out = nullptr;
    const int n = i2d_ASN1_INTEGER(X509_get0_serialNumber(x), &out);
    // n is checked before out is used, since a failed encoding leaves no buffer to read.
    // Re-encoding finds what the load forgave: a serial read from 02 81 01 03 is written back as
    // 02 01 03, which differs from the element.
    same = n > 0 && Bytes(out, out + n) == element;
    OPENSSL_free(out);
  }
  X509_free(x);
  return *loads && same;
}

// The kernel's parse of leaf and intermediate and its walk to the root: the
// first failed parse's code, or the walk's result.
uint32_t KernelChain(const Bytes &root_der, const Bytes &inter_der, const Bytes &leaf_der) {
  std::vector<secx509_cert *> held;
  uint32_t failed = 0;
  // Keeps each record the parser hands back, refused ones included, so the loop at the end
  // releases them on every path. Only the first failure code is stored. The walk is skipped after
  // a failure, since the list could then contain an empty or null record.
  auto parse = [&](const Bytes &der) {
    secx509_cert *c = nullptr;
    const uint32_t r = secx509_parse_certificate(der.data(), static_cast<uint32_t>(der.size()), &c, nullptr);
    if (c != nullptr) held.push_back(c);
    if (r != 0 && failed == 0) failed = r;
    return c;
  };
  secx509_cert *root = parse(root_der);
  secx509_cert_list list{};
  list.cert[0] = parse(leaf_der);
  list.cert[1] = parse(inter_der);
  list.count = 2;
  uint32_t result = failed;
  if (failed == 0) {
    secx509_cert *cas[] = {root};
    const secx509_ca_list ca_list = {cas, 1};
    const secx509_verify_ctx ctx = {-1, 5, &ca_list};
    uint32_t mask = 0;
    result = secx509_verify_cert_list(&list, &ctx, GpsNow(), &mask, 0);
  }
  for (secx509_cert *c : held) secx509_cert_free(c);
  return result;
}

// The INTEGERs of a certificate are read in DER only: a serial number of no
// bytes, with a byte that only repeats the sign (00 before a byte below
// 0x80, FF before one from 0x80: among them a negative serial in a longer
// form), with its length in a longer form than it needs, constructed, or of
// indefinite length makes the certificate malformed (21), though its issuer
// signed it; every shortest encoding, negative serials among them, is read
// unchanged. OpenSSL is the oracle: it cannot load such a certificate, or
// (a length in a longer form) its own encoding of the serial it read differs.
// The same rule holds for the version and for the key's modulus, which must
// also be positive.
TEST_F(X509Test, CertificateIntegersAreReadInDerOnly) {
  Chain ch = MakeChain();
  // The untouched chain has to pass first. Without this, a refusal further down might come from
  // the chain itself and not from the changed encoding.
  ASSERT_EQ(KernelChain(ch.root_der, ch.inter_der, ch.leaf_der), 0u);
  struct Case {
    const char *what;
    Bytes element;
    bool der;
    bool openssl_loads;
  };
  // A sign byte is needed when the next byte's top bit would give the wrong sign: 00 80 is 128,
  // while 80 alone is -128, and FF 7F is -129, while 7F alone is 127. In FF FD the first byte is
  // redundant, since FD alone is already -3.
  const Case serials[] = {
      {"one byte", {0x02, 0x01, 0x03}, true, true},
      {"zero", {0x02, 0x01, 0x00}, true, true},
      {"positive needing its sign byte", {0x02, 0x02, 0x00, 0x80}, true, true},
      {"negative, shortest", {0x02, 0x01, 0xFD}, true, true},
      {"negative needing its sign byte", {0x02, 0x02, 0xFF, 0x7F}, true, true},
      {"twenty bytes", Tlv(0x02, Bytes(20, 0x5A)), true, true},
      {"no bytes", {0x02, 0x00}, false, false},
      {"zero with a leading zero", {0x02, 0x02, 0x00, 0x00}, false, false},
      {"positive with a leading zero", {0x02, 0x02, 0x00, 0x03}, false, false},
      {"negative with a leading FF", {0x02, 0x02, 0xFF, 0xFD}, false, false},
      {"minus one with a leading FF", {0x02, 0x02, 0xFF, 0xFF}, false, false},
      {"length in long form", {0x02, 0x81, 0x01, 0x03}, false, true},
      {"length in two long-form bytes", {0x02, 0x82, 0x00, 0x01, 0x03}, false, true},
      {"constructed", {0x22, 0x03, 0x02, 0x01, 0x03}, false, false},
      {"indefinite length", {0x02, 0x80, 0x03, 0x00, 0x00}, false, false},
  };
  for (const Case &c : serials) {
    SCOPED_TRACE(c.what);
    // Element 1 of the signed part is the serial number, after the version at 0. Resigned signs
    // the changed part again with the intermediate's key, so the signature is correct and the
    // encoding is the one thing that can cause a refusal.
    const Bytes leaf = Resigned(ch.leaf_der, ch.inter_key.get(), [&](std::vector<Bytes> &tbs) { tbs[1] = c.element; });
    bool loads = false;
    EXPECT_EQ(OpenSslSerialInDer(leaf, c.element, &loads), c.der);
    EXPECT_EQ(loads, c.openssl_loads);
    secx509_cert *rec = Parse(leaf, c.der ? 0u : SECX509_INVALID);
    if (c.der && rec != nullptr) {
      EXPECT_EQ(Bytes(rec->serial.data, rec->serial.data + rec->serial.len), Contents(c.element));
    }
    if (rec != nullptr) secx509_cert_free(rec);
    EXPECT_EQ(KernelChain(ch.root_der, ch.inter_der, leaf), c.der ? 0u : SECX509_INVALID);
  }
  // The version [0] INTEGER, and the leaf's modulus: the same value with an
  // extra zero byte, and without the zero byte that keeps it positive.
  const Bytes mod = pk::Param(ch.leaf_key.get(), "n");
  ASSERT_EQ(mod.size(), 256u);
  ASSERT_GE(mod[0], 0x80);
  auto with_modulus = [](const Bytes &modulus) {
    // The modulus is captured by value because the returned function is called after with_modulus
    // has returned. A reference capture would point at the temporary that Join produced.
    return [modulus](std::vector<Bytes> &tbs) { der_test::SetModulus(tbs, modulus); };
  };
  struct Edited {
    const char *what;
    std::function<void(std::vector<Bytes> &)> edit;
    bool der;
  };
  const Edited others[] = {
      {"version as OpenSSL wrote it", [](std::vector<Bytes> &tbs) { tbs[0] = {0xA0, 0x03, 0x02, 0x01, 0x02}; }, true},
      {"version, length in long form",
       [](std::vector<Bytes> &tbs) { tbs[0] = {0xA0, 0x04, 0x02, 0x81, 0x01, 0x02}; }, false},
      {"version with a leading zero", [](std::vector<Bytes> &tbs) { tbs[0] = {0xA0, 0x04, 0x02, 0x02, 0x00, 0x02}; },
       false},
      {"modulus as OpenSSL wrote it", with_modulus(Join({{0x00}, mod})), true},
      {"modulus with an extra zero byte", with_modulus(Join({{0x00, 0x00}, mod})), false},
      {"modulus without its sign byte (negative)", with_modulus(mod), false},
  };
  for (const Edited &e : others) {
    SCOPED_TRACE(e.what);
    const Bytes leaf = Resigned(ch.leaf_der, ch.inter_key.get(), e.edit);
    secx509_cert *rec = Parse(leaf, e.der ? 0u : SECX509_INVALID);
    if (rec != nullptr) secx509_cert_free(rec);
    if (e.der) {
      EXPECT_EQ(KernelChain(ch.root_der, ch.inter_der, leaf), 0u);
    }
  }
  // The intermediate's path length (0) in its basic constraints, signed
  // again by the root: OpenSSL marks the extension invalid where the INTEGER
  // carries a redundant byte (it reads the longer length form).
  struct PathLen {
    const char *what;
    Bytes integer;
    bool der;
    bool openssl_valid;
  };
  const PathLen path_lens[] = {
      {"as OpenSSL wrote it", {0x02, 0x01, 0x00}, true, true},
      {"with a leading zero", {0x02, 0x02, 0x00, 0x00}, false, false},
      {"length in long form", {0x02, 0x81, 0x01, 0x00}, false, true},
      {"no bytes", {0x02, 0x00}, false, false},
  };
  for (const PathLen &p : path_lens) {
    SCOPED_TRACE(p.what);
    // Builds the basic constraints value from CA TRUE and the path length under test. As OpenSSL
    // writes it, this is 30 06 01 01 FF 02 01 00; the longer integers change the outer length,
    // which Tlv computes.
    const Bytes value = Tlv(0x30, Join({{0x01, 0x01, 0xFF}, p.integer}));
    const Bytes inter = Resigned(ch.inter_der, ch.root_key.get(), [&](std::vector<Bytes> &tbs) {
      for (Bytes &part : tbs) {
        if (part[0] != 0xA3) continue;
        std::vector<Bytes> exts = Children(Contents(Contents(part)));
        for (Bytes &ext : exts) {
          std::vector<Bytes> fields = Children(Contents(ext));
          if (fields[0] == Bytes{0x06, 0x03, 0x55, 0x1D, 0x13}) {
            fields.back() = Tlv(0x04, value);
            ext = Tlv(0x30, Join(fields));
          }
        }
        part = Tlv(0xA3, Tlv(0x30, Join(exts)));
      }
    });
    const unsigned char *q = inter.data();
    X509 *x = d2i_X509(nullptr, &q, static_cast<long>(inter.size()));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ((X509_get_extension_flags(x) & EXFLAG_INVALID) == 0, p.openssl_valid);
    if (p.openssl_valid) {
      EXPECT_EQ(X509_get_pathlen(x), 0);
    }
    X509_free(x);
    // The leaf is used unchanged. The edit leaves the intermediate's name and key as they were, so
    // the leaf's signature still verifies and the first row must pass the whole walk.
    EXPECT_EQ(KernelChain(ch.root_der, inter, ch.leaf_der), p.der ? 0u : SECX509_INVALID);
  }
}

// A parse that fails after the key, names and serial were read leaves the
// record empty, also when the record held a good certificate before: a
// caller that ignores the result finds no key to verify with.
TEST_F(X509Test, FailedParseLeavesTheRecordEmpty) {
  PkeyPtr key(PoolKey(7));
  PkeyPtr ec(pk::GenP256());
  const Bytes good = Der(MakeCert(CertSpec{}, key.get(), nullptr, key.get()).get());
  const Bytes ecdsa_signed = Der(MakeCert(CertSpec{}, key.get(), nullptr, ec.get()).get());
  CertSpec critical;
  critical.critical_unknown = true;
  const Bytes unknown_critical = Der(MakeCert(critical, key.get(), nullptr, key.get()).get());
  for (const Bytes *bad : {&ecdsa_signed, &unknown_critical}) {
    secx509_cert *rec = Parse(good, 0);
    ASSERT_NE(rec, nullptr);
    ASSERT_GT(rec->pub_key.modulus_len, 0);
    // rec still points at the record of the good certificate, so this parse works on a record that
    // is already filled. Fields left over from the first certificate would show in the comparison
    // below, above all the modulus.
    EXPECT_NE(secx509_parse_certificate(bad->data(), static_cast<uint32_t>(bad->size()), &rec, nullptr), 0u);
    ASSERT_NE(rec, nullptr);
    secx509_cert empty;
    // memcmp also looks at padding between the fields, so the expected record is cleared as a
    // block of bytes and not by an initialiser, which need not set the padding. Two fields differ
    // from zero in an empty record: in_use, as the caller still holds it, and path_len, where -1
    // means none.
    std::memset(&empty, 0, sizeof empty);
    empty.in_use = rec->in_use;
    empty.ext.path_len = -1;
    EXPECT_EQ(std::memcmp(rec, &empty, sizeof empty), 0);
    EXPECT_EQ(rec->pub_key.modulus_len, 0);
    EXPECT_EQ(secx509_cert_free(rec), 0u);
  }
}

TEST_F(X509Test, PoolHoldsFiftyRecords) {
  PkeyPtr key(PoolKey(7));
  X509Ptr x = MakeCert(CertSpec{}, key.get(), nullptr, key.get());
  const Bytes der = Der(x.get());
  std::vector<secx509_cert *> held;
  // Fifty records fill the pool and the next parse must report that no record is left. Releasing
  // one makes the following parse succeed, so a freed record is usable again. The others are left
  // for TearDown.
  for (int i = 0; i < 50; ++i) held.push_back(Parse(der));
  secx509_cert *extra = nullptr;
  EXPECT_EQ(secx509_parse_certificate(der.data(), static_cast<uint32_t>(der.size()), &extra, nullptr),
            SECX509_NO_RECORD);
  secx509_cert_free(held.back());
  held.pop_back();
  extra = Parse(der);
  EXPECT_NE(extra, nullptr);
}

TEST(X509Time, ConversionAndValidityEdges) {
  // The second argument of secx509_parse_time is 1 for UTCTime with its two-digit year and 0 for
  // GeneralizedTime. The view points into b, which lives until the call has returned.
  auto utc = [](const char *s, uint32_t *out) {
    const Bytes b(s, s + std::strlen(s));
    secasn1_data_type v = View(b);
    return secx509_parse_time(&v, 1, out);
  };
  uint32_t t = 0;
  ASSERT_EQ(utc("491231235959Z", &t), 0u);
  // Two-digit years up to 49 belong to 2000 and those from 50 to 1900, so 49 and 50 are the
  // neighbours on each side of the change. An impossible date such as 30 February is not a parse
  // error: it returns success with a time of 0.
  EXPECT_EQ(t, secx509_time_to_gps_seconds(2049, 12, 31, 23, 59, 59));
  EXPECT_EQ(static_cast<long long>(t) + kGpsEpoch, 2524607999LL);
  ASSERT_EQ(utc("500101000000Z", &t), 0u);
  EXPECT_EQ(t, 0u);  // 1950: before the epoch
  ASSERT_EQ(utc("260230000000Z", &t), 0u);
  EXPECT_EQ(t, 0u);  // 30 February
  ASSERT_EQ(utc("8001060000Z", &t), 0u);
  EXPECT_EQ(t, 0u);  // the epoch itself
  ASSERT_EQ(utc("240229120000+0200", &t), 0u);
  EXPECT_EQ(static_cast<long long>(t) + kGpsEpoch, 1709208000LL);  // offset not applied
  EXPECT_NE(utc("2402291200", &t), 0u);                            // no zone
  EXPECT_NE(utc("24022912000X", &t), 0u);
  EXPECT_NE(utc("2402291200a0Z", &t), 0u);
  const Bytes gen = Str("21000101000000Z");
  secasn1_data_type g = View(gen);
  ASSERT_EQ(secx509_parse_time(&g, 0, &t), 0u);
  EXPECT_EQ(t, 0xFFFFFFFFu);  // past the count's range: never
  secx509_cert c{};
  // The validity window includes its start and excludes its end: 100 passes, while 200 and 99
  // fail. With 1 as the second argument the same time of 99 is accepted, so that argument switches
  // the check off.
  c.not_before = 100;
  c.not_after = 200;
  EXPECT_EQ(secx509_check_cert_validity(&c, 0, 100), 0u);
  EXPECT_EQ(secx509_check_cert_validity(&c, 0, 200), SECX509_NOT_VALID_NOW);
  EXPECT_EQ(secx509_check_cert_validity(&c, 0, 99), SECX509_NOT_VALID_NOW);
  EXPECT_EQ(secx509_check_cert_validity(&c, 1, 99), 0u);
}

TEST_F(X509Test, SystemCaBundleParsesLikeOpenSsl) {
  std::ifstream in("/etc/ssl/certs/ca-certificates.crt");
  if (!in) GTEST_SKIP() << "ca-certificates is not installed";
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string pem = ss.str();
  BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  int parsed = 0, self_verified = 0, total = 0;
  const uint32_t now = GpsNow();
  // The loop reads certificates until PEM_read_bio_X509 returns null, and its increment frees the
  // current one. The body must therefore not use x or its inner pointers after the pass, and
  // copies what it needs into der and cn.
  for (X509 *x = nullptr; (x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) != nullptr; X509_free(x)) {
    ++total;
    const Bytes der = Der(x);
    const int sig_nid = X509_get_signature_nid(x);
    const bool rsa_key = EVP_PKEY_get_base_id(X509_get0_pubkey(x)) == EVP_PKEY_RSA;
    char cn[256] = {};
    X509_NAME_oneline(X509_get_subject_name(x), cn, sizeof cn);
    secx509_cert *rec = nullptr;
    const uint32_t r = secx509_parse_certificate(der.data(), static_cast<uint32_t>(der.size()), &rec, nullptr);
    // Name constraints and policies are read but not checked: marked
    // critical they make the certificate invalid, as an extension given
    // twice does.
    bool unchecked_critical = false, twice = false;
    for (int i = 0; i < X509_get_ext_count(x); ++i) {
      X509_EXTENSION *ext = X509_get_ext(x, i);
      const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(ext));
      if (X509_EXTENSION_get_critical(ext) != 0 &&
          (nid == NID_name_constraints || nid == NID_policy_constraints || nid == NID_certificate_policies)) {
        unchecked_critical = true;
      }
      // The search starts after position i, so it finds a later extension with the same OID and
      // not the one being looked at. -1 means there is none. The first of a pair is enough to set
      // the flag.
      if (X509_get_ext_by_OBJ(x, X509_EXTENSION_get_object(ext), i) != -1) twice = true;
    }
    if (sig_nid == NID_sha256WithRSAEncryption && rsa_key && (unchecked_critical || twice)) {
      EXPECT_EQ(r, SECX509_INVALID) << cn;
    } else if (sig_nid == NID_sha256WithRSAEncryption && rsa_key) {
      EXPECT_EQ(r, 0u) << cn;
      if (r == 0) {
        ++parsed;
        ExpectSameAsOpenSsl(rec, x, cn);
        // A root can be checked against its own key if it names itself as issuer and is within its
        // dates. Certificates outside those conditions are still compared field by field above, so
        // self_verified may be lower than parsed.
        if (secx509_check_issuer(rec, rec) == 0 && secx509_check_cert_validity(rec, 0, now) == 0) {
          EXPECT_EQ(secx509_verify_certificate(rec, &rec->verify_key), 0u) << cn;
          ++self_verified;
        }
      }
    } else if (sig_nid == NID_sha1WithRSAEncryption && rsa_key) {
      EXPECT_EQ(r, SECX509_INVALID) << cn;
    } else {
      // Other algorithms and key types can fail with different codes, so this branch asks for a
      // refusal and not for a particular one. SHA-1 with an RSA key has its own branch because its
      // code is known.
      EXPECT_NE(r, 0u) << cn;
    }
    if (rec != nullptr) secx509_cert_free(rec);
  }
  BIO_free(bio);
  // The lower limits keep the test from passing on a bundle that could not be read, where the loop
  // would end at once with nothing compared. They are not exact counts because the installed
  // bundle differs between systems.
  EXPECT_GT(total, 50);
  EXPECT_GT(parsed, 30);
  EXPECT_GT(self_verified, 20);
}

}  // namespace
