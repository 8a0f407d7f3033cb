// OpenSSL as the reference the kernel's crypto is checked against.
#pragma once

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstdint>
#include <cstring>
#include <vector>

// The named cipher (OpenSSL's name) without padding over `in`; an empty iv
// leaves the cipher's initial value unset.
inline std::vector<uint8_t> ossl_cipher(const char *name, const std::vector<uint8_t> &key,
                                        const std::vector<uint8_t> &iv, bool enc, const std::vector<uint8_t> &in) {
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(c, EVP_get_cipherbyname(name), nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(c, 0);
  std::vector<uint8_t> out(in.size() + 32);
  int n = 0, m = 0;
  EVP_CipherUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(c, out.data() + n, &m);
  EVP_CIPHER_CTX_free(c);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

// A SHA-256 signature by `key` with its default padding (PKCS#1 v1.5 for
// RSA) over `len` bytes at `msg`, as long as OpenSSL says the key's
// signatures are.
inline std::vector<uint8_t> ossl_sign_sha256(EVP_PKEY *key, const uint8_t *msg, size_t len) {
  EVP_MD_CTX *c = EVP_MD_CTX_new();
  EVP_DigestSignInit(c, nullptr, EVP_sha256(), nullptr, key);
  size_t n = 0;
  EVP_DigestSign(c, nullptr, &n, msg, len);
  std::vector<uint8_t> sig(n);
  EVP_DigestSign(c, sig.data(), &n, msg, len);
  EVP_MD_CTX_free(c);
  return sig;
}

// Counter-mode KBKDF with AES-CMAC: [i]4 || label || 0x00 || context || [L]4.
// Returns n bytes, or nothing when OpenSSL fails.
inline std::vector<uint8_t> ossl_kbkdf(const std::vector<uint8_t> &key, const std::vector<uint8_t> &label,
                                       const std::vector<uint8_t> &context, size_t n) {
  EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "KBKDF", nullptr);
  EVP_KDF_CTX *c = EVP_KDF_CTX_new(kdf);
  char mode[] = "counter", mac[] = "CMAC";
  char cipher[16];
  std::strcpy(cipher, key.size() == 16 ? "AES-128-CBC" : "AES-256-CBC");
  OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MODE, mode, 0),
                    OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MAC, mac, 0),
                    OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_CIPHER, cipher, 0),
                    OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t *>(key.data()), key.size()),
                    OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t *>(label.data()),
                                                      label.size()),
                    OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<uint8_t *>(context.data()),
                                                      context.size()),
                    OSSL_PARAM_construct_end()};
  std::vector<uint8_t> out(n);
  const int rc = EVP_KDF_derive(c, out.data(), n, p);
  EVP_KDF_CTX_free(c);
  EVP_KDF_free(kdf);
  if (rc != 1) out.clear();
  return out;
}
