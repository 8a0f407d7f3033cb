// Certificate chains made by x509_chains/make_chains.sh through the kernel's
// parser and chain walk, with OpenSSL's strict verification as the oracle:
// the sound chains pass both, and each chain `openssl verify -x509_strict`
// refuses (a violated critical name constraint, a version 1 intermediate, an
// extension given twice, a path length exceeded below an intermediate or
// below the trust anchor) is refused by the kernel too, whatever the purpose.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "secure/appbase/tests/test_support.h"
#include "secure/kernel/crypto/pk/secx509.h"

namespace crypto_x509_chain_test {

// A fixture certificate; empty (and the test failed) when it is missing.
Bytes Fixture(const std::string &name) {
  const std::string path = std::string(X509_CHAINS_DIR) + "/" + name + ".der";
  std::ifstream in(path, std::ios::binary);
  Bytes der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (der.empty()) ADD_FAILURE() << "missing certificate fixture " << path;
  return der;
}

X509 *ToX509(const Bytes &der) {
  const unsigned char *p = der.data();
  return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// OpenSSL's verdict on chain (leaf first, then its issuers) under the trust
// anchor, with the strict checks of `openssl verify -x509_strict`, now.
int OpenSslStrict(const Bytes &anchor, const std::vector<Bytes> &chain) {
  X509_STORE *store = X509_STORE_new();
  X509 *root = ToX509(anchor);
  X509_STORE_add_cert(store, root);
  STACK_OF(X509) *untrusted = sk_X509_new_null();
  for (size_t i = 1; i < chain.size(); ++i) sk_X509_push(untrusted, ToX509(chain[i]));
  X509 *leaf = ToX509(chain[0]);
  X509_STORE_CTX *ctx = X509_STORE_CTX_new();
  int err = -1;
  if (root != nullptr && leaf != nullptr && X509_STORE_CTX_init(ctx, store, leaf, untrusted) == 1) {
    X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_X509_STRICT);
    err = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
  }
  X509_STORE_CTX_free(ctx);
  X509_free(leaf);
  sk_X509_pop_free(untrusted, X509_free);
  X509_free(root);
  X509_STORE_free(store);
  return err;
}

uint32_t GpsNow() { return static_cast<uint32_t>(std::time(nullptr) - 315964800); }

struct Verdict {
  uint32_t parse = 0;   // the first failed parse's code, or 0
  uint32_t result = 0;  // the walk's result (when everything parsed)
  uint32_t mask = 0;
};

class Chains : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(secx509_init(), 0u); }
  void TearDown() override { secx509_deinit(); }

  // The kernel's walk of chain to the trust anchor, at the current time.
  static Verdict Kernel(const Bytes &anchor, const std::vector<Bytes> &chain, int32_t purpose) {
    Verdict v;
    std::vector<secx509_cert *> held;
    auto parse = [&](const Bytes &der) -> secx509_cert * {
      secx509_cert *c = nullptr;
      const uint32_t r = secx509_parse_certificate(der.data(), static_cast<uint32_t>(der.size()), &c, nullptr);
      if (c != nullptr) held.push_back(c);
      if (r != 0 && v.parse == 0) v.parse = r;
      return c;
    };
    secx509_cert *ca = parse(anchor);
    secx509_cert_list list{};
    for (const Bytes &der : chain) list.cert[list.count++] = parse(der);
    if (v.parse == 0) {
      secx509_cert *cas[] = {ca};
      const secx509_ca_list ca_list = {cas, 1};
      const secx509_verify_ctx ctx = {purpose, 5, &ca_list};
      v.result = secx509_verify_cert_list(&list, &ctx, GpsNow(), &v.mask, 0);
    }
    for (secx509_cert *c : held) secx509_cert_free(c);
    return v;
  }
};

TEST_F(Chains, ChainsOpenSslRefusesAreRefusedForEveryPurpose) {
  struct Case {
    const char *what;
    const char *anchor;
    std::vector<const char *> chain;
    int openssl;  // OpenSSL's verification error
    Verdict kernel;
  };
  const Case cases[] = {
      {"sound chain", "root", {"leaf", "inter"}, X509_V_OK, {0, 0, 0}},
      {"sound chain of two intermediates", "root", {"leaf2", "inter2", "inter"}, X509_V_OK, {0, 0, 0}},
      // A critical extension the verifier does not enforce: the certificate
      // carrying it does not parse.
      {"critical name constraint violated", "root", {"leaf_nc", "inter_nc"}, X509_V_ERR_PERMITTED_VIOLATION,
       {SECX509_INVALID, 0, 0}},
      {"version 1 intermediate", "root", {"leaf", "inter_v1"}, X509_V_ERR_INVALID_CA,
       {0, SECX509_NO_ISSUER, 0x200 | 0x40000}},
      {"basic constraints given twice", "root", {"leaf", "inter_dup"}, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
       {SECX509_INVALID, 0, 0}},
      {"intermediate of path length 0 above an intermediate", "root", {"leaf2", "inter2", "inter_pathlen0"},
       X509_V_ERR_PATH_LENGTH_EXCEEDED, {0, SECX509_INVALID, 0x80}},
      {"trust anchor of path length 0 above an intermediate", "root_pathlen0", {"leaf", "inter"},
       X509_V_ERR_PATH_LENGTH_EXCEEDED, {0, SECX509_INVALID, 0x4000}},
  };
  for (const Case &c : cases) {
    const Bytes anchor = Fixture(c.anchor);
    std::vector<Bytes> chain;
    for (const char *name : c.chain) chain.push_back(Fixture(name));
    EXPECT_EQ(OpenSslStrict(anchor, chain), c.openssl) << c.what;
    for (int32_t purpose : {int32_t{-1}, int32_t{0}, int32_t{PURPOSE_SSL_SERVER}}) {
      const Verdict v = Kernel(anchor, chain, purpose);
      EXPECT_EQ(v.parse, c.kernel.parse) << c.what << ", purpose " << purpose;
      EXPECT_EQ(v.result, c.kernel.result) << c.what << ", purpose " << purpose;
      EXPECT_EQ(v.mask, c.kernel.mask) << c.what << ", purpose " << purpose;
    }
  }
}

// Name constraints are not checked by the kernel, so a certificate that
// marks them critical is refused even when its leaf is within them (OpenSSL,
// which checks them, accepts that chain); the single-certificate check turns
// the parser's refusal into 1.
TEST_F(Chains, CriticalExtensionsLeftUncheckedAndDuplicatesAreRefusedAlone) {
  const Bytes root = Fixture("root"), leaf = Fixture("leaf");
  const Bytes inter_nc = Fixture("inter_nc"), inter_dup = Fixture("inter_dup");
  EXPECT_EQ(OpenSslStrict(root, {leaf, inter_nc}), X509_V_OK);
  EXPECT_EQ(Kernel(root, {leaf, inter_nc}, -1).parse, SECX509_INVALID);
  for (const Bytes *der : {&inter_nc, &inter_dup}) {
    secx509_cert *c = nullptr;
    EXPECT_EQ(secx509_parse_and_check_cert(der->data(), static_cast<uint32_t>(der->size()), &c, GpsNow(), 0),
              SECX509_FAIL);
    EXPECT_EQ(c, nullptr);
  }
  // The version 1 certificate itself is well formed: only its place in the
  // chain is refused.
  const Bytes inter_v1 = Fixture("inter_v1");
  secx509_cert *c = nullptr;
  ASSERT_EQ(secx509_parse_certificate(inter_v1.data(), static_cast<uint32_t>(inter_v1.size()), &c, nullptr), 0u);
  EXPECT_EQ(c->version, 0);
  secx509_cert_free(c);
}

}  // namespace crypto_x509_chain_test
