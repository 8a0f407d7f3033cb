// Big-number records: import, sizes, the Montgomery primitives, record
// arithmetic and the two exponentiations, checked against OpenSSL's BN.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>
#include <string>

#include "hostsub/app_host.h"
#include "secure/appbase/bignum/bn.h"
#include "secure/appbase/bignum/mont52.h"
#include "secure/appbase/bignum/mont64.h"
#include "secure/appbase/rsa/rsa.h"
#include "secure/appbase/tests/test_support.h"

namespace {

class BnTest : public ::testing::Test {
 protected:
  ~BnTest() override {
    BN_CTX_free(ctx_);
    EXPECT_EQ(app_.live_blocks(), 0u);
  }
  static sekra_bn_t FromHex(const std::string& hex) {
    sekra_bn_t b{};
    EXPECT_EQ(sekra_bn_from_hex(&b, hex.c_str(), 16), 0) << hex;
    return b;
  }
  static std::string ToHex(const sekra_bn_t& b) {
    const int32_t n = sekra_bn_num_bytes(&b);
    Bytes out(static_cast<size_t>(n));
    EXPECT_EQ(sekra_bn_to_bytes(&b, out.data(), &n), 0);
    std::string s = (b.sign != 0 ? "-" : "") + ::ToHex(out);
    return s.empty() ? "0" : s;
  }
  // OpenSSL's view of the same hex text ("0" for zero, lower case).
  std::string Ossl(const std::string& hex, const char* op, const std::string& other,
                   const std::string& mod = "") {
    BIGNUM *a = nullptr, *b = nullptr, *m = nullptr, *r = BN_new();
    BN_hex2bn(&a, hex.c_str());
    BN_hex2bn(&b, other.c_str());
    if (!mod.empty()) BN_hex2bn(&m, mod.c_str());
    const std::string o = op;
    if (o == "mul") BN_mul(r, a, b, ctx_);
    if (o == "div") BN_div(r, nullptr, a, b, ctx_);
    if (o == "rem") BN_div(nullptr, r, a, b, ctx_);
    if (o == "gcd") BN_gcd(r, a, b, ctx_);
    if (o == "inv") BN_mod_inverse(r, a, b, ctx_);
    if (o == "exp") BN_mod_exp(r, a, b, m, ctx_);
    char* h = BN_bn2hex(r);
    std::string s(h);
    OPENSSL_free(h);
    for (char& ch : s) ch = static_cast<char>(std::tolower(ch));
    while (s.size() > 1 && s[0] == '0') s.erase(0, 1);
    if (s.size() % 2 == 1 && s != "0") s = "0" + s;
    BN_free(a);
    BN_free(b);
    BN_free(m);
    BN_free(r);
    return s;
  }
  static std::string RandHex(std::mt19937& rng, size_t bytes, bool odd = false) {
    Bytes b = RandomBytes(rng, bytes);
    b[0] |= 0x80;
    if (odd) b.back() |= 1;
    return ::ToHex(b);
  }

  static BIGNUM* LimbsToBn(const std::vector<uint64_t>& v) {
    return BN_lebin2bn(reinterpret_cast<const unsigned char*>(v.data()),
                       static_cast<int>(v.size() * 8), nullptr);
  }
  // Odd modulus of n limbs: kind 0 top bit set, 1 small top limb, 2 all ones.
  static std::vector<uint64_t> TestModulus(std::mt19937_64& rng, size_t n, int kind) {
    std::vector<uint64_t> m(n);
    for (auto& w : m) w = kind == 2 ? ~0ULL : rng();
    m[0] |= 1;
    if (kind == 0) m.back() |= 1ULL << 63;
    if (kind == 1) m.back() = (m.back() >> 40) | 1;
    return m;
  }

  // 2^-bits mod m, or null.
  BIGNUM* RadixInverse(const BIGNUM* m, int bits) {
    BIGNUM* r = BN_new();
    BN_set_bit(r, bits);
    BIGNUM* inv = BN_mod_inverse(nullptr, r, m, ctx_);
    BN_free(r);
    return inv;
  }

  hostsub::HostApp app_;
  BN_CTX* ctx_ = BN_CTX_new();
};

TEST_F(BnTest, ImportSizesAndExport) {
  sekra_bn_t b{};
  Bytes max(516, 0xAB), over(517, 1);
  EXPECT_EQ(sekra_bn_from_bytes(&b, max.data(), 516), 0);
  EXPECT_EQ(b.used, 129);
  EXPECT_EQ(sekra_bn_from_bytes(&b, over.data(), 517), 4);
  const Bytes zeros(4, 0);
  ASSERT_EQ(sekra_bn_from_bytes(&b, zeros.data(), 4), 0);
  EXPECT_EQ(b.used, 1);
  EXPECT_EQ(b.words[0], 0u);
  const Bytes v = {1, 2, 3};
  ASSERT_EQ(sekra_bn_from_bytes(&b, v.data(), 3), 0);
  EXPECT_EQ(b.words[0], 0x00010203u);
  EXPECT_EQ(b.used, 1);
  Bytes out(3);
  int32_t cap = 3;
  ASSERT_EQ(sekra_bn_to_bytes(&b, out.data(), &cap), 0);
  EXPECT_EQ(out, v);
  cap = 2;
  EXPECT_EQ(sekra_bn_to_bytes(&b, out.data(), &cap), 5);
  const Bytes lead = {0, 0, 0, 0, 1};
  ASSERT_EQ(sekra_bn_from_bytes(&b, lead.data(), 5), 0);
  EXPECT_EQ(b.used, 1);
  // Leading zero words are skipped by the size query.
  b.used = 3;
  EXPECT_EQ(sekra_bn_num_bytes(&b), 1);
  EXPECT_EQ(sekra_bn_num_bits(&b), 8);

  struct HexCase {
    std::string text;
    int32_t base, result;
  };
  const HexCase cases[] = {{"abc", 16, 0},  {"-1", 16, 6},  {"10", 10, 8},
                           {"12g4", 16, 8}, {"", 16, 6},    {std::string(1032, 'f'), 16, 0},
                           {std::string(1033, 'f'), 16, 6}};
  for (const HexCase& c : cases) {
    EXPECT_EQ(sekra_bn_from_hex(&b, c.text.c_str(), c.base), c.result) << c.text.substr(0, 8);
  }
  ASSERT_EQ(sekra_bn_from_hex(&b, "abc", 16), 0);
  EXPECT_EQ(b.words[0], 0x0ABCu);
  // Allocation: zeroed, and freed records are wiped.
  sekra_bn_t* r = nullptr;
  ASSERT_EQ(sekra_bn_alloc(&r), 0);
  EXPECT_EQ(r->used, 0);
  sekra_bn_free(r);
  sekra_bn_free(nullptr);
  EXPECT_EQ(sekra_bn_alloc(nullptr), 6);
  app_.FailAllocationsAfter(0);
  EXPECT_EQ(sekra_bn_alloc(&r), 5);
  EXPECT_EQ(r, nullptr);
  app_.FailAllocationsAfter(-1);
}

TEST_F(BnTest, MontgomeryPrimitives) {
  std::mt19937 rng(7);
  for (int n : {1, 2, 8, 64}) {
    std::vector<uint32_t> m(static_cast<size_t>(n));
    for (auto& w : m) w = static_cast<uint32_t>(rng());
    m[0] |= 1;
    m.back() |= 0x80000000u;
    const uint32_t inv = sekra_word_inverse(m[0]);
    EXPECT_EQ(m[0] * inv, 1u);
    const uint32_t k = 0u - inv;
    // R mod m is one in Montgomery form: one times one is one.
    std::vector<uint32_t> big(static_cast<size_t>(n) + 1, 0), r(static_cast<size_t>(n), 0);
    big[static_cast<size_t>(n)] = 1;
    ASSERT_EQ(sekra_words_divmod(nullptr, r.data(), big.data(), n + 1, m.data(), n), 0);
    std::vector<uint32_t> out(static_cast<size_t>(n));
    EXPECT_EQ(sekra_mont_mul(out.data(), r.data(), r.data(), m.data(), static_cast<uint32_t>(n), k), 0);
    EXPECT_EQ(out, r) << n;
    std::vector<uint32_t> red(static_cast<size_t>(n)), one(static_cast<size_t>(n), 0);
    one[0] = 1;
    sekra_mont_reduce(red.data(), r.data(), m.data(), static_cast<uint32_t>(n), k);
    EXPECT_EQ(red, one);
    // Into and out of Montgomery form: one becomes R mod m; a random x
    // becomes x*R^2*R^-1 (a product with R^2 mod m) and comes back as x.
    const uint32_t un = static_cast<uint32_t>(n);
    std::vector<uint32_t> to(static_cast<size_t>(n)), back(static_cast<size_t>(n));
    ASSERT_EQ(sekra_mont_to(to.data(), one.data(), m.data(), un), 0);
    EXPECT_EQ(to, r) << n;
    ASSERT_EQ(sekra_mont_from(back.data(), to.data(), m.data(), un, k), 0);
    EXPECT_EQ(back, one) << n;
    std::vector<uint32_t> x(static_cast<size_t>(n));
    for (auto& w : x) w = static_cast<uint32_t>(rng());
    x.back() &= 0x7FFFFFFFu;  // below m
    std::vector<uint32_t> big2(2 * static_cast<size_t>(n) + 1, 0), rr(static_cast<size_t>(n));
    big2[2 * static_cast<size_t>(n)] = 1;
    ASSERT_EQ(sekra_words_divmod(nullptr, rr.data(), big2.data(), 2 * n + 1, m.data(), n), 0);
    std::vector<uint32_t> via_product(static_cast<size_t>(n));
    ASSERT_EQ(sekra_mont_mul(via_product.data(), x.data(), rr.data(), m.data(), un, k), 0);
    ASSERT_EQ(sekra_mont_to(to.data(), x.data(), m.data(), un), 0);
    if (sekra_words_cmp(via_product.data(), m.data(), n) >= 0) {
      const std::vector<uint32_t> unreduced = via_product;
      sekra_words_mod(via_product.data(), unreduced.data(), n, m.data(), n);
    }
    EXPECT_EQ(to, via_product) << n;
    ASSERT_EQ(sekra_mont_from(back.data(), to.data(), m.data(), un, k), 0);
    EXPECT_EQ(back, x) << n;
    // The value m - 1 comes back fully reduced, below m.
    std::vector<uint32_t> m1 = m;
    m1[0] -= 1;
    ASSERT_EQ(sekra_mont_to(to.data(), m1.data(), m.data(), un), 0);
    ASSERT_EQ(sekra_mont_from(back.data(), to.data(), m.data(), un, k), 0);
    EXPECT_EQ(back, m1) << n;
  }
  // A modulus whose top word is below 2^29 is refused; 2^29 itself is not.
  std::vector<uint32_t> small_top = {0xFFFFFFFFu, (1u << 29) - 1}, x2 = {5, 0}, t2(2);
  EXPECT_EQ(sekra_mont_to(t2.data(), x2.data(), small_top.data(), 2), -1);
  small_top[1] = 1u << 29;
  EXPECT_EQ(sekra_mont_to(t2.data(), x2.data(), small_top.data(), 2), 0);
  std::vector<uint32_t> a(142, 1), m(2, 3), out(2);
  EXPECT_EQ(sekra_words_mod(out.data(), a.data(), 142, m.data(), 2), -1);
  EXPECT_EQ(sekra_words_mod(out.data(), a.data(), 141, m.data(), 2), 0);
}

// The 64-bit Montgomery product and square (the unrolled 4-, 16- and
// 32-limb forms and the general loops) against OpenSSL's a*b*R^-1 mod m,
// with the operands that make the longest carries: m - 1, all-ones limbs,
// moduli whose top limb is small and the all-ones modulus.
TEST_F(BnTest, Montgomery64ProductAndSquareMatchOpenSsl) {
  std::mt19937_64 rng(29);
  for (int n : {1, 2, 3, 4, 5, 8, 15, 16, 17, 31, 32, 33, kMont64Limbs}) {
    const size_t un = static_cast<size_t>(n);
    for (int kind = 0; kind < 3; ++kind) {
      const std::vector<uint64_t> m = TestModulus(rng, un, kind);
      sekra_mont64_t ctx;
      ASSERT_EQ(sekra_mont64_setup(&ctx, m.data(), n), 0);
      BIGNUM* bm = LimbsToBn(m);
      BIGNUM* rinv = RadixInverse(bm, 64 * n);
      ASSERT_NE(rinv, nullptr);
      std::vector<uint64_t> mm1 = m;
      mm1[0] -= 1;  // m - 1: all ones wherever m is
      std::vector<uint64_t> zero(un, 0), one(un, 0), rnd(un), rnd2(un);
      one[0] = 1;
      for (size_t i = 0; i < un; ++i) {
        rnd[i] = rng();
        rnd2[i] = rng();
      }
      // Random values reduced below m by clearing bits above m's top bit.
      const int top = 63 - __builtin_clzll(m.back());
      const uint64_t keep = top == 63 ? ~0ULL : (1ULL << top) - 1;
      rnd.back() &= keep;
      rnd2.back() &= keep;
      const std::vector<std::vector<uint64_t>> vals = {zero, one, mm1, rnd, rnd2};
      for (const auto& a : vals) {
        for (const auto& b : vals) {
          BIGNUM *ba = LimbsToBn(a), *bb = LimbsToBn(b), *want = BN_new();
          BN_mod_mul(want, ba, bb, bm, ctx_);
          BN_mod_mul(want, want, rinv, bm, ctx_);
          std::vector<uint64_t> got(un), want_l(un, 0);
          BN_bn2lebinpad(want, reinterpret_cast<unsigned char*>(want_l.data()),
                         static_cast<int>(un * 8));
          sekra_mont64_mul(got.data(), a.data(), b.data(), &ctx);
          EXPECT_EQ(got, want_l) << "mul n=" << n << " kind=" << kind;
          if (&a == &b) {
            std::vector<uint64_t> sq = a;
            sekra_mont64_sqr(sq.data(), sq.data(), &ctx);  // in place
            EXPECT_EQ(sq, want_l) << "sqr n=" << n << " kind=" << kind;
          }
          BN_free(ba);
          BN_free(bb);
          BN_free(want);
        }
      }
      BN_free(bm);
      BN_free(rinv);
    }
  }
}

// The 52-bit multiply-add path against OpenSSL (a*b*R52^-1 mod m, with
// R52 = 2^(52D)) and its exponentiation against both OpenSSL and the
// 64-bit limb exponentiation, bit for bit. Operands: 0, 1, m - 1, values
// whose 52-bit digits are all ones, powers of two at digit edges (the
// longest digit carries), random values; moduli with the top bit set,
// with a small top limb and all ones. On a processor without the
// instructions only the refusal is checked.
TEST_F(BnTest, Montgomery52MatchesOpenSslAndTheLimbPath) {
  std::mt19937_64 rng(52);
  auto from_bn = [](const BIGNUM* b, size_t limbs) {
    std::vector<uint64_t> v(limbs, 0);
    BN_bn2lebinpad(b, reinterpret_cast<unsigned char*>(v.data()), static_cast<int>(limbs * 8));
    return v;
  };
  if (!sekra_mont52_available()) {
    std::vector<uint64_t> m(16, ~0ULL), a(16, 0), out(16);
    sekra_mont64_t ctx;
    ASSERT_EQ(sekra_mont64_setup(&ctx, m.data(), 16), 0);
    EXPECT_EQ(sekra_mont52_digits(16), 0);
    EXPECT_EQ(sekra_mont52_mul(out.data(), a.data(), a.data(), &ctx), -1);
    EXPECT_EQ(sekra_mont52_exp_secret(out.data(), a.data(), a.data(), 1, &ctx), -1);
    GTEST_SKIP() << "no AVX-512 IFMA on this processor";
  }
  for (int n : {8, 12, 13, 16, 17, 24, 32, 34, 38}) {
    const size_t un = static_cast<size_t>(n);
    const int digits = sekra_mont52_digits(n);
    ASSERT_GE(52 * digits, 64 * n + 2) << n;
    sekra_mont64_t prev{};
    for (int kind = 0; kind < 3; ++kind) {
      const std::vector<uint64_t> m = TestModulus(rng, un, kind);
      sekra_mont64_t ctx;
      ASSERT_EQ(sekra_mont64_setup(&ctx, m.data(), n), 0);
      BIGNUM* bm = LimbsToBn(m);
      BIGNUM* rinv = RadixInverse(bm, 52 * digits);
      ASSERT_NE(rinv, nullptr);
      // Values below m: random ones cut below m's top bit.
      const int top = 64 * (n - 1) + 63 - __builtin_clzll(m.back());
      auto below_m = [&](std::vector<uint64_t> v) {
        for (size_t i = 0; i < un; ++i) {
          const int lo = 64 * static_cast<int>(i);
          if (lo >= top) v[i] = 0;
          else if (lo + 64 > top) v[i] &= (1ULL << (top - lo)) - 1;
        }
        return v;
      };
      std::vector<std::vector<uint64_t>> vals;
      vals.push_back(std::vector<uint64_t>(un, 0));
      vals.push_back(std::vector<uint64_t>(un, 0));
      vals.back()[0] = 1;
      vals.push_back(m);
      vals.back()[0] -= 1;                                    // m - 1
      vals.push_back(below_m(std::vector<uint64_t>(un, ~0ULL)));  // every digit all ones
      for (int d : {1, digits / 2, digits - 2}) {             // 2^(52d) and 2^(52d) - 1
        std::vector<uint64_t> p(un, 0);
        if (52 * d < top) {
          p[static_cast<size_t>(52 * d / 64)] = 1ULL << (52 * d % 64);
          vals.push_back(p);
          std::vector<uint64_t> pm1(un, 0);
          for (int b = 0; b < 52 * d; ++b) pm1[static_cast<size_t>(b / 64)] |= 1ULL << (b % 64);
          vals.push_back(pm1);
        }
      }
      for (int i = 0; i < 3; ++i) {
        std::vector<uint64_t> v(un);
        for (auto& w : v) w = rng();
        vals.push_back(below_m(v));
      }
      for (size_t ia = 0; ia < vals.size(); ++ia) {
        for (size_t ib = ia; ib < vals.size(); ++ib) {
          const auto& a = vals[ia];
          const auto& b = vals[ib];
          BIGNUM *ba = LimbsToBn(a), *bb = LimbsToBn(b), *want = BN_new();
          BN_mod_mul(want, ba, bb, bm, ctx_);
          BN_mod_mul(want, want, rinv, bm, ctx_);
          std::vector<uint64_t> got(un);
          ASSERT_EQ(sekra_mont52_mul(got.data(), a.data(), b.data(), &ctx), 0);
          EXPECT_EQ(got, from_bn(want, un)) << "mul n=" << n << " kind=" << kind << " " << ia
                                            << "," << ib;
          if (ia == ib) {
            std::vector<uint64_t> sq = a;
            ASSERT_EQ(sekra_mont52_sqr(sq.data(), sq.data(), &ctx), 0);  // in place
            EXPECT_EQ(sq, from_bn(want, un)) << "sqr n=" << n << " kind=" << kind << " " << ia;
          }
          BN_free(ba);
          BN_free(bb);
          BN_free(want);
        }
      }
      // Exponentiations: exponents 0, 1, all ones and random, one limb
      // longer than the modulus as the blinded private exponents are.
      const int e_limbs = n + 1;
      std::vector<std::vector<uint64_t>> exps(4, std::vector<uint64_t>(un + 1, 0));
      exps[1][0] = 1;
      for (auto& w : exps[2]) w = ~0ULL;
      for (auto& w : exps[3]) w = rng();
      // (base, exponent) pairs: 0^r, 1^0, (m-1)^1, (m-1)^r, all-ones
      // digits to the all-ones exponent, random^r.
      const size_t last = vals.size() - 1;
      const std::vector<std::pair<size_t, size_t>> pairs =
          kind == 2 ? std::vector<std::pair<size_t, size_t>>{{last, 3}}
                    : std::vector<std::pair<size_t, size_t>>{{0, 3}, {1, 0}, {2, 1},
                                                             {2, 3}, {3, 2}, {last, 3}};
      for (const auto& [ia, ie] : pairs) {
        {
          const auto& e = exps[ie];
          std::vector<uint64_t> got(un), scalar(un);
          ASSERT_EQ(sekra_mont52_exp_secret(got.data(), vals[ia].data(), e.data(), e_limbs, &ctx),
                    0);
          sekra_mont64_exp_secret_scalar(scalar.data(), vals[ia].data(), e.data(), e_limbs, &ctx);
          EXPECT_EQ(got, scalar) << "exp n=" << n << " kind=" << kind << " base " << ia;
          BIGNUM *ba = LimbsToBn(vals[ia]), *be = LimbsToBn(e), *want = BN_new();
          BN_mod_exp(want, ba, be, bm, ctx_);
          EXPECT_EQ(got, from_bn(want, un)) << "exp n=" << n << " kind=" << kind << " base " << ia;
          BN_free(ba);
          BN_free(be);
          BN_free(want);
        }
      }
      // Two moduli side by side (this one and the previous kind's) give
      // what each gives alone.
      if (kind > 0) {
        std::vector<uint64_t> a0 = vals.back(), a1(un), e0(un + 1), e1(un + 1);
        for (auto& w : a1) w = rng();
        a1.back() >>= 1;
        for (auto& w : e0) w = rng();
        for (auto& w : e1) w = rng();
        sekra_limbs_mod(a1.data(), std::vector<uint64_t>(a1).data(), n, prev.m, n);
        std::vector<uint64_t> got0(un), got1(un), want0(un), want1(un);
        ASSERT_EQ(sekra_mont52_exp_secret2(got0.data(), a0.data(), e0.data(), &ctx, got1.data(),
                                           a1.data(), e1.data(), &prev, e_limbs),
                  0);
        sekra_mont64_exp_secret_scalar(want0.data(), a0.data(), e0.data(), e_limbs, &ctx);
        sekra_mont64_exp_secret_scalar(want1.data(), a1.data(), e1.data(), e_limbs, &prev);
        EXPECT_EQ(got0, want0) << "pair n=" << n << " kind=" << kind;
        EXPECT_EQ(got1, want1) << "pair n=" << n << " kind=" << kind;
      }
      prev = ctx;
      BN_free(bm);
      BN_free(rinv);
    }
  }
  // Moduli of different sizes are not paired.
  std::vector<uint64_t> m16(16, ~0ULL), m17(17, ~0ULL), z(17, 0), out(17);
  sekra_mont64_t c16, c17;
  ASSERT_EQ(sekra_mont64_setup(&c16, m16.data(), 16), 0);
  ASSERT_EQ(sekra_mont64_setup(&c17, m17.data(), 17), 0);
  EXPECT_EQ(sekra_mont52_exp_secret2(out.data(), z.data(), z.data(), &c16, out.data(), z.data(),
                                     z.data(), &c17, 1),
            -1);
}

TEST_F(BnTest, ArithmeticMatchesOpenSsl) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    const std::string a = RandHex(rng, 40 + rng() % 200), b = RandHex(rng, 4 + rng() % 60, true);
    sekra_bn_t x = FromHex(a), y = FromHex(b), r{};
    ASSERT_EQ(sekra_bn_mul(&x, &y, &r), 0);
    EXPECT_EQ(ToHex(r), Ossl(a, "mul", b));
    sekra_bn_t q{}, rem{};
    ASSERT_EQ(sekra_bn_div(&x, &y, &q, &rem), 0);
    EXPECT_EQ(ToHex(q), Ossl(a, "div", b));
    EXPECT_EQ(ToHex(rem), Ossl(a, "rem", b));
    ASSERT_EQ(sekra_bn_gcd(&x, &y, &r), 0);
    EXPECT_EQ(ToHex(r), Ossl(a, "gcd", b));
    if (ToHex(r) == "01") {
      ASSERT_EQ(sekra_bn_invmod(&x, &y, &r), 0);
      EXPECT_EQ(ToHex(r), Ossl(a, "inv", b));
      ASSERT_EQ(sekra_bn_invmod_odd(&x, &y, &r), 0);
      EXPECT_EQ(ToHex(r), Ossl(a, "inv", b));
    } else {
      EXPECT_EQ(sekra_bn_invmod_odd(&x, &y, &r), 1);
    }
  }
  // Signs, limits and the small cases of the record arithmetic.
  sekra_bn_t m7 = FromHex("07"), two = FromHex("02"), q{}, r{};
  m7.sign = 1;
  ASSERT_EQ(sekra_bn_div(&m7, &two, &q, &r), 0);
  EXPECT_EQ(ToHex(q), "-03");
  EXPECT_EQ(ToHex(r), "-01");
  ASSERT_EQ(sekra_bn_mod(&m7, &two, &r), 0);
  EXPECT_EQ(ToHex(r), "01");
  sekra_bn_t zero{}, loaded_zero{};
  const Bytes z(4, 0);
  sekra_bn_from_bytes(&loaded_zero, z.data(), 4);
  EXPECT_EQ(sekra_bn_div(&two, &zero, &q, &r), 1);
  EXPECT_EQ(sekra_bn_div(&two, &loaded_zero, &q, &r), 1) << "a zero with used 1 is still zero";
  sekra_bn_t three = FromHex("03"), seven = FromHex("07"), four = FromHex("04"), six = FromHex("06");
  ASSERT_EQ(sekra_bn_invmod(&three, &seven, &r), 0);
  EXPECT_EQ(ToHex(r), "05");
  EXPECT_EQ(sekra_bn_invmod(&two, &four, &r), 1);
  // The odd-modulus form, and its hand-over of even moduli.
  struct InvCase {
    const char* a;
    const char* m;
    int32_t code;
    const char* inverse;
  };
  const InvCase inv_cases[] = {
      {"03", "07", 0, "05"}, {"0a", "07", 0, "05"}, {"06", "09", 1, ""},
      {"03", "04", 0, "03"}, {"02", "04", 1, ""},   {"05", "01", 1, ""},
      {"00", "0b", 1, ""},   {"01", "0b", 0, "01"},
  };
  for (const InvCase& t : inv_cases) {
    sekra_bn_t a = FromHex(t.a), m = FromHex(t.m);
    EXPECT_EQ(sekra_bn_invmod_odd(&a, &m, &r), t.code) << t.a << " mod " << t.m;
    if (t.code == 0) {
      EXPECT_EQ(ToHex(r), t.inverse) << t.a << " mod " << t.m;
    }
  }
  ASSERT_EQ(sekra_bn_lcm(&four, &six, &r), 0);
  EXPECT_EQ(ToHex(r), "0c");
  ASSERT_EQ(sekra_bn_gcd(&six, &loaded_zero, &r), 0);
  EXPECT_EQ(ToHex(r), "06");
  EXPECT_EQ(sekra_bn_cmp_word(&zero, 0), 0);
  EXPECT_EQ(sekra_bn_cmp_word(&zero, 5), -1);
  EXPECT_EQ(sekra_bn_half(&zero, &r), 4);
  sekra_bn_t w64{}, w65{};
  w64.used = 64;
  w65.used = 65;
  w64.words[63] = w65.words[64] = 1;
  EXPECT_EQ(sekra_bn_mul(&w64, &w64, &r), 0);
  EXPECT_EQ(sekra_bn_mul(&w64, &w65, &r), 4);
}

TEST_F(BnTest, ExponentiationsMatchOpenSslAndRefuseWhatTheyMust) {
  std::mt19937 rng(13);
  // 2046-bit and 2048-bit moduli alike: a small top word is accepted.
  for (size_t bits : {2046u, 2048u, 1030u}) {
    Bytes nb = RandomBytes(rng, (bits + 7) / 8);
    nb[0] = static_cast<uint8_t>((nb[0] | 0x80) >> ((8 - bits % 8) % 8));
    nb.back() |= 1;
    const std::string n = ::ToHex(nb), x = RandHex(rng, 20), e = RandHex(rng, 64);
    sekra_bn_t N = FromHex(n), X = FromHex(x), E = FromHex(e), y{};
    ASSERT_EQ(sekra_bn_exptmod_public(&y, &X, &E, &N), 0) << bits;
    sekra_bn_clamp(&y);
    EXPECT_EQ(ToHex(y), Ossl(x, "exp", e, n));
    sekra_bn_t y2{}, y3{};
    ASSERT_EQ(sekra_bn_exptmod_private(&y2, &X, &E, &N), 0);
    sekra_bn_clamp(&y2);
    EXPECT_EQ(ToHex(y2), ToHex(y));
    ASSERT_EQ(sekra_bn_exptmod_private(&y3, &X, &E, &N), 0);  // other blinding values
    sekra_bn_clamp(&y3);
    EXPECT_EQ(ToHex(y3), ToHex(y));
    // e = 0 gives 1, e = 1 gives x, x = n fails; x = 0 privately gives 0.
    sekra_bn_t zero{}, one = FromHex("01");
    ASSERT_EQ(sekra_bn_exptmod_public(&y, &X, &zero, &N), 0);
    sekra_bn_clamp(&y);
    EXPECT_EQ(ToHex(y), "01");
    ASSERT_EQ(sekra_bn_exptmod_public(&y, &X, &one, &N), 0);
    sekra_bn_clamp(&y);
    EXPECT_EQ(ToHex(y), x);
    EXPECT_EQ(sekra_bn_exptmod_public(&y, &N, &E, &N), 1);
    ASSERT_EQ(sekra_bn_exptmod_private(&y, &zero, &E, &N), 0);
    sekra_bn_clamp(&y);
    EXPECT_EQ(y.used, 0);
  }
  // Even moduli are refused.
  sekra_bn_t even = FromHex("0100000000000000000000"), x = FromHex("05"), e = FromHex("03"), y{};
  EXPECT_EQ(sekra_bn_exptmod_public(&y, &x, &e, &even), 1);
}

// Word shifts by any count, in place or not, against a shift of the whole
// value done bit by bit; the normalising shift of a divisor.
TEST_F(BnTest, WordShiftsAndNormalisation) {
  std::mt19937 rng(29);
  constexpr int32_t kWords = 5;
  auto bit = [](const std::vector<uint32_t>& v, int32_t i) {
    return i >= 0 && i < 32 * static_cast<int32_t>(v.size()) ? (v[i / 32] >> (i % 32)) & 1u : 0u;
  };
  for (int32_t bits : {0, 1, 13, 31, 32, 33, 64, 95, 159, 160, 200}) {
    std::vector<uint32_t> a(kWords);
    for (uint32_t& w : a) w = static_cast<uint32_t>(rng());
    std::vector<uint32_t> left(kWords), right(kWords), wide(kWords + 1, 0);
    for (int32_t i = 0; i < 32 * (kWords + 1); ++i) {
      wide[i / 32] |= bit(a, i - bits) << (i % 32);
    }
    const uint32_t carry = sekra_words_shl(left.data(), a.data(), bits, kWords);
    EXPECT_EQ(std::vector<uint32_t>(wide.begin(), wide.begin() + kWords), left) << bits;
    EXPECT_EQ(carry, wide[kWords]) << bits;
    sekra_words_shr(right.data(), a.data(), bits, kWords);
    for (int32_t i = 0; i < 32 * kWords; ++i) {
      ASSERT_EQ((right[i / 32] >> (i % 32)) & 1u, bit(a, i + bits)) << bits << " bit " << i;
    }
    std::vector<uint32_t> in_place = a;
    EXPECT_EQ(sekra_words_shl(in_place.data(), in_place.data(), bits, kWords), carry);
    EXPECT_EQ(in_place, left) << bits;
    in_place = a;
    sekra_words_shr(in_place.data(), in_place.data(), bits, kWords);
    EXPECT_EQ(in_place, right) << bits;
  }
  const uint32_t d1[2] = {5, 1}, d2[2] = {0, 0x80000000u}, d3[2] = {7, 0}, d4[1] = {0x00012345u};
  EXPECT_EQ(sekra_words_normalise(d1, 2), 31);
  EXPECT_EQ(sekra_words_normalise(d2, 2), 0);
  EXPECT_EQ(sekra_words_normalise(d3, 2), -1);
  EXPECT_EQ(sekra_words_normalise(d4, 1), 15);
}

// The word-array exponentiations against OpenSSL: the window and the
// blinded form modulo an RSA-shaped modulus, the ladder modulo a modulus
// with a small top word, and their refusals.
TEST_F(BnTest, WordArrayExponentiationsMatchOpenSsl) {
  std::mt19937 rng(31);
  for (int32_t words : {2, 3, 32, 33, 64}) {
    Bytes nb = RandomBytes(rng, static_cast<size_t>(words) * 4);
    nb[0] |= 0xC0;
    nb.back() |= 1;
    const std::string n = ::ToHex(nb), e = RandHex(rng, 9), x = RandHex(rng, 4 * words - 1);
    const sekra_bn_t N = FromHex(n), E = FromHex(e), X = FromHex(x);
    std::vector<uint32_t> xw(X.words, X.words + words), y(static_cast<size_t>(words));
    sekra_mont64_t ws;
    ASSERT_EQ(sekra_rsa_exptmod_window(y.data(), xw.data(), E.words, N.words, words, E.used, &ws),
              0) << words;
    sekra_bn_t Y{};
    std::memcpy(Y.words, y.data(), y.size() * 4);
    Y.used = words;
    sekra_bn_clamp(&Y);
    const std::string want = Ossl(x, "exp", e, n);
    EXPECT_EQ(ToHex(Y), want) << words;
    std::fill(y.begin(), y.end(), 0u);
    ASSERT_EQ(sekra_rsa_exptmod_blinded(y.data(), xw.data(), E.words, N.words, words, E.used), 0);
    std::memcpy(Y.words, y.data(), y.size() * 4);
    Y.used = words;
    sekra_bn_clamp(&Y);
    EXPECT_EQ(ToHex(Y), want) << words;
    // x not below n, and an even modulus, are refused by the window.
    EXPECT_EQ(sekra_rsa_exptmod_window(y.data(), N.words, E.words, N.words, words, E.used, &ws), -1);
    std::vector<uint32_t> even(N.words, N.words + words);
    even[0] &= ~1u;
    EXPECT_EQ(sekra_rsa_exptmod_window(y.data(), xw.data(), E.words, even.data(), words, E.used, &ws),
              -1);
  }
  // The ladder with a top word far below 2^29 and an exponent with leading
  // zero words: every word is walked, the result is the same.
  Bytes mb = RandomBytes(rng, 40);
  mb[0] = 0;
  mb[1] = 0x03;
  mb.back() |= 1;
  const std::string m = ::ToHex(mb), d = RandHex(rng, 12), x = RandHex(rng, 30);
  const sekra_bn_t M = FromHex(m), D = FromHex(d), X = FromHex(x);
  const int32_t m_words = M.used;
  std::vector<uint32_t> dw(20, 0), xw(X.words, X.words + m_words), y(static_cast<size_t>(m_words));
  std::memcpy(dw.data(), D.words, static_cast<size_t>(D.used) * 4);
  ASSERT_EQ(sekra_rsa_exptmod_ladder(y.data(), xw.data(), dw.data(), M.words, m_words, 20), 0);
  sekra_bn_t Y{};
  std::memcpy(Y.words, y.data(), y.size() * 4);
  Y.used = m_words;
  sekra_bn_clamp(&Y);
  EXPECT_EQ(ToHex(Y), Ossl(x, "exp", d, m));
  EXPECT_EQ(sekra_rsa_exptmod_ladder(y.data(), xw.data(), dw.data(), M.words, 0, 20), -1);
}

TEST_F(BnTest, TrialDivisionAndPrimality) {
  // 17881 times a large odd cofactor is screened out before any round.
  std::mt19937 rng(17);
  const std::string cof = RandHex(rng, 60, true);
  sekra_bn_t c = FromHex(cof), p{};
  ASSERT_EQ(sekra_bn_mul_word(&c, 17881, &p), 0);
  EXPECT_EQ(sekra_bn_trial_division(&p, p.used), 0);
  const uint32_t calls = app_.random_calls();
  int32_t verdict = 1;
  ASSERT_EQ(sekra_bn_is_probable_prime(&p, 8, &verdict), 0);
  EXPECT_EQ(verdict, 0);
  EXPECT_EQ(app_.random_calls(), calls) << "no Miller-Rabin base was drawn";
  // A known prime (2^127 - 1) passes; a Carmichael-like product fails.
  sekra_bn_t m127 = FromHex("7fffffffffffffffffffffffffffffff");
  ASSERT_EQ(sekra_bn_is_probable_prime(&m127, 8, &verdict), 0);
  EXPECT_EQ(verdict, 1);
  sekra_bn_t m61 = FromHex("1fffffffffffffff"), prod{};
  ASSERT_EQ(sekra_bn_mul(&m61, &m127, &prod), 0);
  ASSERT_EQ(sekra_bn_is_probable_prime(&prod, 8, &verdict), 0);
  EXPECT_EQ(verdict, 0);
}

}  // namespace
