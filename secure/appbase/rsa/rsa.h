// RSA interface: key record, padding schemes, the private-key parser and
// key generation, and the RSA table.
#ifndef SECURE_APPBASE_RSA_RSA_H
#define SECURE_APPBASE_RSA_RSA_H

#include <cstddef>
#include <cstdint>

#include "secure/appbase/bignum/bn.h"

// Key kinds.
constexpr uint32_t SEKRA_RSA_KIND_PUBLIC = 0;
constexpr uint32_t SEKRA_RSA_KIND_PRIVATE = 1;
constexpr uint32_t SEKRA_RSA_KIND_PRIVATE2 = 2;
constexpr uint32_t SEKRA_RSA_KIND_PAIR = 3;
constexpr uint32_t SEKRA_RSA_KIND_PAIR_CRT = 4;

struct sekra_rsa_key_t {
  uint32_t kind;
  uint32_t bits;
  sekra_bn_t* e;
  sekra_bn_t* d;
  sekra_bn_t* n;
  sekra_bn_t* p;
  sekra_bn_t* q;
  sekra_bn_t* qInv;
  sekra_bn_t* dP;
  sekra_bn_t* dQ;
};

struct sekra_rsa_pss_params_t {
  int32_t hash_id;
  int32_t salt_length;
};

struct sekra_rsa_oaep_params_t {
  uint32_t selector;  // 2..11: label hash and MGF1 hash
  const uint8_t* label;
  int32_t label_length;
};

// Padding types.
constexpr uint32_t SEKRA_RSA_PAD_PKCS1_SIGN = 1;
constexpr uint32_t SEKRA_RSA_PAD_PKCS1_ENCRYPT = 2;
constexpr uint32_t SEKRA_RSA_PAD_OAEP = 3;
constexpr uint32_t SEKRA_RSA_PAD_PSS = 4;
constexpr uint32_t SEKRA_RSA_PAD_NONE = 5;
constexpr uint32_t SEKRA_RSA_PAD_PSS_ANY_SALT = 6;

// Codes beyond those of bn.h.
constexpr int32_t SEKRA_RSA_MISMATCH = 0x1000;
constexpr int32_t SEKRA_RSA_BAD_LENGTH = 0x1002;
constexpr int32_t SEKRA_RSA_BAD_HEADER = 0x1003;
constexpr int32_t SEKRA_RSA_TOO_LONG = 0x1004;

// A slice of the caller's DER buffer.
struct sekra_der_slice_t {
  uint16_t length;
  const uint8_t* data;
};

struct sekra_der_key_t {
  uint8_t version;
  uint32_t kind;  // 0 RSA, 1 EC (P-256)
  uint8_t inner_version;
  // RSA: n, e, d, p, q, dP, dQ, qInv. EC: private key, X, Y; slice 3's
  // length position holds the point format (4) and the curve field (7).
  sekra_der_slice_t slice[8];
};

struct sekra_der_cursor_t {
  const uint8_t* pos;
  uint32_t remaining;  // bytes left in the element
};

// Parser codes. SEKRA_DER_MALFORMED also refuses values no key has: an even
// modulus, a public exponent below 3 or even, a private exponent not below
// the modulus, a P-256 private key outside [1, n - 1], a public point off
// the curve or at infinity.
constexpr int32_t SEKRA_DER_MISSING = 0x10;
constexpr int32_t SEKRA_DER_MALFORMED = 0x15;
constexpr int32_t SEKRA_DER_LENGTH_MISMATCH = 1;
constexpr int32_t SEKRA_DER_UNSUPPORTED = 4;

// RSA table slots.
int32_t sekra_rsa_parse_private_key(const uint8_t* der, uint32_t length, sekra_der_key_t* out);
int32_t sekra_rsa_generate_key(sekra_rsa_key_t* key, int32_t size_bytes, const uint8_t* exponent,
                               int32_t exponent_length);
int32_t sekra_rsa_sign(const sekra_rsa_key_t* key, uint32_t type,
                       const sekra_rsa_pss_params_t* pss, uint32_t hash_id, const uint8_t* data,
                       uint32_t data_length, uint8_t* out, uint32_t* capacity);
int32_t sekra_rsa_verify(const sekra_rsa_key_t* key, uint32_t type,
                         const sekra_rsa_pss_params_t* pss, uint32_t hash_id,
                         const uint8_t* message, uint32_t message_length, const uint8_t* signature,
                         uint32_t signature_length);
int32_t sekra_rsa_encrypt(const sekra_rsa_key_t* key, uint32_t type,
                          const sekra_rsa_oaep_params_t* oaep, const uint8_t* data,
                          uint32_t data_length, uint8_t* out, uint32_t* capacity);
int32_t sekra_rsa_decrypt(const sekra_rsa_key_t* key, uint32_t type,
                          const sekra_rsa_oaep_params_t* oaep, const uint8_t* ciphertext,
                          uint32_t ciphertext_length, uint8_t* out, uint32_t* capacity);
int32_t sekra_rsa_raw(const sekra_rsa_key_t* key, const uint8_t* data, uint32_t data_length,
                      uint8_t* out, uint32_t* capacity, uint32_t mode);

// Padding schemes.
int32_t sekra_rsa_mgf1(uint32_t hash_id, const uint8_t* seed, uint32_t seed_length, uint8_t* mask,
                       uint32_t mask_length);
int32_t sekra_rsa_pkcs1_encode(const uint8_t* data, uint32_t length, uint32_t mode, uint32_t bits,
                               uint32_t hash_id, uint8_t* out, int32_t* capacity);
int32_t sekra_rsa_pkcs1_decode(const uint8_t* block, uint32_t length, uint32_t mode,
                               uint32_t bits, uint32_t hash_id, uint8_t* out, int32_t* capacity);
int32_t sekra_rsa_oaep_encode(const uint8_t* message, uint32_t length, const uint8_t* label,
                              int32_t label_length, uint32_t bits, uint32_t selector,
                              uint8_t* out, uint64_t* capacity);
int32_t sekra_rsa_oaep_decode(const uint8_t* block, uint32_t length, const uint8_t* label,
                              int32_t label_length, uint32_t bits, uint32_t selector,
                              uint8_t* out, uint64_t* capacity);
int32_t sekra_rsa_pss_encode(const uint8_t* mhash, uint32_t mhash_length, int32_t salt_length,
                             uint32_t bits, uint32_t hash_id, uint8_t* out, uint64_t* capacity);
int32_t sekra_rsa_pss_verify(const uint8_t* mhash, uint32_t mhash_length, const uint8_t* block,
                             uint32_t block_length, int32_t salt_length, uint32_t bits,
                             uint32_t hash_id);
int32_t sekra_rsa_pss_verify_any_salt(const uint8_t* mhash, uint32_t mhash_length,
                                      const uint8_t* block, uint32_t block_length, uint32_t bits,
                                      uint32_t hash_id);
void sekra_random_nonzero(uint8_t* buffer, uint32_t length);

// DER reader (reader codes: 1 unexpected tag, 2 container exhausted,
// 3 malformed, 4 missing argument).
int32_t sekra_der_open_sequence(const uint8_t* data, uint32_t length, sekra_der_cursor_t* out);
int32_t sekra_der_next(sekra_der_cursor_t* container, sekra_der_cursor_t* element,
                       uint32_t expected_tag);
int32_t sekra_der_check_end(const sekra_der_cursor_t* cursor);
// After reading a nested element to its end: 0 when nothing of it is left
// and the container stands right after it, else 3.
int32_t sekra_der_leave(sekra_der_cursor_t* container, const sekra_der_cursor_t* element);
// Identifier and length octets at the cursor, which moves past them.
// Indefinite and longer than two-octet lengths are refused (3).
int32_t sekra_der_read_tag(sekra_der_cursor_t* cursor, uint32_t* tag);
int32_t sekra_der_read_length(sekra_der_cursor_t* cursor, uint16_t* length);
// The unused-bits octet that starts a BIT STRING's contents (at most 7).
int32_t sekra_der_read_bitstring_head(sekra_der_cursor_t* cursor, uint8_t* unused_bits);
// A BOOLEAN's contents: exactly one octet, any non-zero value is true.
int32_t sekra_der_read_boolean(const sekra_der_cursor_t* element, bool* flag);

// Key generation internals.
// A probable prime of exactly 8*nbytes bits (16..258 bytes, its two top
// bits set) into p, with p - 1 into pm1 and the key's e not dividing p - 1.
// 0, or 1 when the primality test fails.
int32_t sekra_rsa_gen_prime(sekra_bn_t* p, const sekra_rsa_key_t* key, int32_t nbytes,
                            sekra_bn_t* pm1);
int32_t sekra_bn_is_probable_prime(const sekra_bn_t* n, int32_t rounds, int32_t* verdict);
int32_t sekra_bn_trial_division(const sekra_bn_t* bn, int32_t used);
uint32_t sekra_bn_mod_word(const uint32_t* words, uint16_t divisor, int32_t count);

struct sekra_rsa_ops_t {
  uintptr_t version;
  int32_t (*parse_private_key)(const uint8_t*, uint32_t, sekra_der_key_t*);
  int32_t (*generate_key)(sekra_rsa_key_t*, int32_t, const uint8_t*, int32_t);
  int32_t (*sign)(const sekra_rsa_key_t*, uint32_t, const sekra_rsa_pss_params_t*, uint32_t,
                  const uint8_t*, uint32_t, uint8_t*, uint32_t*);
  int32_t (*verify)(const sekra_rsa_key_t*, uint32_t, const sekra_rsa_pss_params_t*, uint32_t,
                    const uint8_t*, uint32_t, const uint8_t*, uint32_t);
  int32_t (*encrypt)(const sekra_rsa_key_t*, uint32_t, const sekra_rsa_oaep_params_t*,
                     const uint8_t*, uint32_t, uint8_t*, uint32_t*);
  int32_t (*decrypt)(const sekra_rsa_key_t*, uint32_t, const sekra_rsa_oaep_params_t*,
                     const uint8_t*, uint32_t, uint8_t*, uint32_t*);
  int32_t (*bn_alloc)(sekra_bn_t**);
  void (*bn_free)(sekra_bn_t*);
  int32_t (*bn_num_bytes)(const sekra_bn_t*);
  int32_t (*raw)(const sekra_rsa_key_t*, const uint8_t*, uint32_t, uint8_t*, uint32_t*, uint32_t);
};
static_assert(offsetof(sekra_rsa_ops_t, raw) == 10 * sizeof(void*), "slot 10");

struct sekra_bn_import_ops_t {
  uintptr_t version;
  int32_t (*from_bytes)(sekra_bn_t*, const uint8_t*, uint32_t);
  int32_t (*from_hex)(sekra_bn_t*, const char*, int32_t);
};

#endif  // SECURE_APPBASE_RSA_RSA_H
