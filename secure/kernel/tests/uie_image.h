// Images encrypted as the signing tool does it, made with OpenSSL: key
// blocks wrapping an image key twice with AES-128-CCM (under the fuse key,
// then under an intermediate key), the encryption header holding one or two
// of them, and segments encrypted with AES-128-CBC under an IV derived from
// the block and the segment number.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ossl_ref.h"

namespace uie_image {

using bytes = std::vector<uint8_t>;

// AES-128-CCM with a 13-byte nonce and a 16-byte tag: ciphertext || tag.
inline bytes ccm_wrap(const bytes &key, const uint8_t *nonce, const uint8_t *aad, const bytes &pt) {
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_128_ccm(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_CCM_SET_IVLEN, 13, nullptr);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_CCM_SET_TAG, 16, nullptr);
  EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), nonce);
  int n = 0;
  EVP_EncryptUpdate(c, nullptr, &n, nullptr, static_cast<int>(pt.size()));
  EVP_EncryptUpdate(c, nullptr, &n, aad, 32);
  bytes out(pt.size() + 16);
  EVP_EncryptUpdate(c, out.data(), &n, pt.data(), static_cast<int>(pt.size()));
  EVP_EncryptFinal_ex(c, out.data() + n, &n);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_CCM_GET_TAG, 16, out.data() + pt.size());
  EVP_CIPHER_CTX_free(c);
  return out;
}

struct block_spec {
  bytes image_key;
  bytes intermediate;
  bool all = false;
  std::vector<uint32_t> segments;
  uint32_t image_types = 0x11;
  uint8_t seed = 1;
};

// A key block as the signing tool writes it.
inline bytes key_block(const block_spec &s, const bytes &fuse_key) {
  bytes k(192, 0);
  std::memcpy(k.data(), "EIUZ", 4);
  k[4] = 192;
  k[6] = 1;
  k[7] = 1;
  for (uint32_t at : {16u, 96u}) {
    k[at] = 0x79;
    for (int i = 0; i < 13; ++i) k[at + 1 + i] = static_cast<uint8_t>(at + i + s.seed);
    k[at + 15] = 16;
  }
  k[33] = 32;
  k[36] = 1;
  k[38] = 3;
  std::memcpy(k.data() + 40, &s.image_types, 4);
  k[113] = 32;
  k[116] = 1;
  k[117] = 1;
  k[124] = s.all ? 1 : 0;
  for (uint32_t seg : s.segments) k[128 + seg / 8] |= static_cast<uint8_t>(1u << (seg % 8));
  k[125] = static_cast<uint8_t>(s.segments.size());
  for (int i = 0; i < 16; ++i) k[176 + i] = static_cast<uint8_t>(0xC0 + i + s.seed);
  const bytes w1 = ccm_wrap(fuse_key, k.data() + 17, k.data() + 32, s.intermediate);
  std::memcpy(k.data() + 64, w1.data(), 32);
  const bytes w2 = ccm_wrap(s.intermediate, k.data() + 97, k.data() + 112, s.image_key);
  std::memcpy(k.data() + 144, w2.data(), 32);
  return k;
}

inline bytes header(uint8_t version, const bytes &b1, const bytes &b2) {
  bytes h(400, 0);
  std::memcpy(h.data(), "ISMZ", 4);
  h[4] = version;
  h[8] = 7;
  h[10] = 1;
  std::memcpy(h.data() + 16, b1.data(), 192);
  if (version == 2) {
    h[12] = 9;
    h[14] = 1;
    std::memcpy(h.data() + 208, b2.data(), 192);
  }
  return h;
}

// The segment as the signing tool encrypts it under one block.
inline bytes encrypt_segment(const bytes &key, const bytes &block, uint32_t segment, const bytes &plain) {
  bytes m(block.begin() + 176, block.begin() + 192);
  m.insert(m.end(), {0, 0, 0, static_cast<uint8_t>(segment)});
  bytes d(32);
  unsigned n = 0;
  EVP_Digest(m.data(), m.size(), d.data(), &n, EVP_sha256(), nullptr);
  return ossl_cipher("AES-128-CBC", key, bytes(d.begin() + 16, d.end()), true, plain);
}

}  // namespace uie_image
