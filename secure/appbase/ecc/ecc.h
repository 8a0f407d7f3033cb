// Elliptic-curve interface: the fixed P-256 engine's operations, the
// general-curve (nubra) operations, random bytes, and the table of slot 5.
#ifndef SECURE_APPBASE_ECC_ECC_H
#define SECURE_APPBASE_ECC_ECC_H

#include <cstddef>
#include <cstdint>

#include "secure/appbase/ecc/nubra/nubra.h"
#include "secure/appbase/ecc/p256/p256.h"

// 1 for a missing pointer or a zero length.
constexpr int32_t SEKRA_ECC_MISSING = 16;

int32_t sekra_ecc_p256_gen_keypair(sekra_p256_point_t* pub, sekra_p256_num_t* priv);
int32_t sekra_ecc_p256_ecdh(sekra_p256_point_t* shared, const sekra_p256_num_t* priv,
                            const sekra_p256_point_t* peer);
int32_t sekra_ecc_p256_sign(const sekra_p256_num_t* digest, const sekra_p256_num_t* priv,
                            sekra_p256_sig_t* sig);
int32_t sekra_ecc_p256_verify(const sekra_p256_num_t* digest, const sekra_p256_point_t* pub,
                              const sekra_p256_sig_t* sig);
void sekra_ecc_p256_load_bytes(sekra_p256_num_t* out, const uint8_t* bytes, uint32_t length);
int32_t sekra_ecc_flip_random_bit(uint8_t* buffer, uint32_t length);
int32_t sekra_ecc_p256_on_curve(const sekra_p256_point_t* point);
int32_t sekra_ecc_get_random(uint8_t* buffer, uint32_t length);
int32_t sekra_ecc_reserved21();
int32_t sekra_ecc_reserved22();
int32_t sekra_ecc_reserved23();

// Slot 0 the version word, then 23 operation slots (9 and 10 empty).
struct sekra_ecc_ops_t {
  uintptr_t version;
  void* slot[23];
};
static_assert(sizeof(sekra_ecc_ops_t) == 24 * sizeof(void*), "24 slots");

// The same slots, each with its operation's own type: the library's copy
// of the table is a constant the compiler lays out (a table of void*
// filled from function addresses would need start-up code, which the
// library image does not run).
struct sekra_ecc_op_slots_t {
  uintptr_t version;
  decltype(&sekra_ecc_p256_gen_keypair) p256_gen_keypair;
  decltype(&sekra_ecc_p256_ecdh) p256_ecdh;
  decltype(&sekra_ecc_p256_sign) p256_sign;
  decltype(&sekra_ecc_p256_verify) p256_verify;
  decltype(&sekra_ecc_p256_load_bytes) p256_load_bytes;
  decltype(&sekra_ecc_flip_random_bit) flip_random_bit;
  decltype(&sekra_ecc_p256_on_curve) p256_on_curve;
  decltype(&sekra_ecc_get_random) get_random;
  void* slot9;
  void* slot10;
  decltype(&sekra_ecc_curve_init) curve_init;
  decltype(&sekra_ecc_sign) sign;
  decltype(&sekra_ecc_verify) verify;
  decltype(&sekra_ecc_ecdh) ecdh;
  decltype(&sekra_ecc_gen_keypair) gen_keypair;
  decltype(&sekra_ecc_public_from_private) public_from_private;
  decltype(&sekra_ecc_load_bytes) load_bytes;
  decltype(&sekra_ecc_store_bytes) store_bytes;
  decltype(&sekra_ecc_less_than) less_than;
  decltype(&sekra_ecc_parse_number) parse_number;
  decltype(&sekra_ecc_reserved21) reserved21;
  decltype(&sekra_ecc_reserved22) reserved22;
  decltype(&sekra_ecc_reserved23) reserved23;
};
static_assert(sizeof(sekra_ecc_op_slots_t) == sizeof(sekra_ecc_ops_t), "the same 24 slots");

extern const sekra_ecc_op_slots_t sekra_ecc_ops_table;

#endif  // SECURE_APPBASE_ECC_ECC_H
