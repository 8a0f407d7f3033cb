// NIST P-256 for the kernel: 288-bit values with a signed top word, affine
// and Jacobian points, key pairs, ECDH and ECDSA. Operations on private
// scalars (key generation, ECDH, the signing nonce) run on the shared
// constant-time engine of appbase_pkcore: complete projective formulas,
// masked table reads and no branch on scalar bits.
#pragma once

#include <cstdint>

struct bigval_t {
  uint32_t data[9];  // words 0..7 the value, word 8 a signed overflow word
};

struct affine_point_t {
  bigval_t x;
  bigval_t y;
  uint32_t infinity;
};

struct jacobian_point_t {
  bigval_t X;
  bigval_t Y;
  bigval_t Z;
};

extern const bigval_t ecc_p256_one;
extern const bigval_t ecc_p256_p;
extern const bigval_t ecc_p256_n;
extern const bigval_t ecc_p256_b;
extern const affine_point_t ecc_p256_G;
extern const affine_point_t ecc_p256_affine_infinity;
extern const jacobian_point_t ecc_p256_jacobian_infinity;
extern const int32_t ecc_p256_n_signed_digits[9];

int32_t ECDH_generate(affine_point_t *pub, bigval_t *priv);
int32_t ECDH_generate_key(affine_point_t *pub, bigval_t *priv);
int32_t ECC_mul_base_point(affine_point_t *pub, const bigval_t *k);
int32_t ECC_point_mult_validated(affine_point_t *R, const bigval_t *k, const affine_point_t *P);
int32_t ECDH_derive(bigval_t *shared_x, const bigval_t *k, const affine_point_t *P);
int32_t ECDH_compute_shared(affine_point_t *R, const bigval_t *k, const affine_point_t *P);
int32_t ECC_point_on_curve(const affine_point_t *P);
int32_t ECDSA_sign(const bigval_t *e, const bigval_t *d, bigval_t sig[2]);
int32_t ECDSA_verify(const bigval_t *e, const affine_point_t *Q, const bigval_t sig[2]);
int32_t ECC_random_scalar(bigval_t *k, int32_t allow_zero);
void ECC_point_mult(affine_point_t *R, const bigval_t *k, const affine_point_t *P);
void ECC_point_double(jacobian_point_t *R, const jacobian_point_t *P);
void ECC_point_add_mixed(jacobian_point_t *R, const jacobian_point_t *Q, const affine_point_t *P);
void ECC_to_affine(affine_point_t *R, const jacobian_point_t *P);
void ECC_point_add(affine_point_t *R, const affine_point_t *P, const affine_point_t *Q);
int32_t ECC_flip_random_bit(uint8_t *buf, uint32_t len);

void bigval_add(bigval_t *r, const bigval_t *a, const bigval_t *b);
void bigval_sub(bigval_t *r, const bigval_t *a, const bigval_t *b);
int32_t bigval_compare(const bigval_t *a, const bigval_t *b);
int32_t bigval_is_zero(const bigval_t *a);
int32_t bigval_is_one(const bigval_t *a);
void bigval_shift_right1(bigval_t *r, const bigval_t *a);
void bigval_mul_word(bigval_t *r, const bigval_t *a, int32_t w);
void bigval_triple(bigval_t *r, const bigval_t *a);
void bigval_add_multiple_of_p(bigval_t *r, const bigval_t *a, int32_t c);
void bigval_add_mod_p(bigval_t *r, const bigval_t *a, const bigval_t *b);
void bigval_sub_mod_p(bigval_t *r, const bigval_t *a, const bigval_t *b);
// flag 0: modulo p; flag 1: modulo n.
void bigval_mult_mod(bigval_t *r, const bigval_t *a, const bigval_t *b, uint32_t flag);
void bigval_reduce(bigval_t *r, const bigval_t *a, const bigval_t *m);
void bigval_div_mod(bigval_t *r, const bigval_t *a, const bigval_t *b, const bigval_t *m);
void bigval_from_bytes(const uint8_t *in, bigval_t *v, uint32_t len);
void bigval_from_bytes_head(bigval_t *v, const uint8_t *in, uint32_t len);
void bigval_to_bytes(const bigval_t *v, uint8_t *out, uint32_t len);
