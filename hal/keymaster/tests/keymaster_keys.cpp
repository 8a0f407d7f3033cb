// Key parameter lists, blob release and the OpenSSL side of the keymaster
// tests: shared by the tests against the in-process test app and those
// against the app on the booted secure kernel.
#include <openssl/core_names.h>

#include <cstdlib>

#include "keymaster_fixture.h"

namespace kmtest {

// Repeated tags are separate entries, so the key allows two purposes and two digests. Entries are
// added in this order and keep it in the list.
Params EcSignParams(uint32_t bits) {
  Params p;
  p.Enum(KM_TAG_ALGORITHM, KM_ALGORITHM_EC)
      .Enum(KM_TAG_KEY_SIZE, bits)
      .Enum(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
      .Enum(KM_TAG_PURPOSE, KM_PURPOSE_VERIFY)
      .Enum(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256)
      .Enum(KM_TAG_DIGEST, KM_DIGEST_NONE)
      .Bool(KM_TAG_NO_AUTH_REQUIRED);
  return p;
}

// Unlike the EC list, this one allows signing only, with one digest and one padding, and does not
// include KM_TAG_NO_AUTH_REQUIRED.
Params RsaParams(uint32_t bits) {
  Params p;
  p.Enum(KM_TAG_ALGORITHM, KM_ALGORITHM_RSA)
      .Enum(KM_TAG_KEY_SIZE, bits)
      .Long(KM_TAG_RSA_PUBLIC_EXPONENT, 65537)
      .Enum(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
      .Enum(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256)
      .Enum(KM_TAG_PADDING, KM_PAD_RSA_PKCS1_1_5_SIGN);
  return p;
}

// Resetting the struct after the free makes a second call harmless, since free accepts null.
void FreeBlob(keymaster_key_blob_t* b) {
  free(const_cast<uint8_t*>(b->key_material));
  *b = {};
}

void FreeBlob(keymaster_blob_t* b) {
  free(const_cast<uint8_t*>(b->data));
  *b = {};
}

// Frees the structure as well as its lists, so it is only for characteristics on the heap. One on
// the stack needs km_free_characteristics_lists alone.
void FreeCharacteristics(keymaster_key_characteristics_t* c) {
  km_free_characteristics_lists(c);
  free(c);
}

// The result points into the set and is valid only as long as its array.
const keymaster_key_param_t* Find(const keymaster_key_param_set_t& set, keymaster_tag_t tag) {
  for (size_t i = 0; i < set.length; ++i)
    if (set.params[i].tag == tag) return &set.params[i];
  return nullptr;
}

size_t CountOf(const keymaster_key_param_set_t& set, keymaster_tag_t tag) {
  size_t n = 0;
  for (size_t i = 0; i < set.length; ++i) n += set.params[i].tag == tag;
  return n;
}

Pkey GenerateKey(const char* type, const char* curve, unsigned bits) {
  // EVP_PKEY_Q_keygen is variadic: EC expects a curve name and RSA a size_t. The cast below
  // matters because an unsigned passed through varargs would have the wrong width.
  if (curve) return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, type, curve));
  return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, type, static_cast<size_t>(bits)));
}

Bytes Pkcs8(EVP_PKEY* key) {
  PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
  unsigned char* der = nullptr;
  // Given a null pointer, the encoder allocates the buffer, which must go back through
  // OPENSSL_free. A negative result gives an empty vector.
  const int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
  Bytes out(der, der + (n > 0 ? n : 0));
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(p8);
  return out;
}

Bytes Spki(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int n = i2d_PUBKEY(key, &der);
  Bytes out(der, der + (n > 0 ? n : 0));
  OPENSSL_free(der);
  return out;
}

Pkey ParseSpki(const Bytes& der) {
  const unsigned char* p = der.data();
  Pkey k(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  // d2i_PUBKEY moves p past what it parsed, so a key followed by extra bytes is rejected.
  if (k && p != der.data() + der.size()) k.reset();
  return k;
}

bool VerifyDer(EVP_PKEY* pub, const Bytes& msg, const Bytes& sig, const EVP_MD* md) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Compared with 1 because OpenSSL can also report errors as negative values, which would count
  // as true.
  const bool ok = EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, pub) == 1 &&
                  EVP_DigestVerify(ctx, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// Width 0 gives the shortest form. Otherwise the value is padded on the left, so a 31-byte
// coordinate at width 32 gains a leading 00. An absent parameter gives an empty vector.
Bytes BigBytes(EVP_PKEY* key, const char* name, size_t width) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return {};
  Bytes out(width ? width : static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2binpad(bn, out.data(), static_cast<int>(out.size()));
  BN_free(bn);
  return out;
}

bool Contains(const uint8_t* hay, size_t n, const Bytes& needle) {
  // Ruling out a needle longer than the data first means the loop never compares beyond n.
  if (needle.empty() || needle.size() > n) return false;
  for (size_t i = 0; i + needle.size() <= n; ++i)
    if (std::memcmp(hay + i, needle.data(), needle.size()) == 0) return true;
  return false;
}

void ExpectRsaAndEcAlgorithms(keymaster1_device_t* dev) {
  keymaster_algorithm_t* algs = nullptr;
  size_t n = 0;
  ASSERT_EQ(KM_ERROR_OK, dev->get_supported_algorithms(dev, &algs, &n));
  // Fatal on mismatch, because the entries are indexed next.
  ASSERT_EQ(2u, n);
  EXPECT_EQ(KM_ALGORITHM_RSA, algs[0]);
  EXPECT_EQ(KM_ALGORITHM_EC, algs[1]);
  free(algs);
}

void ExpectSixEcSignDigests(keymaster1_device_t* dev) {
  keymaster_digest_t* digests = nullptr;
  size_t n = 0;
  ASSERT_EQ(KM_ERROR_OK,
            dev->get_supported_digests(dev, KM_ALGORITHM_EC, KM_PURPOSE_SIGN, &digests, &n));
  EXPECT_EQ(6u, n);
  // The list is allocated for the caller, who frees it.
  free(digests);
}

}  // namespace kmtest
