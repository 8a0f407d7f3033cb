// Secure software download images made with OpenSSL for the kernel tests:
// the "SSD" key store sealed for the simulated device (keys derived from
// its hardware key), signed metadata, wrapped image keys and encrypted
// payloads.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hostsub/crypto_engine_model.h"
#include "ossl_ref.h"

namespace ssd_image {

using bytes = std::vector<uint8_t>;

struct rsa_key {
  EVP_PKEY *key = nullptr;
  // A key of its own (taken over).
  explicit rsa_key(EVP_PKEY *k) : key(k) {}
  explicit rsa_key(int bits = 2048) {
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    EVP_PKEY_keygen_init(c);
    EVP_PKEY_CTX_set_rsa_keygen_bits(c, bits);
    EVP_PKEY_keygen(c, &key);
    EVP_PKEY_CTX_free(c);
  }
  ~rsa_key() { EVP_PKEY_free(key); }
  bytes param(const char *name, size_t width) const {
    BIGNUM *b = nullptr;
    EVP_PKEY_get_bn_param(key, name, &b);
    bytes out(width);
    BN_bn2binpad(b, out.data(), static_cast<int>(width));
    BN_free(b);
    return out;
  }
};

// The keys every test uses, made once.
struct keys {
  rsa_key oem, unwrap, other;
  bytes aes = bytes(16, 0x3C);
  bytes oem_id = bytes(32, 0xA1), rsa_id = bytes(32, 0xB2), aes_id = bytes(32, 0xC3);
};
inline keys &K() {
  static keys k;
  return k;
}

inline void put32(bytes &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

inline bytes sha256(const bytes &m) {
  bytes d(32);
  unsigned n = 0;
  EVP_Digest(m.data(), m.size(), d.data(), &n, EVP_sha256(), nullptr);
  return d;
}

// Store entries: the OEM key (modulus at 33, exponent at 291), the RSA
// unwrapping key (modulus at 37, private exponent at 303, a leading zero
// byte of the exponent stored in front of it), the AES key.
inline bytes oem_entry(const rsa_key &k) {
  bytes e(300, 0);
  const bytes n = k.param("n", 256), ex = k.param("e", 3);
  std::memcpy(e.data() + 33, n.data(), 256);
  std::memcpy(e.data() + 291, ex.data(), 3);
  return e;
}
inline bytes rsa_entry(const rsa_key &k) {
  bytes e(303, 0);
  const bytes n = k.param("n", 256), d = k.param("d", 256);
  std::memcpy(e.data() + 37, n.data(), 256);
  if (d[0] == 0) e.push_back(0);
  e.insert(e.end(), d.begin(), d.end());
  return e;
}

struct entry {
  uint32_t usage;
  bytes id;
  bytes data;
};

// The store in the clear, as a provisioning tool lays it out before the
// kernel seals it: index entry (424 bytes of data: word, count, 36-byte
// records, record 0 the name), then the entries.
inline bytes plain_store(const std::vector<entry> &entries, const std::string &name) {
  bytes store(480, 0);
  put32(store, 0, 2);
  put32(store, 36, 424);
  put32(store, 60, static_cast<uint32_t>(entries.size()));
  std::memcpy(store.data() + 64 + 4, name.data(), name.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    put32(store, 64 + 36 * (i + 1), entries[i].usage);
    std::memcpy(store.data() + 64 + 36 * (i + 1) + 4, entries[i].id.data(), 32);
  }
  for (const entry &e : entries) {
    bytes h(56, 0);
    put32(h, 0, 2);
    put32(h, 36, static_cast<uint32_t>(e.data.size()));
    store.insert(store.end(), h.begin(), h.end());
    store.insert(store.end(), e.data.begin(), e.data.end());
  }
  return store;
}

// The same store sealed here, as only the device's kernel can: each
// entry's data AES-128-CTR encrypted and tagged with HMAC-SHA256 under keys
// derived from the simulated device's hardware key and `name`.
inline bytes sealed_store(const std::vector<entry> &entries, const std::string &name) {
  const auto hk = securehw::ce::hw_key(0);
  const bytes hw(hk.begin(), hk.end());
  auto label = [&](const char *suffix) {
    const std::string s = name + suffix;
    return bytes(s.begin(), s.end());
  };
  const std::string ce = "Kx7Qm2Vt9Lr4Np8Hs3Wd", ca = "Bz5Jc1Fy6Tg0Ku3Ae7Mq";
  const bytes enc = ossl_kbkdf(hw, label(":Keystore Entry Encryption Key"), bytes(ce.begin(), ce.end()), 16);
  const bytes auth = ossl_kbkdf(hw, label(":Key Entry Auth Key"), bytes(ca.begin(), ca.end()), 32);
  bytes store = plain_store(entries, "SSD");
  auto seal = [&](bytes &s, size_t at, uint32_t usage, const bytes &id) {
    uint32_t len = 0;
    std::memcpy(&len, s.data() + at + 36, 4);
    bytes iv(16);
    for (size_t i = 0; i < 16; ++i) iv[i] = static_cast<uint8_t>(at * 7 + i);
    std::memcpy(s.data() + at + 40, iv.data(), 16);
    const bytes plain(s.begin() + static_cast<long>(at) + 56, s.begin() + static_cast<long>(at) + 56 + len);
    const bytes ct = ossl_cipher("AES-128-CTR", enc, iv, true, plain);
    std::memcpy(s.data() + at + 56, ct.data(), len);
    bytes m(8 + 32 + 4 + 16 + 4 + len, 0);
    put32(m, 0, 2);
    put32(m, 4, usage);
    std::memcpy(m.data() + 8, id.data(), 32);
    put32(m, 40, len);
    std::memcpy(m.data() + 44, iv.data(), 16);
    put32(m, 60, 0);  // counter
    std::memcpy(m.data() + 64, ct.data(), len);
    unsigned n = 32;
    HMAC(EVP_sha256(), auth.data(), 32, m.data(), m.size(), s.data() + at + 4, &n);
  };
  std::vector<size_t> at;
  size_t next = 480;
  for (const entry &e : entries) {
    at.push_back(next);
    next += 56 + e.data.size();
  }
  for (size_t i = 0; i < entries.size(); ++i) seal(store, at[i], entries[i].usage, entries[i].id);
  seal(store, 0, 0, bytes(32, 0));
  return store;
}

// The keys carry the usages 1 (OEM), 3 (RSA) and 5 (AES) on a machine whose
// fuses leave image authentication off, one more each when it is on.
inline std::vector<entry> device_entries(bool auth = false) {
  const uint32_t a = auth ? 1 : 0;
  return {{1 + a, K().oem_id, oem_entry(K().oem)}, {3 + a, K().rsa_id, rsa_entry(K().unwrap)}, {5 + a, K().aes_id, K().aes}};
}

inline std::string b64(const bytes &b) {
  std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), b.data(), static_cast<int>(b.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

inline std::string el(const std::string &tag, const std::string &value) { return "<" + tag + ">" + value + "</" + tag + ">"; }

// What an image's metadata says; each field can be bent by a test.
struct md_spec {
  std::string img_algo = "AES-128-ENCRYPT";
  std::string iek_algo = "RSA-2048";
  bytes image_iv = bytes(16, 0x5A);
  bytes iek = bytes(16, 0x77);
  bytes iek_iv = bytes(16, 0x19);
  bytes iek_id;  // default: the key of iek_algo
  std::string iek_cipher_b64;  // default: the IEK wrapped as iek_algo says
  const rsa_key *signer = nullptr;  // default: the OEM key
  bool digest_info = false;         // sign the standard RSASSA-PKCS1-v1_5 block instead
  size_t flip_signed_byte = 0;       // 0: none
  bytes oem_id;                      // default: the OEM key's
  std::string sw_version = "7";
  // The signature of the signed part's SHA-256 digest; default: the signer's.
  std::function<bytes(const bytes &digest)> sign_fn;
};

inline bytes wrap_rsa(const rsa_key &k, const bytes &iek) {
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(k.key, nullptr);
  EVP_PKEY_encrypt_init(c);
  EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING);
  size_t n = 256;
  bytes out(256);
  EVP_PKEY_encrypt(c, out.data(), &n, iek.data(), iek.size());
  EVP_PKEY_CTX_free(c);
  return out;
}

// The metadata signature as the OEM signing tool makes it: PKCS#1 v1.5
// type-1 padding around the bare SHA-256 digest, no DigestInfo (what
// `openssl pkeyutl -sign -pkeyopt rsa_padding_mode:pkcs1` makes of a raw
// 32-byte input).
inline bytes sign_digest(EVP_PKEY *k, const bytes &digest) {
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(k, nullptr);
  EVP_PKEY_sign_init(c);
  EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING);
  size_t n = 0;
  EVP_PKEY_sign(c, nullptr, &n, digest.data(), digest.size());
  bytes sig(n);
  EVP_PKEY_sign(c, sig.data(), &n, digest.data(), digest.size());
  EVP_PKEY_CTX_free(c);
  sig.resize(n);
  return sig;
}

inline bytes sign(const rsa_key &k, const std::string &msg) {
  return sign_digest(k.key, sha256(bytes(msg.begin(), msg.end())));
}

inline std::string metadata(const md_spec &s) {
  const bool rsa = s.iek_algo == "RSA-2048";
  const bytes &oem_id = s.oem_id.empty() ? K().oem_id : s.oem_id;
  const bytes id = !s.iek_id.empty() ? s.iek_id : rsa ? K().rsa_id : K().aes_id;
  const std::string wrapped = !s.iek_cipher_b64.empty() ? s.iek_cipher_b64
                              : rsa ? b64(wrap_rsa(K().unwrap, s.iek))
                                    : b64(ossl_cipher("AES-128-CBC", K().aes, s.iek_iv, true, s.iek));
  std::string sign_part =
      el("MD_SIGN", el("MD_VERSION", "1") + el("MFG_ID", "0x0A") + el("SW_VERSION", s.sw_version) +
                        el("IMG_ENC_INFO", el("IMG_ENC_ALGO", s.img_algo) + el("IMG_ENC_PADDING_TYPE", "NO_PAD") +
                                               el("IMG_ENC_OPERATION_MODE", "CBC_MODE") +
                                               el("IMG_ENC_IV", b64(s.image_iv))) +
                        el("IEK_ENC_INFO", el("IEK_ENC_ALGO", s.iek_algo) +
                                               el("IEK_ENC_PADDING_TYPE", rsa ? "PKCS#1-V1.5" : "NULL") +
                                               el("IEK_ENC_PUB_KEY_ID", b64(id)) + el("IEK_ENC_IV", b64(s.iek_iv)) +
                                               el("IEK_CIPHER_VALUE", wrapped)) +
                        el("MD_SIG_INFO", el("MD_SIG_DGST_ALGO", "SHA-256") + el("MD_SIG_ALGO", "RSA-2048") +
                                              el("MD_SIG_PADDING_TYPE", "PKCS#1-V1.5") +
                                              el("MD_SIG_OEM_PUB_KEY_ID", b64(oem_id))));
  const rsa_key &signer = s.signer != nullptr ? *s.signer : K().oem;
  const bytes sig =
      s.sign_fn ? s.sign_fn(sha256(bytes(sign_part.begin(), sign_part.end())))
      : s.digest_info
          ? ossl_sign_sha256(signer.key, reinterpret_cast<const uint8_t *>(sign_part.data()),
                             sign_part.size())
          : sign(signer, sign_part);
  if (s.flip_signed_byte != 0) sign_part[s.flip_signed_byte] ^= 0x01;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
         el("SSD_METADATA", sign_part + el("MD_SIGNATURE", b64(sig)));
}

inline bytes segment_iv(const bytes &image_iv, uint32_t segment) {
  bytes m = image_iv;
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(segment >> (24 - 8 * i)));
  bytes d = sha256(m);
  d.resize(16);
  return d;
}

inline bytes pattern(size_t n, uint8_t seed) {
  bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + seed);
  return b;
}

// Metadata, padded to 4 bytes, then the payload.
inline bytes image(const std::string &md, const bytes &payload) {
  bytes img(md.begin(), md.end());
  img.resize((img.size() + 3) & ~size_t{3}, 0);
  img.insert(img.end(), payload.begin(), payload.end());
  return img;
}

}  // namespace ssd_image
