// AES block cipher, GCM and CCM engines: FIPS 197, SP 800-38D (McGrew and
// Viega test cases), SP 800-38C and RFC 3610 vectors; streaming at every
// split; OpenSSL as an oracle on random input.
#include <gtest/gtest.h>

#include <cstring>

#include "secure/appbase/symmetric/aes_core.h"
#include "secure/appbase/symmetric/ccm.h"
#include "secure/appbase/symmetric/gcm.h"
#include "secure/appbase/tests/openssl_oracle.h"

namespace {

// Three layers are tested from the bottom up: single blocks, then GCM, then CCM. GcmSeal and
// CcmSeal each run one message through the streaming calls (key, IV or start, additional data,
// message in two pieces, final) and return ciphertext and tag, which the vector and random tests
// compare with the expected pair. Tests of decryption, refusals and byte-wise feeding drive a
// context by hand. A context keeps its key between messages, so a new IV or start is enough to
// begin the next one. The random tests use fixed seeds, so an index printed on failure leads back
// to the same input.
struct BlockVector {
  const char* key;
  const char* cipher;
};

// FIPS 197 appendix C: plaintext 00112233445566778899aabbccddeeff.
const BlockVector kFips197[] = {
    {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(AesCore, Fips197InPlaceOnMisalignedBuffer) {
  for (const BlockVector& v : kFips197) {
    Bytes key = Hex(v.key);
    sekra_aes_key_schedule_t enc{}, dec{};
    ASSERT_EQ(sekra_aes_set_key(key.data(), static_cast<uint32_t>(key.size()), 1, &enc), 0);
    ASSERT_EQ(sekra_aes_set_key(key.data(), static_cast<uint32_t>(key.size()), 3, &dec), 0);
    // Rounds follow from the key length in bytes: 16 / 4 + 6 = 10, 24 gives 12 and 32 gives 14.
    EXPECT_EQ(enc.nr, key.size() / 4 + 6);
    // One byte more than a block, so that 16 bytes still fit at offset 1. The aligned base
    // guarantees that offset 1 is misaligned.
    alignas(16) uint8_t buf[17];
    uint8_t* p = buf + 1;  // misaligned on purpose
    Bytes pt = Hex("00112233445566778899aabbccddeeff");
    std::memcpy(p, pt.data(), 16);
    // Input and output are the same pointer, so the engine must not write any output before it has
    // finished reading the block.
    sekra_aes_encrypt_block(p, p, &enc);
    EXPECT_EQ(ToHex(p, 16), v.cipher);
    sekra_aes_decrypt_block(p, p, &dec);  // flags 3: bit 1 wins
    EXPECT_EQ(ToHex(p, 16), ToHex(pt));
  }
}

// Here 1 is the refusal code and 0 means success. Only 16, 24 and 32 bytes are key lengths.
TEST(AesCore, KeyScheduleRefusals) {
  uint8_t key[32] = {};
  sekra_aes_key_schedule_t ks{};
  EXPECT_EQ(sekra_aes_set_key(key, 20, 1, &ks), 1);
  EXPECT_EQ(sekra_aes_set_key(key, 8, 1, &ks), 1);
  // The array holds 32 bytes, so the length has to be refused before any key byte is read.
  EXPECT_EQ(sekra_aes_set_key(key, 40, 1, &ks), 1);
  // The length is valid, so only the flags, which select neither direction, can cause this
  // refusal.
  EXPECT_EQ(sekra_aes_set_key(key, 16, 0, &ks), 1);
}

TEST(AesCore, MatchesOpenSslEcbOnRandomKeys) {
  std::mt19937 rng(5);
  for (size_t klen : {16, 24, 32}) {
    for (int i = 0; i < 20; ++i) {
      Bytes key = RandomBytes(rng, klen);
      Bytes pt = RandomBytes(rng, 64);
      // ECB treats each block on its own, so one run over 64 bytes must equal four separate block
      // calls.
      Bytes want = oracle::Run(oracle::Aes("ecb", klen), true, key, {}, pt);
      sekra_aes_key_schedule_t enc{}, dec{};
      sekra_aes_set_key(key.data(), static_cast<uint32_t>(klen), 1, &enc);
      // Flag 2 alone asks for the decryption schedule; the FIPS test reaches it with both bits
      // set.
      sekra_aes_set_key(key.data(), static_cast<uint32_t>(klen), 2, &dec);
      Bytes got(64), back(64);
      for (int b = 0; b < 4; ++b) {
        sekra_aes_encrypt_block(pt.data() + 16 * b, got.data() + 16 * b, &enc);
        sekra_aes_decrypt_block(got.data() + 16 * b, back.data() + 16 * b, &dec);
      }
      ASSERT_EQ(got, want);
      ASSERT_EQ(back, pt);
    }
  }
}

// Expected values are compared as text with the output of ToHex, so a new vector must use the same
// digit case and no separators.
struct GcmVector {
  const char* key;
  // In GCM a 12-byte IV goes straight into the first counter block, while any other length is
  // hashed into it first. The 60-byte IV of the last vector takes that second way.
  const char* iv;
  const char* pt;
  const char* aad;
  const char* ct;
  const char* tag;
};

const char* kTc3Pt =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b5"
    "25b16aedf5aa0de657ba637b391aafd255";
// Every key here is 16 bytes, and the decryption in the vector test passes 16 as a constant; a
// longer key needs that call changed too.
const GcmVector kGcmVectors[] = {
    // Test case 2: zero key, zero IV, one zero block.
    {"00000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "0388dace60b6a392f328c2b971b2fe78",
     "ab6e47d42cec13bdf53a67b21257bddf"},
    // Test case 3: 12-byte IV, four blocks, no additional data.
    {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", kTc3Pt, "",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84a"
     "a051ba30b396a0aac973d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    // Test case 4: 60-byte message, 20 bytes of additional data.
    {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b5"
     "25b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84a"
     "a051ba30b396a0aac973d58e091",
     "5bc94fbc3221a5db94fae95ae7121a47"},
    // Test case 6: 60-byte IV.
    {"feffe9928665731c6d6a8f9467308308",
     "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728c3c0c95156809539fcf0e2429a6b5"
     "25416aedbf5a0de6a57a637b39b",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b5"
     "25b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca701e4a9a4fba43c90ccdcb281d48c7c"
     "6fd62875d2aca417034c34aee5",
     "619cc5aefffe0bfa462af43c1699d050"},
};

// Encrypts through the engine with the message and the additional data cut
// at the given points; the additional data may go last.
std::pair<Bytes, Bytes> GcmSeal(const Bytes& key, const Bytes& iv, const Bytes& aad,
                                const Bytes& pt, size_t cut, bool aad_last = false) {
  // Being static, the context still holds what the previous call left, so results match only if
  // setting the key and the IV resets everything that belongs to a message.
  static sekra_gcm_ctx_t ctx;
  sekra_gcm_set_key(key.data(), static_cast<uint32_t>(key.size()), &ctx);
  sekra_gcm_set_iv(iv.data(), static_cast<uint32_t>(iv.size()), &ctx);
  if (!aad_last) sekra_gcm_update_aad(aad.data(), static_cast<uint32_t>(aad.size()), &ctx);
  Bytes ct = pt;
  // cut must not exceed the message size, or the length of the second piece wraps around. With cut
  // 7 of 60 bytes the pieces are 7 and 53, and the second call has to go on with the 9 unused
  // keystream bytes of the first block.
  sekra_gcm_encrypt_update(ct.data(), static_cast<uint32_t>(cut), &ctx);
  sekra_gcm_encrypt_update(ct.data() + cut, static_cast<uint32_t>(ct.size() - cut), &ctx);
  // GCM's hash takes the additional data before the ciphertext, so the engine must reach the same
  // tag although the data arrive in the opposite order.
  if (aad_last) {
    // Halving makes the late data cross a call inside a hash block: 20 bytes go in as 10 and 10.
    size_t half = aad.size() / 2;
    sekra_gcm_update_aad(aad.data(), static_cast<uint32_t>(half), &ctx);
    sekra_gcm_update_aad(aad.data() + half, static_cast<uint32_t>(aad.size() - half), &ctx);
  }
  Bytes tag(16);
  // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile in
  // a function that returns one.
  EXPECT_EQ(sekra_gcm_final(tag.data(), 16, &ctx), 0);
  return {ct, tag};
}

TEST(GcmEngine, PublishedVectorsAtEverySplitAndWithLateAad) {
  for (const GcmVector& v : kGcmVectors) {
    Bytes key = Hex(v.key), iv = Hex(v.iv), pt = Hex(v.pt), aad = Hex(v.aad);
    // Both ends are included, so the first or the second piece is empty once: a 60-byte message
    // gives 61 cuts.
    for (size_t cut = 0; cut <= pt.size(); ++cut) {
      auto [ct, tag] = GcmSeal(key, iv, aad, pt, cut);
      ASSERT_EQ(ToHex(ct), v.ct) << cut;
      ASSERT_EQ(ToHex(tag), v.tag) << cut;
    }
    // The fixed cut of 7 needs a message of at least 7 bytes in every vector.
    EXPECT_EQ(ToHex(GcmSeal(key, iv, aad, pt, 7, true).second), v.tag);
    // One-shot decryption back, and a failure that wipes the output.
    sekra_gcm_ctx_t ctx{};
    sekra_gcm_set_key(key.data(), 16, &ctx);
    sekra_gcm_set_iv(iv.data(), static_cast<uint32_t>(iv.size()), &ctx);
    Bytes ct = Hex(v.ct), out(ct.size());
    Bytes tag = Hex(v.tag);
    ASSERT_EQ(sekra_gcm_decrypt(aad.data(), static_cast<uint32_t>(aad.size()), ct.data(),
                                static_cast<uint32_t>(ct.size()), out.data(),
                                static_cast<uint32_t>(out.size()), tag.data(), 16, &ctx),
              0);
    EXPECT_EQ(out, pt);
    // Only the lowest bit of the last byte changes, so a comparison that stops early would accept
    // this tag.
    tag[15] ^= 1;
    // The key stays in the context; setting the IV again restarts the message after the first
    // decryption.
    sekra_gcm_set_iv(iv.data(), static_cast<uint32_t>(iv.size()), &ctx);
    EXPECT_EQ(sekra_gcm_decrypt(aad.data(), static_cast<uint32_t>(aad.size()), ct.data(),
                                static_cast<uint32_t>(ct.size()), out.data(),
                                static_cast<uint32_t>(out.size()), tag.data(), 16, &ctx),
              -1);
    // The buffer still held the plaintext from the successful call, so zeros show that the failing
    // call cleared it.
    EXPECT_EQ(out, Bytes(out.size(), 0));
  }
}

TEST(GcmEngine, StagesThatDisagreeFailTheFinal) {
  sekra_gcm_ctx_t ctx{};
  Bytes key(16, 1), iv(12, 2), data(10, 3);
  sekra_gcm_set_key(key.data(), 16, &ctx);
  sekra_gcm_set_iv(iv.data(), 12, &ctx);
  sekra_gcm_ctr_update(data.data(), 10, &ctx);  // counter stage without hashing
  uint8_t tag[16];
  // The counter stage has seen 10 bytes and the hash none. The opposite mismatch below gives 1, so
  // the sign tells which stage ran ahead.
  EXPECT_EQ(sekra_gcm_final(tag, 16, &ctx), -1);
  sekra_gcm_set_iv(iv.data(), 12, &ctx);
  sekra_gcm_hash_text(data.data(), 10, &ctx);  // hashed, never encrypted
  EXPECT_EQ(sekra_gcm_final(tag, 16, &ctx), 1);
  // The tag buffer has 16 bytes, so 17 must be refused before anything is written.
  EXPECT_EQ(sekra_gcm_final(tag, 17, &ctx), -1);
  // The one-shot forms take 16-byte tags only.
  sekra_gcm_set_iv(iv.data(), 12, &ctx);
  EXPECT_EQ(sekra_gcm_encrypt(nullptr, 0, data.data(), 10, data.data(), 10, tag, 12, &ctx), -1);
}

TEST(GcmEngine, MatchesOpenSslOnRandomInput) {
  std::mt19937 rng(17);
  for (int i = 0; i < 60; ++i) {
    size_t klen = (i % 3 == 0) ? 16 : (i % 3 == 1 ? 24 : 32);
    Bytes key = RandomBytes(rng, klen);
    Bytes iv = RandomBytes(rng, i % 4 == 0 ? 1 + rng() % 60 : 12);
    Bytes aad = RandomBytes(rng, rng() % 70);
    Bytes pt = RandomBytes(rng, i == 0 ? 5000 : rng() % 600);  // long: square-and-multiply path
    auto want = oracle::AeadSeal("gcm", key, iv, aad, pt, 16);
    // The test for an empty message avoids a remainder by zero. Otherwise cut is below the size
    // and the second piece has at least one byte.
    size_t cut = pt.empty() ? 0 : rng() % pt.size();
    auto got = GcmSeal(key, iv, aad, pt, cut, i % 2 == 1);
    ASSERT_EQ(got.first, want.first) << i;
    ASSERT_EQ(got.second, want.second) << i;
  }
}

TEST(GcmEngine, ByteByByteEqualsWhole) {
  std::mt19937 rng(23);
  // 37 is two blocks and 5 bytes, and the 83 message bytes are five blocks and 3, so both inputs
  // end in a partial block that the engine must pad.
  Bytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 12), aad = RandomBytes(rng, 37);
  Bytes pt = RandomBytes(rng, 83);
  auto whole = GcmSeal(key, iv, aad, pt, 0);
  sekra_gcm_ctx_t ctx{};
  sekra_gcm_set_key(key.data(), 16, &ctx);
  sekra_gcm_set_iv(iv.data(), 12, &ctx);
  for (uint8_t& b : aad) sekra_gcm_update_aad(&b, 1, &ctx);
  Bytes ct = pt;
  for (uint8_t& b : ct) sekra_gcm_encrypt_update(&b, 1, &ctx);
  Bytes tag(16);
  ASSERT_EQ(sekra_gcm_final(tag.data(), 16, &ctx), 0);
  EXPECT_EQ(ct, whole.first);
  EXPECT_EQ(tag, whole.second);
  // Byte-by-byte decryption restores the plaintext.
  sekra_gcm_set_iv(iv.data(), 12, &ctx);
  sekra_gcm_update_aad(aad.data(), 37, &ctx);
  // Decryption overwrites ct, so the comparison with the whole-message ciphertext has to come
  // before this loop.
  for (uint8_t& b : ct) sekra_gcm_decrypt_update(&b, 1, &ctx);
  ASSERT_EQ(sekra_gcm_final(tag.data(), 16, &ctx), 0);
  EXPECT_EQ(ct, pt);
  // The hash covers the ciphertext in both directions, so decryption must arrive at the tag that
  // encryption gave.
  EXPECT_EQ(tag, whole.second);
}

// RFC 3610 packet vector 1 and SP 800-38C example 1.
struct CcmVector {
  const char* key;
  // The two vectors use 13 and 7 bytes, the ends of the range CCM allows. The message length field
  // gets the remaining 15 - n bytes, here 2 and 8.
  const char* nonce;
  const char* aad;
  const char* pt;
  const char* ct;
  // The tag length is an input to CCM, not a cut of a longer tag: it is encoded in the first
  // authenticated block.
  const char* tag;
};
const CcmVector kCcmVectors[] = {
    {"c0c1c2c3c4c5c6c7c8c9cacbcccdcecf", "00000003020100a0a1a2a3a4a5", "0001020304050607",
     "08090a0b0c0d0e0f101112131415161718191a1b1c1d1e", "588c979a61c663d2f066d0c2c0f989806d5f6b61dac384",
     "17e8d12cfdf926e0"},
    {"404142434445464748494a4b4c4d4e4f", "10111213141516", "0001020304050607", "20212223",
     "7162015b", "4dac255d"},
};

std::pair<Bytes, Bytes> CcmSeal(const Bytes& key, const Bytes& nonce, const Bytes& aad,
                                const Bytes& pt, size_t tag_len, size_t cut) {
  sekra_ccm_ctx_t ctx{};
  sekra_ccm_set_key(key.data(), static_cast<uint32_t>(key.size()), &ctx);
  // CCM authenticates the lengths before any data, so they are declared here and the later calls
  // must deliver exactly these amounts, additional data first.
  EXPECT_EQ(sekra_ccm_start(nonce.data(), static_cast<uint32_t>(nonce.size()), aad.size(),
                            pt.size(), static_cast<uint32_t>(tag_len), &ctx),
            0);
  // A third, rounded down, goes first: 8 bytes split into 2 and 6.
  size_t acut = aad.size() / 3;
  EXPECT_EQ(sekra_ccm_update_aad(aad.data(), static_cast<uint32_t>(acut), &ctx), 0);
  EXPECT_EQ(sekra_ccm_update_aad(aad.data() + acut, static_cast<uint32_t>(aad.size() - acut), &ctx),
            0);
  Bytes ct = pt;
  EXPECT_EQ(sekra_ccm_encrypt_update(ct.data(), static_cast<uint32_t>(cut), &ctx), 0);
  EXPECT_EQ(sekra_ccm_encrypt_update(ct.data() + cut, static_cast<uint32_t>(ct.size() - cut), &ctx),
            0);
  Bytes tag(tag_len);
  EXPECT_EQ(sekra_ccm_final(tag.data(), static_cast<uint32_t>(tag_len), &ctx), 0);
  return {ct, tag};
}

TEST(CcmEngine, PublishedVectorsAtEverySplit) {
  for (const CcmVector& v : kCcmVectors) {
    Bytes key = Hex(v.key), nonce = Hex(v.nonce), aad = Hex(v.aad), pt = Hex(v.pt);
    // Two hex digits make a byte, so 16 digits ask for an 8-byte tag and 8 digits for a 4-byte
    // one.
    size_t tag_len = std::strlen(v.tag) / 2;
    for (size_t cut = 0; cut <= pt.size(); ++cut) {
      auto [ct, tag] = CcmSeal(key, nonce, aad, pt, tag_len, cut);
      ASSERT_EQ(ToHex(ct), v.ct) << cut;
      ASSERT_EQ(ToHex(tag), v.tag) << cut;
    }
    sekra_ccm_ctx_t ctx{};
    sekra_ccm_set_key(key.data(), 16, &ctx);
    Bytes ct = Hex(v.ct), tag = Hex(v.tag), out(ct.size());
    ASSERT_EQ(sekra_ccm_decrypt(nonce.data(), static_cast<uint32_t>(nonce.size()), aad.data(),
                                static_cast<uint32_t>(aad.size()), ct.data(),
                                static_cast<uint32_t>(ct.size()), out.data(),
                                static_cast<uint32_t>(out.size()), tag.data(),
                                static_cast<uint32_t>(tag.size()), &ctx),
              0);
    EXPECT_EQ(out, pt);
    // A tag mismatch leaves no plaintext behind.
    tag[0] ^= 0x80;
    // The one-shot form takes the nonce itself, so the same context is used again with no start in
    // between.
    EXPECT_EQ(sekra_ccm_decrypt(nonce.data(), static_cast<uint32_t>(nonce.size()), aad.data(),
                                static_cast<uint32_t>(aad.size()), ct.data(),
                                static_cast<uint32_t>(ct.size()), out.data(),
                                static_cast<uint32_t>(out.size()), tag.data(),
                                static_cast<uint32_t>(tag.size()), &ctx),
              -1);
    EXPECT_EQ(out, Bytes(out.size(), 0));
  }
}

// An error code stays in the context, and later calls return it. A new start clears message
// errors, but a key error remains until a valid key is set.
TEST(CcmEngine, BadParametersStick) {
  Bytes key(16, 9), nonce(13, 1);
  struct Case {
    uint32_t nonce_len;
    uint32_t tag_len;
    int32_t state;
  };
  // Tag lengths must be even and from 4 to 16, so 5, 18 and 2 fail with -3. Nonce lengths 6 and 14
  // lie just outside 7 to 13 and fail with -4.
  for (const Case& c : {Case{13, 5, -3}, Case{13, 18, -3}, Case{13, 2, -3}, Case{6, 8, -4},
                        Case{14, 8, -4}}) {
    sekra_ccm_ctx_t ctx{};
    sekra_ccm_set_key(key.data(), 16, &ctx);
    // 14 bytes, so that the longest nonce case stays inside the array.
    Bytes n(14, 1);
    // The declared lengths, 4 and 4, match the calls below, which leaves the bad parameter as the
    // only cause of an error.
    EXPECT_EQ(sekra_ccm_start(n.data(), c.nonce_len, 4, 4, c.tag_len, &ctx), c.state);
    uint8_t buf[4] = {};
    EXPECT_EQ(sekra_ccm_update_aad(buf, 4, &ctx), c.state);
    EXPECT_EQ(sekra_ccm_update_aad(buf, 0, &ctx), 0);  // length 0 does not look
    EXPECT_EQ(sekra_ccm_encrypt_update(buf, 4, &ctx), c.state);
    // tag_len goes up to 18 but buf has 4 bytes, so the final has to return the stored code before
    // it writes a tag.
    EXPECT_EQ(sekra_ccm_final(buf, c.tag_len, &ctx), c.state);
  }
  sekra_ccm_ctx_t ctx{};
  sekra_ccm_set_key(key.data(), 20, &ctx);
  EXPECT_EQ(ctx.state, -2);
  // These parameters are valid, so -2 can only be the key error that start leaves in place.
  EXPECT_EQ(sekra_ccm_start(nonce.data(), 13, 0, 4, 8, &ctx), -2);

  // Declared 32 message bytes, only 31 processed: the final fails.
  sekra_ccm_set_key(key.data(), 16, &ctx);
  ASSERT_EQ(sekra_ccm_start(nonce.data(), 13, 0, 32, 8, &ctx), 0);
  Bytes msg(31, 4);
  EXPECT_EQ(sekra_ccm_encrypt_update(msg.data(), 31, &ctx), 0);
  uint8_t tag[8];
  EXPECT_EQ(sekra_ccm_final(tag, 8, &ctx), -7);
  // More message bytes than declared.
  ASSERT_EQ(sekra_ccm_start(nonce.data(), 13, 0, 4, 8, &ctx), 0);
  // The start before this succeeded right after a -7, with no new key. Now 5 bytes against 4
  // declared give the same code as too few did at the final.
  EXPECT_EQ(sekra_ccm_encrypt_update(msg.data(), 5, &ctx), -7);
  // Additional data where none was declared, and too much of it.
  ASSERT_EQ(sekra_ccm_start(nonce.data(), 13, 0, 4, 8, &ctx), 0);
  EXPECT_EQ(sekra_ccm_update_aad(msg.data(), 1, &ctx), -5);
  ASSERT_EQ(sekra_ccm_start(nonce.data(), 13, 3, 4, 8, &ctx), 0);
  EXPECT_EQ(sekra_ccm_update_aad(msg.data(), 4, &ctx), -6);
  // Message before the header is complete, and a wrong tag length.
  ASSERT_EQ(sekra_ccm_start(nonce.data(), 13, 3, 4, 8, &ctx), 0);
  // Three bytes of additional data are still owed, so the message is refused even though its own
  // length is right.
  EXPECT_EQ(sekra_ccm_encrypt_update(msg.data(), 4, &ctx), -6);
  ASSERT_EQ(sekra_ccm_start(nonce.data(), 13, 0, 0, 8, &ctx), 0);
  // 6 is a valid CCM tag length, but start declared 8, and the final must be asked for the
  // declared length.
  EXPECT_EQ(sekra_ccm_final(tag, 6, &ctx), -6);
}

TEST(CcmEngine, MatchesOpenSslOnRandomInput) {
  std::mt19937 rng(29);
  for (int i = 0; i < 60; ++i) {
    size_t klen = (i % 3 == 0) ? 16 : (i % 3 == 1 ? 24 : 32);
    Bytes key = RandomBytes(rng, klen);
    // 7 plus 0 to 6 covers every nonce length CCM allows.
    Bytes nonce = RandomBytes(rng, 7 + rng() % 7);
    // 4 plus twice 0 to 6 gives the even lengths from 4 to 16.
    size_t tag_len = 4 + 2 * (rng() % 7);
    Bytes aad = RandomBytes(rng, i == 0 ? 70000 : rng() % 100);  // 0xFFFE form when long
    // Below 300 bytes, the length fits even the 2-byte field that a 13-byte nonce leaves.
    Bytes pt = RandomBytes(rng, rng() % 300);
    auto want = oracle::AeadSeal("ccm", key, nonce, aad, pt, tag_len);
    auto got = CcmSeal(key, nonce, aad, pt, tag_len, pt.empty() ? 0 : rng() % pt.size());
    ASSERT_EQ(got.first, want.first) << i;
    ASSERT_EQ(got.second, want.second) << i;
  }
}

}  // namespace
