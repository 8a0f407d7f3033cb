// Multi-precision unsigned integers of the kernel's public-key code: the
// fixed-size record, big-endian conversions, word-array primitives, long
// division, Montgomery arithmetic and the two modular exponentiations (a
// fast one for public exponents, a blinded uniform one for private ones).
#pragma once

#include <cstdint>

constexpr int32_t CE_BN_WORDS = 129;       // 4128 bits
constexpr uint32_t CE_BN_MAX_BYTES = 516;

struct ce_bn {
  uint32_t words[CE_BN_WORDS];  // magnitude, least significant word first
  int32_t used;                 // words in use, 0..129
  int32_t negative;             // 1 marks a negative value (read by ce_bn_cmp_word only)
};

// Result codes of the big-number and RSA layers.
enum : int32_t {
  CE_BN_OK = 0,
  CE_BN_FAIL = 1,
  CE_BN_TOO_LONG = 4,
  CE_BN_NO_MEMORY = 5,
  CE_BN_BAD_ARG = 6,
  CE_BN_REFUSED = -1,
};

int32_t ce_bn_alloc(ce_bn **out);
void ce_bn_free(ce_bn *bn);
// Zeroes the whole record (kept even when the record is freed right after).
void ce_bn_wipe(ce_bn *bn);
int32_t ce_bn_from_bytes(ce_bn *bn, const uint8_t *data, uint32_t len);
int32_t ce_bn_load(ce_bn *bn, const uint8_t *data, uint32_t len);
int32_t ce_bn_to_bytes(const ce_bn *bn, uint8_t *out, uint32_t out_len);
int32_t ce_bn_export(const ce_bn *bn, uint8_t *out, const int32_t *capacity);
int32_t ce_bn_bit_length(const ce_bn *bn);
int32_t ce_bn_byte_length(const ce_bn *bn);
// The exact bit length (the highest set bit + 1); 0 for zero.
int32_t ce_bn_exact_bits(const ce_bn *bn);
int32_t ce_bn_compare(const ce_bn *a, const ce_bn *b);
int32_t ce_bn_cmp_word(const ce_bn *a, uint32_t w);

int32_t ce_bn_modexp(ce_bn *out, ce_bn *base, const ce_bn *exp, const ce_bn *mod);
int32_t ce_bn_modexp_blinded(ce_bn *out, ce_bn *base, const ce_bn *exp, const ce_bn *mod);

// Word-array primitives (u32 words, least significant first).
uint32_t ce_bn_add_words(uint32_t *out, const uint32_t *a, const uint32_t *b, uint32_t n);
uint32_t ce_bn_add_words_in_place(uint32_t *a, const uint32_t *b, uint32_t n);
uint32_t ce_bn_sub_words(uint32_t *a, const uint32_t *b, uint32_t n);
uint32_t ce_bn_add_word(uint32_t *a, uint32_t w, uint32_t n);
uint32_t ce_bn_sub_word(uint32_t *a, uint32_t w, uint32_t n);
int32_t ce_bn_cmp_words(const uint32_t *a, const uint32_t *b, uint32_t n);
int32_t ce_bn_mul_words(uint32_t *out, const uint32_t *a, uint32_t n, const uint32_t *b,
                        uint32_t m);
// out = a << s over n words; returns the bits shifted out of the top word.
uint32_t ce_bn_shl_words(uint32_t *out, const uint32_t *a, uint32_t n, uint32_t s);
// out = a >> s over n words; returns the bits shifted out of the bottom
// word, in the top bits of the result.
uint32_t ce_bn_shr_words(uint32_t *out, const uint32_t *a, uint32_t n, uint32_t s);
void ce_bn_shr_in_place(uint32_t *a, uint32_t n, uint32_t s);
uint32_t ce_bn_div_word(uint32_t *a, uint32_t n, uint32_t w);
int32_t ce_bn_top_bit(const uint32_t *e, uint32_t n);
uint32_t ce_bn_mont_inverse(uint32_t m0);
uint32_t ce_bn_clz32(uint32_t w);
void ce_bn_mul32(uint32_t a, uint32_t b, uint32_t out[2]);
uint32_t ce_bn_div64(uint32_t hi, uint32_t lo, uint32_t w, uint32_t *rem);
void ce_bn_reverse_bytes(uint8_t *buf, uint32_t len);

// Long division: quot and rem of la words each; 0, or -1 for a zero
// divisor or a dividend of 142 words or more.
int32_t ce_bn_divide(uint32_t *quot, uint32_t *rem, const uint32_t *a, uint32_t la,
                     const uint32_t *d, uint32_t ld);
// out (lm words) = a mod m; out may be a. -1 for la >= 142.
int32_t ce_bn_mod(uint32_t *out, const uint32_t *a, uint32_t la, const uint32_t *m, uint32_t lm);
// out = a*b/2^(32L) mod m (not necessarily below m); out must not overlap a
// or b. 0, or -1 when a final carry is left.
int32_t ce_bn_mont_mul(uint32_t *out, const uint32_t *a, const uint32_t *b, const uint32_t *m,
                       uint32_t L, uint32_t mprime);
// out = x * 2^(32L) mod m; -1 when the top modulus word is below 0x20000000.
int32_t ce_bn_to_mont(uint32_t *out, const uint32_t *x, const uint32_t *m, uint32_t L);
// out = x / 2^(32L) mod m, below m.
int32_t ce_bn_from_mont(uint32_t *out, const uint32_t *x, const uint32_t *m, uint32_t L,
                        uint32_t mprime);
