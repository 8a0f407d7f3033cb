// Montgomery multiplication on 64-bit limbs (coarsely integrated operand
// scanning with 128-bit products) and the exponentiations built on it.
#include "secure/appbase/bignum/mont64.h"

#include <cstring>

#include "secure/appbase/bignum/carry.h"
#include "secure/appbase/bignum/mont52.h"
#include "secure/appbase/bignum/mont_ps.h"
#include "secure/appbase/bignum/wide.h"
#include "secure/appbase/bignum/wipe.h"

namespace {

using u128 = sekra_detail::u128;

// sekra_limbs_mod copies 64-bit limbs straight into 32-bit word arrays with memcpy; only on a
// little-endian machine does word 2i then hold the low half of limb i.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "limbs are read as pairs of words");
static_assert(sekra_detail::kMontPsMaxLimbs >= kMont64Limbs, "run-time sized Montgomery buffers");

// The next limb is read only when the window crosses into it, so the caller must make sure that
// limb exists. In that case off is above 0, which keeps the left shift below 64. With pos = 62 and
// width = 5, two bits come from limb 0 and three from limb 1.
inline uint64_t bit_window(const uint64_t* e, int pos, int width) {
  // Bits pos .. pos+width-1 of e (pos public, may cross a limb).
  const int limb = pos / 64, off = pos % 64;
  uint64_t v = e[limb] >> off;
  if (off + width > 64) v |= e[limb + 1] << (64 - off);
  return v & ((1u << width) - 1u);
}

}  // namespace

// Returns the carry out of the top limb. Each limb pair is read before out[i] is written, so out
// may be a or b.
uint64_t sekra_limbs_add(uint64_t* out, const uint64_t* a, const uint64_t* b, int limbs) {
  unsigned char c = 0;
  for (int i = 0; i < limbs; ++i) {
    uint64_t r;
    c = sekra_detail::addc(c, a[i], b[i], &r);
    out[i] = r;
  }
  return c;
}

// Returns 1 when a < b; out then holds a - b + 2^(64 * limbs), and the caller decides what to do
// with the borrow.
uint64_t sekra_limbs_sub(uint64_t* out, const uint64_t* a, const uint64_t* b, int limbs) {
  unsigned char c = 0;
  for (int i = 0; i < limbs; ++i) {
    uint64_t r;
    c = sekra_detail::subb(c, a[i], b[i], &r);
    out[i] = r;
  }
  return c;
}

// Schoolbook product, one row per limb of a. out is cleared before the operands are read, so it
// must not overlap a or b.
void sekra_limbs_mul(uint64_t* out, const uint64_t* a, int a_limbs, const uint64_t* b,
                     int b_limbs) {
  std::memset(out, 0, static_cast<size_t>(a_limbs + b_limbs) * 8);
  for (int i = 0; i < a_limbs; ++i) {
    uint64_t c = 0;
    for (int j = 0; j < b_limbs; ++j) {
      // Cannot overflow: (2^64 - 1)^2 + 2 * (2^64 - 1) is exactly 2^128 - 1.
      const u128 p = static_cast<u128>(a[i]) * b[j] + out[i + j] + c;
      out[i + j] = static_cast<uint64_t>(p);
      c = static_cast<uint64_t>(p >> 64);
    }
    // Earlier rows reached only out[i + b_limbs - 1], so the carry is stored here, not added.
    out[i + b_limbs] = c;
  }
}

// The buffers limit a to 2 * kMont64Limbs + 2 limbs and m to kMont64Limbs; neither is checked
// here. r is written only after a and m have been copied, so it may alias them.
void sekra_limbs_mod(uint64_t* r, const uint64_t* a, int a_limbs, const uint64_t* m,
                     int m_limbs) {
  uint32_t wa[2 * (2 * kMont64Limbs + 2)];
  uint32_t wm[2 * kMont64Limbs];
  uint32_t wr[2 * kMont64Limbs] = {};
  std::memcpy(wa, a, static_cast<size_t>(a_limbs) * 8);
  std::memcpy(wm, m, static_cast<size_t>(m_limbs) * 8);
  sekra_words_divmod(nullptr, wr, wa, 2 * a_limbs, wm, 2 * m_limbs);
  std::memcpy(r, wr, static_cast<size_t>(m_limbs) * 8);
  sekra_wipe(wa, sizeof wa);
  sekra_wipe(wr, sizeof wr);
}

int sekra_mont64_setup(sekra_mont64_t* ctx, const uint64_t* m, int limbs) {
  while (limbs > 0 && m[limbs - 1] == 0) --limbs;
  // Zero, even and oversized moduli are refused before ctx is touched. An even m has no inverse
  // modulo 2^64, which k0 needs.
  if (limbs <= 0 || limbs > kMont64Limbs || (m[0] & 1u) == 0) return -1;
  ctx->n = limbs;
  std::memcpy(ctx->m, m, static_cast<size_t>(limbs) * 8);
  // An odd number squared is 1 modulo 8, so m[0] is its own inverse to 3 bits. Five steps give 6,
  // 12, 24, 48 and 96 bits, enough for 64. For m[0] = 3 the first step gives 3 * (2 - 9) = -21,
  // and 3 * -21 = -63 is 1 modulo 64.
  uint64_t x = m[0];  // inverse modulo 2^3; each Newton step doubles the bits
  for (int i = 0; i < 5; ++i) x *= 2 - m[0] * x;
  ctx->k0 = 0 - x;
  // With R = 2^(64 * limbs), the single set limb makes r2 = R^2. Its remainder rr turns a value
  // into Montgomery form with one multiplication.
  uint64_t r2[2 * kMont64Limbs + 1] = {};
  r2[2 * limbs] = 1;
  sekra_limbs_mod(ctx->rr, r2, 2 * limbs + 1, m, limbs);
  return 0;
}

// The limb counts of 2048- and 4096-bit RSA's CRT halves, of 2048-bit
// moduli and of a 2048-bit modulus blinded by a 96-bit factor (the secure
// kernel's private operations) get their own unrolled code; other sizes
// take the general loops.
void sekra_mont64_mul(uint64_t* out, const uint64_t* a, const uint64_t* b,
                      const sekra_mont64_t* ctx) {
  switch (ctx->n) {
    case 16:
      sekra_detail::mont_mul_ps<16>(out, a, b, ctx->m, ctx->k0, 16);
      break;
    case 32:
      sekra_detail::mont_mul_ps<32>(out, a, b, ctx->m, ctx->k0, 32);
      break;
    case 34:
      sekra_detail::mont_mul_ps<34>(out, a, b, ctx->m, ctx->k0, 34);
      break;
    default:
      sekra_detail::mont_mul_ps<0>(out, a, b, ctx->m, ctx->k0, ctx->n);
      break;
  }
}

void sekra_mont64_sqr(uint64_t* out, const uint64_t* a, const sekra_mont64_t* ctx) {
  switch (ctx->n) {
    case 16:
      sekra_detail::mont_sqr_ps<16>(out, a, ctx->m, ctx->k0, 16);
      break;
    case 32:
      sekra_detail::mont_sqr_ps<32>(out, a, ctx->m, ctx->k0, 32);
      break;
    case 34:
      sekra_detail::mont_sqr_ps<34>(out, a, ctx->m, ctx->k0, 34);
      break;
    default:
      sekra_detail::mont_sqr_ps<0>(out, a, ctx->m, ctx->k0, ctx->n);
      break;
  }
}

// Branches and table indexes follow the bits of e, so the running time depends on the exponent;
// secret exponents belong in sekra_mont64_exp_secret.
void sekra_mont64_exp_public(uint64_t* out, const uint64_t* a, const uint64_t* e, int e_limbs,
                             const sekra_mont64_t* ctx) {
  const int n = ctx->n;
  uint64_t one[kMont64Limbs] = {};
  one[0] = 1;
  int top = -1;
  // top becomes the index of the highest set bit, 16 for e = 65537, or stays -1 for a zero
  // exponent. The zero test also keeps __builtin_clzll from its undefined case.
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
  // A one-limb exponent goes bit by bit without a table. acc starts at a, which accounts for the
  // top bit; 65537 then costs 16 squarings and one multiplication.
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
    // table[i] holds a^(2i + 1), from a up to a^31, each entry a^2 times the one before.
    for (int i = 1; i < 16; ++i) sekra_mont64_mul(table[i], table[i - 1], sq, ctx);
    bool started = false;
    int bit = top;
    while (bit >= 0) {
      if (((e[bit / 64] >> (bit % 64)) & 1u) == 0) {
        if (started) sekra_mont64_sqr(acc, acc, ctx);
        --bit;
        continue;
      }
      // low moves up to a set bit and stops at bit at the latest, so w is odd and w >> 1 finds its
      // power. For bits 10110 with bit = 4, low ends at 1, w = 11, and table[5] is a^11.
      int low = bit - 4 < 0 ? 0 : bit - 4;
      while (((e[low / 64] >> (low % 64)) & 1u) == 0) ++low;
      const int width = bit - low + 1;
      const uint64_t w = bit_window(e, low, width);
      if (started) {
        for (int k = 0; k < width; ++k) sekra_mont64_sqr(acc, acc, ctx);
        sekra_mont64_mul(acc, acc, table[w >> 1], ctx);
      } else {
        // The top bit is set, so the first pass comes here and fills acc before anything squares
        // it.
        std::memcpy(acc, table[w >> 1], static_cast<size_t>(n) * 8);
        started = true;
      }
      bit = low - 1;
    }
  }
  // Multiplying by plain 1 divides by R and so leaves Montgomery form.
  sekra_mont64_mul(out, acc, one, ctx);
}

void sekra_mont64_exp_secret(uint64_t* out, const uint64_t* a, const uint64_t* e, int e_limbs,
                             const sekra_mont64_t* ctx) {
  // Processors with 52-bit multiply-add take that path for the sizes it
  // serves; it gives the same result.
  if (sekra_mont52_exp_secret(out, a, e, e_limbs, ctx) == 0) return;
  sekra_mont64_exp_secret_scalar(out, a, e, e_limbs, ctx);
}

// Each window after the first costs five squarings, a full table scan and one multiplication, even
// when its bits are zero: table[0] is then the factor. The work thus depends on n and e_limbs, not
// on the exponent's value. e_limbs may be at most kMont64Limbs, the room ext has beside its zero
// limb.
void sekra_mont64_exp_secret_scalar(uint64_t* out, const uint64_t* a, const uint64_t* e,
                                    int e_limbs, const sekra_mont64_t* ctx) {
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
      // diff - 1 wraps to all ones only for diff = 0; differences 1 to 31 leave the top bit clear.
      const uint64_t mask = 0 - ((diff - 1) >> 63);  // all ones when i == index
      for (int j = 0; j < n; ++j) pick[j] |= table[i][j] & mask;
    }
  };
  const int bits = 64 * e_limbs;
  // For e_limbs = 1, pos is 60 and the window covers bits 60 to 64, one past the exponent. Twelve
  // more windows follow.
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
  // The table and acc hold powers of a, while pick and ext reveal exponent bits, so none may stay
  // on the stack.
  sekra_wipe(table, sizeof table);
  sekra_wipe(acc, sizeof acc);
  sekra_wipe(pick, sizeof pick);
  sekra_wipe(ext, sizeof ext);
}

// Words beyond the given limbs are dropped without notice and the sign is ignored; used is forced
// into 0 to SEKRA_BN_WORDS before it bounds the loop.
void sekra_bn_to_limbs(uint64_t* out, int limbs, const sekra_bn_t* bn) {
  std::memset(out, 0, static_cast<size_t>(limbs) * 8);
  const int used = bn->used < 0 ? 0 : bn->used > SEKRA_BN_WORDS ? SEKRA_BN_WORDS : bn->used;
  for (int i = 0; i < used && i / 2 < limbs; ++i) {
    out[i / 2] |= static_cast<uint64_t>(bn->words[i]) << (32 * (i % 2));
  }
}

// Limbs beyond SEKRA_BN_WORDS words are cut off silently. The result is non-negative, and used
// covers the full width, zero top words included, until the clamp.
void sekra_limbs_to_bn(sekra_bn_t* bn, const uint64_t* in, int limbs) {
  std::memset(bn->words, 0, sizeof bn->words);
  int words = 2 * limbs > SEKRA_BN_WORDS ? SEKRA_BN_WORDS : 2 * limbs;
  for (int i = 0; i < words; ++i) bn->words[i] = static_cast<uint32_t>(in[i / 2] >> (32 * (i % 2)));
  bn->used = words;
  bn->sign = 0;
  sekra_bn_clamp(bn);
}
