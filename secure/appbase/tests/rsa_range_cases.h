// RSA inputs that are not below the modulus, the cases of Wycheproof's
// "added n to c" vectors built with OpenSSL as the oracle: a valid
// ciphertext or signature v from OpenSSL, then v + n in the modulus length,
// n, n + 1 and 2^(8k) - 1. OpenSSL refuses every one of them; an RSA
// implementation that reduces its input modulo n instead accepts v + n as v.
#ifndef SECURE_APPBASE_TESTS_RSA_RANGE_CASES_H
#define SECURE_APPBASE_TESTS_RSA_RANGE_CASES_H

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "secure/appbase/tests/pk_oracle.h"
#include "secure/appbase/tests/test_support.h"

namespace rsa_range {

struct KeySpec {
  unsigned bits;
  int primes;
  std::string Name() const {
    return std::to_string(bits) + (primes == 2 ? "" : "x" + std::to_string(primes));
  }
};
inline void PrintTo(const KeySpec& s, std::ostream* os) { *os << s.Name(); }

// The key sizes of the Wycheproof RSA-OAEP files: 2048, 3072 and 4096 bits,
// and the three-prime 2048-bit key.
inline const std::vector<KeySpec>& Specs() {
  static const std::vector<KeySpec> specs = {{2048, 2}, {3072, 2}, {4096, 2}, {2048, 3}};
  return specs;
}

// An OpenSSL key of the spec whose modulus leads with a byte of at most 0xE0,
// so that v + n fits the modulus length for a fair share of values v below n
// (at least 2^(8k) - n of them). Kept for the life of the process. Null when
// twenty keys all had a larger leading byte. The tests take only n, e and d.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
inline EVP_PKEY* Key(const KeySpec& spec) {
  static std::vector<std::pair<std::string, std::unique_ptr<EVP_PKEY, PkeyFree>>> cache;
  for (const auto& [name, key] : cache) {
    if (name == spec.Name()) return key.get();
  }
  for (int attempt = 0; attempt < 20; ++attempt) {
    EVP_PKEY* key = pk::GenRsaForExponents(spec.bits, spec.primes);
    if (key != nullptr && pk::Param(key, "n")[0] <= 0xE0) {
      cache.emplace_back(spec.Name(), std::unique_ptr<EVP_PKEY, PkeyFree>(key));
      return key;
    }
    EVP_PKEY_free(key);
  }
  return nullptr;
}

// v + n as a big-endian number of exactly `width` bytes, or empty when the
// sum does not fit.
inline Bytes AddN(const Bytes& v, const Bytes& n, size_t width) {
  BIGNUM* a = BN_bin2bn(v.data(), static_cast<int>(v.size()), nullptr);
  BIGNUM* b = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
  BN_add(a, a, b);
  Bytes out;
  if (static_cast<size_t>(BN_num_bytes(a)) <= width) out = pk::BnBytes(a, width);
  BN_free(a);
  BN_free(b);
  return out;
}

// The first of make(0), make(1), ... (at most 2000 tries) whose sum with n
// fits k bytes; empty when none did.
inline Bytes Fitting(const Bytes& n, const std::function<Bytes(int)>& make) {
  for (int i = 0; i < 2000; ++i) {
    const Bytes v = make(i);
    if (v.size() == n.size() && !AddN(v, n, n.size()).empty()) return v;
  }
  return {};
}

struct Case {
  std::string what;
  Bytes value;  // k bytes, not below n
};

// The values not below n, each k bytes: v + n (v must be one whose sum
// fits), n, n + 1 and 2^(8k) - 1.
inline std::vector<Case> NotBelowN(const Bytes& n, const Bytes& v) {
  const size_t k = n.size();
  return {{"v + n", AddN(v, n, k)},
          {"n", n},
          {"n + 1", AddN(Bytes{1}, n, k)},
          {"2^(8k) - 1", Bytes(k, 0xFF)}};
}

// OpenSSL's raw RSA operation (no padding) with the public or private key:
// false when it refuses the input.
inline bool OpenSslRaw(EVP_PKEY* key, bool priv, const Bytes& in) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
  const bool init = priv ? EVP_PKEY_decrypt_init(c) == 1 : EVP_PKEY_encrypt_init(c) == 1;
  bool ok = false;
  if (init && EVP_PKEY_CTX_set_rsa_padding(c, RSA_NO_PADDING) == 1) {
    Bytes out(in.size() + 16);
    size_t n = out.size();
    ok = priv ? EVP_PKEY_decrypt(c, out.data(), &n, in.data(), in.size()) == 1
              : EVP_PKEY_encrypt(c, out.data(), &n, in.data(), in.size()) == 1;
  }
  EVP_PKEY_CTX_free(c);
  return ok;
}

}  // namespace rsa_range

#endif  // SECURE_APPBASE_TESTS_RSA_RANGE_CASES_H
