// The storage-encryption key store's stretching and key wrap against
// OpenSSL: the chained HMAC-SHA256 values and AES-256-CCM with a 12-byte
// nonce and a 16-byte tag.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstring>
#include <vector>

#include "hostsub/crypto_engine_model.h"
#include "secure/kernel/crypto/ks/fde_keystore.h"

namespace fde_test {

using bytes = std::vector<uint8_t>;

// Byte i is seed * 31 + i * 7 modulo 256, so seed 1 starts 31, 38, 45 and each run gives the same
// data.
bytes filled(size_t n, uint8_t seed) {
  bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  return v;
}

// The HMAC key is the SHA-256 of the input, not the input itself. The result is the XOR of 10000
// chained HMAC values: the first covers the salt and suffix, each later one the value before it.
bytes ossl_stretch(const bytes &input, const bytes &salt) {
  uint8_t k[32];
  SHA256(input.data(), input.size(), k);
  bytes first = salt;
  // PBKDF2 would append the block number 00 00 00 01 here; with these bytes its result would
  // differ.
  first.insert(first.end(), {0x00, 0x10, 0x00, 0x00});
  uint8_t u[32];
  unsigned len = 32;
  HMAC(EVP_sha256(), k, 32, first.data(), first.size(), u, &len);
  bytes out(u, u + 32);
  for (int i = 1; i < 10000; ++i) {
    HMAC(EVP_sha256(), k, 32, u, 32, u, &len);
    for (int b = 0; b < 32; ++b) out[static_cast<size_t>(b)] ^= u[b];
  }
  return out;
}

// Returns the ciphertext with the 16-byte tag appended, the layout the kernel's wrapped key is
// compared with.
bytes ossl_ccm(const bytes &key, const bytes &nonce, const bytes &pt) {
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_256_ccm(), nullptr, nullptr, nullptr);
  // Nonce and tag lengths must be set before the key and nonce are loaded.
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_CCM_SET_IVLEN, 12, nullptr);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_CCM_SET_TAG, 16, nullptr);
  EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), nonce.data());
  int n = 0;
  // CCM authenticates the message length in its first block, so the total is announced before any
  // data.
  EVP_EncryptUpdate(c, nullptr, &n, nullptr, static_cast<int>(pt.size()));
  bytes out(pt.size() + 16);
  EVP_EncryptUpdate(c, out.data(), &n, pt.data(), static_cast<int>(pt.size()));
  EVP_EncryptFinal_ex(c, out.data() + n, &n);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_CCM_GET_TAG, 16, out.data() + pt.size());
  EVP_CIPHER_CTX_free(c);
  return out;
}

TEST(FdeKeyStore, StretchingAndKeyWrapEqualOpenSsl) {
  securehw::ce::install(securehw::ce::kVersion53);
  const bytes input = filled(32, 1), salt = filled(28, 2);
  bytes t(32);
  ASSERT_EQ(zazez_fde_stretch(input.data(), salt.data(), t.data()), 0);
  EXPECT_EQ(t, ossl_stretch(input, salt));

  const bytes nonce = filled(12, 3), key = filled(32, 4);
  // Only the first 32 bytes carry the key; the 16 zero bytes fill the tag's place.
  bytes in(48, 0), wrapped(48);
  std::memcpy(in.data(), key.data(), 32);
  ASSERT_EQ(zazez_fde_wrap_key(true, t.data(), nonce.data(), in.data(), wrapped.data()), 0);
  const bytes want = ossl_ccm(t, nonce, key);
  EXPECT_EQ(wrapped, want);
  // OpenSSL's wrap unwraps; a changed tag or ciphertext bit, or another
  // wrapping key, does not.
  bytes out(48);
  ASSERT_EQ(zazez_fde_wrap_key(false, t.data(), nonce.data(), want.data(), out.data()), 0);
  EXPECT_EQ(bytes(out.begin(), out.begin() + 32), key);
  // Offset 3 lies in the ciphertext (0 to 31), offset 40 in the tag (32 to 47).
  for (size_t at : {size_t{3}, size_t{40}}) {
    bytes bad = want;
    bad[at] ^= 0x01;
    EXPECT_NE(zazez_fde_wrap_key(false, t.data(), nonce.data(), bad.data(), out.data()), 0) << at;
  }
  bytes other = t;
  other[0] ^= 0x80;
  EXPECT_NE(zazez_fde_wrap_key(false, other.data(), nonce.data(), want.data(), out.data()), 0);
}

}  // namespace fde_test
