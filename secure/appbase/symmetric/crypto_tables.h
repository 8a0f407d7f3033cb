// The hash and HMAC, AES and DES tables: slot 0 holds the version word, the
// other slots the operations in their fixed order (null where empty).
#ifndef SECURE_APPBASE_SYMMETRIC_CRYPTO_TABLES_H
#define SECURE_APPBASE_SYMMETRIC_CRYPTO_TABLES_H

#include <cstddef>
#include <cstdint>

#include "secure/appbase/symmetric/cipher.h"
#include "secure/appbase/symmetric/des.h"
#include "secure/appbase/symmetric/hash.h"

// The version word is as wide as a pointer, so slot n starts at n * sizeof(void*). Inserting or
// reordering members moves operations to other slots and breaks callers that go by position.
struct sekra_hash_ops_t {
  uintptr_t version;
  uint32_t (*init)(sekra_hash_ctx_t**, uint32_t);
  uint32_t (*reset)(sekra_hash_ctx_t*);
  uint32_t (*update)(sekra_hash_ctx_t*, const sekra_crypto_buf_t*, uint32_t);
  uint32_t (*final)(sekra_hash_ctx_t*, sekra_crypto_buf_list_t*);
  uint32_t (*free)(sekra_hash_ctx_t**);
  uint32_t (*hmac_set_param)(sekra_hash_ctx_t*, uint32_t, const uint8_t*, uint32_t, uint32_t);
  // The HMAC operations use the same context type as the plain hash ones, so the compiler cannot
  // tell a mix-up of the two groups.
  uint32_t (*hmac_init)(sekra_hash_ctx_t**, uint32_t);
  uint32_t (*hmac_update)(sekra_hash_ctx_t*, const sekra_crypto_buf_t*, uint32_t);
  uint32_t (*hmac_final)(sekra_hash_ctx_t*, sekra_crypto_buf_list_t*);
  uint32_t (*hmac_free)(sekra_hash_ctx_t**);
  uint32_t (*hmac)(const uint8_t*, uint32_t, const sekra_crypto_buf_t*, uint32_t,
                   sekra_crypto_buf_list_t*, uint32_t);
};
// Fails the build if a member is added or removed before hmac. With 8-byte pointers the offset
// must be 88. Two swapped members ahead of it would go unnoticed.
static_assert(offsetof(sekra_hash_ops_t, hmac) == 11 * sizeof(void*), "slot 11");

struct sekra_cipher_ops_t {
  uintptr_t version;
  uint32_t (*init)(sekra_cipher_ctx_t**, uint32_t);
  // Takes the algorithm as a second argument, unlike the free slots of the hash and DES tables.
  uint32_t (*free)(sekra_cipher_ctx_t**, uint32_t);
  uint32_t (*data)(sekra_cipher_ctx_t*, const sekra_crypto_buf_t*, uint32_t,
                   sekra_crypto_buf_list_t*);
  uint32_t (*set_param)(sekra_cipher_ctx_t*, uint32_t, const void*, uint32_t);
  uint32_t (*get_param)(sekra_cipher_ctx_t*, uint32_t, void*, uint32_t);
  // Holds the place of an empty slot; removing it would shift update_aad, update and final down by
  // one.
  void* slot6;
  uint32_t (*update_aad)(sekra_cipher_ctx_t*, const uint8_t*, uint32_t);
  uint32_t (*update)(sekra_cipher_ctx_t*, const sekra_crypto_buf_t*, uint32_t,
                     sekra_crypto_buf_list_t*);
  uint32_t (*final)(sekra_cipher_ctx_t*, const sekra_crypto_buf_t*, uint32_t,
                    sekra_crypto_buf_list_t*);
};
static_assert(offsetof(sekra_cipher_ops_t, final) == 9 * sizeof(void*), "slot 9");

struct sekra_des_ops_t {
  uintptr_t version;
  uint32_t (*init)(sekra_des_ctx_t**, uint32_t);
  uint32_t (*free)(sekra_des_ctx_t**);
  uint32_t (*data)(sekra_des_ctx_t*, const sekra_crypto_buf_t*, uint32_t,
                   sekra_crypto_buf_list_t*);
  uint32_t (*set_param)(sekra_des_ctx_t*, uint32_t, const void*, uint32_t);
};
static_assert(offsetof(sekra_des_ops_t, set_param) == 4 * sizeof(void*), "slot 4");

// The extern declarations give the tables external linkage; a const object at namespace scope
// would otherwise be private to its source file.
extern const sekra_hash_ops_t sekra_hash_ops_table;
extern const sekra_cipher_ops_t sekra_cipher_ops_table;
extern const sekra_des_ops_t sekra_des_ops_table;

#endif  // SECURE_APPBASE_SYMMETRIC_CRYPTO_TABLES_H
