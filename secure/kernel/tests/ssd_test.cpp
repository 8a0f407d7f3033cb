// The secure-software-download metadata signature against OpenSSL: a
// signature made by OpenSSL (RSASSA-PKCS1-v1_5 with SHA-256) verifies; a
// block that only ends in the digest, without its DigestInfo or with other
// leading bytes, does not.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <vector>

#include "ossl_ref.h"
#include "secure/kernel/crypto/ssd/ssd.h"

namespace ssd_test {

using bytes = std::vector<uint8_t>;

struct oem_key {
  EVP_PKEY *key = nullptr;
  bytes entry;  // the "SSD" store entry: modulus at 33, exponent at 291
  ~oem_key() { EVP_PKEY_free(key); }
};

void make_key(oem_key &k) {
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  EVP_PKEY_keygen_init(c);
  EVP_PKEY_CTX_set_rsa_keygen_bits(c, 2048);
  EVP_PKEY_keygen(c, &k.key);
  EVP_PKEY_CTX_free(c);
  BIGNUM *n = nullptr, *e = nullptr;
  EVP_PKEY_get_bn_param(k.key, "n", &n);
  EVP_PKEY_get_bn_param(k.key, "e", &e);
  k.entry.assign(300, 0);
  BN_bn2binpad(n, k.entry.data() + 33, 256);
  BN_bn2binpad(e, k.entry.data() + 291, 3);
  BN_free(n);
  BN_free(e);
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

bytes sha256(const bytes &m) {
  bytes d(32);
  unsigned int n = 0;
  EVP_Digest(m.data(), m.size(), d.data(), &n, EVP_sha256(), nullptr);
  return d;
}

TEST(SsdSignature, FullPkcs1StructureIsRequired) {
  oem_key k;
  make_key(k);
  const std::string text = "<MD_SIGN><MD_VERSION>1</MD_VERSION></MD_SIGN>";
  const bytes md(text.begin(), text.end());
  const bytes good = ossl_sign_sha256(k.key, md.data(), md.size());
  ASSERT_EQ(good.size(), 256u);
  EXPECT_EQ(zazez_ssd_verify_md_signature(md.data(), static_cast<uint32_t>(md.size()), k.entry.data(),
                                          static_cast<uint32_t>(k.entry.size()), good.data()),
            0u);
  // Another message, a changed signature, a short key entry.
  bytes other = md;
  other[3] ^= 1;
  EXPECT_EQ(zazez_ssd_verify_md_signature(other.data(), static_cast<uint32_t>(other.size()), k.entry.data(), 300,
                                          good.data()),
            7u);
  bytes bent = good;
  bent[100] ^= 1;
  EXPECT_EQ(zazez_ssd_verify_md_signature(md.data(), static_cast<uint32_t>(md.size()), k.entry.data(), 300, bent.data()),
            7u);
  EXPECT_EQ(zazez_ssd_verify_md_signature(md.data(), static_cast<uint32_t>(md.size()), k.entry.data(), 293, good.data()),
            7u);
  // Blocks that end in the right digest but are not the PKCS#1 structure:
  // no DigestInfo (FF up to byte 222, 00, digest), or other leading bytes.
  const bytes d = sha256(md);
  bytes bare(256, 0xFF);
  bare[0] = 0x00;
  bare[1] = 0x01;
  bare[223] = 0x00;
  std::memcpy(bare.data() + 224, d.data(), 32);
  bytes lead = bare;
  lead[0] = 0x00;
  lead[1] = 0x02;
  for (const bytes &block : {bare, lead}) {
    const bytes forged = sign_raw_block(k.key, block);
    EXPECT_EQ(zazez_ssd_verify_md_signature(md.data(), static_cast<uint32_t>(md.size()), k.entry.data(), 300,
                                            forged.data()),
              7u);
  }
}

}  // namespace ssd_test
