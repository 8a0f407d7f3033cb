// DES and triple DES: FIPS 46-3 / FIPS 81 known answers, triple DES with
// equal keys against single DES, and OpenSSL (DES-EDE3) on random input.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "hostsub/app_host.h"
#include "secure/appbase/symmetric/des.h"
#include "secure/appbase/tests/openssl_oracle.h"

namespace {

// Every context built by Make is owned by the fixture through made_ and freed at teardown, so
// tests can use the returned pointers freely but must not free them.
class DesTest : public ::testing::Test {
 protected:
  // The body runs before the members are destroyed, so app_ still exists while the contexts are
  // freed and its count of live blocks can show a leak.
  ~DesTest() override {
    for (sekra_des_ctx_t*& c : made_) sekra_des_free(&c);
    EXPECT_EQ(app_.live_blocks(), 0u);
  }
  // As the tests use it, alg 0 is single DES with an 8-byte key and alg 1 triple DES with 24
  // bytes; dir 0 encrypts and 1 decrypts; mode 0 is ECB and 1 is CBC. The checks are EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  sekra_des_ctx_t* Make(uint32_t alg, uint32_t dir, uint8_t mode, const Bytes& key,
                        const Bytes& iv = {}) {
    sekra_des_ctx_t* c = nullptr;
    EXPECT_EQ(sekra_des_init(&c, alg), 0u);
    // Registered before any parameter is set, so the context is freed even if a later expectation
    // fails.
    made_.push_back(c);
    EXPECT_EQ(sekra_des_set_param(c, SEKRA_DES_PARAM_DIRECTION, &dir, 4), 0u);
    EXPECT_EQ(sekra_des_set_param(c, SEKRA_DES_PARAM_KEY, key.data(),
                                  static_cast<uint32_t>(key.size())),
              0u);
    if (!iv.empty()) {
      EXPECT_EQ(sekra_des_set_param(c, SEKRA_DES_PARAM_IV, iv.data(), 8), 0u);
    }
    EXPECT_EQ(sekra_des_set_param(c, SEKRA_DES_PARAM_MODE, &mode, 1), 0u);
    return c;
  }
  // The default out_len of SIZE_MAX gives an output as long as the input; another value sets the
  // output size itself, as for the short-output case. A caller that passes no status sees a
  // failure only through the bytes returned.
  static Bytes Data(sekra_des_ctx_t* c, const Bytes& in, uint32_t* status = nullptr,
                    size_t out_len = SIZE_MAX) {
    Bytes out(out_len == SIZE_MAX ? in.size() : out_len);
    sekra_crypto_buf_t ib = {const_cast<uint8_t*>(in.data()), static_cast<uint32_t>(in.size())};
    sekra_crypto_buf_t ob = {out.data(), static_cast<uint32_t>(out.size())};
    sekra_crypto_buf_list_t ol = {&ob, 1};
    uint32_t s = sekra_des_data(c, &ib, 1, &ol);
    if (status != nullptr) *status = s;
    return out;
  }
  hostsub::HostApp app_;
  std::vector<sekra_des_ctx_t*> made_;
};

TEST_F(DesTest, KnownAnswersBothDirections) {
  struct Kat {
    const char* key;
    const char* pt;
    const char* ct;
  } kats[] = {
      {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
  };
  for (const Kat& k : kats) {
    EXPECT_EQ(ToHex(Data(Make(0, 0, 0, Hex(k.key)), Hex(k.pt))), k.ct);
    EXPECT_EQ(ToHex(Data(Make(0, 1, 0, Hex(k.key)), Hex(k.ct))), k.pt);
  }
  // FIPS 81 CBC example.
  Bytes pt = Str("Now is the time for all ");
  Bytes key = Hex("0123456789abcdef"), iv = Hex("1234567890abcdef");
  const char* ct = "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6";
  // The text is 24 characters, exactly three blocks, so the ciphertext is 48 hex digits with no
  // padding.
  EXPECT_EQ(ToHex(Data(Make(0, 0, 1, key, iv), pt)), ct);
  EXPECT_EQ(Data(Make(0, 1, 1, key, iv), Hex(ct)), pt);
}

TEST_F(DesTest, TripleWithEqualKeysIsSingleAndCbcContinues) {
  std::mt19937 rng(61);
  Bytes k = RandomBytes(rng, 8);
  Bytes k3 = k;
  k3.insert(k3.end(), k.begin(), k.end());
  k3.insert(k3.end(), k.begin(), k.end());
  Bytes pt = RandomBytes(rng, 64), iv = RandomBytes(rng, 8);
  // Triple DES encrypts, decrypts and encrypts again; with one key in all three places the first
  // two steps cancel, leaving single DES.
  EXPECT_EQ(Data(Make(1, 0, 0, k3), pt), Data(Make(0, 0, 0, k), pt));
  EXPECT_EQ(Data(Make(1, 1, 0, k3), pt), Data(Make(0, 1, 0, k), pt));
  sekra_des_ctx_t* one = Make(1, 0, 1, k3, iv);
  sekra_des_ctx_t* two = Make(1, 0, 1, k3, iv);
  // The same 16 bytes go through one context in a single call and through the other as 8 + 8. The
  // results agree only if the second call chains from the first call's last ciphertext block
  // instead of starting again from the IV.
  Bytes whole = Data(one, Bytes(pt.begin(), pt.begin() + 16));
  Bytes a = Data(two, Bytes(pt.begin(), pt.begin() + 8));
  Bytes b = Data(two, Bytes(pt.begin() + 8, pt.begin() + 16));
  a.insert(a.end(), b.begin(), b.end());
  EXPECT_EQ(a, whole);
  // A key set after the first data call is not used in that direction.
  Bytes other = RandomBytes(rng, 24);
  sekra_des_ctx_t* e = Make(1, 0, 0, k3);
  Bytes first = Data(e, pt);
  // ECB carries nothing between calls, so a different second output could only come from the new
  // key.
  sekra_des_set_param(e, SEKRA_DES_PARAM_KEY, other.data(), 24);
  EXPECT_EQ(Data(e, pt), first);
}

TEST_F(DesTest, MatchesOpenSslTripleDesOnRandomInput) {
  std::mt19937 rng(67);
  for (int i = 0; i < 30; ++i) {
    Bytes key = RandomBytes(rng, 24), iv = RandomBytes(rng, 8);
    // The length is 8 to 128 bytes in whole blocks, since rng() % 16 adds 0 to 15 blocks to the
    // first.
    Bytes pt = RandomBytes(rng, 8 * (1 + rng() % 16));
    bool cbc = i % 2 == 1;
    const EVP_CIPHER* cipher = cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb();
    Bytes want = oracle::Run(cipher, true, key, cbc ? iv : Bytes{}, pt);
    ASSERT_EQ(Data(Make(1, 0, cbc ? 1 : 0, key, cbc ? iv : Bytes{}), pt), want) << i;
    ASSERT_EQ(Data(Make(1, 1, cbc ? 1 : 0, key, cbc ? iv : Bytes{}), want), pt) << i;
  }
}

TEST_F(DesTest, Refusals) {
  sekra_des_ctx_t* c = nullptr;
  ASSERT_EQ(sekra_des_init(&c, 0), 0u);
  made_.push_back(c);
  uint8_t mode = 2;
  EXPECT_EQ(sekra_des_set_param(c, SEKRA_DES_PARAM_MODE, &mode, 1), 16u);
  Bytes iv16(16), key25(25, 1), key7(7, 1);
  EXPECT_EQ(sekra_des_set_param(c, SEKRA_DES_PARAM_IV, iv16.data(), 16), 16u);
  // The lengths 25 and 7 lie just outside the 24 bytes of a triple key and the 8 of a single one.
  EXPECT_EQ(sekra_des_set_param(c, SEKRA_DES_PARAM_KEY, key25.data(), 25), 16u);  // past the field
  EXPECT_EQ(sekra_des_set_param(c, SEKRA_DES_PARAM_KEY, key7.data(), 7), 16u);
  EXPECT_EQ(sekra_des_set_param(c, 5, key7.data(), 7), 16u);
  EXPECT_EQ(sekra_des_set_param(c, SEKRA_DES_PARAM_KEY, nullptr, 8), 16u);
  uint32_t status = 0;
  Data(c, Bytes(12, 0), &status);
  EXPECT_EQ(status, 16u);  // whole blocks only
  Data(c, Bytes(16, 0), &status, 8);
  EXPECT_EQ(status, 16u);  // output too short
  uint32_t dir = 2;
  sekra_des_set_param(c, SEKRA_DES_PARAM_DIRECTION, &dir, 4);
  Data(c, Bytes(8, 0), &status);
  EXPECT_EQ(status, 16u);
  sekra_des_ctx_t* bad_alg = nullptr;
  // Init accepts the unknown algorithm 2, so the context exists and has to be registered for
  // freeing; the refusal comes from the data call.
  ASSERT_EQ(sekra_des_init(&bad_alg, 2), 0u);
  made_.push_back(bad_alg);
  Data(bad_alg, Bytes(8, 0), &status);
  EXPECT_EQ(status, 16u);
  // Free wipes and clears the cell.
  sekra_des_ctx_t* f = nullptr;
  ASSERT_EQ(sekra_des_init(&f, 0), 0u);
  EXPECT_EQ(sekra_des_free(&f), 0u);
  EXPECT_EQ(f, nullptr);
  app_.FailAllocationsAfter(0);
  // A failed allocation gives 15, distinct from the 16 of refused arguments, and leaves the cell
  // null with nothing to free.
  EXPECT_EQ(sekra_des_init(&f, 0), 15u);
  EXPECT_EQ(f, nullptr);
  app_.FailAllocationsAfter(-1);
}

}  // namespace
