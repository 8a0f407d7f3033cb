// The kernel's public-key operations and OpenSSL's in the same run:
// RSA-2048 verify and sign (PKCS #1 v1.5, SHA-256), P-256 ECDSA sign and
// verify and ECDH, certificate parsing and the check of a certificate
// against a trusted root. Run from a Release build.
//
// The kernel's RSA key record holds only n, e and d, so its signature is
// one blinded exponentiation modulo n. OpenSSL is measured twice: with its
// full key (p, q and the CRT values: two half-size exponentiations), and
// with a key built from n, e and d alone, which makes it run the same
// full-modulus operation as the kernel (BM_OpenSSL_RsaSign2048_NoCrt).
//
// Every case checks once before timing that its call succeeds and answers
// rightly (the kernel's RSA signature equals OpenSSL's, with either of
// OpenSSL's keys, and OpenSSL's verifies in the kernel; the kernel's ECDSA signature verifies in OpenSSL
// and in the kernel; the certificate parses and the chain verifies) and stops
// the run otherwise. The "CPU" column is thread CPU time.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine_machine.h"
#include "hostsub/securehw.h"
#include "secure/appbase/tests/pk_oracle.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/crypto/pk/ce_bn.h"
#include "secure/kernel/crypto/pk/ce_rsa.h"
#include "secure/kernel/crypto/pk/ecc_p256.h"
#include "secure/kernel/crypto/pk/secx509.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"

namespace {

// Unlike assert, this check stays in a Release build. A failure ends the whole process with status
// 1, so later cases do not run and none can report a time for a wrong answer.
void Require(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

ce_bn *BenchBn(const Bytes &b) {
  ce_bn *p = nullptr;
  ce_bn_alloc(&p);
  ce_bn_from_bytes(p, b.data(), static_cast<uint32_t>(b.size()));
  return p;
}

// One key, one digest and one reference signature shared by all the RSA cases, so that the kernel
// and OpenSSL work on the same numbers.
struct RsaBench {
  RsaBench() {
    key = pk::GenRsa(2048);
    n = BenchBn(pk::Param(key, "n"));
    e = BenchBn(pk::Param(key, "e"));
    d = BenchBn(pk::Param(key, "d"));
    // The initialisers follow the record's order: kind, e, d, n. The public record carries no d.
    // Both records point to the same e and n, so freeing these through one record would break the
    // other.
    pub = {CE_RSA_KEY_PUBLIC, e, nullptr, n};
    priv = {CE_RSA_KEY_PAIR, e, d, n};
    // The same selector 3 goes to Digest, to Pad and to the kernel's calls. They have to agree,
    // because the PKCS #1 v1.5 padding names the hash that made the digest.
    digest = pk::Digest(3, Str("benchmark"));
    // PKCS #1 v1.5 signing has no random part, so this one signature can serve as the exact bytes
    // that every other signer must produce.
    sig = pk::Sign(key, pk::Pad(RSA_PKCS1_PADDING, 3), digest);
    key_ned = KeyFromNed(pk::Param(key, "n"), pk::Param(key, "e"), pk::Param(key, "d"));
  }
  // An OpenSSL key of n, e and d only (no primes, no CRT values).
  static EVP_PKEY *KeyFromNed(const Bytes &nb, const Bytes &eb, const Bytes &db) {
    BIGNUM *bn_n = BN_bin2bn(nb.data(), static_cast<int>(nb.size()), nullptr);
    BIGNUM *bn_e = BN_bin2bn(eb.data(), static_cast<int>(eb.size()), nullptr);
    BIGNUM *bn_d = BN_bin2bn(db.data(), static_cast<int>(db.size()), nullptr);
    EVP_PKEY *out = pk::RsaFromNed(bn_n, bn_e, bn_d);
    // The three numbers are released here, so the new key must not depend on these pointers.
    // BN_clear_free also wipes the memory, which matters for the private d.
    BN_clear_free(bn_n);
    BN_clear_free(bn_e);
    BN_clear_free(bn_d);
    return out;
  }
  EVP_PKEY *key;
  EVP_PKEY *key_ned;
  ce_bn *n, *e, *d;
  ce_rsa_key pub, priv;
  Bytes digest, sig;
};

// Built on first use, so key generation runs after main has brought the machine up and outside the
// timed loops. A namespace-scope object would be built before main. The library may call a case
// several times with growing iteration counts, and all those calls share one key.
RsaBench &Rsa() {
  static RsaBench b;
  return b;
}

void BM_Kernel_RsaVerify2048(benchmark::State &st) {
  RsaBench &b = Rsa();
  // The kernel answers 0 for a valid signature. It takes the 32-byte digest, not the message, and
  // the signature is 2048 / 8 = 256 bytes.
  Require(ce_rsa_verify_signature(&b.pub, CE_RSA_PAD_PKCS1_V15_SIG, nullptr, 3, b.digest.data(), 32, b.sig.data(),
                                  256) == 0,
          "the kernel refuses OpenSSL's RSA signature");
  for (auto _ : st) {
    benchmark::DoNotOptimize(ce_rsa_verify_signature(&b.pub, CE_RSA_PAD_PKCS1_V15_SIG, nullptr, 3, b.digest.data(), 32,
                                                     b.sig.data(), 256));
  }
}
void BM_OpenSSL_RsaVerify2048(benchmark::State &st) {
  RsaBench &b = Rsa();
  // The context is created and configured once, before the loop, so the time covers only the
  // verification itself.
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(b.key, nullptr);
  EVP_PKEY_verify_init(c);
  pk::Setup(c, pk::Pad(RSA_PKCS1_PADDING, 3), true);
  // EVP_PKEY_verify returns 1 for a match, 0 for a mismatch and possibly a negative value for
  // other errors, so only a comparison with 1 is a valid test.
  Require(EVP_PKEY_verify(c, b.sig.data(), 256, b.digest.data(), 32) == 1, "OpenSSL RSA round trip");
  for (auto _ : st) benchmark::DoNotOptimize(EVP_PKEY_verify(c, b.sig.data(), 256, b.digest.data(), 32));
  EVP_PKEY_CTX_free(c);
}
void BM_Kernel_RsaSign2048(benchmark::State &st) {
  RsaBench &b = Rsa();
  Bytes sig(256);
  {
    uint32_t len = 256;
    // Blinding changes the intermediate values but cancels out of the result, so the kernel's
    // signature can be compared byte for byte with the reference.
    Require(ce_rsa_sign(&b.priv, CE_RSA_PAD_PKCS1_V15_SIG, nullptr, 3, b.digest.data(), 32, sig.data(), &len) == 0 &&
                len == 256 && sig == b.sig,
            "the kernel's RSA signature differs from OpenSSL's");
  }
  for (auto _ : st) {
    uint32_t len = 256;
    benchmark::DoNotOptimize(
        ce_rsa_sign(&b.priv, CE_RSA_PAD_PKCS1_V15_SIG, nullptr, 3, b.digest.data(), 32, sig.data(), &len));
  }
}
// Shared body of the two OpenSSL signing cases. Only the key differs, so the gap between their
// times is the effect of the CRT values.
void OpenSslRsaSign(benchmark::State &st, EVP_PKEY *key) {
  RsaBench &b = Rsa();
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(c);
  pk::Setup(c, pk::Pad(RSA_PKCS1_PADDING, 3), true);
  Bytes sig(256);
  size_t len = sig.size();
  Require(EVP_PKEY_sign(c, sig.data(), &len, b.digest.data(), 32) == 1 && len == 256 && sig == b.sig,
          "OpenSSL's RSA signature differs from the kernel's");
  for (auto _ : st) {
    // On input len is the buffer's capacity and on output the signature's length, so it is set
    // again before each call.
    len = sig.size();
    if (EVP_PKEY_sign(c, sig.data(), &len, b.digest.data(), 32) != 1) st.SkipWithError("OpenSSL sign failed");
  }
  EVP_PKEY_CTX_free(c);
}
void BM_OpenSSL_RsaSign2048(benchmark::State &st) { OpenSslRsaSign(st, Rsa().key); }
void BM_OpenSSL_RsaSign2048_NoCrt(benchmark::State &st) { OpenSslRsaSign(st, Rsa().key_ned); }

struct EcBench {
  EcBench() {
    key = pk::GenP256();
    const Bytes pubb = pk::EcPub(key);
    // The public key is an uncompressed point: one format byte, then x in bytes 1 to 32 and y in
    // bytes 33 to 64.
    bigval_from_bytes(pubb.data() + 1, &q.x, 32);
    bigval_from_bytes(pubb.data() + 33, &q.y, 32);
    q.infinity = 0;
    // The next line reads exactly 32 bytes, so the scalar is requested at full width. In its
    // shortest form, a scalar with a leading zero byte (about one key in 256) would have only 31.
    const Bytes db = pk::Param(key, "priv", 32);
    bigval_from_bytes(db.data(), &d, 32);
    digest = pk::Digest(3, Str("benchmark"));
    // ECDSA takes the leftmost bits of the digest up to the length of the group order. Here both
    // are 256 bits, so the whole digest becomes e.
    bigval_from_bytes_head(&e, digest.data(), 32);
    // Needs e and d loaded first. The result is not tested here; BM_Kernel_P256Verify checks this
    // signature before it times anything.
    ECDSA_sign(&e, &d, sig);
    der_sig = pk::EcdsaSign(key, digest, 32);
    peer = pk::GenP256();
    const Bytes peerb = pk::EcPub(peer);
    bigval_from_bytes(peerb.data() + 1, &peer_q.x, 32);
    bigval_from_bytes(peerb.data() + 33, &peer_q.y, 32);
    peer_q.infinity = 0;
  }
  EVP_PKEY *key;
  EVP_PKEY *peer;  // the other side of the key agreement
  affine_point_t q, peer_q;
  bigval_t d, e, sig[2];
  Bytes digest;
  // Holds r and s as separate 32-byte strings, not a DER encoding; BM_OpenSSL_P256Verify builds
  // the DER form from them.
  std::pair<Bytes, Bytes> der_sig;
};

EcBench &Ec() {
  static EcBench b;
  return b;
}

void BM_Kernel_P256Sign(benchmark::State &st) {
  // A local result, so that the timed signing leaves the fixture's b.sig alone for the verify
  // case.
  EcBench &b = Ec();
  bigval_t sig[2];
  {
    // An ECDSA signature depends on a per-signature nonce, so there are no reference bytes to
    // compare with as there are for RSA. The result is checked by verifying it, here in the kernel
    // and below in OpenSSL.
    Require(ECDSA_sign(&b.e, &b.d, sig) == 0 && ECDSA_verify(&b.e, &b.q, sig) == 0, "kernel ECDSA round trip");
    Bytes r(32), s(32);
    bigval_to_bytes(&sig[0], r.data(), 32);
    bigval_to_bytes(&sig[1], s.data(), 32);
    Require(pk::EcdsaVerify(b.key, b.digest, r, s), "OpenSSL refuses the kernel's ECDSA signature");
  }
  for (auto _ : st) benchmark::DoNotOptimize(ECDSA_sign(&b.e, &b.d, sig));
}
void BM_OpenSSL_P256Sign(benchmark::State &st) {
  EcBench &b = Ec();
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(b.key, nullptr);
  EVP_PKEY_sign_init(c);
  // A DER signature for P-256 takes at most 72 bytes: a 2-byte sequence header and two integers of
  // 2 + 33 bytes each, so 80 is enough.
  Bytes der(80);
  {
    size_t len = der.size();
    Require(EVP_PKEY_sign(c, der.data(), &len, b.digest.data(), 32) == 1, "OpenSSL ECDSA sign");
  }
  for (auto _ : st) {
    // The DER length varies with the leading bits of r and s. If the returned length were carried
    // over, the next call could be told of a buffer smaller than the maximum and refuse it, and
    // the loop would then time failures.
    size_t len = der.size();
    benchmark::DoNotOptimize(EVP_PKEY_sign(c, der.data(), &len, b.digest.data(), 32));
  }
  EVP_PKEY_CTX_free(c);
}
void BM_Kernel_P256Verify(benchmark::State &st) {
  EcBench &b = Ec();
  {
    // OpenSSL's signature too.
    bigval_t theirs[2];
    bigval_from_bytes(b.der_sig.first.data(), &theirs[0], 32);
    bigval_from_bytes(b.der_sig.second.data(), &theirs[1], 32);
    // The kernel must accept both its own signature and OpenSSL's, but only its own is timed.
    Require(ECDSA_verify(&b.e, &b.q, b.sig) == 0 && ECDSA_verify(&b.e, &b.q, theirs) == 0,
            "the kernel refuses a valid ECDSA signature");
  }
  for (auto _ : st) benchmark::DoNotOptimize(ECDSA_verify(&b.e, &b.q, b.sig));
}
void BM_OpenSSL_P256Verify(benchmark::State &st) {
  EcBench &b = Ec();
  ECDSA_SIG *sig = ECDSA_SIG_new();
  // ECDSA_SIG_set0 takes ownership of both numbers, so ECDSA_SIG_free at the end releases them
  // too.
  ECDSA_SIG_set0(sig, BN_bin2bn(b.der_sig.first.data(), 32, nullptr), BN_bin2bn(b.der_sig.second.data(), 32, nullptr));
  unsigned char *der = nullptr;
  // With der null, OpenSSL allocates the buffer, hence the OPENSSL_free below. EVP_PKEY_verify
  // wants DER, so its time includes decoding r and s, which the kernel's case receives already
  // loaded.
  const int n = i2d_ECDSA_SIG(sig, &der);
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(b.key, nullptr);
  EVP_PKEY_verify_init(c);
  Require(EVP_PKEY_verify(c, der, static_cast<size_t>(n), b.digest.data(), 32) == 1, "OpenSSL ECDSA round trip");
  for (auto _ : st) benchmark::DoNotOptimize(EVP_PKEY_verify(c, der, static_cast<size_t>(n), b.digest.data(), 32));
  EVP_PKEY_CTX_free(c);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
}
// Key agreement with an OpenSSL peer: the shared x equals OpenSSL's.
void BM_Kernel_P256Ecdh(benchmark::State &st) {
  EcBench &b = Ec();
  bigval_t shared;
  // Success is 1 here, whereas ECDSA_sign and ECDSA_verify answer 0. Copying the test from those
  // cases would invert it.
  Require(ECDH_derive(&shared, &b.d, &b.peer_q) == 1, "kernel ECDH");
  Bytes x(32);
  bigval_to_bytes(&shared, x.data(), 32);
  Require(x == pk::Derive(b.key, b.peer), "the kernel's ECDH secret differs from OpenSSL's");
  for (auto _ : st) benchmark::DoNotOptimize(ECDH_derive(&shared, &b.d, &b.peer_q));
}
void BM_OpenSSL_P256Ecdh(benchmark::State &st) {
  EcBench &b = Ec();
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(b.key, nullptr);
  EVP_PKEY_derive_init(c);
  // The peer is set once, so whatever OpenSSL does to accept the key is outside the time. The
  // kernel's call is given the peer point on each round.
  EVP_PKEY_derive_set_peer(c, b.peer);
  uint8_t secret[32];
  size_t len = sizeof secret;
  Require(EVP_PKEY_derive(c, secret, &len) == 1 && len == 32, "OpenSSL ECDH");
  for (auto _ : st) {
    len = sizeof secret;
    EVP_PKEY_derive(c, secret, &len);
    benchmark::DoNotOptimize(secret);
  }
  EVP_PKEY_CTX_free(c);
}


// A root and a leaf it signed (RSA-2048, sha256WithRSAEncryption).
struct CertBench {
  CertBench() {
    root_key = pk::GenRsa(2048);
    leaf_key = pk::GenRsa(2048);
    // The root comes first, because the leaf takes its issuer name and authority key identifier
    // from it. A null issuer makes the certificate self-issued.
    root = Make("Bench Root", root_key, nullptr, root_key, true);
    leaf = Make("Bench Leaf", leaf_key, root, root_key, false);
    root_der = Der(root);
    leaf_der = Der(leaf);
    secx509_init();
    // The record points into root_der, so those bytes must stay unchanged and in place as long as
    // root_rec is used. root_rec starts as null, and BM_Kernel_CertParse_PooledRecord tests it.
    secx509_parse_certificate(root_der.data(), static_cast<uint32_t>(root_der.size()), &root_rec, nullptr);
    // The kernel's clock value counts seconds from a point 315964800 seconds after the Unix epoch.
    // It is taken once and falls inside the validity period, which begins an hour before the
    // certificate is made.
    now = static_cast<uint32_t>(std::time(nullptr) - 315964800);
  }
  static X509 *Make(const char *cn, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuer_key, bool ca) {
    X509 *x = X509_new();
    // The version field is zero-based: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ca ? 1 : 2);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 365);
    X509_NAME *name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    X509_set_subject_name(x, name);
    X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509_NAME_free(name);
    // The key must be in place before the extensions are built, since the "hash" subject key
    // identifier is computed from it.
    X509_set_pubkey(x, key);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
    // The order matters: "keyid:always" copies the subject key identifier of the issuer. For the
    // root the issuer is x itself, so that extension must already have been added or building the
    // authority identifier fails.
    for (const auto &[nid, value] : {std::pair<int, const char *>{NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE"},
                                     {NID_key_usage, ca ? "critical,keyCertSign" : "critical,digitalSignature"},
                                     {NID_subject_key_identifier, "hash"},
                                     {NID_authority_key_identifier, "keyid:always"}}) {
      X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      // X509_add_ext stores a copy, so the extension is freed on the next line; -1 appends it at
      // the end.
      X509_add_ext(x, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers all the fields set above; a later change
    // would invalidate it.
    X509_sign(x, issuer_key, EVP_sha256());
    return x;
  }
  static Bytes Der(X509 *x) {
    unsigned char *p = nullptr;
    const int n = i2d_X509(x, &p);
    Bytes out(p, p + n);
    OPENSSL_free(p);
    return out;
  }
  EVP_PKEY *root_key, *leaf_key;
  X509 *root, *leaf;
  Bytes root_der, leaf_der;
  secx509_cert *root_rec = nullptr;
  uint32_t now = 0;
};

CertBench &Certs() {
  static CertBench b;
  return b;
}

// Certificate parsing. The kernel reads the fields in place into a flat
// record (pointers into the DER), decodes its extensions and digests the
// signed part with SHA-256; OpenSSL's d2i_X509 builds a tree that copies
// every field, and X509_get_extension_flags decodes every extension and
// digests the whole certificate with SHA-1. The names say which: the
// "FreshRecord" / "FreshTree" pair both take a new object per parse and give
// it back (pool record against heap tree), "PooledRecord" is the kernel
// refilling the record its caller keeps (no OpenSSL peer).
void CheckKernelParse(CertBench &b, secx509_cert *rec) {
  const unsigned char *p = b.leaf_der.data();
  X509 *x = d2i_X509(nullptr, &p, static_cast<long>(b.leaf_der.size()));
  unsigned char *tbs = nullptr;
  const int tbs_len = x != nullptr ? i2d_re_X509_tbs(x, &tbs) : -1;
  unsigned char want[32];
  unsigned int want_len = 0;
  Require(tbs_len > 0 && EVP_Digest(tbs, static_cast<size_t>(tbs_len), want, &want_len, EVP_sha256(), nullptr) == 1 &&
              rec->tbs_digest_len == 32 && std::memcmp(rec->tbs_digest, want, 32) == 0,
          "the kernel's digest of the signed part differs from OpenSSL's");
  OPENSSL_free(tbs);
  X509_free(x);
}
void BM_Kernel_CertParse_PooledRecord(benchmark::State &st) {
  CertBench &b = Certs();
  secx509_cert *rec = nullptr;
  Require(b.root_rec != nullptr &&
              secx509_parse_certificate(b.leaf_der.data(), static_cast<uint32_t>(b.leaf_der.size()), &rec, nullptr) ==
                  0 &&
              rec != nullptr,
          "the kernel does not parse the certificates");
  CheckKernelParse(b, rec);
  // rec already holds a record from the check above, so each round passes it back in to be
  // refilled; it is freed once, after the loop.
  for (auto _ : st) {
    benchmark::DoNotOptimize(
        secx509_parse_certificate(b.leaf_der.data(), static_cast<uint32_t>(b.leaf_der.size()), &rec, nullptr));
  }
  secx509_cert_free(rec);
}
void BM_Kernel_CertParse_FreshRecord(benchmark::State &st) {
  CertBench &b = Certs();
  {
    secx509_cert *rec = nullptr;
    Require(secx509_parse_certificate(b.leaf_der.data(), static_cast<uint32_t>(b.leaf_der.size()), &rec, nullptr) ==
                    0 &&
                rec != nullptr,
            "the kernel does not parse the certificates");
    CheckKernelParse(b, rec);
    Require(secx509_cert_free(rec) == 0, "the kernel does not take its record back");
  }
  for (auto _ : st) {
    secx509_cert *rec = nullptr;
    benchmark::DoNotOptimize(
        secx509_parse_certificate(b.leaf_der.data(), static_cast<uint32_t>(b.leaf_der.size()), &rec, nullptr));
    // Giving the record back is part of the measured work. Without it each round would take one
    // more record from the pool.
    secx509_cert_free(rec);
  }
}
void BM_OpenSSL_CertParse_FreshTree(benchmark::State &st) {
  CertBench &b = Certs();
  {
    const unsigned char *p = b.leaf_der.data();
    X509 *x = d2i_X509(nullptr, &p, static_cast<long>(b.leaf_der.size()));
    // Asking for the flags makes OpenSSL decode the extensions, which d2i_X509 alone does not do.
    // The key usage must be exactly what Make gave the leaf.
    Require(x != nullptr && (X509_get_extension_flags(x) & EXFLAG_INVALID) == 0 &&
                X509_get_key_usage(x) == KU_DIGITAL_SIGNATURE,
            "OpenSSL does not parse the certificate");
    X509_free(x);
  }
  for (auto _ : st) {
    // d2i_X509 moves p past the certificate it has read, so each round starts again from the
    // beginning.
    const unsigned char *p = b.leaf_der.data();
    X509 *x = d2i_X509(nullptr, &p, static_cast<long>(b.leaf_der.size()));
    benchmark::DoNotOptimize(X509_get_extension_flags(x));
    X509_free(x);
  }
}
void BM_Kernel_ChainVerify(benchmark::State &st) {
  CertBench &b = Certs();
  // The list and the context only point to these locals, so they have to live until the loop ends.
  secx509_cert *cas[] = {b.root_rec};
  const secx509_ca_list ca_list = {cas, 1};
  const secx509_verify_ctx ctx = {-1, 5, &ca_list};
  secx509_cert *leaf = nullptr;
  {
    Require(secx509_parse_certificate(b.leaf_der.data(), static_cast<uint32_t>(b.leaf_der.size()), &leaf, nullptr) ==
                0,
            "the kernel does not parse the certificate");
    secx509_cert_list list{};
    list.cert[0] = leaf;
    list.count = 1;
    uint32_t mask = 0;
    Require(secx509_verify_cert_list(&list, &ctx, b.now, &mask, 0) == 0, "the kernel does not verify the chain");
  }
  for (auto _ : st) {
    // The leaf is parsed again on every round, as in the OpenSSL case, so both times cover parsing
    // plus verification. The trusted root is prepared beforehand in both.
    secx509_parse_certificate(b.leaf_der.data(), static_cast<uint32_t>(b.leaf_der.size()), &leaf, nullptr);
    secx509_cert_list list{};
    list.cert[0] = leaf;
    list.count = 1;
    uint32_t mask = 0;
    if (secx509_verify_cert_list(&list, &ctx, b.now, &mask, 0) != 0) st.SkipWithError("chain not verified");
  }
  secx509_cert_free(leaf);
}
void BM_OpenSSL_ChainVerify(benchmark::State &st) {
  CertBench &b = Certs();
  X509_STORE *store = X509_STORE_new();
  // The store takes its own reference, so b.root still belongs to the fixture after
  // X509_STORE_free.
  X509_STORE_add_cert(store, b.root);
  {
    const unsigned char *p = b.leaf_der.data();
    X509 *x = d2i_X509(nullptr, &p, static_cast<long>(b.leaf_der.size()));
    X509_STORE_CTX *c = X509_STORE_CTX_new();
    Require(x != nullptr && c != nullptr && X509_STORE_CTX_init(c, store, x, nullptr) == 1 && X509_verify_cert(c) == 1,
            "OpenSSL does not verify the chain");
    X509_STORE_CTX_free(c);
    X509_free(x);
  }
  for (auto _ : st) {
    const unsigned char *p = b.leaf_der.data();
    X509 *x = d2i_X509(nullptr, &p, static_cast<long>(b.leaf_der.size()));
    // A store context serves one verification, so creating and freeing it is part of each round.
    // It borrows x, which is why it is freed first.
    X509_STORE_CTX *c = X509_STORE_CTX_new();
    X509_STORE_CTX_init(c, store, x, nullptr);
    if (X509_verify_cert(c) != 1) st.SkipWithError("chain not verified");
    X509_STORE_CTX_free(c);
    X509_free(x);
  }
  X509_STORE_free(store);
}

// Registration only records the functions; they run from main, in this order, which puts the
// kernel's and OpenSSL's results side by side.
BENCHMARK(BM_Kernel_RsaVerify2048);
BENCHMARK(BM_OpenSSL_RsaVerify2048);
BENCHMARK(BM_Kernel_RsaSign2048);
BENCHMARK(BM_OpenSSL_RsaSign2048);
BENCHMARK(BM_OpenSSL_RsaSign2048_NoCrt);
BENCHMARK(BM_Kernel_P256Sign);
BENCHMARK(BM_OpenSSL_P256Sign);
BENCHMARK(BM_Kernel_P256Verify);
BENCHMARK(BM_OpenSSL_P256Verify);
BENCHMARK(BM_Kernel_P256Ecdh);
BENCHMARK(BM_OpenSSL_P256Ecdh);
BENCHMARK(BM_Kernel_CertParse_PooledRecord);
BENCHMARK(BM_Kernel_CertParse_FreshRecord);
BENCHMARK(BM_OpenSSL_CertParse_FreshTree);
BENCHMARK(BM_Kernel_ChainVerify);
BENCHMARK(BM_OpenSSL_ChainVerify);

}  // namespace

int main(int argc, char **argv) {
  // The benchmark thread is CPU 0 of the simulated machine (the kernel
  // heap and the random generator live there).
  securehw::bind_thread(0, 1, true);
  // The setup from here to engine_machine_up must precede RunSpecifiedBenchmarks, because the
  // cases and the fixtures they build on first use call into the kernel.
  zazez_port_sysreg_write(ZAZEZ_SYSREG_VBAR_EL3, reinterpret_cast<uintptr_t>(zazez_mon_vectors()));
  zazez_port_daif_write(0x1C0);
  zazez_diag_area_init();
  engine_machine_up(securehw::ce::kVersion53);  // certificate digests run on the engine
  benchmark::Initialize(&argc, argv);
  // No case asks for more threads, so all of them run on this thread, the one bound to CPU 0
  // above.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
