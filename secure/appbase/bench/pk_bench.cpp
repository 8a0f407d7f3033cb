// Public-key operations of this library and of OpenSSL in the same run:
// RSA-2048 sign (PKCS #1 v1.5, SHA-256) and verify, P-256 ECDSA sign and
// verify, and P-256 ECDH. Keys come from OpenSSL and reach this library
// through its PKCS #8 parser.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <vector>

#include "hostsub/app_host.h"
#include "secure/appbase/ecc/ecc.h"
#include "secure/appbase/rsa/rsa.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pkcs8(EVP_PKEY* key) {
  PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
  unsigned char* der = nullptr;
  const int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(p8);
  return out;
}

Bytes Digest32() {
  Bytes d(32);
  for (int i = 0; i < 32; ++i) d[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
  return d;
}

struct RsaFixture {
  RsaFixture() {
    ossl = EVP_RSA_gen(2048);
    der = Pkcs8(ossl);
    sekra_rsa_parse_private_key(der.data(), static_cast<uint32_t>(der.size()), &parsed);
    for (auto& r : recs) sekra_bn_alloc(&r);
    for (int i = 0; i < 8; ++i) {
      sekra_bn_from_bytes(recs[i], parsed.slice[i].data, parsed.slice[i].length);
    }
    priv = {SEKRA_RSA_KIND_PRIVATE, 2048, recs[1], recs[2], recs[0], recs[3],
            recs[4], recs[7], recs[5], recs[6]};
    pub = {SEKRA_RSA_KIND_PUBLIC, 2048, recs[1], nullptr, recs[0], nullptr,
           nullptr, nullptr, nullptr, nullptr};
  }
  ~RsaFixture() {
    for (auto* r : recs) sekra_bn_free(r);
    EVP_PKEY_free(ossl);
  }
  hostsub::HostApp app;
  EVP_PKEY* ossl;
  Bytes der;
  sekra_der_key_t parsed{};
  sekra_bn_t* recs[8] = {};
  sekra_rsa_key_t priv{}, pub{};
};

void BM_Sekra_RSA2048_Sign(benchmark::State& state) {
  RsaFixture f;
  const Bytes d = Digest32();
  Bytes sig(256);
  for (auto _ : state) {
    uint32_t cap = 256;
    sekra_rsa_sign(&f.priv, 1, nullptr, 3, d.data(), 32, sig.data(), &cap);
    benchmark::DoNotOptimize(sig.data());
  }
}

void BM_Sekra_RSA2048_Verify(benchmark::State& state) {
  RsaFixture f;
  const Bytes d = Digest32();
  Bytes sig(256);
  uint32_t cap = 256;
  sekra_rsa_sign(&f.priv, 1, nullptr, 3, d.data(), 32, sig.data(), &cap);
  for (auto _ : state) {
    const int32_t r = sekra_rsa_verify(&f.pub, 1, nullptr, 3, d.data(), 32, sig.data(), 256);
    benchmark::DoNotOptimize(r);
  }
}

void OsslRsa(benchmark::State& state, bool sign) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  const Bytes d = Digest32();
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(c);
  EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING);
  EVP_PKEY_CTX_set_signature_md(c, EVP_sha256());
  Bytes sig(256);
  size_t n = 256;
  EVP_PKEY_sign(c, sig.data(), &n, d.data(), 32);
  EVP_PKEY_CTX* v = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_verify_init(v);
  EVP_PKEY_CTX_set_rsa_padding(v, RSA_PKCS1_PADDING);
  EVP_PKEY_CTX_set_signature_md(v, EVP_sha256());
  for (auto _ : state) {
    if (sign) {
      n = 256;
      EVP_PKEY_sign(c, sig.data(), &n, d.data(), 32);
    } else {
      benchmark::DoNotOptimize(EVP_PKEY_verify(v, sig.data(), 256, d.data(), 32));
    }
  }
  EVP_PKEY_CTX_free(c);
  EVP_PKEY_CTX_free(v);
  EVP_PKEY_free(key);
}
void BM_OpenSSL_RSA2048_Sign(benchmark::State& state) { OsslRsa(state, true); }
void BM_OpenSSL_RSA2048_Verify(benchmark::State& state) { OsslRsa(state, false); }

// A P-256 key pair, a digest and its signature.
struct P256Fixture {
  P256Fixture() {
    sekra_ecc_p256_gen_keypair(&q, &d);
    const Bytes dg = Digest32();
    sekra_ecc_p256_load_bytes(&e, dg.data(), 32);
    sekra_ecc_p256_sign(&e, &d, &sig);
  }
  hostsub::HostApp app;
  sekra_p256_point_t q{};
  sekra_p256_num_t d{}, e{};
  sekra_p256_sig_t sig{};
};

void BM_Sekra_P256_Sign(benchmark::State& state) {
  P256Fixture f;
  for (auto _ : state) {
    sekra_ecc_p256_sign(&f.e, &f.d, &f.sig);
    benchmark::DoNotOptimize(f.sig);
  }
}

void BM_Sekra_P256_Verify(benchmark::State& state) {
  P256Fixture f;
  for (auto _ : state) benchmark::DoNotOptimize(sekra_ecc_p256_verify(&f.e, &f.q, &f.sig));
}

void BM_Sekra_P256_ECDH(benchmark::State& state) {
  hostsub::HostApp app;
  sekra_p256_point_t q1, q2, shared;
  sekra_p256_num_t d1, d2;
  sekra_ecc_p256_gen_keypair(&q1, &d1);
  sekra_ecc_p256_gen_keypair(&q2, &d2);
  for (auto _ : state) {
    sekra_ecc_p256_ecdh(&shared, &d1, &q2);
    benchmark::DoNotOptimize(shared);
  }
}

void OsslP256(benchmark::State& state, int op) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  EVP_PKEY* peer = EVP_EC_gen("P-256");
  const Bytes d = Digest32();
  EVP_PKEY_CTX* s = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(s);
  Bytes sig(80);
  size_t n = sig.size();
  EVP_PKEY_sign(s, sig.data(), &n, d.data(), 32);
  const size_t sig_len = n;
  EVP_PKEY_CTX* v = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_verify_init(v);
  EVP_PKEY_CTX* x = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_derive_init(x);
  EVP_PKEY_derive_set_peer(x, peer);
  uint8_t secret[32];
  for (auto _ : state) {
    if (op == 0) {
      n = sig.size();
      EVP_PKEY_sign(s, sig.data(), &n, d.data(), 32);
    } else if (op == 1) {
      benchmark::DoNotOptimize(EVP_PKEY_verify(v, sig.data(), sig_len, d.data(), 32));
    } else {
      size_t len = 32;
      EVP_PKEY_derive(x, secret, &len);
      benchmark::DoNotOptimize(secret);
    }
  }
  EVP_PKEY_CTX_free(s);
  EVP_PKEY_CTX_free(v);
  EVP_PKEY_CTX_free(x);
  EVP_PKEY_free(key);
  EVP_PKEY_free(peer);
}
void BM_OpenSSL_P256_Sign(benchmark::State& state) { OsslP256(state, 0); }
void BM_OpenSSL_P256_Verify(benchmark::State& state) { OsslP256(state, 1); }
void BM_OpenSSL_P256_ECDH(benchmark::State& state) { OsslP256(state, 2); }

}  // namespace

BENCHMARK(BM_Sekra_RSA2048_Sign);
BENCHMARK(BM_OpenSSL_RSA2048_Sign);
BENCHMARK(BM_Sekra_RSA2048_Verify);
BENCHMARK(BM_OpenSSL_RSA2048_Verify);
BENCHMARK(BM_Sekra_P256_Sign);
BENCHMARK(BM_OpenSSL_P256_Sign);
BENCHMARK(BM_Sekra_P256_Verify);
BENCHMARK(BM_OpenSSL_P256_Verify);
BENCHMARK(BM_Sekra_P256_ECDH);
BENCHMARK(BM_OpenSSL_P256_ECDH);
