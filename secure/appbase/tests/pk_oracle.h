// OpenSSL as the peer of the public-key tests: key generation, PKCS #8
// export, and the other side of every signature, encryption and agreement.
#ifndef SECURE_APPBASE_TESTS_PK_ORACLE_H
#define SECURE_APPBASE_TESTS_PK_ORACLE_H

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <string>

#include "secure/appbase/tests/test_support.h"

namespace pk {

inline EVP_PKEY* GenRsa(unsigned bits) { return EVP_RSA_gen(bits); }

// A key of `primes` primes (OpenSSL takes up to three below 4096 bits, four
// from 4096); null when OpenSSL refuses.
inline EVP_PKEY* GenRsa(unsigned bits, int primes) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_keygen_init(c) == 1 &&
      EVP_PKEY_CTX_set_rsa_keygen_bits(c, static_cast<int>(bits)) == 1 &&
      EVP_PKEY_CTX_set_rsa_keygen_primes(c, primes) == 1) {
    EVP_PKEY_keygen(c, &key);
  }
  EVP_PKEY_CTX_free(c);
  return key;
}

// A key for tests that take only its n, e and d: under the emulator one of
// 4096 bits or more is made of four primes, which the emulated OpenSSL finds
// in a fraction of the time two take (15 s on average, up to 25).
inline EVP_PKEY* GenRsaForExponents(unsigned bits, int primes = 2) {
  return GenRsa(bits, SmallWorkload() && bits >= 4096 ? 4 : primes);
}
inline EVP_PKEY* GenP256() { return EVP_EC_gen("P-256"); }

inline Bytes Pkcs8(EVP_PKEY* key) {
  PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
  unsigned char* der = nullptr;
  int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(p8);
  return out;
}

inline const EVP_MD* Md(uint32_t id) {
  switch (id) {
    case 2: return EVP_sha1();
    case 3: return EVP_sha256();
    case 4: return EVP_sha224();
    case 5: return EVP_sha384();
    case 6: return EVP_sha512();
    default: return EVP_md5();
  }
}

inline Bytes Digest(uint32_t id, const Bytes& msg) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned n = 0;
  EVP_Digest(msg.data(), msg.size(), out.data(), &n, Md(id), nullptr);
  out.resize(n);
  return out;
}

// RSA padding set-up of a sign/verify/encrypt/decrypt context.
struct RsaPad {
  int padding = 0;    // RSA_PKCS1_PADDING, RSA_PKCS1_PSS_PADDING, RSA_PKCS1_OAEP_PADDING
  uint32_t md = 3;    // signature digest or OAEP label hash
  uint32_t mgf = 3;   // MGF1 hash
  int salt = -1;      // PSS salt length
  Bytes label;
};

inline RsaPad Pad(int padding, uint32_t md = 3, uint32_t mgf = 3, int salt = -1,
                  const Bytes& label = {}) {
  RsaPad p;
  p.padding = padding;
  p.md = md;
  p.mgf = mgf;
  p.salt = salt;
  p.label = label;
  return p;
}

inline void Setup(EVP_PKEY_CTX* c, const RsaPad& p, bool sig) {
  EVP_PKEY_CTX_set_rsa_padding(c, p.padding);
  if (sig) EVP_PKEY_CTX_set_signature_md(c, Md(p.md));
  if (p.padding == RSA_PKCS1_PSS_PADDING) {
    EVP_PKEY_CTX_set_rsa_pss_saltlen(c, p.salt);
    EVP_PKEY_CTX_set_rsa_mgf1_md(c, Md(p.mgf));
  }
  if (p.padding == RSA_PKCS1_OAEP_PADDING) {
    EVP_PKEY_CTX_set_rsa_oaep_md(c, Md(p.md));
    EVP_PKEY_CTX_set_rsa_mgf1_md(c, Md(p.mgf));
    if (!p.label.empty()) {
      unsigned char* l = static_cast<unsigned char*>(OPENSSL_memdup(p.label.data(), p.label.size()));
      EVP_PKEY_CTX_set0_rsa_oaep_label(c, l, static_cast<int>(p.label.size()));
    }
  }
}

inline Bytes Sign(EVP_PKEY* key, const RsaPad& p, const Bytes& digest) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(c);
  Setup(c, p, true);
  size_t n = 0;
  EVP_PKEY_sign(c, nullptr, &n, digest.data(), digest.size());
  Bytes out(n);
  if (EVP_PKEY_sign(c, out.data(), &n, digest.data(), digest.size()) != 1) out.clear();
  out.resize(out.empty() ? 0 : n);
  EVP_PKEY_CTX_free(c);
  return out;
}

inline bool Verify(EVP_PKEY* key, const RsaPad& p, const Bytes& digest, const Bytes& sig) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_verify_init(c);
  Setup(c, p, true);
  const bool ok = EVP_PKEY_verify(c, sig.data(), sig.size(), digest.data(), digest.size()) == 1;
  EVP_PKEY_CTX_free(c);
  return ok;
}

inline Bytes Encrypt(EVP_PKEY* key, const RsaPad& p, const Bytes& msg) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_encrypt_init(c);
  Setup(c, p, false);
  size_t n = 0;
  EVP_PKEY_encrypt(c, nullptr, &n, msg.data(), msg.size());
  Bytes out(n);
  EVP_PKEY_encrypt(c, out.data(), &n, msg.data(), msg.size());
  out.resize(n);
  EVP_PKEY_CTX_free(c);
  return out;
}

inline bool Decrypt(EVP_PKEY* key, const RsaPad& p, const Bytes& ct, Bytes* msg) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_decrypt_init(c);
  Setup(c, p, false);
  size_t n = 0;
  EVP_PKEY_decrypt(c, nullptr, &n, ct.data(), ct.size());
  msg->resize(n);
  const bool ok = EVP_PKEY_decrypt(c, msg->data(), &n, ct.data(), ct.size()) == 1;
  msg->resize(ok ? n : 0);
  EVP_PKEY_CTX_free(c);
  return ok;
}

inline Bytes BnBytes(const BIGNUM* b, size_t width = 0) {
  Bytes out(width == 0 ? static_cast<size_t>(BN_num_bytes(b)) : width);
  BN_bn2binpad(b, out.data(), static_cast<int>(out.size()));
  return out;
}

inline Bytes Param(EVP_PKEY* key, const char* name, size_t width = 0) {
  BIGNUM* b = nullptr;
  EVP_PKEY_get_bn_param(key, name, &b);
  Bytes out = BnBytes(b, width);
  BN_clear_free(b);
  return out;
}

// 04 || X || Y of an EC key.
inline Bytes EcPub(EVP_PKEY* key) {
  size_t n = 0;
  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &n);
  Bytes out(n);
  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &n);
  out.resize(n);
  return out;
}

// A key of algorithm alg from the parameters in b (freed here).
inline EVP_PKEY* KeyFromParams(const char* alg, int selection, OSSL_PARAM_BLD* b) {
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(b);
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_name(nullptr, alg, nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(c);
  EVP_PKEY_fromdata(c, &key, selection, params);
  EVP_PKEY_CTX_free(c);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(b);
  return key;
}

// An RSA key of n, e and d only: no primes and no CRT values, so OpenSSL's
// private operation is one exponentiation modulo n.
inline EVP_PKEY* RsaFromNed(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d) {
  OSSL_PARAM_BLD* b = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_E, e);
  OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_D, d);
  return KeyFromParams("RSA", EVP_PKEY_KEYPAIR, b);
}

// An EC public key of a named curve from 04 || X || Y.
inline EVP_PKEY* EcFromPub(const char* group, const Bytes& point) {
  OSSL_PARAM_BLD* b = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(b, OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
  OSSL_PARAM_BLD_push_octet_string(b, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  return KeyFromParams("EC", EVP_PKEY_PUBLIC_KEY, b);
}

inline Bytes Derive(EVP_PKEY* mine, EVP_PKEY* peer) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(mine, nullptr);
  EVP_PKEY_derive_init(c);
  EVP_PKEY_derive_set_peer(c, peer);
  size_t n = 0;
  EVP_PKEY_derive(c, nullptr, &n);
  Bytes out(n);
  EVP_PKEY_derive(c, out.data(), &n);
  EVP_PKEY_CTX_free(c);
  return out;
}

// ECDSA over a digest: (r, s) each `width` bytes, and the reverse.
inline std::pair<Bytes, Bytes> EcdsaSign(EVP_PKEY* key, const Bytes& digest, size_t width) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(c);
  size_t n = 0;
  EVP_PKEY_sign(c, nullptr, &n, digest.data(), digest.size());
  Bytes der(n);
  EVP_PKEY_sign(c, der.data(), &n, digest.data(), digest.size());
  EVP_PKEY_CTX_free(c);
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(n));
  std::pair<Bytes, Bytes> rs = {BnBytes(ECDSA_SIG_get0_r(sig), width),
                                BnBytes(ECDSA_SIG_get0_s(sig), width)};
  ECDSA_SIG_free(sig);
  return rs;
}

inline bool EcdsaVerify(EVP_PKEY* key, const Bytes& digest, const Bytes& r, const Bytes& s) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(r.data(), static_cast<int>(r.size()), nullptr),
                 BN_bin2bn(s.data(), static_cast<int>(s.size()), nullptr));
  unsigned char* der = nullptr;
  int n = i2d_ECDSA_SIG(sig, &der);
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_verify_init(c);
  const bool ok = EVP_PKEY_verify(c, der, static_cast<size_t>(n), digest.data(), digest.size()) == 1;
  EVP_PKEY_CTX_free(c);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return ok;
}

}  // namespace pk

#endif  // SECURE_APPBASE_TESTS_PK_ORACLE_H
