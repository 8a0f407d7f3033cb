// Signing and verification through the device while the secure app's finish
// answer is cut, stretched or replaced: a signing operation ends with a
// signature of the key's size or fails, whatever the algorithm, and an EC
// verification without a usable signature fails in the module. OpenSSL is the
// oracle for the genuine signatures and for the key's modulus.
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/rsa.h>

#include "keymaster_fixture.h"

namespace kmtest {
namespace {

constexpr uint32_t kFinish = 0x112;
constexpr auto kBadAnswer = static_cast<keymaster_error_t>(-1000);

// The modulus of an exported RSA key, big-endian.
Bytes Modulus(const Bytes& spki) {
  Pkey key = ParseSpki(spki);
  if (!key) return {};
  BIGNUM* n = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), "n", &n) != 1) return {};
  Bytes out(static_cast<size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, out.data());
  BN_free(n);
  return out;
}

bool RsaVerifies(const Bytes& spki, const Bytes& msg, const Bytes& sig) {
  Pkey key = ParseSpki(spki);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = key &&
                  EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                  EVP_DigestVerify(ctx, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// The finish answer's output replaced by `out` (its length and bytes).
std::function<void(uint32_t, uint8_t*, uint32_t)> FinishOutput(const Bytes& out) {
  return [out](uint32_t cmd, uint8_t* rsp, uint32_t) {
    if (cmd != kFinish) return;
    Put32(rsp + 12, static_cast<uint32_t>(out.size()));
    if (!out.empty()) std::memcpy(rsp + Get32(rsp + 8), out.data(), out.size());
  };
}

class Signing : public KeymasterTest {};

TEST_F(Signing, RsaSignatureOfTheKeysSizeOrFailure) {
  const Bytes msg = {'p', 'a', 'y'};
  for (bool old_set : {false, true}) {
    SCOPED_TRACE(old_set ? "old set" : "new set");
    sim::Reset();
    log_.Start();
    ASSERT_EQ(0, Open(2, old_set ? 14 : 15));
    Params p = RsaParams(1024);
    keymaster_key_blob_t key = Generate(p);
    const Bytes spki = ExportSpki(key);
    const Bytes n = Modulus(spki);
    ASSERT_EQ(128u, n.size());

    // The app's own signature goes through and verifies.
    Bytes sig;
    ASSERT_EQ(KM_ERROR_OK, Sign(key, msg, &sig)) << log_.All();
    EXPECT_EQ(128u, sig.size());
    EXPECT_TRUE(RsaVerifies(spki, msg, sig));

    Bytes below_n = n;
    below_n.back() = static_cast<uint8_t>(below_n.back() - 1);  // n is odd
    struct Case {
      const char* what;
      Bytes out;
      keymaster_error_t expected;
    };
    const Case cases[] = {
        {"empty", {}, kBadAnswer},
        {"one byte", {0x01}, kBadAnswer},
        {"one byte short", Bytes(sig.begin(), sig.end() - 1), kBadAnswer},
        {"one byte long",
         [&] {
           Bytes b(1, 0);
           b.insert(b.end(), sig.begin(), sig.end());
           return b;
         }(),
         kBadAnswer},
        {"all ones", Bytes(128, 0xFF), kBadAnswer},
        {"equal to n", n, kBadAnswer},
        {"n - 1", below_n, KM_ERROR_OK},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      sim::SetReplyHook(FinishOutput(c.out));
      Bytes got = {0xEE};
      EXPECT_EQ(c.expected, Sign(key, msg, &got)) << log_.All();
      sim::SetReplyHook(nullptr);
      EXPECT_EQ(c.expected == KM_ERROR_OK ? c.out : Bytes{}, got);
    }
    EXPECT_TRUE(km_rsa_sign_ops.empty() && km_rsa_sign_ops_old.empty());

    // Without the modulus (the export at begin refused), the key's size from
    // its blob still bounds the answer.
    sim::SetReplyHook([](uint32_t cmd, uint8_t* rsp, uint32_t room) {
      if (cmd == 0x10c) Put32(rsp, static_cast<uint32_t>(KM_ERROR_INVALID_KEY_BLOB));
      FinishOutput(Bytes(127, 0x01))(cmd, rsp, room);
    });
    Bytes got;
    EXPECT_EQ(kBadAnswer, Sign(key, msg, &got));
    EXPECT_TRUE(got.empty());
    sim::SetReplyHook(nullptr);

    // An operation aborted between begin and finish leaves no record.
    const keymaster_operation_handle_t op = BeginSign(key);
    ASSERT_NE(0u, op);
    EXPECT_FALSE(km_rsa_sign_ops.empty() && km_rsa_sign_ops_old.empty());
    EXPECT_EQ(KM_ERROR_OK, dev_->abort(dev_, op));
    EXPECT_TRUE(km_rsa_sign_ops.empty() && km_rsa_sign_ops_old.empty());
    FreeBlob(&key);
    Close();
  }
}

// A DER ECDSA signature with r and s as given.
Bytes Der(const Bytes& r, const Bytes& s) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(r.data(), static_cast<int>(r.size()), nullptr),
                 BN_bin2bn(s.data(), static_cast<int>(s.size()), nullptr));
  unsigned char* p = nullptr;
  const int len = i2d_ECDSA_SIG(sig, &p);
  Bytes out(p, p + len);
  OPENSSL_free(p);
  ECDSA_SIG_free(sig);
  return out;
}

TEST_F(Signing, EcVerificationWithoutAUsableSignatureFailsInTheModule) {
  const Bytes msg = {1, 2, 3, 4};
  for (bool old_set : {false, true}) {
    SCOPED_TRACE(old_set ? "old set" : "new set");
    sim::Reset();
    log_.Start();
    ASSERT_EQ(0, Open(2, old_set ? 14 : 15));
    Params p = EcSignParams(256);
    keymaster_key_blob_t key = Generate(p);
    Bytes good;
    ASSERT_EQ(KM_ERROR_OK, Sign(key, msg, &good));
    const Bytes no_bytes;
    const Bytes zero_s = Der({0x12, 0x34}, {0x00});
    const Bytes trailing = [&] {
      Bytes b = good;
      b.push_back(0);
      return b;
    }();
    const Bytes not_der = {0x30, 0x03, 0x02, 0x01};
    struct Case {
      const char* what;
      const Bytes* sig;  // null: no signature blob at all
      bool null_data;
      keymaster_error_t expected;
    };
    const Case cases[] = {
        {"no signature blob", nullptr, false, KM_ERROR_INVALID_ARGUMENT},
        {"null data", &good, true, KM_ERROR_VERIFICATION_FAILED},
        {"empty", &no_bytes, false, KM_ERROR_VERIFICATION_FAILED},
        {"s = 0", &zero_s, false, KM_ERROR_VERIFICATION_FAILED},
        {"trailing byte", &trailing, false, KM_ERROR_VERIFICATION_FAILED},
        {"truncated DER", &not_der, false, KM_ERROR_VERIFICATION_FAILED},
        {"genuine", &good, false, KM_ERROR_OK},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Params in;
      in.Enum(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256);
      keymaster_operation_handle_t op = 0;
      ASSERT_EQ(KM_ERROR_OK, dev_->begin(dev_, KM_PURPOSE_VERIFY, &key, in.Set(), nullptr, &op));
      const keymaster_blob_t part = {msg.data(), msg.size()};
      size_t consumed = 0;
      ASSERT_EQ(KM_ERROR_OK, dev_->update(dev_, op, nullptr, &part, &consumed, nullptr, nullptr));
      const size_t sent = Sent();
      keymaster_blob_t signature = {nullptr, 0};
      if (c.sig) signature = {c.null_data ? nullptr : c.sig->data(), c.sig->size()};
      keymaster_blob_t out{};
      EXPECT_EQ(c.expected,
                dev_->finish(dev_, op, nullptr, c.sig ? &signature : nullptr, nullptr, &out));
      EXPECT_EQ(nullptr, out.data);
      const std::vector<uint32_t> after(
          sim::GetStats().commands.begin() + static_cast<std::ptrdiff_t>(sent),
          sim::GetStats().commands.end());
      // Refused in the module: the app's operation ends with an abort, and no
      // finish reaches the app.
      EXPECT_EQ(c.expected == KM_ERROR_OK ? std::vector<uint32_t>{kFinish}
                                          : std::vector<uint32_t>{0x113u},
                after);
      EXPECT_TRUE(km_ec_ops.empty() && km_ec_ops_old.empty());
    }
    FreeBlob(&key);
    Close();
  }
}

}  // namespace
}  // namespace kmtest
