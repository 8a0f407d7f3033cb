// MD2 of the certificate module: the RFC 1319 test vectors, and a
// certificate signed with md2WithRSAEncryption, which the parser reads
// field by field and then refuses (only SHA-256 signed certificates are
// accepted).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "secure/appbase/tests/pk_oracle.h"
#include "secure/kernel/crypto/pk/ce_bn.h"
#include "secure/kernel/crypto/pk/ce_rsa.h"
#include "secure/kernel/crypto/pk/secx509.h"

namespace md2_test {

std::string Md2Hex(const std::string &msg) {
  uint8_t d[16];
  secx509_md2(reinterpret_cast<const uint8_t *>(msg.data()), static_cast<uint32_t>(msg.size()), d);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

TEST(Md2, Rfc1319Vectors) {
  const struct {
    std::string msg;
    const char *digest;
  } kCases[] = {
      {"", "8350e5a3e24c153df2275c9f80692773"},
      {"a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
      {"abc", "da853b0d3f88d99b30283a69e6ded6bb"},
      {"message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
      {"abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
      // 62 bytes (a partial last block) and 80 (whole blocks: a full
      // padding block follows).
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "da33def2a42df13975352846c30338cd"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "d5976f79d83d3a0dc9806c3c66f3efd8"},
  };
  for (const auto &c : kCases) EXPECT_EQ(Md2Hex(c.msg), c.digest) << '"' << c.msg << '"';
  // A null buffer is the empty message.
  uint8_t d[16];
  secx509_md2(nullptr, 5, d);
  EXPECT_EQ(Bytes(d, d + 16), Hex("8350e5a3e24c153df2275c9f80692773"));
}

// A certificate whose inner and outer signature algorithms are
// md2WithRSAEncryption, signed over MD2 of its tbsCertificate.
Bytes Md2SignedCert(EVP_PKEY *key) {
  X509 *x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400L);
  X509_NAME *name = X509_NAME_new();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Md2 Leaf"), -1, -1,
                             0);
  X509_set_subject_name(x, name);
  X509_set_issuer_name(x, name);
  X509_NAME_free(name);
  X509_set_pubkey(x, key);
  X509_sign(x, key, EVP_sha256());  // fills in the structure; replaced below

  X509_ALGOR_set0(const_cast<X509_ALGOR *>(X509_get0_tbs_sigalg(x)), OBJ_nid2obj(NID_md2WithRSAEncryption),
                  V_ASN1_NULL, nullptr);
  const ASN1_BIT_STRING *sig_c = nullptr;
  const X509_ALGOR *outer_c = nullptr;
  X509_get0_signature(&sig_c, &outer_c, x);
  X509_ALGOR_set0(const_cast<X509_ALGOR *>(outer_c), OBJ_nid2obj(NID_md2WithRSAEncryption), V_ASN1_NULL, nullptr);

  unsigned char *tbs = nullptr;
  const int tbs_len = i2d_re_X509_tbs(x, &tbs);
  uint8_t md[16];
  secx509_md2(tbs, static_cast<uint32_t>(tbs_len), md);
  OPENSSL_free(tbs);
  // DigestInfo { md2, NULL } and the digest, signed with a type 1 block.
  Bytes info = Hex("3020300c06082a864886f70d020205000410");
  info.insert(info.end(), md, md + 16);
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(c);
  EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING);
  size_t sig_len = 0;
  EVP_PKEY_sign(c, nullptr, &sig_len, info.data(), info.size());
  Bytes sig(sig_len);
  EXPECT_EQ(EVP_PKEY_sign(c, sig.data(), &sig_len, info.data(), info.size()), 1);
  EVP_PKEY_CTX_free(c);
  ASN1_BIT_STRING_set(const_cast<ASN1_BIT_STRING *>(sig_c), sig.data(), static_cast<int>(sig_len));

  unsigned char *der = nullptr;
  const int n = i2d_X509(x, &der);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  X509_free(x);
  return out;
}

TEST(Md2, Md2SignedCertificateIsReadThenRefused) {
  ASSERT_EQ(secx509_init(), 0u);
  EVP_PKEY *key = pk::GenRsa(2048);
  const Bytes der = Md2SignedCert(key);

  // OpenSSL reads it back as an md2WithRSAEncryption certificate.
  const unsigned char *p = der.data();
  X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(X509_get_signature_nid(x), NID_md2WithRSAEncryption);
  X509_free(x);

  secx509_cert *rec = nullptr;
  EXPECT_EQ(secx509_parse_certificate(der.data(), static_cast<uint32_t>(der.size()), &rec, nullptr),
            SECX509_INVALID);
  ASSERT_NE(rec, nullptr);
  // The digest step refused the algorithm after every field was read; the
  // refused record keeps none of them.
  EXPECT_EQ(rec->sig_algo, 0u);
  EXPECT_EQ(rec->pub_key.modulus_len, 0);
  EXPECT_EQ(rec->tbs_len, 0);
  EXPECT_EQ(rec->signature.len, 0);

  // What the signer signed is MD2 over the tbsCertificate (the DER's first
  // element): OpenSSL's public operation on the signature gives the type 1
  // block of DigestInfo(md2, MD2 over that element).
  ASSERT_EQ(der[0], 0x30);
  ASSERT_EQ(der[1], 0x82);
  ASSERT_EQ(der[4], 0x30);
  ASSERT_EQ(der[5], 0x82);
  const uint32_t tbs_len = 4 + ((uint32_t{der[6]} << 8) | der[7]);
  uint8_t md[16];
  secx509_md2(der.data() + 4, tbs_len, md);
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(key, nullptr);
  ASSERT_EQ(EVP_PKEY_verify_recover_init(c), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(c, RSA_NO_PADDING), 1);
  Bytes block(256);
  size_t block_len = block.size();
  ASSERT_EQ(EVP_PKEY_verify_recover(c, block.data(), &block_len, der.data() + der.size() - 256, 256), 1);
  EVP_PKEY_CTX_free(c);
  ASSERT_EQ(block_len, 256u);
  Bytes want(256, 0xFF);
  want[0] = 0x00;
  want[1] = 0x01;
  const Bytes info = Hex("003020300c06082a864886f70d020205000410");
  std::copy(info.begin(), info.end(), want.end() - 16 - static_cast<long>(info.size()));
  std::copy(md, md + 16, want.end() - 16);
  EXPECT_EQ(block, want);
  EXPECT_EQ(secx509_cert_free(rec), 0u);

  // The checked parse refuses it as well (invalid data, reported as a
  // failure) and gives the record back.
  rec = nullptr;
  EXPECT_EQ(secx509_parse_and_check_cert(der.data(), static_cast<uint32_t>(der.size()), &rec, 0, 1),
            SECX509_FAIL);
  EXPECT_EQ(rec, nullptr);
  EVP_PKEY_free(key);
}

}  // namespace md2_test
