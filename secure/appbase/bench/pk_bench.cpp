// Public-key operations of this library and of OpenSSL in the same run:
// RSA-2048 sign (PKCS #1 v1.5, SHA-256) and verify, P-256 ECDSA sign and
// verify, and P-256 ECDH. Keys come from OpenSSL and reach this library
// through its PKCS #8 parser. Each case checks once, before timing, that its
// call succeeds and answers rightly (RSA: the signature equals OpenSSL's,
// v1.5 being deterministic, and verifies; ECDSA: our signature verifies in
// OpenSSL and ours accepts it; ECDH: the secret equals OpenSSL's), and stops
// the run otherwise.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hostsub/app_host.h"
#include "secure/appbase/ecc/ecc.h"
#include "secure/appbase/rsa/rsa.h"

namespace pk_bench {

using Bytes = std::vector<uint8_t>;

// Times single public-key operations with keys, digests and contexts made ready outside the loop.
// The library's RSA cases share RsaFixture, which turns an OpenSSL key into the library's records.
// Its P-256 sign and verify cases share P256Fixture, which generates a key with the library, while
// the ECDH case makes its own pairs. Be, OsslPublic and Der carry the library's numbers, points
// and signatures over to OpenSSL for the checks. The OpenSSL cases run through OsslRsa and
// OsslP256, which prepare every operation and time the one their argument picks.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

Bytes Pkcs8(EVP_PKEY* key) {
  PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
  unsigned char* der = nullptr;
  // With der null, OpenSSL allocates the buffer itself. The bytes are copied out, and the buffer
  // is then released with OPENSSL_free.
  const int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(p8);
  return out;
}

Bytes Digest32() {
  Bytes d(32);
  // Fixed bytes 1, 8, 15 and so on up to 218, used directly as the digest; nothing is hashed in
  // these cases.
  for (int i = 0; i < 32; ++i) d[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
  return d;
}

// Holds one RSA key in both libraries' forms. The two key records only point at the numbers in
// recs, which the destructor frees once, so they must not be used after the fixture. app is
// declared first, so it exists before the constructor body calls the library and goes away after
// the destructor has freed the numbers.
struct RsaFixture {
  RsaFixture() {
    ossl = EVP_RSA_gen(2048);
    der = Pkcs8(ossl);
    sekra_rsa_parse_private_key(der.data(), static_cast<uint32_t>(der.size()), &parsed);
    for (auto& r : recs) sekra_bn_alloc(&r);
    for (int i = 0; i < 8; ++i) {
      sekra_bn_from_bytes(recs[i], parsed.slice[i].data, parsed.slice[i].length);
    }
    // The record takes the parsed numbers in another order than the parser delivers them: slots 1,
    // 2, 0, 3, 4, 7, 5, 6. A swap would still compile, since they share one type.
    priv = {SEKRA_RSA_KIND_PRIVATE, 2048, recs[1], recs[2], recs[0], recs[3],
            recs[4], recs[7], recs[5], recs[6]};
    // Shares slots 1 and 0 with the private record, the two numbers a public key needs; the
    // private ones stay null.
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

// PKCS #1 v1.5 SHA-256 signature of d by OpenSSL.
Bytes OsslRsaSign(EVP_PKEY* key, const Bytes& d) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
  Bytes sig(256);
  size_t n = sig.size();
  // Naming the digest makes OpenSSL wrap d in the SHA-256 DigestInfo before padding. d must
  // already be a digest, as this call does not hash.
  const bool ok = EVP_PKEY_sign_init(c) == 1 && EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_CTX_set_signature_md(c, EVP_sha256()) == 1 &&
                  EVP_PKEY_sign(c, sig.data(), &n, d.data(), d.size()) == 1 && n == 256;
  EVP_PKEY_CTX_free(c);
  Require(ok, "OpenSSL RSA sign");
  return sig;
}

void BM_Sekra_RSA2048_Sign(benchmark::State& state) {
  RsaFixture f;
  const Bytes d = Digest32();
  Bytes sig(256);
  uint32_t first = 256;
  Require(sekra_rsa_sign(&f.priv, 1, nullptr, 3, d.data(), 32, sig.data(), &first) == 0 && first == 256 &&
              sig == OsslRsaSign(f.ossl, d),
          "RSA signature differs from OpenSSL's");
  for (auto _ : state) {
    // Fresh on every iteration because the call takes the length by pointer and may write to it.
    uint32_t cap = 256;
    sekra_rsa_sign(&f.priv, 1, nullptr, 3, d.data(), 32, sig.data(), &cap);
    benchmark::DoNotOptimize(sig.data());
  }
}

void BM_Sekra_RSA2048_Verify(benchmark::State& state) {
  RsaFixture f;
  const Bytes d = Digest32();
  Bytes sig(256);
  // The signature comes from OpenSSL, so this check does not depend on the library's own signing.
  sig = OsslRsaSign(f.ossl, d);
  Require(sekra_rsa_verify(&f.pub, 1, nullptr, 3, d.data(), 32, sig.data(), 256) == 0,
          "RSA verification of OpenSSL's signature failed");
  for (auto _ : state) {
    const int32_t r = sekra_rsa_verify(&f.pub, 1, nullptr, 3, d.data(), 32, sig.data(), 256);
    benchmark::DoNotOptimize(r);
  }
}

// Signing and verifying each get their own context, since a context is initialised for one
// operation at a time. Both are set up and checked whichever one is timed, and padding and digest
// choice stay outside the loop.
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
  Require(n == 256 && EVP_PKEY_verify(v, sig.data(), 256, d.data(), 32) == 1, "OpenSSL RSA round trip");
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
// Big-endian bytes of a P-256 number, and back.
Bytes Be(const sekra_p256_num_t& v) {
  // w[0] is the least significant 32-bit word. Its low byte goes to out[31], and the top byte of
  // w[7] to out[31 - 31] = out[0], so the number 1 becomes 31 zero bytes and then 01.
  Bytes out(32);
  for (int i = 0; i < 8; ++i) {
    for (int b = 0; b < 4; ++b) out[static_cast<size_t>(31 - (4 * i + b))] = static_cast<uint8_t>(v.w[i] >> (8 * b));
  }
  return out;
}

// OpenSSL's key for our public point.
EVP_PKEY* OsslPublic(const sekra_p256_point_t& q) {
  // 0x04 marks an uncompressed point. X and Y follow at 32 bytes each, 65 bytes in all.
  Bytes point = {0x04};
  const Bytes x = Be(q.x), y = Be(q.y);
  point.insert(point.end(), x.begin(), x.end());
  point.insert(point.end(), y.begin(), y.end());
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  char group[] = "prime256v1";
  OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
                    OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
                    OSSL_PARAM_construct_end()};
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata_init(c) != 1 || EVP_PKEY_fromdata(c, &key, EVP_PKEY_PUBLIC_KEY, p) != 1) key = nullptr;
  EVP_PKEY_CTX_free(c);
  Require(key != nullptr, "OpenSSL does not take our public point");
  return key;
}

// Our signature in DER for OpenSSL.
Bytes Der(const sekra_p256_sig_t& sig) {
  const Bytes r = Be(sig.r), s = Be(sig.s);
  ECDSA_SIG* es = ECDSA_SIG_new();
  // set0 takes ownership of both BIGNUMs, so freeing es frees them too and they must not be freed
  // separately.
  ECDSA_SIG_set0(es, BN_bin2bn(r.data(), 32, nullptr), BN_bin2bn(s.data(), 32, nullptr));
  unsigned char* der = nullptr;
  const int n = i2d_ECDSA_SIG(es, &der);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  ECDSA_SIG_free(es);
  return out;
}

// Makes a key pair and signs a fixed digest, then has the signature accepted by both libraries
// before any timing. The sign case overwrites sig on each iteration; the verify case reads the
// checked one throughout.
struct P256Fixture {
  P256Fixture() {
    Require(sekra_ecc_p256_gen_keypair(&q, &d) == 0, "P-256 key generation");
    const Bytes dg = Digest32();
    sekra_ecc_p256_load_bytes(&e, dg.data(), 32);
    Require(sekra_ecc_p256_sign(&e, &d, &sig) == 0 && sekra_ecc_p256_verify(&e, &q, &sig) == 0,
            "P-256 sign and verify");
    EVP_PKEY* key = OsslPublic(q);
    EVP_PKEY_CTX* v = EVP_PKEY_CTX_new(key, nullptr);
    const Bytes der = Der(sig);
    Require(EVP_PKEY_verify_init(v) == 1 && EVP_PKEY_verify(v, der.data(), der.size(), dg.data(), 32) == 1,
            "OpenSSL refuses our ECDSA signature");
    sekra_p256_num_t e2 = e;
    // Flips the lowest bit of the digest, which verification must refuse with 1. This catches a
    // verify that accepts everything and would make the timing meaningless.
    e2.w[0] ^= 1;
    Require(sekra_ecc_p256_verify(&e2, &q, &sig) == 1, "P-256 verification accepts a wrong digest");
    EVP_PKEY_CTX_free(v);
    EVP_PKEY_free(key);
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
  Require(sekra_ecc_p256_gen_keypair(&q1, &d1) == 0 && sekra_ecc_p256_gen_keypair(&q2, &d2) == 0,
          "P-256 key generation");
  // The secret both ways, and against OpenSSL's derivation from the two
  // public points (ours as the peer of a key OpenSSL made).
  sekra_p256_point_t other;
  // Each side combines its own private number with the other's point. Only x is compared, because
  // the ECDH secret is the x coordinate.
  Require(sekra_ecc_p256_ecdh(&shared, &d1, &q2) == 0 && sekra_ecc_p256_ecdh(&other, &d2, &q1) == 0 &&
              Be(shared.x) == Be(other.x),
          "P-256 ECDH is not symmetric");
  {
    EVP_PKEY* theirs = EVP_EC_gen("P-256");
    BIGNUM* px = nullptr;
    BIGNUM* py = nullptr;
    // OpenSSL allocates the BIGNUM when the pointer is null, so both are freed at the end of this
    // block.
    EVP_PKEY_get_bn_param(theirs, OSSL_PKEY_PARAM_EC_PUB_X, &px);
    EVP_PKEY_get_bn_param(theirs, OSSL_PKEY_PARAM_EC_PUB_Y, &py);
    Bytes xb(32), yb(32);
    // Pads on the left to 32 bytes. A coordinate with a leading zero byte would otherwise come out
    // shorter and be misplaced in the buffer.
    BN_bn2binpad(px, xb.data(), 32);
    BN_bn2binpad(py, yb.data(), 32);
    sekra_p256_point_t peer{};
    sekra_ecc_p256_load_bytes(&peer.x, xb.data(), 32);
    sekra_ecc_p256_load_bytes(&peer.y, yb.data(), 32);
    EVP_PKEY* ours = OsslPublic(q1);
    EVP_PKEY_CTX* x = EVP_PKEY_CTX_new(theirs, nullptr);
    Bytes secret(32);
    size_t len = 32;
    const bool derived = EVP_PKEY_derive_init(x) == 1 && EVP_PKEY_derive_set_peer(x, ours) == 1 &&
                         EVP_PKEY_derive(x, secret.data(), &len) == 1;
    Require(derived && sekra_ecc_p256_ecdh(&other, &d1, &peer) == 0 && Be(other.x) == secret,
            "P-256 ECDH differs from OpenSSL");
    EVP_PKEY_CTX_free(x);
    EVP_PKEY_free(ours);
    EVP_PKEY_free(theirs);
    BN_free(px);
    BN_free(py);
  }
  for (auto _ : state) {
    sekra_ecc_p256_ecdh(&shared, &d1, &q2);
    benchmark::DoNotOptimize(shared);
  }
}

// op 0 signs, 1 verifies and any other value derives. The peer is set once before the loop, so
// only the derivation itself is timed.
void OsslP256(benchmark::State& state, int op) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  EVP_PKEY* peer = EVP_EC_gen("P-256");
  const Bytes d = Digest32();
  EVP_PKEY_CTX* s = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(s);
  // Room for the longest DER signature, 72 bytes: a 2-byte header and two integers of up to 2 + 33
  // bytes.
  Bytes sig(80);
  size_t n = sig.size();
  EVP_PKEY_sign(s, sig.data(), &n, d.data(), 32);
  // Kept apart from n because a DER signature varies in length and verification needs the exact
  // one.
  const size_t sig_len = n;
  EVP_PKEY_CTX* v = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_verify_init(v);
  EVP_PKEY_CTX* x = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_derive_init(x);
  EVP_PKEY_derive_set_peer(x, peer);
  uint8_t secret[32];
  size_t secret_len = 32;
  Require(EVP_PKEY_verify(v, sig.data(), sig_len, d.data(), 32) == 1 &&
              EVP_PKEY_derive(x, secret, &secret_len) == 1 && secret_len == 32,
          "OpenSSL P-256 sign, verify or derive");
  for (auto _ : state) {
    if (op == 0) {
      // Back to the full capacity: n holds the last signature's length, which may be too small for
      // the next.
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

// No size arguments, since each operation works on a fixed-size input. Cases of a pair differ only
// in the library prefix.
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

}  // namespace pk_bench
