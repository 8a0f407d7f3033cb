// Fixed-size big-number record of the RSA side of the library, its import,
// size queries and export, the record arithmetic used by key generation, the
// two modular exponentiations and the 32-bit word-array Montgomery
// primitives shared with the general curve library.
#ifndef SECURE_APPBASE_BIGNUM_BN_H
#define SECURE_APPBASE_BIGNUM_BN_H

#include <cstddef>
#include <cstdint>

constexpr int32_t SEKRA_BN_WORDS = 129;
constexpr uint32_t SEKRA_BN_MAX_BYTES = 516;

struct sekra_bn_t {
  uint32_t words[SEKRA_BN_WORDS];  // magnitude, word 0 least significant
  int32_t used;                    // significant words, 0..129
  int32_t sign;                    // 0 non-negative, 1 negative
};
static_assert(sizeof(sekra_bn_t) == 524, "record size");

// Codes shared by the big-number and RSA operations.
constexpr int32_t SEKRA_BN_OK = 0;
constexpr int32_t SEKRA_BN_FAIL = 1;
constexpr int32_t SEKRA_BN_RANGE = 4;
constexpr int32_t SEKRA_BN_NO_MEMORY = 5;
constexpr int32_t SEKRA_BN_BAD_ARG = 6;
constexpr int32_t SEKRA_BN_BAD_TEXT = 8;

// Import table slots 1 and 2.
int32_t sekra_bn_from_bytes(sekra_bn_t* bn, const uint8_t* data, uint32_t count);
int32_t sekra_bn_from_hex(sekra_bn_t* bn, const char* text, int32_t base);

// RSA table slots 7 to 9. The record is wiped before it is released: it may
// hold key material.
int32_t sekra_bn_alloc(sekra_bn_t** cell);
void sekra_bn_free(sekra_bn_t* bn);
int32_t sekra_bn_num_bytes(const sekra_bn_t* bn);

int32_t sekra_bn_num_bits(const sekra_bn_t* bn);
// Exactly num_bytes bytes, big-endian: 6 missing or invalid record, 5 the
// capacity runs out, 0.
int32_t sekra_bn_to_bytes(const sekra_bn_t* bn, uint8_t* out, const int32_t* capacity);
// Valid record: present with used in 0..129.
bool sekra_bn_valid(const sekra_bn_t* bn);
// Overwrites all 524 bytes with zeros (not optimised away).
void sekra_bn_wipe(sekra_bn_t* bn);
// Lowers used past leading zero words; zero gets sign 0.
void sekra_bn_clamp(sekra_bn_t* bn);
void sekra_bn_set_word(sekra_bn_t* bn, uint32_t w);

// Helpers compiled beside the import.
void sekra_bytes_reverse(uint8_t* buf, size_t length);
void sekra_bytes_reverse_copy(uint8_t* dst, const uint8_t* src, size_t length);
size_t sekra_strnlen(const char* text, size_t max);

// Word-array Montgomery primitives (u32 words, least significant first).
// out = a*b*R^-1 with R = 2^(32n); out must not overlap a or b. 0, or -1
// when the final subtraction does not absorb the carry.
int32_t sekra_mont_mul(uint32_t* out, const uint32_t* a, const uint32_t* b, const uint32_t* m,
                       uint32_t n, uint32_t k);
int32_t sekra_mont_reduce(uint32_t* out, const uint32_t* a, const uint32_t* m, uint32_t n,
                          uint32_t k);
// out = x*R mod m (x below m, n words); -1 when m's top word is below 2^29.
int32_t sekra_mont_to(uint32_t* out, const uint32_t* x, const uint32_t* m, uint32_t n);
// out = a*R^-1 mod m, fully reduced (below m); k = -m^-1 mod 2^32.
int32_t sekra_mont_from(uint32_t* out, const uint32_t* a, const uint32_t* m, uint32_t n,
                        uint32_t k);
// x with w*x = 1 mod 2^32 for odd w.
uint32_t sekra_word_inverse(uint32_t w);

// Record arithmetic (signed). Codes 0, 1 failure, 4 size limit.
int32_t sekra_bn_cmp_mag(const sekra_bn_t* a, const sekra_bn_t* b);
int32_t sekra_bn_cmp_word(const sekra_bn_t* a, uint32_t w);
int32_t sekra_bn_add_mag(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c);
int32_t sekra_bn_sub_mag(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c);
int32_t sekra_bn_add(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c);
int32_t sekra_bn_sub(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c);
int32_t sekra_bn_shl_words(sekra_bn_t* a, int32_t count);
int32_t sekra_bn_shr_words(sekra_bn_t* a, int32_t count);
int32_t sekra_bn_shl_bits(const sekra_bn_t* a, int32_t bits, sekra_bn_t* c);
int32_t sekra_bn_shr_bits(const sekra_bn_t* a, int32_t bits, sekra_bn_t* c);
int32_t sekra_bn_half(const sekra_bn_t* a, sekra_bn_t* b);
int32_t sekra_bn_mul_word(const sekra_bn_t* a, uint32_t w, sekra_bn_t* c);
int32_t sekra_bn_mul(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c);
int32_t sekra_bn_div(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* q, sekra_bn_t* r);
int32_t sekra_bn_mod(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c);
int32_t sekra_bn_gcd(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c);
int32_t sekra_bn_lcm(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c);
int32_t sekra_bn_invmod(const sekra_bn_t* a, const sekra_bn_t* m, sekra_bn_t* c);
// The same for an odd modulus by binary inversion with two cofactors; an
// even modulus is handed to sekra_bn_invmod.
int32_t sekra_bn_invmod_odd(const sekra_bn_t* a, const sekra_bn_t* m, sekra_bn_t* c);
int32_t sekra_bn_mod_sub_one(sekra_bn_t* out, const sekra_bn_t* d, const sekra_bn_t* p);
int32_t sekra_bn_is_even(const sekra_bn_t* a);
int32_t sekra_bn_is_odd(const sekra_bn_t* a);

// Modular exponentiation. The public form branches on the exponent (public
// exponents and self-tests only): 0, 1 failure, 5 no memory. The private
// form's running time and memory accesses do not depend on the exponent's
// bits, and its base is blinded: 0 or 1.
int32_t sekra_bn_exptmod_public(sekra_bn_t* y, const sekra_bn_t* x, const sekra_bn_t* e,
                                const sekra_bn_t* n);
int32_t sekra_bn_exptmod_private(sekra_bn_t* y, const sekra_bn_t* x, const sekra_bn_t* d,
                                 const sekra_bn_t* n);

// Word-array forms (u32 words, least significant first); 0 or -1.
struct sekra_mont64_t;
// y = x^e mod n for an odd n of 2..129 words and x below n, by sliding
// windows over the exponent's bits (public exponents only); workspace is
// the caller's Montgomery context.
int32_t sekra_rsa_exptmod_window(uint32_t* y, const uint32_t* x, const uint32_t* e,
                                 const uint32_t* n, int32_t n_words, int32_t e_words,
                                 sekra_mont64_t* workspace);
// y = x^d mod n for x below n: x is blinded as x + n*a modulo n*b (a and b
// random, b odd with its top bit set), raised by the ladder and reduced.
int32_t sekra_rsa_exptmod_blinded(uint32_t* y, const uint32_t* x, const uint32_t* d,
                                  const uint32_t* n, int32_t n_words, int32_t d_words);
// y = x^d mod m (odd m, x below m, y of m_words words) on a fixed schedule
// over every bit of the d_words words: each window of bits costs the same
// squarings and one product with an entry read by touching the whole table.
int32_t sekra_rsa_exptmod_ladder(uint32_t* y, const uint32_t* x, const uint32_t* d,
                                 const uint32_t* m, int32_t m_words, int32_t d_words);

// Word-array helpers of the exponentiation core (u32 words).
int32_t sekra_words_top_bit(const uint32_t* e, int32_t words);
int32_t sekra_words_cmp(const uint32_t* a, const uint32_t* b, int32_t words);
uint32_t sekra_words_add(uint32_t* out, const uint32_t* a, const uint32_t* b, int32_t words);
void sekra_words_mul(uint32_t* out, const uint32_t* x, const uint32_t* y, int32_t y_words,
                     int32_t x_words);
// out = a shifted by any number of bits over `words` words (out may be a).
// The left shift returns the word the shift carries above the top.
uint32_t sekra_words_shl(uint32_t* out, const uint32_t* a, int32_t bits, int32_t words);
void sekra_words_shr(uint32_t* out, const uint32_t* a, int32_t bits, int32_t words);
// The left shift that sets the divisor's top bit (0..31); -1 when its top
// word is zero.
int32_t sekra_words_normalise(const uint32_t* divisor, int32_t words);
// quotient (a_words - m_words + 1 words) or null, remainder (m_words) or
// null; m's top word must be nonzero. 0, or -1 for a zero divisor.
int32_t sekra_words_divmod(uint32_t* quotient, uint32_t* remainder, const uint32_t* a,
                           int32_t a_words, const uint32_t* m, int32_t m_words);
int32_t sekra_words_mod(uint32_t* out, const uint32_t* a, int32_t a_words, const uint32_t* m,
                        int32_t m_words);

#endif  // SECURE_APPBASE_BIGNUM_BN_H
