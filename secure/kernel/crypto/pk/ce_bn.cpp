// Big-number record and exponentiations. The heavy arithmetic runs on the
// shared 64-bit Montgomery engine (appbase_pkcore): public exponents through
// its sliding-window exponentiation, private ones, after blinding of base
// and modulus, through its fixed-window exponentiation whose operation
// sequence and table addresses do not depend on the exponent's bits.
#include "secure/kernel/crypto/pk/ce_bn.h"

#include <cstring>

#include "secure/appbase/bignum/bn.h"
#include "secure/appbase/bignum/mont64.h"
#include "secure/appbase/bignum/wipe.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/prng.h"

namespace {

// Gate for the entry points that index words[] by used: a null record or a count outside
// 0..CE_BN_WORDS is bad. A used of 0 passes, so callers that need a value test for it themselves.
bool cebn_bad(const ce_bn *bn) { return bn == nullptr || bn->used < 0 || bn->used > CE_BN_WORDS; }

// Bounds only the upper end, so the length and compare functions, which do not call cebn_bad,
// never scan past words[]. Negative counts pass through, and the scan in cebn_sig_words stops on
// them at once.
int32_t cebn_used_cap(const ce_bn *bn) { return bn->used > CE_BN_WORDS ? CE_BN_WORDS : bn->used; }

// Significant words (leading zero words skipped).
int32_t cebn_sig_words(const uint32_t *w, int32_t n) {
  while (n > 0 && w[n - 1] == 0) --n;
  return n;
}

// Packs little-endian 32-bit words in pairs, low word first, and reads positions past words as
// zero, so an odd count is padded. Words {1, 2, 3} into 2 limbs give 0x0000000200000001 and 3.
void cebn_words_to_limbs(uint64_t *out, int limbs, const uint32_t *w, int32_t words) {
  for (int i = 0; i < limbs; ++i) {
    const uint64_t lo = 2 * i < words ? w[2 * i] : 0;
    const uint64_t hi = 2 * i + 1 < words ? w[2 * i + 1] : 0;
    out[i] = lo | (hi << 32);
  }
}

// Inverse of cebn_words_to_limbs. With words = 3 and limbs = 2 the upper half of the second limb
// is dropped; with fewer limbs than needed the remaining words become zero.
void cebn_limbs_to_words(uint32_t *w, int32_t words, const uint64_t *l, int limbs) {
  for (int32_t i = 0; i < words; ++i) {
    w[i] = i / 2 < limbs ? static_cast<uint32_t>(l[i / 2] >> (32 * (i % 2))) : 0;
  }
}

// Fixed-size operand buffer for the 64-bit engine. It starts uninitialised, so only the limbs a
// conversion or an engine call has written hold a value.
struct cebn_limbs {
  uint64_t v[kMont64Limbs];
};

}  // namespace

// On exhaustion *out is set to null as well as the error being returned. A new record is all zero,
// so used is 0, which ce_bn_to_bytes rejects until a value is loaded.
int32_t ce_bn_alloc(ce_bn **out) {
  if (out == nullptr) return CE_BN_BAD_ARG;
  auto *bn = static_cast<ce_bn *>(zazez_malloc(sizeof(ce_bn)));
  *out = bn;
  if (bn == nullptr) return CE_BN_NO_MEMORY;
  std::memset(bn, 0, sizeof *bn);
  return CE_BN_OK;
}

// Does not call ce_bn_wipe; a caller whose record held a secret has to do that before freeing.
void ce_bn_free(ce_bn *bn) { zazez_free(bn); }

void ce_bn_wipe(ce_bn *bn) {
  if (bn != nullptr) sekra_wipe(bn, sizeof *bn);
}

// Turns a big-endian byte string into little-endian words by walking data from its last byte. For
// 01 02 03 04 05, words[0] becomes 0x02030405 and words[1] becomes 0x01. All of words[] is cleared
// first because the loop only ORs bytes in.
int32_t ce_bn_from_bytes(ce_bn *bn, const uint8_t *data, uint32_t len) {
  if (bn == nullptr || data == nullptr || len == 0) return CE_BN_BAD_ARG;
  if (len > CE_BN_MAX_BYTES) return CE_BN_TOO_LONG;
  std::memset(bn->words, 0, sizeof bn->words);
  for (uint32_t i = 0; i < len; ++i) {
    bn->words[i / 4] |= static_cast<uint32_t>(data[len - 1 - i]) << (8 * (i % 4));
  }
  // Rounds the byte count up to words, then drops leading zero words but keeps at least one. So 00
  // 00 00 00 07 starts at 2 and ends at 1, and a zero value has used = 1, not 0.
  bn->used = static_cast<int32_t>((len + 3) / 4);
  while (bn->used > 1 && bn->words[bn->used - 1] == 0) --bn->used;
  return CE_BN_OK;
}

int32_t ce_bn_load(ce_bn *bn, const uint8_t *data, uint32_t len) { return ce_bn_from_bytes(bn, data, len); }

// Writes whole words, big-endian, so leading zero bytes are kept: 65537 in one word gives 00 01 00
// 01. The output starts at out[0] and takes 4 * used bytes; anything after that in a longer buffer
// is left alone.
int32_t ce_bn_to_bytes(const ce_bn *bn, uint8_t *out, uint32_t out_len) {
  if (cebn_bad(bn) || bn->used == 0 || out == nullptr) return CE_BN_BAD_ARG;
  const uint32_t n = 4u * static_cast<uint32_t>(bn->used);
  if (out_len < n) return CE_BN_TOO_LONG;
  for (uint32_t i = 0; i < n; ++i) out[n - 1 - i] = static_cast<uint8_t>(bn->words[i / 4] >> (8 * (i % 4)));
  return CE_BN_OK;
}

// Writes the shortest big-endian form, so 65537 gives 01 00 01 and zero writes nothing yet
// succeeds. The number of bytes written is not returned; it equals ce_bn_byte_length.
int32_t ce_bn_export(const ce_bn *bn, uint8_t *out, const int32_t *capacity) {
  if (cebn_bad(bn) || out == nullptr || capacity == nullptr) return CE_BN_BAD_ARG;
  const int32_t n = ce_bn_byte_length(bn);
  for (int32_t i = 0; i < n; ++i) {
    // Capacity is checked per byte, so when this error comes back the buffer already holds the
    // leading *capacity bytes of the number.
    if (i >= *capacity) return CE_BN_NO_MEMORY;
    const int32_t b = n - 1 - i;
    out[i] = static_cast<uint8_t>(bn->words[b / 4] >> (8 * (b % 4)));
  }
  return CE_BN_OK;
}

// The result is rounded up to whole bytes: each shift of the top word that leaves something adds
// 8. For 65537 the shifts 0, 8 and 16 count, giving 24, where ce_bn_exact_bits gives 17.
// ce_bn_byte_length relies on this rounding to divide by 8 without a remainder.
int32_t ce_bn_bit_length(const ce_bn *bn) {
  if (bn == nullptr || bn->used <= 0) return 0;
  const int32_t top = cebn_sig_words(bn->words, cebn_used_cap(bn));
  if (top == 0) return 0;
  const uint32_t w = bn->words[top - 1];
  int32_t bits = (top - 1) * 32;
  for (int shift = 0; shift < 32; shift += 8) {
    if ((w >> shift) != 0) bits += 8;
  }
  return bits;
}

int32_t ce_bn_byte_length(const ce_bn *bn) { return ce_bn_bit_length(bn) / 8; }

// Counts up to the highest set bit: 65537 has 15 leading zeros in its only word, so 32 - 15 = 17.
int32_t ce_bn_exact_bits(const ce_bn *bn) {
  if (bn == nullptr || bn->used <= 0) return 0;
  const int32_t top = cebn_sig_words(bn->words, cebn_used_cap(bn));
  if (top == 0) return 0;
  return (top - 1) * 32 + 32 - static_cast<int32_t>(ce_bn_clz32(bn->words[top - 1]));
}

// Compares magnitudes only; the negative flag is not looked at. Leading zero words are trimmed
// first, so records with different used but the same value compare equal.
int32_t ce_bn_compare(const ce_bn *a, const ce_bn *b) {
  const int32_t la = cebn_sig_words(a->words, cebn_used_cap(a));
  const int32_t lb = cebn_sig_words(b->words, cebn_used_cap(b));
  if (la != lb) return la > lb ? 1 : -1;
  return sekra_words_cmp(a->words, b->words, la);
}

// Any record with more than one used word counts as greater without its words being read, so used
// must not include leading zero words here. The negative flag is honoured, unlike in
// ce_bn_compare.
int32_t ce_bn_cmp_word(const ce_bn *a, uint32_t w) {
  if (a->negative == 1 || (w != 0 && a->used == 0)) return -1;
  if (a->used > 1) return 1;
  const uint32_t v = a->used == 0 ? 0 : a->words[0];
  return v > w ? 1 : (v < w ? -1 : 0);
}

// ---- Word-array primitives -----------------------------------------------

uint32_t ce_bn_add_words(uint32_t *out, const uint32_t *a, const uint32_t *b, uint32_t n) {
  return sekra_words_add(out, a, b, static_cast<int32_t>(n));
}

uint32_t ce_bn_add_words_in_place(uint32_t *a, const uint32_t *b, uint32_t n) {
  return sekra_words_add(a, a, b, static_cast<int32_t>(n));
}

// Subtracts in place and returns the final borrow, 1 when a was below b. The result is then a - b
// + 2^(32n).
uint32_t ce_bn_sub_words(uint32_t *a, const uint32_t *b, uint32_t n) {
  uint64_t borrow = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t d = static_cast<uint64_t>(a[i]) - b[i] - borrow;
    a[i] = static_cast<uint32_t>(d);
    // A negative difference wraps in 64 bits and sets bit 32: 0 - 1 stores 0xFFFFFFFF and borrows
    // 1 from the next word.
    borrow = (d >> 32) & 1u;
  }
  return static_cast<uint32_t>(borrow);
}

// The running value starts as w and is at most 1 after the first word, so the loop ends as soon as
// the carry dies out. A return of 1 means the sum did not fit in n words.
uint32_t ce_bn_add_word(uint32_t *a, uint32_t w, uint32_t n) {
  uint64_t c = w;
  for (uint32_t i = 0; i < n && c != 0; ++i) {
    c += a[i];
    a[i] = static_cast<uint32_t>(c);
    c >>= 32;
  }
  return c != 0 ? 1u : 0u;
}

// The first borrow is the whole of w, later ones are 0 or 1. Subtracting 1 from {0, 1} gives
// {0xFFFFFFFF, 0} and returns 0.
uint32_t ce_bn_sub_word(uint32_t *a, uint32_t w, uint32_t n) {
  uint64_t borrow = w;
  for (uint32_t i = 0; i < n && borrow != 0; ++i) {
    const uint64_t d = static_cast<uint64_t>(a[i]) - borrow;
    a[i] = static_cast<uint32_t>(d);
    borrow = (d >> 32) & 1u;
  }
  return borrow != 0 ? 1u : 0u;
}

int32_t ce_bn_cmp_words(const uint32_t *a, const uint32_t *b, uint32_t n) {
  return sekra_words_cmp(a, b, static_cast<int32_t>(n));
}

int32_t ce_bn_mul_words(uint32_t *out, const uint32_t *a, uint32_t n, const uint32_t *b,
                        uint32_t m) {
  // The engine takes the length of b before that of a, hence m before n. The product fills n + m
  // words of out.
  sekra_words_mul(out, a, b, static_cast<int32_t>(m), static_cast<int32_t>(n));
  return 0;
}

// Returns word n of the unbounded result, the one just above the array. With n = 1, a = 0x80000001
// and s = 4, out is 0x10 and the return value is 8.
uint32_t ce_bn_shl_words(uint32_t *out, const uint32_t *a, uint32_t n, uint32_t s) {
  const uint32_t whole = s / 32, bits = s % 32;
  // Word i of the unbounded result a << s.
  auto word = [&](uint32_t i) -> uint32_t {
    if (i < whole) return 0;
    const uint32_t src = i - whole;
    uint32_t v = src < n ? a[src] << bits : 0;
    // The bits != 0 test is required: a shift by 32 of a 32-bit word is undefined in C++.
    if (bits != 0 && src >= 1 && src - 1 < n) v |= a[src - 1] >> (32 - bits);
    return v;
  };
  // Computed before anything is stored, and the loop then runs from the top down. Each word reads
  // only its own or lower positions, so out may be the same array as a.
  const uint32_t spill = word(n);
  for (uint32_t i = n; i-- > 0;) out[i] = word(i);
  return spill;
}

uint32_t ce_bn_shr_words(uint32_t *out, const uint32_t *a, uint32_t n, uint32_t s) {
  const uint32_t whole = s / 32, bits = s % 32;
  if (n == 0) return 0;
  uint32_t spill = 0;
  if (whole < n) spill = bits == 0 ? (whole == 0 ? 0 : a[whole - 1]) : a[whole] << (32 - bits);
  // Runs upwards because each word reads its own or higher positions, which lets
  // ce_bn_shr_in_place pass the same array for both. The spill was read above for the same reason.
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v = 0;
    const uint32_t src = i + whole;
    if (src < n) {
      v = a[src] >> bits;
      if (bits != 0 && src + 1 < n) v |= a[src + 1] << (32 - bits);
    }
    out[i] = v;
  }
  return spill;
}

void ce_bn_shr_in_place(uint32_t *a, uint32_t n, uint32_t s) {
  // A shift by the full length or more clears the array.
  if (s > 32 * n) s = 32 * n;
  ce_bn_shr_words(a, a, n, s);
}

// Schoolbook division from the top word, leaving the quotient in a and returning the remainder. A
// zero divisor returns 0 and leaves a untouched, so callers must exclude it, as ce_bn_divide does.
uint32_t ce_bn_div_word(uint32_t *a, uint32_t n, uint32_t w) {
  if (w == 0) return 0;
  uint64_t rem = 0;
  for (uint32_t i = n; i-- > 0;) {
    const uint64_t cur = (rem << 32) | a[i];
    // The remainder is below w, so this quotient fits 32 bits. Dividing {0, 1} by 3 first gives 0
    // with remainder 1, then 2^32 / 3 = 0x55555555 with remainder 1.
    a[i] = static_cast<uint32_t>(cur / w);
    rem = cur % w;
  }
  return static_cast<uint32_t>(rem);
}

int32_t ce_bn_top_bit(const uint32_t *e, uint32_t n) {
  if (n >= 130) return -2;
  return sekra_words_top_bit(e, static_cast<int32_t>(n));
}

uint32_t ce_bn_mont_inverse(uint32_t m0) { return sekra_word_inverse(m0); }

// Zero is handled apart because __builtin_clz is undefined for it.
uint32_t ce_bn_clz32(uint32_t w) { return w == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(w)); }

void ce_bn_mul32(uint32_t a, uint32_t b, uint32_t out[2]) {
  const uint64_t p = static_cast<uint64_t>(a) * b;
  out[0] = static_cast<uint32_t>(p);
  out[1] = static_cast<uint32_t>(p >> 32);
}

uint32_t ce_bn_div64(uint32_t hi, uint32_t lo, uint32_t w, uint32_t *rem) {
  if (w == 0) {
    if (rem != nullptr) *rem = 0;
    return 0;
  }
  const uint64_t v = (static_cast<uint64_t>(hi) << 32) | lo;
  if (rem != nullptr) *rem = static_cast<uint32_t>(v % w);
  return static_cast<uint32_t>(v / w);  // the low 32 bits when hi >= w
}

void ce_bn_reverse_bytes(uint8_t *buf, uint32_t len) {
  for (uint32_t i = 0; i < len / 2; ++i) {
    const uint8_t t = buf[i];
    buf[i] = buf[len - 1 - i];
    buf[len - 1 - i] = t;
  }
}

// ---- Division and Montgomery arithmetic ------------------------------------

int32_t ce_bn_divide(uint32_t *quot, uint32_t *rem, const uint32_t *a, uint32_t la,
                     const uint32_t *d, uint32_t ld) {
  // Both outputs must have room for la words, whatever ld is. They are cleared before a or d is
  // read, so neither may overlap an input; on a zero divisor they come back as zeros along with
  // -1.
  if (la >= 142) return -1;
  std::memset(quot, 0, la * sizeof(uint32_t));
  std::memset(rem, 0, la * sizeof(uint32_t));
  if (ld == 0 || cebn_sig_words(d, static_cast<int32_t>(ld)) == 0) return -1;
  if (ld == 1) {
    std::memcpy(quot, a, la * sizeof(uint32_t));
    rem[0] = ce_bn_div_word(quot, la, d[0]);
    return 0;
  }
  // A shorter dividend has quotient 0 and is its own remainder.
  if (la < ld) {
    std::memcpy(rem, a, la * sizeof(uint32_t));
    return 0;
  }
  return sekra_words_divmod(quot, rem, a, static_cast<int32_t>(la), d, static_cast<int32_t>(ld));
}

int32_t ce_bn_mod(uint32_t *out, const uint32_t *a, uint32_t la, const uint32_t *m, uint32_t lm) {
  if (la >= 142) return -1;
  uint32_t q[141], r[141];
  const int32_t res = ce_bn_divide(q, r, a, la, m, lm);
  if (res == 0) {
    // The remainder has la words but out has lm, so out is cleared first and the shorter length
    // copied. On failure out is not written.
    std::memset(out, 0, lm * sizeof(uint32_t));
    std::memcpy(out, r, (lm < la ? lm : la) * sizeof(uint32_t));
  }
  sekra_wipe(q, sizeof q);
  sekra_wipe(r, sizeof r);
  return res;
}

int32_t ce_bn_mont_mul(uint32_t *out, const uint32_t *a, const uint32_t *b, const uint32_t *m,
                       uint32_t L, uint32_t mprime) {
  return sekra_mont_mul(out, a, b, m, L, mprime);
}

// Computes x * 2^(32L) mod m without a precomputed R^2. The top word of m must exceed 0x1FFFFFFF,
// or -1 is returned.
int32_t ce_bn_to_mont(uint32_t *out, const uint32_t *x, const uint32_t *m, uint32_t L) {
  if (L == 0 || L > CE_BN_WORDS || m[L - 1] <= 0x1FFFFFFFu) return -1;
  // L passes of one word up, each reduced below m.
  uint32_t t[CE_BN_WORDS + 1];
  uint32_t q[CE_BN_WORDS + 1];
  uint32_t r[CE_BN_WORDS + 1];
  if (ce_bn_mod(r, x, L, m, L) != 0) return -1;
  for (uint32_t pass = 0; pass < L; ++pass) {
    t[0] = 0;
    // Placing r one word higher multiplies it by 2^32. As r is below m, the next remainder again
    // fits L words; t is a separate copy because ce_bn_divide clears r before reading its
    // dividend.
    std::memcpy(t + 1, r, L * sizeof(uint32_t));
    if (ce_bn_divide(q, r, t, L + 1, m, L) != 0) return -1;
  }
  std::memcpy(out, r, L * sizeof(uint32_t));
  sekra_wipe(t, sizeof t);
  sekra_wipe(r, sizeof r);
  sekra_wipe(q, sizeof q);
  return 0;
}

int32_t ce_bn_from_mont(uint32_t *out, const uint32_t *x, const uint32_t *m, uint32_t L,
                        uint32_t mprime) {
  if (L == 0 || L > CE_BN_WORDS) return -1;
  uint32_t t[CE_BN_WORDS];
  if (sekra_mont_reduce(t, x, m, L, mprime) != 0) return -1;
  // The reduction can leave a value not yet below m, so one subtraction brings it into range.
  if (sekra_words_cmp(t, m, static_cast<int32_t>(L)) >= 0) {
    uint32_t mm[CE_BN_WORDS];
    std::memcpy(mm, m, L * sizeof(uint32_t));
    ce_bn_sub_words(t, mm, L);
  }
  std::memcpy(out, t, L * sizeof(uint32_t));
  sekra_wipe(t, sizeof t);
  return 0;
}

// ---- Exponentiation ---------------------------------------------------------

namespace {

// Public operations repeat with few moduli (a verifying key, a CA's key):
// the Montgomery set-up of the last public modulus is kept, so a repeated
// verification skips the reduction of R^2. Public moduli only: the private
// operations blind theirs per call.
struct cebn_mont_memo {
  uint32_t lock;
  bool valid;
  int32_t words;
  uint32_t mod[CE_BN_WORDS];
  sekra_mont64_t ctx;
};
cebn_mont_memo g_cebn_memo{};

// Fills ctx from the memo when length and words match, otherwise sets it up and stores it. The
// context is copied under the lock, so another core replacing the memo cannot change a caller's
// copy. The set-up runs unlocked: two cores may both compute it, and the later store stays.
bool cebn_public_mont(sekra_mont64_t *ctx, const uint32_t *mod, int32_t L) {
  zazez_spin_lock(&g_cebn_memo.lock);
  // The length is compared first, so only words that were stored for this modulus length are
  // compared.
  const bool hit = g_cebn_memo.valid && g_cebn_memo.words == L &&
                   std::memcmp(g_cebn_memo.mod, mod, static_cast<size_t>(L) * 4) == 0;
  if (hit) *ctx = g_cebn_memo.ctx;
  zazez_spin_unlock(&g_cebn_memo.lock);
  if (hit) return true;
  cebn_limbs m;
  const int limbs = (L + 1) / 2;
  cebn_words_to_limbs(m.v, limbs, mod, L);
  if (sekra_mont64_setup(ctx, m.v, limbs) != 0) return false;
  zazez_spin_lock(&g_cebn_memo.lock);
  std::memcpy(g_cebn_memo.mod, mod, static_cast<size_t>(L) * 4);
  g_cebn_memo.words = L;
  g_cebn_memo.ctx = *ctx;
  g_cebn_memo.valid = true;
  zazez_spin_unlock(&g_cebn_memo.lock);
  return true;
}

}  // namespace

// Computes base^exp mod mod for public exponents. The words of base between its used and the
// modulus length are overwritten with zeros, though its value stays the same.
int32_t ce_bn_modexp(ce_bn *out, ce_bn *base, const ce_bn *exp, const ce_bn *mod) {
  if (cebn_bad(out) || cebn_bad(base) || cebn_bad(exp) || cebn_bad(mod)) return CE_BN_BAD_ARG;
  const int32_t L = mod->used;
  // Any odd modulus of two words or more: the 64-bit engine has no need
  // for a large top word, so moduli of every bit length verify.
  if (L < 2 || mod->words[L - 1] == 0) return CE_BN_REFUSED;
  // The base must lie below the modulus; words of the base above the
  // modulus length count too (a longer input is refused, not truncated).
  if (cebn_sig_words(base->words, base->used) > L) return CE_BN_REFUSED;
  for (int32_t i = base->used; i < L; ++i) base->words[i] = 0;  // zero-extend
  if (sekra_words_cmp(base->words, mod->words, L) >= 0) return CE_BN_REFUSED;
  const int32_t e_words = cebn_sig_words(exp->words, exp->used);
  if (exp->used > CE_BN_WORDS) return CE_BN_REFUSED;
  if ((mod->words[0] & 1u) == 0) return CE_BN_REFUSED;

  // The output is cleared before the inputs are converted, so out must be a different record from
  // base, exp and mod.
  std::memset(out->words, 0, sizeof out->words);
  out->used = L;
  if (e_words == 0) {
    out->words[0] = 1;
    return CE_BN_OK;
  }
  // The base is already known to be below the modulus, so it is the answer as it stands.
  if (e_words == 1 && exp->words[0] == 1) {
    std::memcpy(out->words, base->words, static_cast<size_t>(L) * 4);
    return CE_BN_OK;
  }
  const int limbs = (L + 1) / 2;
  const int e_limbs = (e_words + 1) / 2;
  sekra_mont64_t ctx;
  cebn_limbs x, e, y;
  cebn_words_to_limbs(x.v, limbs, base->words, L);
  cebn_words_to_limbs(e.v, e_limbs, exp->words, e_words);
  // The operands were laid out for limbs limbs, so a context of another length is refused.
  if (!cebn_public_mont(&ctx, mod->words, L) || ctx.n != limbs) return CE_BN_REFUSED;
  sekra_mont64_exp_public(y.v, x.v, e.v, e_limbs, &ctx);
  cebn_limbs_to_words(out->words, L, y.v, limbs);
  return CE_BN_OK;
}

// Works modulo m' = m * r2 on x' = x + m * r1. Since m divides m', reducing the result modulo m
// removes both blinds. With m = 7, x = 3, r1 = 2, r2 = 3 and exponent 2: x' = 17, 17^2 mod 21 =
// 16, and 16 mod 7 = 2, the same as 3^2 mod 7.
int32_t ce_bn_modexp_blinded(ce_bn *out, ce_bn *base, const ce_bn *exp, const ce_bn *mod) {
  if (cebn_bad(out) || cebn_bad(base) || cebn_bad(exp) || cebn_bad(mod)) return CE_BN_FAIL;
  const int32_t L = mod->used;
  // The Montgomery engine needs an odd modulus, and a nonzero top word makes L its true length.
  if (L < 1 || (mod->words[0] & 1u) == 0 || cebn_sig_words(mod->words, L) != L) return CE_BN_FAIL;
  // The base must lie below the modulus, as for the public exponentiation:
  // a base of n + c would otherwise be taken for c (a ciphertext with n
  // added decrypting as the original).
  const int32_t bw = cebn_sig_words(base->words, base->used);
  if (bw > L) return CE_BN_FAIL;
  for (int32_t i = base->used; i < L; ++i) base->words[i] = 0;
  if (sekra_words_cmp(base->words, mod->words, L) >= 0) return CE_BN_FAIL;

  // Two 96-bit blinding values, drawn 4 bytes at a time, alternating.
  uint32_t r1[3], r2[3];
  for (int i = 0; i < 3; ++i) {
    // Anything short of 4 bytes abandons the operation, so it never runs with partly drawn blinds.
    if (zazez_prng_getdata(&r1[i], 4) != 4 || zazez_prng_getdata(&r2[i], 4) != 4) {
      sekra_wipe(r1, sizeof r1);
      return CE_BN_FAIL;
    }
  }
  r2[2] |= 0x80000000u;  // bit 95: the blinded modulus is as long as it can be
  r2[0] |= 1u;           // bit 0: and odd
  // A 96-bit factor adds three words to the product.
  const int32_t LB = L + 3;
  uint32_t mb[CE_BN_WORDS + 3], xb[CE_BN_WORDS + 3], tmp[CE_BN_WORDS + 3];
  // m' = m * r2; x' = (x + m * r1) mod m'.
  sekra_words_mul(mb, mod->words, r2, 3, L);
  sekra_words_mul(tmp, mod->words, r1, 3, L);
  uint32_t xext[CE_BN_WORDS + 3] = {};
  std::memcpy(xext, base->words, static_cast<size_t>(L) * 4);
  sekra_words_add(xb, xext, tmp, LB);  // below 2^(32(L+3)): m r1 < 2^(32L+96), x < m

  int32_t result = CE_BN_OK;
  const int limbs = (LB + 1) / 2;
  sekra_mont64_t ctx;
  cebn_limbs m, x, e, y;
  cebn_words_to_limbs(m.v, limbs, mb, LB);
  if (sekra_mont64_setup(&ctx, m.v, limbs) != 0) result = CE_BN_FAIL;
  if (result == CE_BN_OK) {
    sekra_wipe(xext, sizeof xext);
    cebn_words_to_limbs(x.v, limbs, xb, LB);
    // Uses ctx.n rather than limbs because the top limb of m' can be zero. With L = 2, m = 2^32 +
    // 1 and r2 = 2^95 + 1, m' ends in word 3, while 5 words were laid out as 3 limbs.
    sekra_limbs_mod(x.v, x.v, limbs, ctx.m, ctx.n);
    const int32_t e_words = cebn_sig_words(exp->words, exp->used);
    if (e_words == 0) {
      // A zero exponent gives the base reduced modulo m (never a key).
      std::memcpy(y.v, x.v, static_cast<size_t>(ctx.n) * 8);
    } else {
      const int e_limbs = (e_words + 1) / 2;
      cebn_words_to_limbs(e.v, e_limbs, exp->words, e_words);
      sekra_mont64_exp_secret(y.v, x.v, e.v, e_limbs, &ctx);
      sekra_wipe(e.v, sizeof e.v);
    }
    // y mod m.
    uint32_t yw[CE_BN_WORDS + 3];
    cebn_limbs_to_words(yw, LB, y.v, ctx.n);
    // By now base and exp have been consumed, but mod is still read on the next step, so out must
    // not be the same record as mod.
    std::memset(out->words, 0, sizeof out->words);
    if (sekra_words_mod(out->words, yw, LB, mod->words, L) != 0) result = CE_BN_FAIL;
    out->used = L;
    sekra_wipe(yw, sizeof yw);
  }
  // A failed set-up or final reduction is held in result instead of returning early, so those
  // paths also reach these wipes.
  sekra_wipe(r1, sizeof r1);
  sekra_wipe(xb, sizeof xb);
  sekra_wipe(tmp, sizeof tmp);
  sekra_wipe(x.v, sizeof x.v);
  sekra_wipe(y.v, sizeof y.v);
  return result;
}
