// Crypto memory helpers, and the GCM tag path that joins the two GHASH
// accumulators by a power of H (square and multiply for long messages).
#include <gtest/gtest.h>

#include "hostsub/app_host.h"
#include "secure/appbase/symmetric/crypto_mem.h"
#include "secure/appbase/symmetric/gcm.h"
#include "secure/appbase/tests/openssl_oracle.h"

namespace {

TEST(CryptoMem, AllocCompareAndRandom) {
  hostsub::HostApp app;
  void* cell = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(sekra_crypto_alloc(&cell, 0), 16u);
  EXPECT_EQ(cell, reinterpret_cast<void*>(0x1));  // cell left alone
  EXPECT_EQ(app.allocations(), 0u);               // allocator not called
  EXPECT_EQ(sekra_crypto_alloc(nullptr, 8), 16u);
  app.FailAllocationsAfter(0);
  EXPECT_EQ(sekra_crypto_alloc(&cell, 8), 0u);
  EXPECT_EQ(cell, nullptr);
  app.FailAllocationsAfter(-1);
  ASSERT_EQ(sekra_crypto_alloc(&cell, 8), 0u);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(sekra_crypto_memset(cell, 0x1AB, 8), 0u);
  EXPECT_EQ(static_cast<uint8_t*>(cell)[7], 0xAB);
  EXPECT_EQ(sekra_crypto_free(cell), 0u);

  uint8_t a[32] = {}, b[32] = {};
  b[31] = 1;
  EXPECT_EQ(sekra_crypto_memcmp_ct(a, b, 32), 1u);
  EXPECT_EQ(sekra_crypto_memcmp_ct(a, b, 31), 0u);
  EXPECT_EQ(sekra_crypto_memcmp_ct(a, b, 0), 0u);
  for (int bit = 0; bit < 8; ++bit) {
    b[0] = static_cast<uint8_t>(1u << bit);
    EXPECT_EQ(sekra_crypto_memcmp_ct(a, b, 1), 1u) << bit;
  }

  EXPECT_EQ(sekra_crypto_random(a, 0), 16u);
  EXPECT_EQ(app.random_calls(), 0u);
  EXPECT_EQ(sekra_crypto_random(nullptr, 4), 16u);
  EXPECT_EQ(sekra_crypto_random(a, 32), 0u);
  app.SetRandomLimit(16);
  EXPECT_EQ(sekra_crypto_random(a, 32), 1u);
  app.SetObjectMissing(SEKRA_OBJ_PRNG, true);
  EXPECT_EQ(sekra_crypto_random(a, 32), 1u);
}

TEST(GcmPowers, LongMessagesWithAdditionalDataMatchOpenSsl) {
  std::mt19937 rng(79);
  // 8 blocks or fewer take repeated products by H; more take products by
  // the powers H^(2^k). Both sides of the boundary, and the additional data
  // last; the same context twice, so cached powers are reused.
  sekra_gcm_ctx_t ctx{};
  Bytes key = RandomBytes(rng, 16);
  sekra_gcm_set_key(key.data(), 16, &ctx);
  for (size_t len : {0, 1, 127, 128, 129, 400, 4096, 70001, 129, 5000}) {
    Bytes iv = RandomBytes(rng, 12), aad = RandomBytes(rng, 29);
    Bytes pt = RandomBytes(rng, len);
    auto want = oracle::AeadSeal("gcm", key, iv, aad, pt, 16);
    sekra_gcm_set_iv(iv.data(), 12, &ctx);
    Bytes ct = pt;
    sekra_gcm_encrypt_update(ct.data(), static_cast<uint32_t>(ct.size()), &ctx);
    sekra_gcm_update_aad(aad.data(), static_cast<uint32_t>(aad.size()), &ctx);
    Bytes tag(16);
    ASSERT_EQ(sekra_gcm_final(tag.data(), 16, &ctx), 0);
    EXPECT_EQ(ct, want.first) << len;
    EXPECT_EQ(tag, want.second) << len;
  }
  // The general product agrees with the table product by H.
  for (int i = 0; i < 50; ++i) {
    sekra_gf128_t x = {static_cast<uint64_t>(rng()) << 32 | rng(), static_cast<uint64_t>(rng()) << 32 | rng()};
    sekra_gf128_t t = sekra_gf128_mul_h(x, &ctx);
    sekra_gf128_t g = sekra_gf128_mul(x, ctx.h);
    ASSERT_EQ(t.hi, g.hi);
    ASSERT_EQ(t.lo, g.lo);
  }
}

}  // namespace
