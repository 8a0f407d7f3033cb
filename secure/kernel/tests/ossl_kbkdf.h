// OpenSSL's counter-mode KBKDF with AES-CMAC as the reference the kernel's key
// derivation is checked against: [i]4 || label || 0x00 || context || [L]4.
// Returns n bytes, or nothing when OpenSSL fails.
#pragma once

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstdint>
#include <cstring>
#include <vector>

// Runs one OpenSSL KBKDF derivation from a parameter list built out of the arguments, so the key's
// length picks the AES variant and n sets both the output size and the encoded [L]: n = 32 gives L
// = 256 bits and two 16-byte CMAC blocks.
inline std::vector<uint8_t> ossl_kbkdf(const std::vector<uint8_t> &key, const std::vector<uint8_t> &label,
                                       const std::vector<uint8_t> &context, size_t n) {
  EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "KBKDF", nullptr);
  EVP_KDF_CTX *c = EVP_KDF_CTX_new(kdf);
  char mode[] = "counter", mac[] = "CMAC";
  char cipher[16];
  // Any length but 16 selects AES-256; either name takes 12 bytes with its terminator, so it fits.
  std::strcpy(cipher, key.size() == 16 ? "AES-128-CBC" : "AES-256-CBC");
  // KBKDF takes the label as SALT and the context as INFO; swapping them changes the derived
  // bytes. Length 0 makes OpenSSL measure the string itself.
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
  // Clearing keeps a failed derivation from passing as n zero bytes.
  if (rc != 1) out.clear();
  return out;
}
