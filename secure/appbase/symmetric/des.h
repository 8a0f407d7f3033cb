// DES (FIPS 46-3) and three-key triple DES (NIST SP 800-67), ECB and CBC.
// Keys and IVs are kept per direction; each direction's key schedules are
// built by its first data call. Results are the status codes of crypto_mem.h.
#ifndef SECURE_APPBASE_SYMMETRIC_DES_H
#define SECURE_APPBASE_SYMMETRIC_DES_H

#include <cstdint>

#include "secure/appbase/symmetric/crypto_mem.h"

constexpr uint32_t SEKRA_DES_ALG_DES = 0;
constexpr uint32_t SEKRA_DES_ALG_3DES = 1;
constexpr uint32_t SEKRA_DES_MODE_ECB = 0;
constexpr uint32_t SEKRA_DES_MODE_CBC = 1;
constexpr uint32_t SEKRA_DES_PARAM_DIRECTION = 1;
constexpr uint32_t SEKRA_DES_PARAM_KEY = 2;
constexpr uint32_t SEKRA_DES_PARAM_IV = 3;
constexpr uint32_t SEKRA_DES_PARAM_MODE = 4;

// 16 round keys; each holds the eight six-bit groups of the PC-2 output,
// one per byte, in the order the S-box lookups take them.
struct sekra_des_schedule_t {
  uint8_t rk[16][8];
};

struct sekra_des_side_t {
  uint8_t iv[8];
  uint8_t keys[24];  // K1, K2, K3 (single DES uses K1)
  sekra_des_schedule_t schedules[3];
  uint32_t scheduled;
};

struct sekra_des_ctx_t {
  uint32_t alg;
  uint32_t direction;
  uint32_t mode;
  sekra_des_side_t enc;
  sekra_des_side_t dec;
};

// Table slots 1 to 4.
uint32_t sekra_des_init(sekra_des_ctx_t** cell, uint32_t alg);
uint32_t sekra_des_free(sekra_des_ctx_t** cell);
uint32_t sekra_des_data(sekra_des_ctx_t* ctx, const sekra_crypto_buf_t* in, uint32_t in_count,
                        sekra_crypto_buf_list_t* out);
uint32_t sekra_des_set_param(sekra_des_ctx_t* ctx, uint32_t type, const void* value,
                             uint32_t value_length);

// Block function on a big-endian 64-bit block; decrypt takes the round keys
// backwards.
uint64_t sekra_des_block(uint64_t block, const sekra_des_schedule_t* schedule, bool decrypt);
void sekra_des_set_key(const uint8_t key[8], sekra_des_schedule_t* schedule);

#endif  // SECURE_APPBASE_SYMMETRIC_DES_H
