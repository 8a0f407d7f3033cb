// The secure-software-download metadata signature against OpenSSL: the
// OEM tool's form (PKCS#1 v1.5 type-1 padding around the bare SHA-256
// digest, made by OpenSSL's raw PKCS#1 signing) verifies; the standard
// RSASSA-PKCS1-v1_5 form with the DigestInfo does not; of a block signed
// as it stands, bytes 2-222 must be FF, byte 223 00 and bytes 224-255 the
// digest, while bytes 0 and 1 are not examined.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string>
#include <vector>

#include "ossl_ref.h"
#include "secure/kernel/crypto/ssd/ssd.h"
#include "ssd_image.h"

namespace ssd_test {

using bytes = std::vector<uint8_t>;
using ssd_image::rsa_key;

// One OEM key for these cases (the tests' shared key set makes three).
const rsa_key &oem() {
  static const rsa_key k;
  return k;
}

// A raw RSA private operation on a 256-byte block of our choosing.
bytes sign_raw_block(EVP_PKEY *k, const bytes &block) {
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(k, nullptr);
  EVP_PKEY_sign_init(c);
  EVP_PKEY_CTX_set_rsa_padding(c, RSA_NO_PADDING);
  size_t n = 256;
  bytes sig(256);
  EVP_PKEY_sign(c, sig.data(), &n, block.data(), block.size());
  EVP_PKEY_CTX_free(c);
  return sig;
}

uint32_t verify(const bytes &md, const bytes &entry, const bytes &sig) {
  return zazez_ssd_verify_md_signature(md.data(), static_cast<uint32_t>(md.size()), entry.data(),
                                       static_cast<uint32_t>(entry.size()), sig.data());
}

const std::string kText = "<MD_SIGN><MD_VERSION>1</MD_VERSION></MD_SIGN>";

TEST(SsdSignature, TheBareDigestInATypeOneBlockVerifies) {
  const bytes md(kText.begin(), kText.end());
  const bytes entry = ssd_image::oem_entry(oem());
  const bytes good = ssd_image::sign_digest(oem().key, ssd_image::sha256(md));
  ASSERT_EQ(good.size(), 256u);
  EXPECT_EQ(verify(md, entry, good), 0u);
  // Another message, a changed signature, a short key entry.
  bytes other = md;
  other[3] ^= 1;
  EXPECT_EQ(verify(other, entry, good), 7u);
  bytes bent = good;
  bent[100] ^= 1;
  EXPECT_EQ(verify(md, entry, bent), 7u);
  EXPECT_EQ(verify(md, bytes(entry.begin(), entry.begin() + 293), good), 7u);
  // The standard form, with the SHA-256 DigestInfo in front of the digest,
  // is another block: refused.
  const bytes standard = ossl_sign_sha256(oem().key, md.data(), md.size());
  EXPECT_EQ(verify(md, entry, standard), 7u);
}

TEST(SsdSignature, OnlyBytesTwoToTheEndOfTheBlockAreExamined) {
  const bytes md(kText.begin(), kText.end());
  const bytes entry = ssd_image::oem_entry(oem());
  const bytes d = ssd_image::sha256(md);
  bytes block(256, 0xFF);
  block[0] = 0x00;
  block[1] = 0x01;
  block[223] = 0x00;
  std::memcpy(block.data() + 224, d.data(), 32);
  struct change {
    const char *what;
    size_t at;
    uint8_t value;
    uint32_t result;
  };
  // Bytes 0 and 1 may hold anything that keeps the block below the modulus
  // (whose top byte is at least 0x80): the block still verifies.
  const change cases[] = {
      {"as signed", 0, 0x00, 0},
      {"byte 0 not zero", 0, 0x01, 0},
      {"byte 1 not 01", 1, 0x7E, 0},
      {"byte 1 zero", 1, 0x00, 0},
      {"byte 2 not FF", 2, 0xFE, 7},
      {"byte 120 not FF", 120, 0x00, 7},
      {"byte 222 not FF", 222, 0x00, 7},
      {"byte 223 not 00", 223, 0x01, 7},
      {"byte 224 not the digest's", 224, static_cast<uint8_t>(d[0] ^ 0x80), 7},
      {"byte 255 not the digest's", 255, static_cast<uint8_t>(d[31] ^ 0x01), 7},
  };
  for (const change &c : cases) {
    bytes b = block;
    b[c.at] = c.value;
    EXPECT_EQ(verify(md, entry, sign_raw_block(oem().key, b)), c.result) << c.what;
  }
  // A signature that is not below the modulus (the good one plus n) is
  // refused by the exponentiation.
  const bytes sig = sign_raw_block(oem().key, block);
  BIGNUM *s = BN_bin2bn(sig.data(), 256, nullptr), *n = BN_bin2bn(entry.data() + 33, 256, nullptr);
  BN_add(s, s, n);
  bytes over(256);
  if (BN_num_bytes(s) <= 256) {
    BN_bn2binpad(s, over.data(), 256);
    EXPECT_EQ(verify(md, entry, over), 7u);
  }
  BN_free(s);
  BN_free(n);
}

TEST(SsdSignature, AnOemKeyOfFewerThan2048BitsSignsAsOpenSslDoes) {
  // A 2047-bit modulus still holds a 256-byte block 00 01 FF..: OpenSSL
  // signs with it, and the block verifies.
  static const rsa_key short_key(2047);
  const bytes md(kText.begin(), kText.end());
  const bytes sig = ssd_image::sign_digest(short_key.key, ssd_image::sha256(md));
  ASSERT_EQ(sig.size(), 256u);
  EXPECT_EQ(verify(md, ssd_image::oem_entry(short_key), sig), 0u);
}

// The exponents an OEM key entry holds (three bytes): keys OpenSSL makes
// with 3, 65537 and 2^24 - 1 verify what they signed; an exponent of 0 or
// 1 verifies nothing, not even the block itself, which is its signature
// under 1.
TEST(SsdSignature, OemKeysOfEveryExponentVerifyAndExponentsNoKeyHasDoNot) {
  const bytes md(kText.begin(), kText.end());
  for (const uint32_t e : {3u, 65537u, 0xFFFFFFu}) {
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    EVP_PKEY *k = nullptr;
    BIGNUM *pub = BN_new();
    BN_set_word(pub, e);
    ASSERT_EQ(EVP_PKEY_keygen_init(c), 1);
    EVP_PKEY_CTX_set_rsa_keygen_bits(c, 2048);
    EVP_PKEY_CTX_set1_rsa_keygen_pubexp(c, pub);
    ASSERT_EQ(EVP_PKEY_keygen(c, &k), 1);
    BN_free(pub);
    EVP_PKEY_CTX_free(c);
    bytes entry(300, 0);
    BIGNUM *n = nullptr, *ex = nullptr;
    EVP_PKEY_get_bn_param(k, "n", &n);
    EVP_PKEY_get_bn_param(k, "e", &ex);
    BN_bn2binpad(n, entry.data() + 33, 256);
    BN_bn2binpad(ex, entry.data() + 291, 3);
    BN_free(n);
    BN_free(ex);
    EXPECT_EQ(verify(md, entry, ssd_image::sign_digest(k, ssd_image::sha256(md))), 0u) << e;
    EVP_PKEY_free(k);
  }
  bytes block(256, 0xFF);
  block[0] = 0;
  block[1] = 1;
  block[223] = 0;
  const bytes digest = ssd_image::sha256(md);
  std::memcpy(block.data() + 224, digest.data(), 32);
  for (const uint8_t e : {0, 1}) {
    bytes entry = ssd_image::oem_entry(oem());
    entry[291] = entry[292] = 0;
    entry[293] = e;
    EXPECT_EQ(verify(md, entry, block), 7u) << int{e};
  }
}

}  // namespace ssd_test
