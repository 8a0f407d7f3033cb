// RSA inputs not below the modulus through the library's RSA table (the
// Wycheproof "added n to c" cases, with OpenSSL as the oracle), and the
// private exponentiation's own refusal of such a base.
#include <gtest/gtest.h>

#include "secure/appbase/bignum/bn.h"
#include "secure/appbase/tests/lib_fixture.h"
#include "secure/appbase/tests/rsa_range_cases.h"

namespace rsa_range_test {

class RsaRange : public LibTest, public ::testing::WithParamInterface<rsa_range::KeySpec> {
 protected:
  // Records of n, e and d only: the private operation runs modulo n without
  // the CRT (a key of three primes has no two-prime CRT values).
  void LoadKey(EVP_PKEY* key) {
    nb_ = pk::Param(key, "n");
    k_ = static_cast<uint32_t>(nb_.size());
    pub_ = {};
    pub_.kind = SEKRA_RSA_KIND_PUBLIC;
    pub_.bits = static_cast<uint32_t>(EVP_PKEY_get_bits(key));
    pub_.n = Record(nb_);
    pub_.e = Record(pk::Param(key, "e"));
    priv_ = pub_;
    priv_.kind = SEKRA_RSA_KIND_PRIVATE;
    priv_.d = Record(pk::Param(key, "d"));
  }
  Bytes nb_;
  uint32_t k_ = 0;
  sekra_rsa_key_t pub_{}, priv_{};
};

INSTANTIATE_TEST_SUITE_P(Keys, RsaRange, ::testing::ValuesIn(rsa_range::Specs()),
                         [](const ::testing::TestParamInfo<rsa_range::KeySpec>& i) {
                           return "rsa" + i.param.Name();
                         });

TEST_P(RsaRange, EveryOperationRefusesInputsNotBelowTheModulus) {
  EVP_PKEY* ossl = rsa_range::Key(GetParam());
  ASSERT_NE(ossl, nullptr);
  LoadKey(ossl);
  const Bytes msg = Str("added n to c");
  // Decryption: OAEP SHA-1, OAEP SHA-256 and PKCS #1 v1.5.
  struct Scheme {
    const char* what;
    uint32_t type;
    sekra_rsa_oaep_params_t oaep;
    pk::RsaPad pad;
  };
  const Scheme schemes[] = {
      {"OAEP SHA-1", SEKRA_RSA_PAD_OAEP, {2, nullptr, 0}, pk::Pad(RSA_PKCS1_OAEP_PADDING, 2, 2)},
      {"OAEP SHA-256", SEKRA_RSA_PAD_OAEP, {3, nullptr, 0}, pk::Pad(RSA_PKCS1_OAEP_PADDING, 3, 3)},
      {"PKCS #1 v1.5", SEKRA_RSA_PAD_PKCS1_ENCRYPT, {0, nullptr, 0}, pk::Pad(RSA_PKCS1_PADDING)},
  };
  Bytes out(k_);
  for (const Scheme& s : schemes) {
    const Bytes c = rsa_range::Fitting(nb_, [&](int) { return pk::Encrypt(ossl, s.pad, msg); });
    ASSERT_FALSE(c.empty()) << s.what << ": no ciphertext c with c + n below 2^(8k)";
    uint32_t cap = k_;
    ASSERT_EQ(rsa_->decrypt(&priv_, s.type, &s.oaep, c.data(), k_, out.data(), &cap), 0) << s.what;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + cap), msg) << s.what;
    for (const rsa_range::Case& bad : rsa_range::NotBelowN(nb_, c)) {
      Bytes theirs;
      EXPECT_FALSE(pk::Decrypt(ossl, s.pad, bad.value, &theirs)) << s.what << ", " << bad.what;
      cap = k_;
      EXPECT_EQ(rsa_->decrypt(&priv_, s.type, &s.oaep, bad.value.data(), k_, out.data(), &cap), 1)
          << s.what << ", " << bad.what;
    }
  }
  // Signatures, raw operations and raw encryption.
  const pk::RsaPad v15 = pk::Pad(RSA_PKCS1_PADDING, 3);
  Bytes digest;
  const Bytes sig = rsa_range::Fitting(nb_, [&](int i) {
    digest = pk::Digest(3, Str("signed " + std::to_string(i)));
    return pk::Sign(ossl, v15, digest);
  });
  ASSERT_FALSE(sig.empty()) << "no signature s with s + n below 2^(8k)";
  ASSERT_EQ(
      rsa_->verify(&pub_, SEKRA_RSA_PAD_PKCS1_SIGN, nullptr, 3, digest.data(), 32, sig.data(), k_),
      0);
  const sekra_rsa_pss_params_t pss{3, 32};
  for (const rsa_range::Case& bad : rsa_range::NotBelowN(nb_, sig)) {
    const uint8_t* v = bad.value.data();
    EXPECT_FALSE(pk::Verify(ossl, v15, digest, bad.value)) << bad.what;
    EXPECT_FALSE(rsa_range::OpenSslRaw(ossl, false, bad.value)) << bad.what;
    EXPECT_FALSE(rsa_range::OpenSslRaw(ossl, true, bad.value)) << bad.what;
    for (uint32_t type :
         {SEKRA_RSA_PAD_PKCS1_SIGN, SEKRA_RSA_PAD_PSS, SEKRA_RSA_PAD_PSS_ANY_SALT}) {
      EXPECT_EQ(rsa_->verify(&pub_, type, &pss, 3, digest.data(), 32, v, k_), 1)
          << bad.what << ", type " << type;
    }
    uint32_t cap = k_;
    EXPECT_EQ(rsa_->encrypt(&pub_, SEKRA_RSA_PAD_NONE, nullptr, v, k_, out.data(), &cap), 1)
        << bad.what;
    for (uint32_t mode : {0u, 1u}) {
      cap = k_;
      EXPECT_EQ(rsa_->raw(mode == 0 ? &pub_ : &priv_, v, k_, out.data(), &cap, mode), 1)
          << bad.what << ", " << mode;
    }
    cap = k_;
    EXPECT_EQ(rsa_->decrypt(&priv_, SEKRA_RSA_PAD_NONE, nullptr, v, k_, out.data(), &cap), 1)
        << bad.what;
    cap = k_;
    EXPECT_EQ(rsa_->sign(&priv_, SEKRA_RSA_PAD_NONE, nullptr, 0, v, k_, out.data(), &cap), 1)
        << bad.what;
  }
}

// The record-level private exponentiation refuses a base not below n as the
// public one does, rather than reducing it.
TEST_F(LibTest, PrivateExponentiationRefusesABaseNotBelowTheModulus) {
  EVP_PKEY* ossl = rsa_range::Key(rsa_range::Specs()[0]);
  ASSERT_NE(ossl, nullptr);
  const Bytes nb = pk::Param(ossl, "n");
  sekra_bn_t* n = Record(nb);
  sekra_bn_t* d = Record(pk::Param(ossl, "d"));
  sekra_bn_t* y = Record(Bytes{0});
  for (const rsa_range::Case& bad : rsa_range::NotBelowN(nb, Bytes{2})) {
    sekra_bn_t* x = Record(bad.value);
    EXPECT_EQ(sekra_bn_exptmod_public(y, x, d, n), 1) << bad.what;
    EXPECT_EQ(sekra_bn_exptmod_private(y, x, d, n), 1) << bad.what;
  }
  Bytes below = nb;
  below.back() -= 1;  // n - 1 (n is odd); (n - 1)^d = n - 1 for odd d
  sekra_bn_t* x = Record(below);
  ASSERT_EQ(sekra_bn_exptmod_private(y, x, d, n), 0);
  EXPECT_EQ(sekra_bn_cmp_mag(y, x), 0);
}

}  // namespace rsa_range_test
