// Fixed NIST P-256 engine: the interface records (nine-word numbers with a
// signed top word, affine points with an infinity flag) and the key pair,
// ECDSA and ECDH operations. Inside, field and scalar arithmetic run on four
// 64-bit limbs in Montgomery form, points in projective coordinates with
// complete addition formulas, so no secret-dependent branch or table
// address occurs anywhere on the path of a private scalar.
#ifndef SECURE_APPBASE_ECC_P256_P256_H
#define SECURE_APPBASE_ECC_P256_P256_H

#include <cstdint>

struct sekra_p256_num_t {
  uint32_t w[9];  // words 0..7 the value, word 8 a signed top word
};

struct sekra_p256_point_t {
  sekra_p256_num_t x;
  sekra_p256_num_t y;
  uint32_t infinity;  // nonzero: the point at infinity
};

struct sekra_p256_sig_t {
  sekra_p256_num_t r;
  sekra_p256_num_t s;
};

// Big-endian load of the first min(length, 32) bytes.
void sekra_p256_load_bytes(sekra_p256_num_t* out, const uint8_t* bytes, uint32_t length);
// 1 when the point is at infinity or on the curve (coordinates below p).
int32_t sekra_p256_on_curve(const sekra_p256_point_t* point);
// 1 when k is below n (and non-zero unless allow_zero), else 0.
int32_t sekra_p256_scalar_ok(const sekra_p256_num_t* k, int allow_zero);
// pub = k * G by the fixed-base comb (k reduced modulo n; infinity for
// k = 0 mod n or a negative k).
void sekra_p256_mul_base(sekra_p256_point_t* pub, const sekra_p256_num_t* k);
// ECDSA with a nonce the caller drew: 0 signed; 1 when the nonce is zero
// or gives r = 0 or s = 0 (draw another); -1 for a negative input.
int32_t sekra_p256_ecdsa_sign_nonce(const sekra_p256_num_t* e, const sekra_p256_num_t* d,
                                    const sekra_p256_num_t* nonce, sekra_p256_sig_t* sig);
// out = k * base (base affine); infinity for k = 0 mod n.
void sekra_p256_scalar_mult(sekra_p256_point_t* out, const sekra_p256_num_t* k,
                            const sekra_p256_point_t* base);
// 1 valid, 0 not.
int32_t sekra_p256_ecdsa_verify(const sekra_p256_num_t* e, const sekra_p256_point_t* q,
                                const sekra_p256_sig_t* sig);
// 1 when the shared point is finite, 0 when the peer is refused or the
// result is the point at infinity.
int32_t sekra_p256_ecdh(sekra_p256_point_t* shared, const sekra_p256_num_t* d,
                        const sekra_p256_point_t* peer);
// The field arithmetic has two paths with identical results: BMI2/ADX
// instructions where the processor has both, portable limb code elsewhere.
// 1 when the first is available.
int32_t sekra_p256_fast_field_available();
// Chooses the path for the calls that follow (nonzero: the BMI2/ADX one
// where available) and returns the previous choice; for tests that compare
// the two.
int32_t sekra_p256_set_fast_field(int32_t on);
// Montgomery product a*b/2^256 mod p and square a^2/2^256 mod p on the
// chosen path, for any operands below 2^256 (four 64-bit limbs, least
// significant first); the result is below 2^256 and congruent, and below p
// when the operands are.
void sekra_p256_field_mul(uint64_t out[4], const uint64_t a[4], const uint64_t b[4]);
void sekra_p256_field_sqr(uint64_t out[4], const uint64_t a[4]);
// a + b mod p and a - b mod p on the chosen path, for operands below p.
void sekra_p256_field_add(uint64_t out[4], const uint64_t a[4], const uint64_t b[4]);
void sekra_p256_field_sub(uint64_t out[4], const uint64_t a[4], const uint64_t b[4]);
// The operations below draw from the application's random source (in
// appbaselib; the ones above are pure arithmetic, in appbase_pkcore).
// Uniform scalar in [1, n) (or [0, n) with allow_zero); 0 or -1.
int32_t sekra_p256_random_scalar(sekra_p256_num_t* out, int allow_zero);
// 0 or -1 when the random source fails.
int32_t sekra_p256_keypair(sekra_p256_point_t* pub, sekra_p256_num_t* priv);
int32_t sekra_p256_ecdsa_sign(const sekra_p256_num_t* e, const sekra_p256_num_t* d,
                              sekra_p256_sig_t* sig);
#endif  // SECURE_APPBASE_ECC_P256_P256_H
