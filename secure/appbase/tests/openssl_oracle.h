// OpenSSL EVP as a reference implementation for the cipher tests.
#ifndef SECURE_APPBASE_TESTS_OPENSSL_ORACLE_H
#define SECURE_APPBASE_TESTS_OPENSSL_ORACLE_H

#include <openssl/evp.h>

#include "secure/appbase/tests/test_support.h"

namespace oracle {

// Runs one-shot AES operations through EVP: Aes turns a mode and a key length in bytes into a
// cipher, so "gcm" and 16 look up "aes-128-gcm". AeadSeal picks its cipher that way, while Run
// takes one from its caller. Both drive a fresh context from init through update to final, then
// free it, so no state passes between calls.
inline const EVP_CIPHER* Aes(const char* mode, size_t key_len) {
  std::string name = "aes-" + std::to_string(key_len * 8) + "-" + mode;
  return EVP_get_cipherbyname(name.c_str());
}

// Plain cipher without padding; returns the output.
inline Bytes Run(const EVP_CIPHER* cipher, bool enc, const Bytes& key, const Bytes& iv,
                 const Bytes& in) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(c, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc ? 1 : 0);
  // EVP pads by default; with padding off, ECB and CBC input must be a multiple of 16 bytes.
  EVP_CIPHER_CTX_set_padding(c, 0);
  Bytes out(in.size() + 32);
  int n = 0, m = 0;
  EVP_CipherUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(c, out.data() + n, &m);
  EVP_CIPHER_CTX_free(c);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

// AEAD encryption (GCM or CCM); ciphertext and tag.
inline std::pair<Bytes, Bytes> AeadSeal(const char* mode, const Bytes& key, const Bytes& iv,
                                        const Bytes& aad, const Bytes& in, size_t tag_len) {
  const bool ccm = std::string(mode) == "ccm";
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, Aes(mode, key.size()), nullptr, nullptr, nullptr);
  // The IV length must be set before the second init reads the IV, so the first init selects only
  // the cipher.
  EVP_CIPHER_CTX_ctrl(c, ccm ? EVP_CTRL_CCM_SET_IVLEN : EVP_CTRL_GCM_SET_IVLEN,
                      static_cast<int>(iv.size()), nullptr);
  // CCM mixes the tag length into its first block, so it is fixed before the key; GCM needs it
  // only at read-out.
  if (ccm) EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_CCM_SET_TAG, static_cast<int>(tag_len), nullptr);
  EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), iv.data());
  int n = 0;
  // CCM also authenticates the message length up front, so it is announced before any AAD, with
  // null buffers.
  if (ccm) EVP_EncryptUpdate(c, nullptr, &n, nullptr, static_cast<int>(in.size()));
  if (!aad.empty()) EVP_EncryptUpdate(c, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
  Bytes out(in.size() + 16);
  // Overwrites the AAD count in n, so n + m counts ciphertext alone: 20 bytes in give 20 out.
  EVP_EncryptUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
  int m = 0;
  EVP_EncryptFinal_ex(c, out.data() + n, &m);
  out.resize(static_cast<size_t>(n + m));
  Bytes tag(tag_len);
  // The tag can be read only after the final call has completed it.
  EVP_CIPHER_CTX_ctrl(c, ccm ? EVP_CTRL_CCM_GET_TAG : EVP_CTRL_GCM_GET_TAG,
                      static_cast<int>(tag_len), tag.data());
  EVP_CIPHER_CTX_free(c);
  return {out, tag};
}

}  // namespace oracle

#endif  // SECURE_APPBASE_TESTS_OPENSSL_ORACLE_H
