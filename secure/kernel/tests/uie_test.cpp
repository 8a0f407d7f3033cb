// Unified image encryption on the simulated engine (version 5.3, which has
// CCM): headers whose key blocks are wrapped with OpenSSL's AES-128-CCM and
// segments encrypted with OpenSSL's AES-128-CBC; the fuse key read from the
// fuse ROM model.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "hostsub/crypto_engine_model.h"
#include "hostsub/fuse_rom_model.h"
#include "hostsub/securehw.h"
#include "ossl_ref.h"
#include "uie_image.h"
#include "secure/kernel/crypto/ce/ce_api.h"
#include "secure/kernel/crypto/uie/uie.h"

namespace uie_test {

using bytes = std::vector<uint8_t>;

bytes seq(size_t n, uint8_t seed) {
  bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 29 + seed);
  return b;
}

using uie_image::block_spec;
using uie_image::encrypt_segment;
using uie_image::header;
using uie_image::key_block;

class Uie : public ::testing::Test {
 protected:
  void SetUp() override {
    securehw::ce::install(securehw::ce::kVersion53);
    rom = securehw::attach_fuse_rom();
  }
  std::shared_ptr<securehw::fuse_rom_model> rom;
  const bytes fuse_key = seq(16, 0x51);
  block_spec b1{seq(16, 1), seq(16, 2), false, {0, 3, 5}, 0x11, 1};
  block_spec b2{seq(16, 3), seq(16, 4), false, {5, 6}, 0x1, 2};
};

TEST_F(Uie, FuseKeyAndFeatureBitComeFromTheFuses) {
  // Key bytes 0-6 and 8-14 of the first row pair, 0-1 of the second.
  auto put = [&](uint64_t corrected, const bytes &b) {
    for (size_t i = 0; i < b.size(); i += 4) {
      uint32_t w = 0;
      std::memcpy(&w, b.data() + i, 4);
      rom->program(corrected - 0x4000 + i, w);
    }
  };
  const bytes rows = {0, 1, 2, 3, 4, 5, 6, 0xEE, 7, 8, 9, 10, 11, 12, 13, 0xEE};
  const bytes rows2 = {14, 15, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  put(0xA4420, rows);
  put(0xA4430, rows2);
  put(0xA4438, bytes(16, 0x99));
  put(0xA4448, bytes(8, 0x99));
  rom->reset();
  bytes key(16);
  ASSERT_EQ(uie_read_fuse_key(key.data(), 16), 0u);
  EXPECT_EQ(key, bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  // With an index in the top byte of 0xA4144 the other rows are used.
  put(0xA4144, {0, 0, 0, 1});
  rom->reset();
  ASSERT_EQ(uie_read_fuse_key(key.data(), 16), 0u);
  EXPECT_EQ(key, bytes(16, 0x99));
  EXPECT_EQ(uie_read_fuse_key(key.data(), 15), 2u);
  EXPECT_EQ(uie_read_fuse_key(nullptr, 16), 2u);
  // The feature bit gates the header magic.
  const bytes h = header(1, key_block(b1, fuse_key), {});
  securehw::reg_write(0x000A6020, 0);
  EXPECT_FALSE(uie_is_image_encrypted(h.data()));
  securehw::reg_write(0x000A6020, 0x80000000u);
  EXPECT_TRUE(uie_is_image_encrypted(h.data()));
  bytes other = h;
  other[0] = 'X';
  EXPECT_FALSE(uie_is_image_encrypted(other.data()));
}

TEST_F(Uie, SegmentsDecryptUnderOneOrBothKeys) {
  const bytes k1 = key_block(b1, fuse_key), k2 = key_block(b2, fuse_key);
  const bytes h = header(2, k1, k2);
  uie_context *c = uie_init_context(h.data(), fuse_key.data(), 16);
  ASSERT_NE(c, nullptr);
  for (uint32_t s : {0u, 3u, 5u, 6u}) EXPECT_TRUE(uie_is_segment_encrypted(c, s)) << s;
  for (uint32_t s : {1u, 4u, 127u, 128u}) EXPECT_FALSE(uie_is_segment_encrypted(c, s)) << s;
  EXPECT_TRUE(uie_segment_in_both_blocks(c, 0));   // 0x11 and 0x1
  EXPECT_FALSE(uie_segment_in_both_blocks(c, 4));  // only block 1
  // Segment 3: block 1 only, with the digest the engine computes in the
  // same pass over its input: the segment as the image carries it.
  const bytes p3 = seq(4096 + 32, 7);
  bytes d3 = encrypt_segment(b1.image_key, k1, 3, p3);
  const bytes c3 = d3;
  bytes digest(32);
  ASSERT_EQ(uie_decrypt_segment(c, 3, d3.data(), static_cast<uint32_t>(d3.size()), digest.data()), 0u);
  EXPECT_EQ(d3, p3);
  bytes want(32);
  unsigned n = 0;
  EVP_Digest(c3.data(), c3.size(), want.data(), &n, EVP_sha256(), nullptr);
  EXPECT_EQ(digest, want);
  // Segment 6: block 2 only. Segment 5: under key 1, then key 2 (decrypted
  // with key 2 first).
  const bytes p6 = seq(64, 8), p5 = seq(256, 9);
  bytes d6 = encrypt_segment(b2.image_key, k2, 6, p6);
  ASSERT_EQ(uie_decrypt_segment(c, 6, d6.data(), 64, nullptr), 0u);
  EXPECT_EQ(d6, p6);
  bytes d5 = encrypt_segment(b2.image_key, k2, 5, encrypt_segment(b1.image_key, k1, 5, p5));
  ASSERT_EQ(uie_decrypt_segment(c, 5, d5.data(), 256, nullptr), 0u);
  EXPECT_EQ(d5, p5);
  bytes any(16);
  EXPECT_EQ(uie_decrypt_segment(c, 1, any.data(), 16, nullptr), 2u);
  EXPECT_EQ(uie_decrypt_segment(c, 128, any.data(), 16, nullptr), 2u);
  EXPECT_EQ(uie_decrypt_segment(c, 3, any.data(), 0, nullptr), 2u);
  uie_free_context(c);
  uie_free_context(nullptr);
  // Version 1 with every segment marked.
  block_spec all = b1;
  all.all = true;
  all.segments.clear();
  const bytes ka = key_block(all, fuse_key);
  c = uie_init_context(header(1, ka, {}).data(), fuse_key.data(), 16);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(uie_is_segment_encrypted(c, 100));
  bytes d100 = encrypt_segment(all.image_key, ka, 100, p6);
  ASSERT_EQ(uie_decrypt_segment(c, 100, d100.data(), 64, nullptr), 0u);
  EXPECT_EQ(d100, p6);
  uie_free_context(c);
}

TEST_F(Uie, HeadersAndKeyBlocksBreakingARuleAreRefused) {
  const bytes k1 = key_block(b1, fuse_key);
  struct bend {
    const char *what;
    size_t at;  // header offset
    uint8_t value;
  };
  const bend cases[] = {
      {"version 3", 4, 3},
      {"non-zero byte 5", 5, 1},
      {"key selector 0", 8, 0},
      {"format id 2", 10, 2},
      {"block size 191", 16 + 4, 191},
      {"block byte 9 above 2", 16 + 9, 3},
      {"CCM flags", 16 + 16, 0x78},
      {"image type 0x2 (lowest bit 1)", 16 + 40, 0x2},
      {"segment count not matching the bit map", 16 + 125, 2},
      {"segment flag 2", 16 + 124, 2},
      {"bit map changed (authenticated)", 16 + 128, 0x01 | 0x08},
      {"wrapped intermediate key changed", 16 + 64, 0x00},
      {"tag of the image key changed", 16 + 160, 0x00},
  };
  const bytes good = header(1, k1, {});
  uie_context *c = uie_init_context(good.data(), fuse_key.data(), 16);
  ASSERT_NE(c, nullptr);
  uie_free_context(c);
  for (const bend &b : cases) {
    bytes h = good;
    if (h[b.at] == b.value) h[b.at] ^= 0x5A;
    else h[b.at] = b.value;
    EXPECT_EQ(uie_init_context(h.data(), fuse_key.data(), 16), nullptr) << b.what;
  }
  // Another fuse key, a key of 15 bytes, no header.
  EXPECT_EQ(uie_init_context(good.data(), seq(16, 0x52).data(), 16), nullptr);
  EXPECT_EQ(uie_init_context(good.data(), fuse_key.data(), 15), nullptr);
  EXPECT_EQ(uie_init_context(nullptr, fuse_key.data(), 16), nullptr);
  // Image type 0x11 (lowest bit 0) is accepted; a version 2 header whose
  // second block is bad is refused.
  EXPECT_EQ(uie_init_context(header(2, k1, bytes(192, 0)).data(), fuse_key.data(), 16), nullptr);
}

}  // namespace uie_test
