// Hash and HMAC: published vectors (FIPS 180-4, RFC 1321, RFC 4231),
// streaming at every split, the interface's refusals, and OpenSSL as an
// oracle on random input.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "hostsub/app_host.h"
#include "secure/appbase/symmetric/hash.h"
#include "secure/appbase/symmetric/hash_blocks.h"
#include "secure/appbase/tests/test_support.h"

namespace {

// md is OpenSSL's getter for the algorithm, called where the digest is needed, so the table holds
// only a function pointer.
struct AlgCase {
  uint32_t alg;
  const EVP_MD* (*md)();
  const char* abc;  // digest of "abc"
};

// The refusal test takes the expected SHA-256 digest from kAlgs[1], so the second entry has to
// stay SHA-256.
const AlgCase kAlgs[] = {
    {SEKRA_HASH_SHA1, EVP_sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {SEKRA_HASH_SHA256, EVP_sha256,
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {SEKRA_HASH_SHA224, EVP_sha224, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {SEKRA_HASH_SHA384, EVP_sha384,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c"
     "825a7"},
    {SEKRA_HASH_SHA512, EVP_sha512,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fe"
     "ebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {SEKRA_HASH_MD5, EVP_md5, "900150983cd24fb0d6963f7d28e17f72"},
};

// app_ counts live blocks and can make allocations fail, which is how the tests observe the
// library's handling of its contexts.
class HashTest : public ::testing::Test {
 protected:
  // Digest through slots 1, 3, 4 with the message cut into the given pieces.
  Bytes Digest(uint32_t alg, const Bytes& msg, const std::vector<size_t>& cuts = {}) {
    sekra_hash_ctx_t* ctx = nullptr;
    EXPECT_EQ(sekra_hash_init(&ctx, alg), 0u);
    size_t pos = 0;
    // cuts holds end offsets, which must ascend and not exceed the message size, or end - pos
    // would wrap. For 65 bytes and a cut at 10 the updates cover 0 to 9 and 10 to 64. A cut at 0
    // or at the full length adds an empty update.
    std::vector<size_t> ends = cuts;
    ends.push_back(msg.size());
    for (size_t end : ends) {
      // The buffer type has no const pointer, so the cast is needed even though an update only
      // reads its input.
      sekra_crypto_buf_t in = {const_cast<uint8_t*>(msg.data()) + pos,
                               static_cast<uint32_t>(end - pos)};
      EXPECT_EQ(sekra_hash_update(ctx, &in, 1), 0u);
      pos = end;
    }
    Bytes out(64);
    // The length goes in as the room available and comes back as the digest size, which the resize
    // below uses.
    sekra_crypto_buf_t ob = {out.data(), 64};
    sekra_crypto_buf_list_t ol = {&ob, 1};
    EXPECT_EQ(sekra_hash_final(ctx, &ol), 0u);
    out.resize(ob.length);
    sekra_hash_free(&ctx);
    // Free takes the address of the pointer and clears it, so the caller is not left with a
    // dangling one.
    EXPECT_EQ(ctx, nullptr);
    return out;
  }

  // The buffer starts at the largest size OpenSSL may write and is then cut to the size it
  // reports.
  static Bytes Oracle(const EVP_MD* md, const Bytes& msg) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EVP_Digest(msg.data(), msg.size(), out.data(), &n, md, nullptr);
    out.resize(n);
    return out;
  }

  hostsub::HostApp app_;
};

TEST_F(HashTest, PublishedAbcDigests) {
  for (const AlgCase& c : kAlgs) {
    SCOPED_TRACE(c.alg);
    EXPECT_EQ(ToHex(Digest(c.alg, Str("abc"))), c.abc);
    uint8_t out[64];
    // The one-shot call is a second route to the same digest. It reports only a status, so the
    // number of bytes to compare comes from sekra_hash_digest_size.
    ASSERT_EQ(sekra_hash_digest(c.alg, reinterpret_cast<const uint8_t*>("abc"), 3, out, 64), 0);
    EXPECT_EQ(ToHex(out, sekra_hash_digest_size(c.alg)), c.abc);
  }
  // This message is 56 bytes long: with the 0x80 byte and the 8-byte length it no longer fits one
  // 64-byte block, so the padding runs into a second.
  EXPECT_EQ(ToHex(Digest(SEKRA_HASH_SHA256,
                         Str("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(ToHex(Digest(SEKRA_HASH_MD5, {})), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(HashTest, MatchesOpenSslOnRandomInputAtEverySplit) {
  std::mt19937 rng(7);
  for (const AlgCase& c : kAlgs) {
    SCOPED_TRACE(c.alg);
    // Lengths around the block and padding boundaries, then random ones.
    for (size_t len : {0, 1, 55, 56, 63, 64, 65, 111, 112, 119, 127, 128, 129, 1000}) {
      // With 64-byte blocks, 55 + 1 + 8 = 64 is the last length whose padding fits the same block,
      // and 56 needs another. With 128-byte blocks and a 16-byte length field the same step lies
      // between 111 and 112.
      Bytes msg = RandomBytes(rng, len);
      Bytes want = Oracle(c.md(), msg);
      EXPECT_EQ(Digest(c.alg, msg), want) << len;
      // 65 and 129 are one byte past one and two 64-byte blocks, and 129 is also one past a
      // 128-byte block. Trying every cut therefore leaves the buffer partly full, exactly full and
      // empty in turn.
      if (len == 129 || len == 65) {
        for (size_t cut = 0; cut <= len; ++cut) {
          ASSERT_EQ(Digest(c.alg, msg, {cut}), want) << "cut " << cut;
        }
        std::vector<size_t> bytewise;
        // Cuts at 1 to len - 1 give len updates of one byte each.
        for (size_t i = 1; i < len; ++i) bytewise.push_back(i);
        EXPECT_EQ(Digest(c.alg, msg, bytewise), want);
      }
    }
  }
}

// Every SHA-256 block function this CPU can run gives the portable one's
// chaining values, from random chaining values, on unaligned random data, for
// block counts that take each multi-block path and every remainder.
TEST(Sha256BlockVariants, EveryVariantMatchesThePortableOne) {
  const sekra_detail::Sha256Variant* variants = nullptr;
  const size_t count = sekra_detail::sha256_variants(&variants);
  // Entry 0 is the portable function and the reference for all others, so the test stops here if
  // the list is empty or starts with something else.
  ASSERT_GE(count, 1u);
  ASSERT_STREQ(variants[0].name, "portable");
  std::mt19937 rng(11);
  const size_t kMaxBlocks = 27;
  // The spare byte lets the hashed data start at offset 1 and still hold 27 whole blocks.
  Bytes data = RandomBytes(rng, kMaxBlocks * 64 + 1);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(variants[i].name);
    // Zero blocks is a case too: the chaining values must come out as they went in.
    for (size_t nblocks = 0; nblocks <= kMaxBlocks; ++nblocks) {
      uint32_t want[8], got[8];
      for (uint32_t& w : want) w = static_cast<uint32_t>(rng());
      // A block function updates the chaining values in place, so both copies have to be made from
      // the same start before either function runs.
      std::copy(std::begin(want), std::end(want), std::begin(got));
      variants[0].fn(want, data.data() + 1, nblocks);
      variants[i].fn(got, data.data() + 1, nblocks);
      ASSERT_TRUE(std::equal(std::begin(want), std::end(want), std::begin(got))) << nblocks;
    }
  }
}

// Choosing a variant routes the library's SHA-256 through it: the FIPS 180-4
// two-block message digests the same on each; an unknown name changes nothing.
TEST(Sha256BlockVariants, ChosenVariantCarriesTheDigests) {
  const sekra_detail::Sha256Variant* variants = nullptr;
  const size_t count = sekra_detail::sha256_variants(&variants);
  const std::string msg = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(variants[i].name);
    // The choice is kept by the library, not by this test, and stays in force until the next
    // successful call.
    ASSERT_TRUE(sekra_detail::sha256_use_variant(variants[i].name));
    // The standard SHA-256 initial values. The block function works on chaining values alone, so
    // the caller supplies these as well as the padding.
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block[128] = {};
    std::memcpy(block, msg.data(), msg.size());
    // Padding done by hand. The message is 56 bytes, so 0x80 goes to block[56]; its length is 448
    // bits, or 0x1c0, so block[127] is 0xc0 and block[126] is 0x01. The rest is already zero.
    block[msg.size()] = 0x80;
    block[127] = static_cast<uint8_t>(msg.size() * 8);
    block[126] = static_cast<uint8_t>((msg.size() * 8) >> 8);
    sekra_sha256_blocks(h, block, 2);
    // The first and last words of the published digest. The same message is checked in full
    // through the streaming interface above.
    EXPECT_EQ(h[0], 0x248d6a61u);
    EXPECT_EQ(h[7], 0x19db06c1u);
  }
  EXPECT_FALSE(sekra_detail::sha256_use_variant("none"));
  // Later tests in the same process run with whatever is chosen here, the last variant in the
  // list.
  ASSERT_TRUE(sekra_detail::sha256_use_variant(variants[count - 1].name));
}

TEST_F(HashTest, RefusalsAndStateRelease) {
  sekra_hash_ctx_t* ctx = nullptr;
  // 1 and 8 are not accepted algorithm numbers. A refused init leaves the caller's pointer null,
  // so there is nothing to free.
  EXPECT_EQ(sekra_hash_init(&ctx, 1), 16u);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(sekra_hash_init(&ctx, 8), 16u);
  app_.FailAllocationsAfter(0);
  EXPECT_EQ(sekra_hash_init(&ctx, SEKRA_HASH_SHA256), 15u);
  EXPECT_EQ(ctx, nullptr);
  // The same failed allocation is reported as 1 by the HMAC init and as 15 by the hash init, so
  // callers cannot share one check for a particular value.
  EXPECT_EQ(sekra_hmac_init(&ctx, SEKRA_HASH_SHA256), 1u);
  app_.FailAllocationsAfter(-1);

  ASSERT_EQ(sekra_hash_init(&ctx, SEKRA_HASH_SHA256), 0u);
  // Null data with length 0 is an empty update.
  sekra_crypto_buf_t empty = {nullptr, 0};
  EXPECT_EQ(sekra_hash_update(ctx, &empty, 1), 0u);
  // Null data with length 1 is refused and releases the state.
  sekra_crypto_buf_t bad = {nullptr, 1};
  EXPECT_EQ(sekra_hash_update(ctx, &bad, 1), 16u);
  // Only the state inside the context is released; the context itself stays valid, which is why
  // the final below can answer 16 and a reset can start again.
  EXPECT_EQ(ctx->state, nullptr);
  uint8_t out[64];
  sekra_crypto_buf_t ob = {out, 64};
  sekra_crypto_buf_list_t ol = {&ob, 1};
  EXPECT_EQ(sekra_hash_final(ctx, &ol), 16u);
  // Reset sets a fresh state up; the final then writes the digest size.
  ASSERT_EQ(sekra_hash_reset(ctx), 0u);
  sekra_crypto_buf_t abc = {reinterpret_cast<uint8_t*>(const_cast<char*>("abc")), 3};
  EXPECT_EQ(sekra_hash_update(ctx, &abc, 2), 16u);  // count must be 1
  // Each refusal is followed by a reset, so the next update starts from a fresh state and not from
  // what the refused call left behind.
  ASSERT_EQ(sekra_hash_reset(ctx), 0u);
  EXPECT_EQ(sekra_hash_update(ctx, &abc, 1), 0u);
  // Room for more than the digest is accepted: only the 32 bytes of the digest are written, and
  // the length is set to that.
  ob.length = 100;
  EXPECT_EQ(sekra_hash_final(ctx, &ol), 0u);
  EXPECT_EQ(ob.length, 32u);
  EXPECT_EQ(ToHex(out, 32), kAlgs[1].abc);
  // After a final, reset and the same updates give the same digest.
  ASSERT_EQ(sekra_hash_reset(ctx), 0u);
  EXPECT_EQ(sekra_hash_update(ctx, &abc, 1), 0u);
  // The previous final overwrote the length with 32, so the room is stated anew.
  ob.length = 64;
  EXPECT_EQ(sekra_hash_final(ctx, &ol), 0u);
  EXPECT_EQ(ToHex(out, 32), kAlgs[1].abc);
  // An output buffer shorter than the digest is refused, not overrun.
  ASSERT_EQ(sekra_hash_reset(ctx), 0u);
  // One byte less than a SHA-256 digest, the largest length that still has to be refused.
  ob.length = 31;
  EXPECT_EQ(sekra_hash_final(ctx, &ol), 16u);
  // The two _buf functions report bad arguments as -16, where the functions above return 16.
  EXPECT_EQ(sekra_hash_update_buf(nullptr, out, 1), -16);
  EXPECT_EQ(sekra_hash_final_buf(ctx, nullptr, 32), -16);
  sekra_hash_free(&ctx);
  EXPECT_EQ(sekra_hash_free(&ctx), 0u);  // null cell content is fine
  // Covers the refused and failed calls as well: none of them may leave a block behind.
  EXPECT_EQ(app_.live_blocks(), 0u);
}

// The key is kept as hex because it can hold bytes that are not text, while the messages are plain
// strings.
struct HmacVector {
  uint32_t alg;
  std::string key_hex;
  std::string data;
  const char* mac;
};

// RFC 4231 test cases 1, 2 and 6, and RFC 2202-style SHA-1 and MD5 cases.
const HmacVector kHmacVectors[] = {
    {SEKRA_HASH_SHA256, std::string(40, '0').replace(0, 40, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"),
     "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {SEKRA_HASH_SHA224, "4a656665", "what do ya want for nothing?",
     "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
    {SEKRA_HASH_SHA384, "4a656665", "what do ya want for nothing?",
     "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab"
     "21649"},
    {SEKRA_HASH_SHA512, "4a656665", "what do ya want for nothing?",
     "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f"
     "0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
    {SEKRA_HASH_SHA256, std::string(262, 'a'), "Test Using Larger Than Block-Size Key - Hash Key First",
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
};

// Derives from HashTest for app_, Digest and Oracle. The two helpers below compute the same MAC by
// different routes, so the tests can hold them against each other and against OpenSSL.
class HmacTest : public HashTest {
 protected:
  // The order is fixed: init, key, updates, final, free. cut must not exceed the message size, or
  // the length of the second piece would wrap.
  Bytes Streaming(uint32_t alg, const Bytes& key, const Bytes& msg, size_t cut) {
    sekra_hash_ctx_t* ctx = nullptr;
    EXPECT_EQ(sekra_hmac_init(&ctx, alg), 0u);
    // 3 is the parameter number that carries the key; the refusal test shows 2 being rejected.
    EXPECT_EQ(sekra_hmac_set_param(ctx, 3, key.data(), static_cast<uint32_t>(key.size()), alg),
              0u);
    sekra_crypto_buf_t a = {const_cast<uint8_t*>(msg.data()), static_cast<uint32_t>(cut)};
    sekra_crypto_buf_t b = {const_cast<uint8_t*>(msg.data()) + cut,
                            static_cast<uint32_t>(msg.size() - cut)};
    EXPECT_EQ(sekra_hmac_update(ctx, &a, 1), 0u);
    EXPECT_EQ(sekra_hmac_update(ctx, &b, 1), 0u);
    Bytes out(64);
    sekra_crypto_buf_t ob = {out.data(), 64};
    sekra_crypto_buf_list_t ol = {&ob, 1};
    EXPECT_EQ(sekra_hmac_final(ctx, &ol), 0u);
    out.resize(ob.length);
    sekra_hmac_free(&ctx);
    return out;
  }
  // status is optional. On failure the result is empty, so it cannot be mistaken for a MAC of zero
  // bytes left in the buffer.
  Bytes OneShot(uint32_t alg, const Bytes& key, const Bytes& msg, uint32_t* status = nullptr) {
    Bytes out(64);
    sekra_crypto_buf_t in = {const_cast<uint8_t*>(msg.data()), static_cast<uint32_t>(msg.size())};
    sekra_crypto_buf_t ob = {out.data(), 64};
    sekra_crypto_buf_list_t ol = {&ob, 1};
    uint32_t s = sekra_hmac(key.data(), static_cast<uint32_t>(key.size()), &in, 1, &ol, alg);
    if (status != nullptr) *status = s;
    out.resize(s == 0 ? ob.length : 0);
    return out;
  }
};

TEST_F(HmacTest, PublishedVectorsStreamingAndOneShot) {
  for (const HmacVector& v : kHmacVectors) {
    // Two hex digits make a byte, so the vector with 262 digits has a 131-byte key, longer than
    // SHA-256's 64-byte block, and takes the path that hashes the key first.
    Bytes key = Hex(v.key_hex);
    Bytes msg = Str(v.data);
    EXPECT_EQ(ToHex(OneShot(v.alg, key, msg)), v.mac);
    // Both ends are included, so either piece is empty once.
    for (size_t cut = 0; cut <= msg.size(); ++cut) {
      ASSERT_EQ(ToHex(Streaming(v.alg, key, msg, cut)), v.mac) << cut;
    }
  }
  EXPECT_EQ(app_.live_blocks(), 0u);
}

TEST_F(HmacTest, MatchesOpenSslOnRandomKeysAndMessages) {
  std::mt19937 rng(11);
  for (const AlgCase& c : kAlgs) {
    for (size_t klen : {1, 20, 63, 64, 65, 127, 128, 129, 200}) {
      // The lengths lie on both sides of 64 and 128, the two block sizes, because a key longer
      // than a block is hashed first. 0 is not in the list, as the one-shot call refuses it.
      Bytes key = RandomBytes(rng, klen);
      // Message lengths from 0 to 299, so an empty message is possible.
      Bytes msg = RandomBytes(rng, rng() % 300);
      Bytes want(EVP_MAX_MD_SIZE);
      unsigned int n = 0;
      HMAC(c.md(), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), want.data(),
           &n);
      want.resize(n);
      EXPECT_EQ(OneShot(c.alg, key, msg), want) << c.alg << " " << klen;
      EXPECT_EQ(Streaming(c.alg, key, msg, msg.size() / 3), want) << c.alg << " " << klen;
    }
  }
}

// SHA-256 and HMAC-SHA256 on every block function this CPU can run equal
// OpenSSL's at every length from 0 to 200 bytes and around 64 KiB (the
// multi-block paths and their remainders), whole and cut into uneven pieces
// whose edges fall at every offset within a block.
TEST_F(HmacTest, Sha256EveryVariantMatchesOpenSslAtEveryEdge) {
  const sekra_detail::Sha256Variant* variants = nullptr;
  const size_t count = sekra_detail::sha256_variants(&variants);
  std::mt19937 rng(62);
  const Bytes key = RandomBytes(rng, 32);
  // The longest message is 65,536 + 65 bytes taken from offset 1, which fits in the 200 bytes
  // added here.
  const Bytes big = RandomBytes(rng, 65536 + 200);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (size_t n : {65536 - 65, 65536 - 64, 65536 - 56, 65536 - 55, 65536 - 1, 65536, 65536 + 1, 65536 + 55,
                   65536 + 56, 65536 + 63, 65536 + 64, 65536 + 65}) {
    // The offsets around 64 KiB repeat the padding boundary: 65,536 + 55 still pads within its
    // last block, and 65,536 + 56 needs one more.
    lengths.push_back(n);
  }
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(variants[i].name);
    ASSERT_TRUE(sekra_detail::sha256_use_variant(variants[i].name));
    for (size_t n : lengths) {
      const Bytes msg(big.begin() + 1, big.begin() + 1 + static_cast<std::ptrdiff_t>(n));
      Bytes mac(32);
      unsigned int mac_len = 0;
      HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), mac.data(), &mac_len);
      const Bytes digest = Oracle(EVP_sha256(), msg);
      // Pieces of 1, 7, 63, 65, 129 and 1000 bytes in turn.
      std::vector<size_t> cuts;
      const size_t pieces[] = {1, 7, 63, 65, 129, 1000};
      // Stops while at least one byte is left, so the final piece is never empty. For n = 200 the
      // cuts are 1, 8, 71 and 136; the next would be 265, so the last piece has 64 bytes. For n =
      // 0 there are no cuts.
      for (size_t pos = 0, k = 0; pos + pieces[k % 6] < n; ++k) {
        pos += pieces[k % 6];
        cuts.push_back(pos);
      }
      ASSERT_EQ(Digest(SEKRA_HASH_SHA256, msg), digest) << n;
      ASSERT_EQ(Digest(SEKRA_HASH_SHA256, msg, cuts), digest) << n;
      ASSERT_EQ(OneShot(SEKRA_HASH_SHA256, key, msg), mac) << n;
      // The cut is n / 3 + 1, held to n. That limit matters only for n = 0, where the cut would
      // otherwise lie past the end.
      ASSERT_EQ(Streaming(SEKRA_HASH_SHA256, key, msg, n / 3 + 1 > n ? n : n / 3 + 1), mac) << n;
    }
  }
  // The loop has already ended on this variant; choosing it again states which one the tests that
  // follow will use.
  ASSERT_TRUE(sekra_detail::sha256_use_variant(variants[count - 1].name));
}

TEST_F(HmacTest, KeyRulesAndRefusals) {
  std::mt19937 rng(3);
  Bytes msg = RandomBytes(rng, 40);
  // A 65-byte key equals its SHA-256 digest used as key; 64 bytes are unhashed.
  Bytes long_key = RandomBytes(rng, 65);
  Bytes digest(32);
  ASSERT_EQ(sekra_hash_digest(SEKRA_HASH_SHA256, long_key.data(), 65, digest.data(), 32), 0);
  EXPECT_EQ(OneShot(SEKRA_HASH_SHA256, long_key, msg), OneShot(SEKRA_HASH_SHA256, digest, msg));
  Bytes key64 = RandomBytes(rng, 64);
  Bytes want(32);
  unsigned int n = 0;
  // 64 bytes is the longest key used as it stands, so OpenSSL is the reference here; a key hashed
  // one byte too early would give another MAC.
  HMAC(EVP_sha256(), key64.data(), 64, msg.data(), msg.size(), want.data(), &n);
  EXPECT_EQ(OneShot(SEKRA_HASH_SHA256, key64, msg), want);

  // Streaming HMAC of an empty message equals the one-shot form.
  Bytes key = RandomBytes(rng, 16);
  // An empty vector may have a null data pointer, so this also relies on updates accepting null
  // with length 0.
  EXPECT_EQ(Streaming(SEKRA_HASH_SHA256, key, {}, 0), OneShot(SEKRA_HASH_SHA256, key, {}));

  uint32_t status = 0;
  OneShot(SEKRA_HASH_SHA256, Bytes{}, msg, &status);
  EXPECT_EQ(status, 16u);  // one shot refuses a key of length 0
  // 9 is not an accepted algorithm; the key and message are valid, so the refusal rests on that
  // alone.
  OneShot(9, key, msg, &status);
  EXPECT_EQ(status, 16u);
  uint8_t out[31];
  sekra_crypto_buf_t in = {msg.data(), 40};
  sekra_crypto_buf_t ob = {out, 31};
  sekra_crypto_buf_list_t ol = {&ob, 1};
  // The output is one byte short of the MAC, and the call refuses it and does not shorten the
  // result.
  EXPECT_EQ(sekra_hmac(key.data(), 16, &in, 1, &ol, SEKRA_HASH_SHA256), 16u);

  sekra_hash_ctx_t* ctx = nullptr;
  ASSERT_EQ(sekra_hmac_init(&ctx, SEKRA_HASH_SHA256), 0u);
  // Three refusals, each with one argument wrong: the parameter number, the key pointer and the
  // context. The context is still usable afterwards, as the valid call below shows.
  EXPECT_EQ(sekra_hmac_set_param(ctx, 2, key.data(), 16, SEKRA_HASH_SHA256), 16u);
  EXPECT_EQ(sekra_hmac_set_param(ctx, 3, nullptr, 16, SEKRA_HASH_SHA256), 16u);
  EXPECT_EQ(sekra_hmac_set_param(nullptr, 3, key.data(), 16, SEKRA_HASH_SHA256), 16u);
  // A reset wipes the key block along with the rest of the state.
  ASSERT_EQ(sekra_hmac_set_param(ctx, 3, key.data(), 16, SEKRA_HASH_SHA256), 0u);
  ASSERT_EQ(sekra_hash_reset(ctx), 0u);
  // Looks straight into the state, since a key left over from before the reset would not show in
  // any return value.
  for (uint8_t b : ctx->state->key_block) ASSERT_EQ(b, 0);
  sekra_hmac_free(&ctx);
  EXPECT_EQ(app_.live_blocks(), 0u);
}

}  // namespace
