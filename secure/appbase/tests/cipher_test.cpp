// AES cipher interface: every mode through the table operations, against
// SP 800-38A/C/D and RFC 3610 vectors and OpenSSL; streaming at odd splits;
// tag failures and the refusals of the interface.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <gtest/gtest.h>

#include <cstring>

#include "hostsub/app_host.h"
#include "secure/appbase/symmetric/cipher.h"
#include "secure/appbase/symmetric/hash.h"
#include "secure/appbase/tests/openssl_oracle.h"

namespace {

// Runs AES contexts through the interface and checks output, status and leftover memory. A test
// gets a configured context from Make, passes it to Data for a one-shot call or to Stream for
// update and final, then reads the tag with Tag. The fixture owns what Make returns, so tests
// never free those contexts. Direction 0 encrypts and 1 decrypts; status 0 is success.
class CipherTest : public ::testing::Test {
 protected:
  // The destructor body runs before the members are destroyed, so app_ still exists while the
  // contexts are released. The loop takes each pointer by reference because the free call wants
  // the address of the handle. A nonzero block count afterwards means a context or something it
  // allocated was leaked.
  ~CipherTest() override {
    for (sekra_cipher_ctx_t*& c : made_) sekra_cipher_free(&c, 0);
    EXPECT_EQ(app_.live_blocks(), 0u);
  }

  // Mode is set before the IV because the accepted IV length depends on it: 12 bytes are taken in
  // GCM but refused in ECB. The checks are EXPECT rather than ASSERT since a gtest ASSERT can only
  // be used in a function returning void.
  sekra_cipher_ctx_t* Make(uint32_t mode, uint32_t dir, const Bytes& key, const Bytes& iv = {}) {
    sekra_cipher_ctx_t* c = nullptr;
    EXPECT_EQ(sekra_cipher_init(&c, 0), 0u);
    // Recorded before the parameters are set, so a context whose setup fails is still freed at
    // teardown.
    made_.push_back(c);
    EXPECT_EQ(sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_MODE, &mode, 4), 0u);
    EXPECT_EQ(sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_DIRECTION, &dir, 4), 0u);
    EXPECT_EQ(sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_KEY, key.data(),
                                     static_cast<uint32_t>(key.size())),
              0u);
    // An empty iv leaves the parameter unset instead of passing length zero. The nonce tests rely
    // on this to get a GCM or CCM context that never had an IV.
    if (!iv.empty()) {
      EXPECT_EQ(sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_IV, iv.data(),
                                       static_cast<uint32_t>(iv.size())),
                0u);
    }
    return c;
  }

  // Slot 3 over in; status in *status; output of the input's length.
  static Bytes Data(sekra_cipher_ctx_t* c, const Bytes& in, uint32_t* status = nullptr,
                    size_t out_len = SIZE_MAX) {
    // SIZE_MAX stands for "same size as the input"; another value lets a test offer a shorter
    // output. The buffer starts as zeros, so an all-zero result after a failed call means that no
    // plaintext was left in it, whether it was wiped or not written.
    Bytes out(out_len == SIZE_MAX ? in.size() : out_len);
    // The buffer struct has one non-const pointer for both input and output, hence the cast. The
    // compiler therefore cannot catch a write to the input; the CTS test checks for that at run
    // time.
    sekra_crypto_buf_t ib = {const_cast<uint8_t*>(in.data()), static_cast<uint32_t>(in.size())};
    sekra_crypto_buf_t ob = {out.data(), static_cast<uint32_t>(out.size())};
    sekra_crypto_buf_list_t ol = {&ob, 1};
    uint32_t s = sekra_cipher_data(c, &ib, 1, &ol);
    if (status != nullptr) *status = s;
    return out;
  }
  // Input and output descriptors name the same memory, so streaming is tested in place. A length
  // of zero is allowed, as when earlier pieces have already consumed the whole message.
  static uint32_t Stream(sekra_cipher_ctx_t* c, bool final, uint8_t* data, size_t len) {
    sekra_crypto_buf_t ib = {data, static_cast<uint32_t>(len)};
    sekra_crypto_buf_t ob = {data, static_cast<uint32_t>(len)};
    sekra_crypto_buf_list_t ol = {&ob, 1};
    return final ? sekra_cipher_final(c, &ib, 1, &ol) : sekra_cipher_update(c, &ib, 1, &ol);
  }
  // Reads n bytes of the computed tag. Asking for 16 succeeds even when a CCM context uses a
  // shorter tag; callers then compare only the leading bytes.
  static Bytes Tag(sekra_cipher_ctx_t* c, size_t n = 16) {
    Bytes t(n);
    EXPECT_EQ(sekra_cipher_get_param(c, SEKRA_CIPHER_PARAM_TAG, t.data(), static_cast<uint32_t>(n)),
              0u);
    return t;
  }

  hostsub::HostApp app_;
  // Raw owning pointers: nothing but the destructor body frees them, so a test must not free one
  // itself.
  std::vector<sekra_cipher_ctx_t*> made_;
};

const char* kKey = "2b7e151628aed2a6abf7158809cf4f3c";
// Four 16-byte blocks in lowercase hex. The comparisons are made on strings, so the letter case
// has to match what ToHex produces.
const char* kPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710";

TEST_F(CipherTest, Sp80038aVectorsForEcbCbcCtr) {
  struct Case {
    uint32_t mode;
    const char* iv;
    const char* cipher;
  } cases[] = {
      {SEKRA_CIPHER_MODE_ECB, "",
       "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed03068"
       "87b0c785e27e8ad3f8223207104725dd4"},
      {SEKRA_CIPHER_MODE_CBC, "000102030405060708090a0b0c0d0e0f",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
       "3ff1caa1681fac09120eca307586e1a7"},
      {SEKRA_CIPHER_MODE_CTR, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
       "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff5ae4df3edbd5d35e5b4f09020db03e"
       "ab1e031dda2fbe03d1792170a0f3009cee"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    sekra_cipher_ctx_t* e = Make(c.mode, 0, Hex(kKey), Hex(c.iv));
    EXPECT_EQ(ToHex(Data(e, Hex(kPlain))), c.cipher);
    // Decryption gets a fresh context because CBC and CTR advance the stored IV during a call; the
    // one used for encryption would no longer start at the vector's IV.
    sekra_cipher_ctx_t* d = Make(c.mode, 1, Hex(kKey), Hex(c.iv));
    EXPECT_EQ(ToHex(Data(d, Hex(c.cipher))), kPlain);
  }
}

TEST_F(CipherTest, PlainModesMatchOpenSslAndContinueAcrossCalls) {
  // A fixed seed gives the same keys, lengths and data on each run, so a failure can be
  // reproduced.
  std::mt19937 rng(41);
  for (uint32_t mode : {SEKRA_CIPHER_MODE_ECB, SEKRA_CIPHER_MODE_CBC, SEKRA_CIPHER_MODE_CTR}) {
    for (size_t klen : {16, 24, 32}) {
      Bytes key = RandomBytes(rng, klen), iv = RandomBytes(rng, 16);
      // Between 1 and 20 whole blocks, 16 to 320 bytes, because ECB does not take a partial block.
      Bytes pt = RandomBytes(rng, 16 * (1 + rng() % 20));
      const char* name = mode == 0 ? "ecb" : mode == 1 ? "cbc" : "ctr";
      Bytes want = oracle::Run(oracle::Aes(name, klen), true, key, mode == 0 ? Bytes{} : iv, pt);
      sekra_cipher_ctx_t* e = Make(mode, 0, key, mode == 0 ? Bytes{} : iv);
      // Two calls (split on a block boundary) continue one stream.
      size_t half = 16 * (pt.size() / 32);
      // The split rounds down to whole blocks: 48 bytes give 16 and then 32. A 16-byte message
      // gives 0 and 16, so an empty first call must leave the chaining state alone.
      Bytes a = Data(e, Bytes(pt.begin(), pt.begin() + static_cast<long>(half)));
      Bytes b = Data(e, Bytes(pt.begin() + static_cast<long>(half), pt.end()));
      a.insert(a.end(), b.begin(), b.end());
      ASSERT_EQ(a, want) << name << klen;
      sekra_cipher_ctx_t* d = Make(mode, 1, key, mode == 0 ? Bytes{} : iv);
      ASSERT_EQ(Data(d, want), pt) << name << klen;
    }
  }
  // After CBC, slot 5 type 3 hands back the last ciphertext block.
  Bytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 16), pt = RandomBytes(rng, 32);
  sekra_cipher_ctx_t* e = Make(SEKRA_CIPHER_MODE_CBC, 0, key, iv);
  Bytes ct = Data(e, pt);
  Bytes saved(16);
  ASSERT_EQ(sekra_cipher_get_param(e, SEKRA_CIPHER_PARAM_IV, saved.data(), 16), 0u);
  // The last ciphertext block is what CBC chains into the next block, so the stored IV is exactly
  // the state needed to continue the stream.
  EXPECT_EQ(saved, Bytes(ct.end() - 16, ct.end()));
  // A read with a length other than the 16-byte IV is refused, not truncated.
  EXPECT_EQ(sekra_cipher_get_param(e, SEKRA_CIPHER_PARAM_IV, saved.data(), 12), 16u);
}

TEST_F(CipherTest, CtrCarriesAcrossTheWholeCounterAndTakesPartialBlocks) {
  Bytes key = Hex(kKey);
  // The low 48 bits are all ones, so the second block needs a carry into the byte above them. An
  // increment limited to the last 32 bits would give a different second keystream block.
  Bytes iv = Hex("00000000000000000000ffffffffffff");
  sekra_cipher_ctx_t* c = Make(SEKRA_CIPHER_MODE_CTR, 0, key, iv);
  Bytes pt(32, 0x5a);
  Bytes want = oracle::Run(oracle::Aes("ctr", 16), true, key, iv, pt);
  EXPECT_EQ(Data(c, pt), want);
  Bytes next(16);
  sekra_cipher_get_param(c, SEKRA_CIPHER_PARAM_IV, next.data(), 16);
  // Two blocks were used, so the stored counter is the IV plus 2: the first step clears the low
  // six bytes and carries 1 upward, the second makes the last byte 01.
  EXPECT_EQ(ToHex(next), "00000000000000000001000000000001");
  // All 0xFF wraps to zero.
  Bytes ones(16, 0xFF);
  sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_IV, ones.data(), 16);
  uint32_t status = 0;
  // Fifteen bytes still use up a whole counter value, so the counter steps once, from all ones to
  // zero, and the rest of that keystream block is not kept for the next call.
  Data(c, Bytes(15, 1), &status);
  EXPECT_EQ(status, 0u);
  sekra_cipher_get_param(c, SEKRA_CIPHER_PARAM_IV, next.data(), 16);
  EXPECT_EQ(next, Bytes(16, 0));
}

// CBC decryption and CTR run blocks in batches, two at a time: every count
// around the pair and batch edges, in place and apart, with a counter whose
// carry falls inside a batch and a partial last CTR block.
TEST_F(CipherTest, BatchedBlocksMatchOpenSslAtEveryEdge) {
  std::mt19937 rng(62);
  // The last byte f9 reaches ff on the seventh block, and the eighth needs a carry through the low
  // 64 bits into the upper half. That lands between the two blocks of the fourth pair.
  const Bytes carry_iv = Hex("0123456789abcdeffffffffffffffff9");
  for (uint32_t mode : {SEKRA_CIPHER_MODE_CBC, SEKRA_CIPHER_MODE_CTR}) {
    for (size_t klen : {16, 24, 32}) {
      // The counts gather around 16 and 32. Odd ones leave a last block without a partner, which
      // has to take the single-block path.
      for (size_t blocks : {1, 2, 3, 4, 5, 15, 16, 17, 18, 31, 33, 47}) {
        for (size_t tail : {size_t{0}, size_t{7}}) {
          // CBC works on whole blocks only, so the 7-byte tail is run for CTR alone.
          if (tail != 0 && mode == SEKRA_CIPHER_MODE_CBC) continue;
          SCOPED_TRACE(testing::Message() << mode << " " << klen << " " << blocks << " " << tail);
          const char* name = mode == SEKRA_CIPHER_MODE_CBC ? "cbc" : "ctr";
          Bytes key = RandomBytes(rng, klen), pt = RandomBytes(rng, 16 * blocks + tail);
          // The carry IV is used only for the longer CTR runs; with fewer than eight blocks the
          // counter would never reach the carry.
          Bytes iv = mode == SEKRA_CIPHER_MODE_CTR && blocks > 8 ? carry_iv : RandomBytes(rng, 16);
          Bytes ct = oracle::Run(oracle::Aes(name, klen), true, key, iv, pt);
          ASSERT_EQ(Data(Make(mode, 0, key, iv), pt), ct);
          ASSERT_EQ(Data(Make(mode, 1, key, iv), ct), pt);
          Bytes buf = ct;
          // One descriptor serves as input and output. CBC decryption must then keep each
          // ciphertext block before overwriting it, since the next block is XORed with it; a batch
          // that loses one corrupts the block after.
          sekra_crypto_buf_t b = {buf.data(), static_cast<uint32_t>(buf.size())};
          sekra_crypto_buf_list_t ol = {&b, 1};
          ASSERT_EQ(sekra_cipher_data(Make(mode, 1, key, iv), &b, 1, &ol), 0u);
          ASSERT_EQ(buf, pt);
        }
      }
    }
  }
}

// One context goes through the whole list, so a refusal that damaged its state would show up in a
// later step.
TEST_F(CipherTest, Refusals) {
  Bytes key = Hex(kKey);
  sekra_cipher_ctx_t* c = Make(SEKRA_CIPHER_MODE_ECB, 0, key);
  uint32_t status = 0;
  Data(c, Bytes(15, 0), &status);
  EXPECT_EQ(status, 16u);  // ECB needs whole blocks
  Data(c, Bytes(32, 0), &status, 16);
  EXPECT_EQ(status, 16u);  // output shorter than the input
  // ECB has no chaining, so the same block under the same key gives the same output. This result
  // is the reference that shows whether the refused key below changed anything.
  Bytes before = Data(c, Bytes(16, 0));
  // AES keys are 16, 24 or 32 bytes, so 20 must be refused before the current key is touched.
  Bytes k20(20, 1);
  EXPECT_EQ(sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_KEY, k20.data(), 20), 16u);
  EXPECT_EQ(Data(c, Bytes(16, 0)), before);  // previous key and schedule kept
  uint32_t bad = 6;
  EXPECT_EQ(sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_MODE, &bad, 4), 16u);
  for (uint32_t type : {5u, 6u, 7u, 10u, 15u, 18u}) {
    EXPECT_EQ(sekra_cipher_set_param(c, type, key.data(), 16), 16u) << type;
  }
  EXPECT_EQ(sekra_cipher_set_param(nullptr, 1, key.data(), 4), 16u);
  EXPECT_EQ(sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_IV, nullptr, 16), 16u);
  Bytes iv12(12);
  EXPECT_EQ(sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_IV, iv12.data(), 12), 16u);
  uint32_t dir = 7;
  // The result is not checked here; what is pinned down is that data does not run while the
  // direction is neither 0 nor 1.
  sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_DIRECTION, &dir, 4);
  Data(c, Bytes(16, 0), &status);
  EXPECT_EQ(status, 16u);
  // Non-authenticated modes do not stream: no plaintext passes through.
  dir = 0;
  // A valid direction is restored first, so that the streaming refusals below are due to the mode
  // and not to the direction.
  sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_DIRECTION, &dir, 4);
  Bytes buf(16, 0x77);
  EXPECT_EQ(Stream(c, false, buf.data(), 16), 16u);
  EXPECT_EQ(Stream(c, true, buf.data(), 16), 16u);
  // AAD is accepted with status 0 even in ECB, unlike update and final.
  EXPECT_EQ(sekra_cipher_update_aad(c, buf.data(), 16), 0u);

  sekra_cipher_ctx_t* cell = nullptr;
  // Failed inits must leave the handle null. The two failures have different codes: 4 for a second
  // argument of 3, and 15 when the allocation fails.
  EXPECT_EQ(sekra_cipher_init(&cell, 3), 4u);
  EXPECT_EQ(cell, nullptr);
  app_.FailAllocationsAfter(0);
  EXPECT_EQ(sekra_cipher_init(&cell, 0), 15u);
  EXPECT_EQ(cell, nullptr);
  app_.FailAllocationsAfter(-1);
  // The handle is still null here. The second argument is checked even so, giving 16 for 3, while
  // freeing a null context with 0 succeeds.
  EXPECT_EQ(sekra_cipher_free(&cell, 3), 16u);
  EXPECT_EQ(sekra_cipher_free(&cell, 0), 0u);
}

TEST_F(CipherTest, GcmOneShotVectorAndTagFailures) {
  // The AAD is 20 bytes and the plaintext 60, so both end in a partial block and the zero padding
  // inside GHASH is exercised.
  Bytes key = Hex("feffe9928665731c6d6a8f9467308308"), iv = Hex("cafebabefacedbaddecaf888");
  Bytes aad = Hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  Bytes pt = Hex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6"
      "b525b16aedf5aa0de657ba637b39");
  const char* ct_hex =
      "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa"
      "051ba30b396a0aac973d58e091";
  sekra_cipher_ctx_t* e = Make(SEKRA_CIPHER_MODE_GCM, 0, key, iv);
  sekra_cipher_set_param(e, SEKRA_CIPHER_PARAM_AAD, aad.data(), static_cast<uint32_t>(aad.size()));
  EXPECT_EQ(ToHex(Data(e, pt)), ct_hex);
  EXPECT_EQ(ToHex(Tag(e)), "5bc94fbc3221a5db94fae95ae7121a47");

  Bytes tag = Hex("5bc94fbc3221a5db94fae95ae7121a47");
  sekra_cipher_ctx_t* d = Make(SEKRA_CIPHER_MODE_GCM, 1, key, iv);
  sekra_cipher_set_param(d, SEKRA_CIPHER_PARAM_AAD, aad.data(), static_cast<uint32_t>(aad.size()));
  uint32_t status = 1;
  // Without an expected tag the decryption fails instead of accepting anything.
  Bytes out = Data(d, Hex(ct_hex), &status);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(out, Bytes(out.size(), 0));
  // Lengths just outside the usable range, 3 and 17, are refused; a GCM tag has at most 16 bytes.
  EXPECT_EQ(sekra_cipher_set_param(d, SEKRA_CIPHER_PARAM_TAG, tag.data(), 3), 16u);
  EXPECT_EQ(sekra_cipher_set_param(d, SEKRA_CIPHER_PARAM_TAG, tag.data(), 17), 16u);
  ASSERT_EQ(sekra_cipher_set_param(d, SEKRA_CIPHER_PARAM_TAG, tag.data(), 16), 0u);
  // Setting the IV starts a new message. The AAD is not set again, yet the tag verifies, so it has
  // to survive both the failed call and the new IV.
  sekra_cipher_set_param(d, SEKRA_CIPHER_PARAM_IV, iv.data(), 12);
  EXPECT_EQ(Data(d, Hex(ct_hex), &status), pt);
  EXPECT_EQ(status, 0u);
  // A single flipped bit must be enough to fail the whole message, with status 1 and no plaintext
  // in the output.
  tag[3] ^= 0x10;
  sekra_cipher_set_param(d, SEKRA_CIPHER_PARAM_TAG, tag.data(), 16);
  sekra_cipher_set_param(d, SEKRA_CIPHER_PARAM_IV, iv.data(), 12);
  out = Data(d, Hex(ct_hex), &status);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(out, Bytes(out.size(), 0));
  // One byte of storage gives a valid pointer, so it is the zero length that is refused.
  Bytes empty_iv(1);
  EXPECT_EQ(sekra_cipher_set_param(d, SEKRA_CIPHER_PARAM_IV, empty_iv.data(), 0), 16u);
}

TEST_F(CipherTest, CcmOneShotRfc3610AndRefusals) {
  Bytes key = Hex("c0c1c2c3c4c5c6c7c8c9cacbcccdcecf"), nonce = Hex("00000003020100a0a1a2a3a4a5");
  Bytes aad = Hex("0001020304050607"), pt = Hex("08090a0b0c0d0e0f101112131415161718191a1b1c1d1e");
  sekra_cipher_ctx_t* e = Make(SEKRA_CIPHER_MODE_CCM, 0, key, nonce);
  Bytes len8(8);
  // When encrypting, this call serves to choose the tag length; the bytes themselves are
  // placeholders. CCM encodes that length in its first MAC block, so it has to be known before any
  // data is processed.
  ASSERT_EQ(sekra_cipher_set_param(e, SEKRA_CIPHER_PARAM_TAG, len8.data(), 8), 0u);
  sekra_cipher_set_param(e, SEKRA_CIPHER_PARAM_AAD, aad.data(), 8);
  EXPECT_EQ(ToHex(Data(e, pt)), "588c979a61c663d2f066d0c2c0f989806d5f6b61dac384");
  EXPECT_EQ(ToHex(Tag(e, 8)), "17e8d12cfdf926e0");

  sekra_cipher_ctx_t* d = Make(SEKRA_CIPHER_MODE_CCM, 1, key, nonce);
  Bytes tag = Hex("17e8d12cfdf926e0");
  sekra_cipher_set_param(d, SEKRA_CIPHER_PARAM_TAG, tag.data(), 8);
  sekra_cipher_set_param(d, SEKRA_CIPHER_PARAM_AAD, aad.data(), 8);
  uint32_t status = 1;
  EXPECT_EQ(Data(d, Hex("588c979a61c663d2f066d0c2c0f989806d5f6b61dac384"), &status), pt);
  EXPECT_EQ(status, 0u);
  tag[7] ^= 1;
  sekra_cipher_set_param(d, SEKRA_CIPHER_PARAM_TAG, tag.data(), 8);
  Bytes out = Data(d, Hex("588c979a61c663d2f066d0c2c0f989806d5f6b61dac384"), &status);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(out, Bytes(out.size(), 0));  // no unauthenticated plaintext left

  // No tag set: CCM cannot run with a zero-length tag.
  sekra_cipher_ctx_t* u = Make(SEKRA_CIPHER_MODE_CCM, 1, key, nonce);
  // The nonce is set, so the missing tag is the only reason for the failure.
  Data(u, pt, &status);
  EXPECT_EQ(status, 1u);
  Bytes six(6);
  // CCM nonces are 7 to 13 bytes long, so 6 is just below the range.
  EXPECT_EQ(sekra_cipher_set_param(u, SEKRA_CIPHER_PARAM_IV, six.data(), 6), 16u);
  // No nonce set: refused rather than run with an all-zero nonce.
  sekra_cipher_ctx_t* n = Make(SEKRA_CIPHER_MODE_CCM, 0, key);
  // The tag length is supplied so that only the nonce is missing. One-shot CCM reports this as 1,
  // whereas GCM without an IV reports 16.
  sekra_cipher_set_param(n, SEKRA_CIPHER_PARAM_TAG, len8.data(), 8);
  Data(n, pt, &status);
  EXPECT_EQ(status, 1u);
}

// CBC-CS3 through OpenSSL's CTS cipher.
Bytes OpenSslCts(bool enc, const Bytes& key, const Bytes& iv, const Bytes& in) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC-CTS", nullptr);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  // A writable array, because the OSSL_PARAM constructor takes a non-const char pointer. The size
  // of 0 passed with it makes OpenSSL measure the string.
  char mode[] = "CS3";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_CIPHER_PARAM_CTS_MODE, mode, 0),
                         OSSL_PARAM_construct_end()};
  EVP_CipherInit_ex2(c, cipher, key.data(), iv.data(), enc ? 1 : 0, params);
  Bytes out(in.size() + 16);
  int n = 0, m = 0;
  // OpenSSL's CTS ciphers accept a single update call per message, so the whole input goes in at
  // once.
  EVP_CipherUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(c, out.data() + n, &m);
  out.resize(static_cast<size_t>(n + m));
  EVP_CIPHER_CTX_free(c);
  EVP_CIPHER_free(cipher);
  return out;
}

TEST_F(CipherTest, CtsMatchesOpenSslCs3AndLeavesTheInputAlone) {
  std::mt19937 rng(43);
  Bytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 16);
  // 17 is the shortest length with something to steal from. Up to 80 there are 64 lengths, so each
  // remainder modulo 16 occurs four times.
  for (size_t len = 17; len <= 80; ++len) {
    Bytes pt = RandomBytes(rng, len);
    Bytes want = OpenSslCts(true, key, iv, pt);
    sekra_cipher_ctx_t* e = Make(SEKRA_CIPHER_MODE_CTS, 0, key, iv);
    Bytes ct = Data(e, pt);
    ASSERT_EQ(ct, want) << len;
    // The IV is not advanced: a second call gives the same result.
    ASSERT_EQ(Data(e, pt), want);
    sekra_cipher_ctx_t* d = Make(SEKRA_CIPHER_MODE_CTS, 1, key, iv);
    // The input is a separate copy, so that it can be compared with ct after the call.
    Bytes in = ct;
    ASSERT_EQ(Data(d, in), pt) << len;
    ASSERT_EQ(in, ct);
    // In place.
    Bytes buf = ct;
    // The same decrypting context is used again, which works because CTS leaves the IV as it was
    // set.
    sekra_crypto_buf_t ib = {buf.data(), static_cast<uint32_t>(len)};
    sekra_crypto_buf_list_t ol = {&ib, 1};
    ASSERT_EQ(sekra_cipher_data(d, &ib, 1, &ol), 0u);
    ASSERT_EQ(buf, pt);
  }
  // 17 bytes: the first 16 output bytes are the full last block C(n).
  Bytes pt = RandomBytes(rng, 17);
  sekra_cipher_ctx_t* cbc = Make(SEKRA_CIPHER_MODE_CBC, 0, key, iv);
  Bytes c1 = Data(cbc, Bytes(pt.begin(), pt.begin() + 16));
  sekra_cipher_ctx_t* e = Make(SEKRA_CIPHER_MODE_CTS, 0, key, iv);
  Bytes ct = Data(e, pt);
  // CS3 puts the last full block first and then the stolen part of the one before. For 17 bytes
  // that part is one byte, the first of C(1), which plain CBC over the first 16 bytes produces.
  EXPECT_EQ(ct[16], c1[0]);
  uint32_t status = 0;
  // Exactly one block has no earlier block to steal from and fails with 1.
  Data(e, Bytes(16, 1), &status);
  EXPECT_EQ(status, 1u);
}

// Streaming through slots 7, 8 and 9 with the pieces given.
struct StreamResult {
  // Begins as a copy of the input and is processed in place, so bytes a call did not touch still
  // show the input.
  Bytes out;
  Bytes tag;
  // Status of the final call only; the updates are checked as they are made.
  uint32_t status;
};

class CipherStreamTest : public CipherTest {
 protected:
  // Feeds the AAD through the streaming call in two halves, 10 and 11 bytes for an AAD of 21, so
  // it is also joined across a block. An empty tag argument leaves the expected tag unset, which
  // the missing-tag case needs.
  StreamResult RunGcm(uint32_t dir, const Bytes& key, const Bytes& iv, const Bytes& aad,
                      const Bytes& in, const std::vector<size_t>& pieces, const Bytes& tag = {}) {
    sekra_cipher_ctx_t* c = Make(SEKRA_CIPHER_MODE_GCM, dir, key, iv);
    if (!tag.empty()) {
      sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_TAG, tag.data(), static_cast<uint32_t>(tag.size()));
    }
    size_t half = aad.size() / 2;
    EXPECT_EQ(sekra_cipher_update_aad(c, aad.data(), static_cast<uint32_t>(half)), 0u);
    EXPECT_EQ(sekra_cipher_update_aad(c, aad.data() + half, static_cast<uint32_t>(aad.size() - half)),
              0u);
    return Drive(c, in, pieces);
  }
  // Sends the listed pieces through update and whatever remains through final. The pieces must not
  // add up to more than the input, or the unsigned remainder would wrap around. Pieces of 7, 16
  // and 9 over 32 bytes leave an empty final.
  StreamResult Drive(sekra_cipher_ctx_t* c, const Bytes& in, const std::vector<size_t>& pieces) {
    StreamResult r{in, {}, 0};
    size_t pos = 0;
    for (size_t p : pieces) {
      // Each update must return as many bytes as it takes, even in mid-block, since the output
      // position advances by the piece size.
      EXPECT_EQ(Stream(c, false, r.out.data() + pos, p), 0u);
      pos += p;
    }
    r.status = Stream(c, true, r.out.data() + pos, in.size() - pos);
    // The tag is read after a failed final too, and that read is expected to succeed.
    r.tag = Tag(c);
    return r;
  }
};

TEST_F(CipherStreamTest, GcmOddPiecesEqualOneShot) {
  std::mt19937 rng(47);
  Bytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 12), aad = RandomBytes(rng, 21);
  Bytes pt = RandomBytes(rng, 32);
  sekra_cipher_ctx_t* one = Make(SEKRA_CIPHER_MODE_GCM, 0, key, iv);
  sekra_cipher_set_param(one, SEKRA_CIPHER_PARAM_AAD, aad.data(), 21);
  Bytes ct = Data(one, pt);
  Bytes tag = Tag(one);
  // 7, 16 and 9 bytes, then a final of 0 bytes.
  StreamResult r = RunGcm(0, key, iv, aad, pt, {7, 16, 9});
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.out, ct);
  EXPECT_EQ(r.tag, tag);
  // Every split point, and byte by byte.
  for (size_t cut = 0; cut <= pt.size(); ++cut) {
    // Cut 0 makes the update empty and cut 32 makes the final empty, so both ends are covered.
    StreamResult s = RunGcm(0, key, iv, aad, pt, {cut});
    ASSERT_EQ(s.out, ct);
    ASSERT_EQ(s.tag, tag);
    StreamResult dec = RunGcm(1, key, iv, aad, ct, {cut}, tag);
    ASSERT_EQ(dec.status, 0u);
    ASSERT_EQ(dec.out, pt);
  }
  std::vector<size_t> bytewise(pt.size(), 1);
  EXPECT_EQ(RunGcm(0, key, iv, aad, pt, bytewise).tag, tag);
  // A 12-byte expected tag is checked on 12 bytes.
  EXPECT_EQ(RunGcm(1, key, iv, aad, ct, {5}, Bytes(tag.begin(), tag.begin() + 12)).status, 0u);
}

TEST_F(CipherStreamTest, GcmDecryptionFailsOnBadOrMissingTag) {
  std::mt19937 rng(53);
  Bytes key = RandomBytes(rng, 32), iv = RandomBytes(rng, 12), aad = RandomBytes(rng, 5);
  Bytes pt = RandomBytes(rng, 40);
  auto want = oracle::AeadSeal("gcm", key, iv, aad, pt, 16);
  Bytes bad = want.second;
  bad[0] ^= 1;
  StreamResult r = RunGcm(1, key, iv, aad, want.first, {16}, bad);
  EXPECT_EQ(r.status, 1u);
  // The first 16 bytes were handed out by update before the tag could be checked, and only the 24
  // from final can be wiped. A caller must not use streamed plaintext until final succeeds.
  EXPECT_EQ(Bytes(r.out.begin() + 16, r.out.end()), Bytes(24, 0));  // final's output wiped
  StreamResult none = RunGcm(1, key, iv, aad, want.first, {16});
  // A stream without an expected tag gives 16, where the one-shot call gives 1.
  EXPECT_EQ(none.status, 16u);
}

TEST_F(CipherStreamTest, CcmPiecesMatchOpenSslAndFailOnBadTag) {
  std::mt19937 rng(59);
  for (int i = 0; i < 20; ++i) {
    // Sizes rotate with i: at 5 the key has 32 bytes, the nonce 12 and the tag 14. Nonces cover 7
    // to 13 bytes and tags the even lengths from 4 to 16.
    Bytes key = RandomBytes(rng, 16 + 8 * (i % 3)), nonce = RandomBytes(rng, 7 + i % 7);
    Bytes aad = RandomBytes(rng, rng() % 40), pt = RandomBytes(rng, 1 + rng() % 100);
    uint32_t tag_len = 4 + 2 * (i % 7);
    auto want = oracle::AeadSeal("ccm", key, nonce, aad, pt, tag_len);
    for (uint32_t dir : {0u, 1u}) {
      sekra_cipher_ctx_t* c = Make(SEKRA_CIPHER_MODE_CCM, dir, key, nonce);
      uint32_t payload = static_cast<uint32_t>(pt.size());
      // Streaming takes its nonce from this parameter, not from the IV that Make set.
      ASSERT_EQ(sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_CCM_NONCE, nonce.data(),
                                       static_cast<uint32_t>(nonce.size())),
                0u);
      // CCM authenticates the message length in its first block, so a stream has to declare it
      // before any data arrives.
      ASSERT_EQ(sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_CCM_PAYLOAD_LEN, &payload, 4), 0u);
      // The AAD is given whole here and again in 3-byte pieces below. The tag must match OpenSSL's
      // over a single copy, so it may not be counted twice.
      sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_AAD, aad.data(), static_cast<uint32_t>(aad.size()));
      // Zeros only convey the length when encrypting; decryption needs the real tag to compare
      // with.
      Bytes tag = dir == 0 ? Bytes(tag_len) : want.second;
      ASSERT_EQ(sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_TAG, tag.data(), tag_len), 0u);
      for (size_t k = 0; k < aad.size(); k += 3) {
        size_t n = std::min<size_t>(3, aad.size() - k);
        ASSERT_EQ(sekra_cipher_update_aad(c, aad.data() + k, static_cast<uint32_t>(n)), 0u);
      }
      // A third of the payload, one byte, then the rest. A 1-byte payload gives pieces of 0 and 1
      // and an empty final, so the total never exceeds the input.
      StreamResult r = Drive(c, dir == 0 ? pt : want.first, {pt.size() / 3, 1});
      ASSERT_EQ(r.status, 0u) << i;
      ASSERT_EQ(r.out, dir == 0 ? want.first : pt) << i;
      if (dir == 0) {
        ASSERT_EQ(Bytes(r.tag.begin(), r.tag.begin() + tag_len), want.second);
      }
    }
  }
  Bytes key(16, 3), nonce(12, 4), pt(20, 5);
  auto want = oracle::AeadSeal("ccm", key, nonce, {}, pt, 8);
  sekra_cipher_ctx_t* c = Make(SEKRA_CIPHER_MODE_CCM, 1, key, nonce);
  uint32_t payload = 20;
  sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_CCM_NONCE, nonce.data(), 12);
  sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_CCM_PAYLOAD_LEN, &payload, 4);
  Bytes bad = want.second;
  bad[2] ^= 4;
  sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_TAG, bad.data(), 8);
  // With no pieces everything goes through final, so all 20 bytes can be wiped. The buffer began
  // as ciphertext, so zeros here prove an actual wipe.
  StreamResult r = Drive(c, want.first, {});
  EXPECT_EQ(r.status, 1u);
  EXPECT_EQ(r.out, Bytes(20, 0));
}

}  // namespace

namespace {

// A nonce or IV is used for one message only: streams and encryptions that
// would run under a nonce never set, or under one already used, are refused.
class NonceSafetyTest : public CipherStreamTest {};

TEST_F(NonceSafetyTest, CcmStreamNeedsItsOwnNonce) {
  Bytes key(16, 1), nonce(12, 2), pt(20, 3);
  for (uint32_t dir : {0u, 1u}) {
    // Only the one-shot nonce (type 3) is set: the stream must not start
    // with an all-zero nonce.
    sekra_cipher_ctx_t* c = Make(SEKRA_CIPHER_MODE_CCM, dir, key, nonce);
    uint32_t payload = 20;
    sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_CCM_PAYLOAD_LEN, &payload, 4);
    // Payload length and tag are both supplied, leaving the nonce as the only thing missing.
    Bytes tag(8, 0);
    sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_TAG, tag.data(), 8);
    Bytes buf = pt;
    // Refused even with no data, so it is starting the stream that fails and not the handling of
    // its bytes.
    EXPECT_EQ(sekra_cipher_update_aad(c, nullptr, 0), 16u);
    EXPECT_EQ(Stream(c, false, buf.data(), 16), 16u);
    // Final reports 1 here while update and the AAD call report 16. The buffer must stay
    // unchanged, neither encrypted nor wiped.
    EXPECT_EQ(Stream(c, true, buf.data(), 20), 1u);
    EXPECT_EQ(buf, pt) << "nothing was encrypted";
  }
  // With type 16 set the same stream runs and matches OpenSSL.
  auto want = oracle::AeadSeal("ccm", key, nonce, {}, pt, 8);
  sekra_cipher_ctx_t* c = Make(SEKRA_CIPHER_MODE_CCM, 0, key, nonce);
  uint32_t payload = 20;
  sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_CCM_NONCE, nonce.data(), 12);
  sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_CCM_PAYLOAD_LEN, &payload, 4);
  Bytes tag(8, 0);
  sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_TAG, tag.data(), 8);
  StreamResult r = Drive(c, pt, {7});
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.out, want.first);
  EXPECT_EQ(Bytes(r.tag.begin(), r.tag.begin() + 8), want.second);
}

TEST_F(NonceSafetyTest, GcmEncryptsOnlyInsideAMessageStartedByAnIv) {
  std::mt19937 rng(61);
  Bytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 12), iv2 = RandomBytes(rng, 12);
  Bytes pt = RandomBytes(rng, 33);
  uint32_t status = 0;
  // Never an IV: no encryption with J0 = 0, one-shot or streaming.
  sekra_cipher_ctx_t* none = Make(SEKRA_CIPHER_MODE_GCM, 0, key);
  Data(none, pt, &status);
  EXPECT_EQ(status, 16u);
  Bytes buf = pt;
  EXPECT_EQ(sekra_cipher_update_aad(none, pt.data(), 3), 16u);
  EXPECT_EQ(Stream(none, false, buf.data(), 16), 16u);
  EXPECT_EQ(Stream(none, true, buf.data(), 16), 16u);
  EXPECT_EQ(buf, pt);

  // One message per IV: the one-shot call ends it.
  sekra_cipher_ctx_t* c = Make(SEKRA_CIPHER_MODE_GCM, 0, key, iv);
  Bytes ct = Data(c, pt, &status);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ct, oracle::AeadSeal("gcm", key, iv, {}, pt, 16).first);
  Data(c, pt, &status);
  EXPECT_EQ(status, 16u) << "a second message under the same IV";
  // A new IV is enough to open the next message; the key and its schedule stay in place.
  sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_IV, iv2.data(), 12);
  auto want2 = oracle::AeadSeal("gcm", key, iv2, {}, pt, 16);
  EXPECT_EQ(Data(c, pt, &status), want2.first);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(Tag(c), want2.second);

  // The streaming final ends the message too.
  sekra_cipher_ctx_t* s = Make(SEKRA_CIPHER_MODE_GCM, 0, key, iv);
  buf = pt;
  // The IV was already used on the other context, yet it is accepted here: the used state belongs
  // to a context, not to the key and IV pair. The caller must still keep IVs unique across
  // contexts.
  EXPECT_EQ(Stream(s, false, buf.data(), 16), 0u);
  EXPECT_EQ(Stream(s, true, buf.data() + 16, 17), 0u);
  EXPECT_EQ(buf, ct);
  Bytes again = pt;
  EXPECT_EQ(sekra_cipher_update_aad(s, pt.data(), 4), 16u);
  EXPECT_EQ(Stream(s, false, again.data(), 16), 16u);
  // Even an empty final is refused, since it would produce a second tag under the finished IV.
  EXPECT_EQ(Stream(s, true, again.data(), 0), 16u);
  Data(s, pt, &status);
  EXPECT_EQ(status, 16u);
}

TEST_F(NonceSafetyTest, GcmDecryptionMayRepeatAReceivedMessage) {
  std::mt19937 rng(67);
  Bytes key = RandomBytes(rng, 32), iv = RandomBytes(rng, 12), aad = RandomBytes(rng, 9);
  Bytes pt = RandomBytes(rng, 50);
  auto sealed = oracle::AeadSeal("gcm", key, iv, aad, pt, 16);
  uint32_t status = 0;
  sekra_cipher_ctx_t* none = Make(SEKRA_CIPHER_MODE_GCM, 1, key);
  // The tag is set, so the refusal can only come from the missing IV.
  sekra_cipher_set_param(none, SEKRA_CIPHER_PARAM_TAG, sealed.second.data(), 16);
  Data(none, sealed.first, &status);
  EXPECT_EQ(status, 16u) << "no IV was ever set";
  // The same received message decrypts twice under its one IV.
  sekra_cipher_ctx_t* c = Make(SEKRA_CIPHER_MODE_GCM, 1, key, iv);
  sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_AAD, aad.data(), 9);
  sekra_cipher_set_param(c, SEKRA_CIPHER_PARAM_TAG, sealed.second.data(), 16);
  // Decryption does not use up the IV, because repeating a received message creates no new
  // ciphertext under it. AAD and expected tag also have to last for both rounds.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Data(c, sealed.first, &status), pt) << round;
    EXPECT_EQ(status, 0u) << round;
  }
}

TEST(HmacNullData, UpdateAndOneShotRefuseNullDataWithALength) {
  hostsub::HostApp app;
  Bytes key(16, 7);
  uint8_t mac[32];
  // A null pointer with a nonzero length must be refused before it is read, both in the one-shot
  // call and in update.
  sekra_crypto_buf_t in = {nullptr, 5};
  sekra_crypto_buf_t ob = {mac, 32};
  sekra_crypto_buf_list_t ol = {&ob, 1};
  EXPECT_EQ(sekra_hmac(key.data(), 16, &in, 1, &ol, SEKRA_HASH_SHA256), 16u);
  sekra_hash_ctx_t* ctx = nullptr;
  ASSERT_EQ(sekra_hmac_init(&ctx, SEKRA_HASH_SHA256), 0u);
  ASSERT_EQ(sekra_hmac_set_param(ctx, 3, key.data(), 16, SEKRA_HASH_SHA256), 0u);
  EXPECT_EQ(sekra_hmac_update(ctx, &in, 1), 16u);
  sekra_crypto_buf_t empty = {nullptr, 0};
  // Null with length zero is a valid empty piece, so the check must look at pointer and length
  // together.
  EXPECT_EQ(sekra_hmac_update(ctx, &empty, 1), 0u);
  // Freed before the count, which otherwise would include the live context.
  sekra_hmac_free(&ctx);
  EXPECT_EQ(app.live_blocks(), 0u);
}

}  // namespace
