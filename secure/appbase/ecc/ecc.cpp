// Elliptic-curve interface slots of the P-256 set, random bytes and the
// reserved slots; the table of slot 5.
#include "secure/appbase/ecc/ecc.h"

#include <cstring>

#include "secure/appbase/runtime/lib_table.h"
#include "secure/appbase/symmetric/crypto_mem.h"

// Wraps the P-256 engine for callers that reach it through a table of function pointers. The key,
// signing and agreement wrappers refuse null pointers with SEKRA_ECC_MISSING and turn the engine's
// differing success values, 0 for some calls and 1 for others, into 0 for success and 1 for
// failure. The curve check and the byte loader pass straight through.
int32_t sekra_ecc_p256_gen_keypair(sekra_p256_point_t* pub, sekra_p256_num_t* priv) {
  if (pub == nullptr || priv == nullptr) return SEKRA_ECC_MISSING;
  return sekra_p256_keypair(pub, priv) == 0 ? 0 : 1;
}

// Success also requires the computed point to lie on the curve, so shared is meaningful only when
// 0 is returned.
int32_t sekra_ecc_p256_ecdh(sekra_p256_point_t* shared, const sekra_p256_num_t* priv,
                            const sekra_p256_point_t* peer) {
  if (shared == nullptr || priv == nullptr || peer == nullptr) return SEKRA_ECC_MISSING;
  if (sekra_p256_ecdh(shared, priv, peer) != 1) return 1;
  return sekra_p256_on_curve(shared) == 1 ? 0 : 1;
}

int32_t sekra_ecc_p256_sign(const sekra_p256_num_t* digest, const sekra_p256_num_t* priv,
                            sekra_p256_sig_t* sig) {
  if (digest == nullptr || priv == nullptr || sig == nullptr) return SEKRA_ECC_MISSING;
  return sekra_p256_ecdsa_sign(digest, priv, sig) == 0 ? 0 : 1;
}

// A valid signature gives 0, the reverse of the engine's 1, so the result must not be tested as a
// boolean.
int32_t sekra_ecc_p256_verify(const sekra_p256_num_t* digest, const sekra_p256_point_t* pub,
                              const sekra_p256_sig_t* sig) {
  if (digest == nullptr || pub == nullptr || sig == nullptr) return SEKRA_ECC_MISSING;
  return sekra_p256_ecdsa_verify(digest, pub, sig) == 1 ? 0 : 1;
}

void sekra_ecc_p256_load_bytes(sekra_p256_num_t* out, const uint8_t* bytes, uint32_t length) {
  sekra_p256_load_bytes(out, bytes, length);
}

// If no random bytes can be had, it returns -1 and the buffer stays unchanged.
int32_t sekra_ecc_flip_random_bit(uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return SEKRA_ECC_MISSING;
  uint8_t r[16];
  if (sekra_crypto_random(r, sizeof r) != 0) return -1;
  uint64_t index = 0;
  std::memcpy(&index, r, 8);
  // Eight bytes pick the byte and the ninth picks the bit: index 23 with length 10 hits byte 3,
  // and r[8] = 0x0D gives bit 5, mask 0x20.
  buffer[index % length] ^= static_cast<uint8_t>(1u << (r[8] & 7u));
  return 0;
}

// Keeps the engine's convention, where 1 means on the curve.
int32_t sekra_ecc_p256_on_curve(const sekra_p256_point_t* point) { return sekra_p256_on_curve(point); }

// Bad arguments give -1 here, not SEKRA_ECC_MISSING.
int32_t sekra_ecc_get_random(uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return -1;
  return sekra_crypto_random(buffer, length) == 0 ? 0 : -1;
}

int32_t sekra_ecc_reserved21() { return 2; }
int32_t sekra_ecc_reserved22() { return 2; }
int32_t sekra_ecc_reserved23() { return 2; }

// Entries are positional and must follow sekra_ecc_op_slots_t. Swapping two of the same type, such
// as the reserved ones, would still compile. Slots 9 and 10 are null and cannot be called.
const sekra_ecc_op_slots_t sekra_ecc_ops_table = {
    SEKRA_LIB_VERSION,
    &sekra_ecc_p256_gen_keypair,
    &sekra_ecc_p256_ecdh,
    &sekra_ecc_p256_sign,
    &sekra_ecc_p256_verify,
    &sekra_ecc_p256_load_bytes,
    &sekra_ecc_flip_random_bit,
    &sekra_ecc_p256_on_curve,
    &sekra_ecc_get_random,
    nullptr,
    nullptr,
    &sekra_ecc_curve_init,
    &sekra_ecc_sign,
    &sekra_ecc_verify,
    &sekra_ecc_ecdh,
    &sekra_ecc_gen_keypair,
    &sekra_ecc_public_from_private,
    &sekra_ecc_load_bytes,
    &sekra_ecc_store_bytes,
    &sekra_ecc_less_than,
    &sekra_ecc_parse_number,
    &sekra_ecc_reserved21,
    &sekra_ecc_reserved22,
    &sekra_ecc_reserved23};
