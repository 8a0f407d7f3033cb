// Montgomery multiplication on 64-bit limbs (coarsely integrated operand
// scanning with 128-bit products) and the exponentiations built on it.
#include "secure/appbase/bignum/mont64.h"

#include <cstring>

#include "secure/appbase/bignum/carry.h"
#include "secure/appbase/symmetric/crypto_mem.h"

namespace {

using u128 = unsigned __int128;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "limbs are read as pairs of words");

inline uint64_t bit_window(const uint64_t* e, int pos, int width) {
  // Bits pos .. pos+width-1 of e (pos public, may cross a limb).
  const int limb = pos / 64, off = pos % 64;
  uint64_t v = e[limb] >> off;
  if (off + width > 64) v |= e[limb + 1] << (64 - off);
  return v & ((1u << width) - 1u);
}

}  // namespace

uint64_t sekra_limbs_add(uint64_t* out, const uint64_t* a, const uint64_t* b, int limbs) {
  unsigned char c = 0;
  for (int i = 0; i < limbs; ++i) {
    uint64_t r;
    c = sekra_detail::addc(c, a[i], b[i], &r);
    out[i] = r;
  }
  return c;
}

uint64_t sekra_limbs_sub(uint64_t* out, const uint64_t* a, const uint64_t* b, int limbs) {
  unsigned char c = 0;
  for (int i = 0; i < limbs; ++i) {
    uint64_t r;
    c = sekra_detail::subb(c, a[i], b[i], &r);
    out[i] = r;
  }
  return c;
}

void sekra_limbs_mul(uint64_t* out, const uint64_t* a, int a_limbs, const uint64_t* b,
                     int b_limbs) {
  std::memset(out, 0, static_cast<size_t>(a_limbs + b_limbs) * 8);
  for (int i = 0; i < a_limbs; ++i) {
    uint64_t c = 0;
    for (int j = 0; j < b_limbs; ++j) {
      const u128 p = static_cast<u128>(a[i]) * b[j] + out[i + j] + c;
      out[i + j] = static_cast<uint64_t>(p);
      c = static_cast<uint64_t>(p >> 64);
    }
    out[i + b_limbs] = c;
  }
}

void sekra_limbs_mod(uint64_t* r, const uint64_t* a, int a_limbs, const uint64_t* m,
                     int m_limbs) {
  uint32_t wa[2 * (2 * kMont64Limbs + 2)];
  uint32_t wm[2 * kMont64Limbs];
  uint32_t wr[2 * kMont64Limbs] = {};
  std::memcpy(wa, a, static_cast<size_t>(a_limbs) * 8);
  std::memcpy(wm, m, static_cast<size_t>(m_limbs) * 8);
  sekra_words_divmod(nullptr, wr, wa, 2 * a_limbs, wm, 2 * m_limbs);
  std::memcpy(r, wr, static_cast<size_t>(m_limbs) * 8);
  sekra_crypto_memset(wa, 0, sizeof wa);
  sekra_crypto_memset(wr, 0, sizeof wr);
}

int sekra_mont64_setup(sekra_mont64_t* ctx, const uint64_t* m, int limbs) {
  while (limbs > 0 && m[limbs - 1] == 0) --limbs;
  if (limbs <= 0 || limbs > kMont64Limbs || (m[0] & 1u) == 0) return -1;
  ctx->n = limbs;
  std::memcpy(ctx->m, m, static_cast<size_t>(limbs) * 8);
  uint64_t x = m[0];  // inverse modulo 2^3; each Newton step doubles the bits
  for (int i = 0; i < 5; ++i) x *= 2 - m[0] * x;
  ctx->k0 = 0 - x;
  uint64_t r2[2 * kMont64Limbs + 1] = {};
  r2[2 * limbs] = 1;
  sekra_limbs_mod(ctx->rr, r2, 2 * limbs + 1, m, limbs);
  return 0;
}

void sekra_mont64_mul(uint64_t* out, const uint64_t* a, const uint64_t* b,
                      const sekra_mont64_t* ctx) {
  const int n = ctx->n;
  const uint64_t* m = ctx->m;
  uint64_t t[kMont64Limbs + 2];
  std::memset(t, 0, static_cast<size_t>(n + 2) * 8);
  for (int i = 0; i < n; ++i) {
    const uint64_t ai = a[i];
    uint64_t c = 0;
    for (int j = 0; j < n; ++j) {
      const u128 p = static_cast<u128>(ai) * b[j] + t[j] + c;
      t[j] = static_cast<uint64_t>(p);
      c = static_cast<uint64_t>(p >> 64);
    }
    u128 s = static_cast<u128>(t[n]) + c;
    t[n] = static_cast<uint64_t>(s);
    t[n + 1] = static_cast<uint64_t>(s >> 64);
    const uint64_t q = t[0] * ctx->k0;
    u128 p = static_cast<u128>(q) * m[0] + t[0];
    c = static_cast<uint64_t>(p >> 64);
    for (int j = 1; j < n; ++j) {
      p = static_cast<u128>(q) * m[j] + t[j] + c;
      t[j - 1] = static_cast<uint64_t>(p);
      c = static_cast<uint64_t>(p >> 64);
    }
    s = static_cast<u128>(t[n]) + c;
    t[n - 1] = static_cast<uint64_t>(s);
    t[n] = t[n + 1] + static_cast<uint64_t>(s >> 64);
  }
  // t < 2m: subtract m and keep the difference unless it borrowed past the
  // top limb, chosen by a mask.
  uint64_t d[kMont64Limbs];
  const uint64_t borrow = sekra_limbs_sub(d, t, m, n);
  const uint64_t keep_t = 0 - static_cast<uint64_t>(borrow > t[n]);
  for (int j = 0; j < n; ++j) out[j] = (t[j] & keep_t) | (d[j] & ~keep_t);
}

void sekra_mont64_sqr(uint64_t* out, const uint64_t* a, const sekra_mont64_t* ctx) {
  const int n = ctx->n;
  const uint64_t* m = ctx->m;
  uint64_t t[2 * kMont64Limbs + 1];
  std::memset(t, 0, static_cast<size_t>(2 * n + 1) * 8);
  // Cross products a_i a_j (i < j) once, doubled, plus the squares.
  for (int i = 0; i < n; ++i) {
    uint64_t c = 0;
    for (int j = i + 1; j < n; ++j) {
      const u128 p = static_cast<u128>(a[i]) * a[j] + t[i + j] + c;
      t[i + j] = static_cast<uint64_t>(p);
      c = static_cast<uint64_t>(p >> 64);
    }
    t[i + n] = c;
  }
  uint64_t carry = 0;
  for (int k = 0; k < 2 * n; ++k) {
    const uint64_t v = t[k];
    t[k] = (v << 1) | carry;
    carry = v >> 63;
  }
  uint64_t c = 0;
  for (int i = 0; i < n; ++i) {
    const u128 sq = static_cast<u128>(a[i]) * a[i];
    u128 s = static_cast<u128>(t[2 * i]) + static_cast<uint64_t>(sq) + c;
    t[2 * i] = static_cast<uint64_t>(s);
    s = static_cast<u128>(t[2 * i + 1]) + static_cast<uint64_t>(sq >> 64) + static_cast<uint64_t>(s >> 64);
    t[2 * i + 1] = static_cast<uint64_t>(s);
    c = static_cast<uint64_t>(s >> 64);
  }
  // Reduction: each step clears the lowest live limb.
  // The carry out of step i's top limb joins step i + 1's top limb, so no
  // carry runs through the limbs above.
  uint64_t top = 0;
  for (int i = 0; i < n; ++i) {
    const uint64_t q = t[i] * ctx->k0;
    uint64_t cc = 0;
    for (int j = 0; j < n; ++j) {
      const u128 p = static_cast<u128>(q) * m[j] + t[i + j] + cc;
      t[i + j] = static_cast<uint64_t>(p);
      cc = static_cast<uint64_t>(p >> 64);
    }
    const u128 s = static_cast<u128>(t[i + n]) + cc + top;
    t[i + n] = static_cast<uint64_t>(s);
    top = static_cast<uint64_t>(s >> 64);
  }
  uint64_t d[kMont64Limbs];
  const uint64_t borrow = sekra_limbs_sub(d, t + n, m, n);
  const uint64_t keep_t = 0 - static_cast<uint64_t>(borrow > top);
  for (int j = 0; j < n; ++j) out[j] = (t[n + j] & keep_t) | (d[j] & ~keep_t);
}

void sekra_mont64_exp_public(uint64_t* out, const uint64_t* a, const uint64_t* e, int e_limbs,
                             const sekra_mont64_t* ctx) {
  const int n = ctx->n;
  uint64_t one[kMont64Limbs] = {};
  one[0] = 1;
  int top = -1;
  for (int i = e_limbs - 1; i >= 0 && top < 0; --i) {
    if (e[i] != 0) top = 64 * i + 63 - __builtin_clzll(e[i]);
  }
  if (top < 0) {  // a^0 = 1 (for m = 1 the result is 0)
    sekra_mont64_mul(out, one, ctx->rr, ctx);
    sekra_mont64_mul(out, out, one, ctx);
    return;
  }
  uint64_t acc[kMont64Limbs];
  uint64_t am[kMont64Limbs];
  sekra_mont64_mul(am, a, ctx->rr, ctx);
  if (top < 64) {
    std::memcpy(acc, am, static_cast<size_t>(n) * 8);
    for (int bit = top - 1; bit >= 0; --bit) {
      sekra_mont64_sqr(acc, acc, ctx);
      if ((e[0] >> bit) & 1u) sekra_mont64_mul(acc, acc, am, ctx);
    }
  } else {
    // Sliding window of up to 5 bits over odd powers.
    uint64_t table[16][kMont64Limbs];
    uint64_t sq[kMont64Limbs];
    std::memcpy(table[0], am, static_cast<size_t>(n) * 8);
    sekra_mont64_mul(sq, am, am, ctx);
    for (int i = 1; i < 16; ++i) sekra_mont64_mul(table[i], table[i - 1], sq, ctx);
    bool started = false;
    int bit = top;
    while (bit >= 0) {
      if (((e[bit / 64] >> (bit % 64)) & 1u) == 0) {
        if (started) sekra_mont64_sqr(acc, acc, ctx);
        --bit;
        continue;
      }
      int low = bit - 4 < 0 ? 0 : bit - 4;
      while (((e[low / 64] >> (low % 64)) & 1u) == 0) ++low;
      const int width = bit - low + 1;
      const uint64_t w = bit_window(e, low, width);
      if (started) {
        for (int k = 0; k < width; ++k) sekra_mont64_sqr(acc, acc, ctx);
        sekra_mont64_mul(acc, acc, table[w >> 1], ctx);
      } else {
        std::memcpy(acc, table[w >> 1], static_cast<size_t>(n) * 8);
        started = true;
      }
      bit = low - 1;
    }
  }
  sekra_mont64_mul(out, acc, one, ctx);
}

void sekra_mont64_exp_secret(uint64_t* out, const uint64_t* a, const uint64_t* e, int e_limbs,
                             const sekra_mont64_t* ctx) {
  constexpr int kWidth = 5;
  constexpr int kEntries = 1 << kWidth;
  const int n = ctx->n;
  const size_t bytes = static_cast<size_t>(n) * 8;
  uint64_t one[kMont64Limbs] = {};
  one[0] = 1;
  uint64_t table[kEntries][kMont64Limbs];
  sekra_mont64_mul(table[0], one, ctx->rr, ctx);  // one in Montgomery form
  sekra_mont64_mul(table[1], a, ctx->rr, ctx);
  for (int i = 2; i < kEntries; ++i) sekra_mont64_mul(table[i], table[i - 1], table[1], ctx);
  uint64_t acc[kMont64Limbs];
  uint64_t pick[kMont64Limbs];
  auto lookup = [&](uint64_t index) {
    std::memset(pick, 0, bytes);
    for (int i = 0; i < kEntries; ++i) {
      const uint64_t diff = static_cast<uint64_t>(i) ^ index;
      const uint64_t mask = 0 - ((diff - 1) >> 63);  // all ones when i == index
      for (int j = 0; j < n; ++j) pick[j] |= table[i][j] & mask;
    }
  };
  const int bits = 64 * e_limbs;
  int pos = ((bits - 1) / kWidth) * kWidth;  // lowest bit of the top window
  uint64_t ext[kMont64Limbs + 1];
  std::memcpy(ext, e, static_cast<size_t>(e_limbs) * 8);
  ext[e_limbs] = 0;  // the top window may read past the exponent's last limb
  lookup(bit_window(ext, pos, kWidth));
  std::memcpy(acc, pick, bytes);
  for (pos -= kWidth; pos >= 0; pos -= kWidth) {
    for (int k = 0; k < kWidth; ++k) sekra_mont64_sqr(acc, acc, ctx);
    lookup(bit_window(ext, pos, kWidth));
    sekra_mont64_mul(acc, acc, pick, ctx);
  }
  sekra_mont64_mul(out, acc, one, ctx);
  sekra_crypto_memset(table, 0, sizeof table);
  sekra_crypto_memset(acc, 0, sizeof acc);
  sekra_crypto_memset(pick, 0, sizeof pick);
  sekra_crypto_memset(ext, 0, sizeof ext);
}

void sekra_bn_to_limbs(uint64_t* out, int limbs, const sekra_bn_t* bn) {
  std::memset(out, 0, static_cast<size_t>(limbs) * 8);
  const int used = bn->used < 0 ? 0 : bn->used > SEKRA_BN_WORDS ? SEKRA_BN_WORDS : bn->used;
  for (int i = 0; i < used && i / 2 < limbs; ++i) {
    out[i / 2] |= static_cast<uint64_t>(bn->words[i]) << (32 * (i % 2));
  }
}

void sekra_limbs_to_bn(sekra_bn_t* bn, const uint64_t* in, int limbs) {
  std::memset(bn->words, 0, sizeof bn->words);
  int words = 2 * limbs > SEKRA_BN_WORDS ? SEKRA_BN_WORDS : 2 * limbs;
  for (int i = 0; i < words; ++i) bn->words[i] = static_cast<uint32_t>(in[i / 2] >> (32 * (i % 2)));
  bn->used = words;
  bn->sign = 0;
  sekra_bn_clamp(bn);
}
