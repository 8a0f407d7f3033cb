// nubra, the general elliptic-curve library: any short Weierstrass curve
// y^2 = x^3 + ax + b over a prime field whose prime and order fit 18 words
// of 32 bits. Field and order arithmetic are Montgomery products over the
// context's word count with masked corrections; points are Jacobian. Secret
// scalars are multiplied by a fixed window with a masked table scan, a
// randomised start point and branch-free additions.
#ifndef SECURE_APPBASE_ECC_NUBRA_NUBRA_H
#define SECURE_APPBASE_ECC_NUBRA_NUBRA_H

#include <cstddef>
#include <cstdint>

constexpr int kNubraWords = 18;

struct nubra_num_t {
  uint32_t w[kNubraWords];
};

struct nubra_mod_ctx_t {
  size_t flags;
  size_t capacity;
  size_t words;  // (bits + 55) / 32
  size_t bits;
  uint32_t* modulus;
  uint32_t* r1;  // R mod m
  uint32_t* r2;  // R^2 mod m
  uint32_t n0inv;
  uint32_t shift;
  uint64_t recip;
};

constexpr uint32_t NUBRA_INFINITY = 0x40;
constexpr uint32_t NUBRA_UNIT_Z = 0x20;

struct nubra_point_t {
  nubra_num_t x;
  nubra_num_t y;
  uint32_t flags;  // 0x40 the point at infinity
};

struct nubra_jpoint_t {
  nubra_num_t X, Y, Z;
  uint32_t flags;
};

struct nubra_sig_t {
  nubra_num_t r;
  nubra_num_t s;
};

struct nubra_curve_t {
  uint32_t state;
  nubra_mod_ctx_t field;
  nubra_num_t p, one_p, r2_p;
  nubra_mod_ctx_t order;
  nubra_num_t n, one_n, r2_n;
  nubra_num_t a, b, aM, bM;
  nubra_point_t g_affine;
  nubra_jpoint_t g;
  nubra_num_t root;
  uint64_t cofactor;
};

// Modulus context and numbers.
int nubra_ctx_layout(nubra_mod_ctx_t* ctx, size_t capacity, uint32_t* modulus, uint32_t* r1,
                     uint32_t* r2);
int nubra_ctx_setup(nubra_mod_ctx_t* ctx, size_t flags);
// Kind 10 decimal, 16 hexadecimal text, 256 big-endian bytes; 0 or -1.
int nubra_parse_number(nubra_num_t* out, const void* input, size_t length, uint32_t kind);
int nubra_store_bytes(uint8_t* out, size_t length, const nubra_num_t* a, size_t count);
// Ordinary compare over the context's word count: -1, 0, 1.
int nubra_compare(const nubra_num_t* a, const nubra_num_t* b, const nubra_mod_ctx_t* ctx);

// Curves.
int nubra_curve_layout(nubra_curve_t* curve);
int nubra_curve_setup(nubra_curve_t* curve, uint64_t cofactor);
int nubra_curve_from_text(nubra_curve_t* curve, const char* p, const char* a, const char* b,
                          const char* gx, const char* gy, const char* n, uint64_t cofactor,
                          uint32_t kind);
// Mode 4: both coordinates given and checked; 2 or 8: y from x (2 with the
// parity of bit 0). 0, or nonzero with the generator left in out.
int nubra_import(nubra_jpoint_t* out, const nubra_point_t* q, const nubra_curve_t* curve,
                 uint32_t mode);
// out = k * P; flags bit 0 for a public scalar. 0 or -1.
int nubra_scalar_mult(nubra_jpoint_t* out, const nubra_num_t* k, const nubra_jpoint_t* p,
                      const nubra_curve_t* curve, uint32_t flags);
int nubra_to_affine(nubra_point_t* out, const nubra_jpoint_t* p, const nubra_curve_t* curve);

// Key pairs, signatures, key agreement.
int nubra_digest_to_int(nubra_num_t* out, const uint8_t* digest, size_t length,
                        const nubra_curve_t* curve);
int nubra_sign(nubra_sig_t* sig, const nubra_num_t* e, const nubra_num_t* d,
               const nubra_curve_t* curve);
// 1 valid, 0 not.
int nubra_verify(const nubra_num_t* e, const nubra_point_t* q, const nubra_sig_t* sig,
                 const nubra_curve_t* curve, uint32_t mode);
int nubra_ecdh(uint8_t secret[72], const nubra_num_t* d, const nubra_point_t* q,
               const nubra_curve_t* curve, uint32_t mode);
int nubra_keypair(nubra_num_t* d, nubra_point_t* q, const nubra_curve_t* curve);
int nubra_public_key(const nubra_num_t* d, nubra_point_t* q, const nubra_curve_t* curve);

// Interface slots 11 to 20.
int32_t sekra_ecc_curve_init(nubra_curve_t* curve, const char* p, const char* a, const char* b,
                             const char* gx, const char* gy, const char* n, uint32_t cofactor);
int32_t sekra_ecc_sign(const uint8_t* digest, uint32_t length, const nubra_num_t* priv,
                       nubra_sig_t* sig, const nubra_curve_t* curve);
int32_t sekra_ecc_verify(const uint8_t* digest, uint32_t length, const nubra_point_t* pub,
                         const nubra_sig_t* sig, const nubra_curve_t* curve);
int32_t sekra_ecc_ecdh(uint8_t* secret, const nubra_num_t* priv, const nubra_point_t* peer,
                       const nubra_curve_t* curve);
int32_t sekra_ecc_gen_keypair(nubra_num_t* priv, nubra_point_t* pub, const nubra_curve_t* curve);
int32_t sekra_ecc_public_from_private(const nubra_num_t* priv, nubra_point_t* pub,
                                      const nubra_curve_t* curve);
int32_t sekra_ecc_load_bytes(nubra_num_t* out, const uint8_t* bytes, uint32_t length,
                             const nubra_curve_t* curve, uint32_t kind);
int32_t sekra_ecc_store_bytes(uint8_t* out, uint32_t length, const nubra_num_t* num,
                              const nubra_curve_t* curve, uint32_t kind);
int32_t sekra_ecc_less_than(const nubra_num_t* a, const nubra_num_t* b, const nubra_mod_ctx_t* ctx);
int32_t sekra_ecc_parse_number(nubra_num_t* out, const void* input, uint32_t length,
                               uint32_t kind);

#endif  // SECURE_APPBASE_ECC_NUBRA_NUBRA_H
