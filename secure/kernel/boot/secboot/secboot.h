// Image authentication: the kernel's entry to secure-boot verification of a
// signed image (hash-segment header, hash table, signature and certificate
// chain), the choice of the root of trust, and the verification core.
//
// A loader fills a secboot_image_info from the image's hash segment and
// calls zazez_secboot_authenticate; on success the verified record holds
// the image's identities, its debug settings and the digest of the header
// and hash table, and the loader then checks each segment against the hash
// table.
#pragma once

#include <cstdint>

#include "secure/kernel/boot/secboot/secboot_cert.h"
#include "secure/kernel/boot/secboot/secboot_fuse.h"

// Hash-segment header (40 bytes).
struct secboot_hash_header {
  uint32_t word0, word1, word2, word3;
  uint32_t image_size;
  uint32_t code_size;
  uint32_t word6;
  uint32_t signature_size;
  uint32_t word8;
  uint32_t cert_chain_size;
};
static_assert(sizeof(secboot_hash_header) == 40, "hash-segment header is 40 bytes");

// Checks the header's sizes against each other and against the segment
// length: 0, or 2 when they do not describe a well-formed segment.
uint32_t secboot_check_hash_header(const secboot_hash_header *h, uint32_t segment_length);

// Description of the image to authenticate (declared before its reader).
struct secboot_image_info {
  const uint8_t *hash_header;
  uint32_t hash_header_size;  // 40
  const uint8_t *hash_table;
  uint32_t hash_table_size;
  const uint8_t *cert_chain;
  uint32_t cert_chain_size;   // at most 0xD800
  const uint8_t *signature;
  uint32_t signature_size;    // at most 512
  uint32_t sw_id;             // below 0x10000 one id, else two in bits 16-31 and 0-15
  uint32_t min_version;
};

// Points the description at the parts of a hash segment of `length` bytes
// whose ELF has `phnum` program headers (hash-table entries): 0, or 2 when
// the header's sizes do not fit the segment (a truncated image) or the
// table's size. The expected software id and minimum version stay 0.
uint32_t secboot_image_info_from_segment(const uint8_t *segment, uint32_t length, uint32_t phnum,
                                         secboot_image_info *info);


// Root of trust.
struct secboot_root_of_trust {
  uint8_t root_hash[32];
  uint64_t hw_id;
  uint32_t use_serial;
  uint32_t serial;
  uint32_t root_only;
  uint32_t mrc_enabled;
  uint32_t mrc_index;
  uint32_t mrc_count;
  uint32_t soc_family;
};

// Result of a successful authentication.
struct secboot_verified_info {
  uint32_t version;            // 0x500100
  uint64_t sw_id;              // the certificate's SW_ID (version in bits 32-63)
  uint64_t hw_id;
  uint64_t debug;
  const uint8_t *hash_table;
  uint32_t hash_table_size;
  uint32_t digest_size;        // 20 or 32
  uint8_t digest[32];          // digest of header and hash table
  uint64_t crash_dump;
  uint32_t root_mode;          // 0 none, 1 fuses, 2 image-declared id, 3 oem_general, 4 oem_secapp
  uint8_t reserved[32];
};

// Codes of the verification core.
enum : uint32_t {
  SECBOOT_OK = 0,
  SECBOOT_E_ARG = 2,
  SECBOOT_E_EXPONENT = 3,
  SECBOOT_E_CERT_KIND = 4,
  SECBOOT_E_BIGNUM = 5,
  SECBOOT_E_HASH = 6,
  SECBOOT_E_HW = 7,
  SECBOOT_E_PARSE = 8,
  SECBOOT_E_CHAIN = 9,
  SECBOOT_E_CERT_SIG = 10,
  SECBOOT_E_ROOT = 11,
  SECBOOT_E_IMAGE_SIG = 12,
  SECBOOT_E_SW_ID = 13,
  SECBOOT_E_VERSION = 14,
  SECBOOT_E_HW_ID = 15,
  SECBOOT_E_DEBUG = 16,
  SECBOOT_E_CRASH_DUMP = 20,
  SECBOOT_E_BAD_HANDLE = 256,
  SECBOOT_E_UNSIGNED = 260,
  SECBOOT_E_HW_OP = 261,
};

// Hash functions of the verification (the crypto engine's by default).
struct secboot_hash_table {
  uint32_t (*acquire)();
  uint32_t (*release)();
  uint32_t (*init)(void ***handle, uint32_t algorithm);
  uint32_t (*deinit)(void ***handle);
  uint32_t (*update)(void **handle, const uint8_t *data, uint32_t length);
  uint32_t (*final)(void **handle, uint8_t *digest, uint32_t capacity);
  uint32_t (*update_final)(void **handle, const uint8_t *data, uint32_t length, uint8_t *digest,
                           uint32_t capacity);
};
const secboot_hash_table *secboot_default_hash_table();

// The 512-byte verification context.
struct secboot_error_record {
  uint32_t location;
  uint64_t value1, value2, value3;
};
struct secboot_context_fields {
  uint32_t magic;  // "BSBP"
  secboot_hash_table hash;
  uint32_t version;
  secboot_error_record error;
  secboot_root_of_trust supplied_root;
  uint8_t skip_fuse_root;
  uint8_t use_supplied_root;
};
struct secboot_context : secboot_context_fields {
  uint8_t pad[512 - sizeof(secboot_context_fields)];
};
static_assert(sizeof(secboot_context) == 512, "verification context is 512 bytes");

uint32_t secboot_handle_init(const secboot_hash_table *table, secboot_context *ctx);
uint32_t secboot_handle_deinit(secboot_context *ctx);
uint32_t secboot_set_root_of_trust(secboot_context *ctx, const secboot_root_of_trust *record);
uint32_t secboot_hash(const secboot_hash_table *t, uint32_t algorithm, const uint8_t *data, uint32_t length,
                      const uint8_t *second, uint32_t second_length, uint8_t *digest, uint32_t capacity);
uint32_t secboot_authenticate(secboot_context *ctx, uint32_t code_segment, const secboot_image_info *info,
                              secboot_verified_info *out);
uint32_t secboot_check_rsa_exponent(const uint8_t *e, uint32_t n);

// Operation tables and the handle of one authentication.
struct secboot_crypto_ops {
  uint32_t (*init)(const secboot_hash_table *table, secboot_context *ctx);
  uint32_t (*deinit)(secboot_context *ctx);
  uint32_t (*authenticate)(secboot_context *ctx, uint32_t segment, const secboot_image_info *info,
                           secboot_verified_info *out);
  uint32_t (*set_root_of_trust)(secboot_context *ctx, const secboot_root_of_trust *record);
};
uint32_t secboot_crypto_ops_init(secboot_crypto_ops *table);

struct secboot_handle {
  uint32_t code_segment;
  const secboot_crypto_ops *crypto;
  const secboot_hw_ops *hw;
  const secboot_hash_table *hash;
};
uint32_t secboot_run_once(const secboot_handle *h, const secboot_image_info *info, secboot_verified_info *out,
                          const secboot_root_of_trust *record);
uint32_t secboot_select_root_and_authenticate(const secboot_handle *h, const secboot_image_info *info,
                                              secboot_verified_info *out);
uint32_t secboot_authenticate_with_handle(uint32_t code_segment, const secboot_image_info *info,
                                          secboot_verified_info *out, const secboot_crypto_ops *crypto,
                                          const secboot_hw_ops *hw, const secboot_hash_table *hash);

// The kernel's entry: 0 authenticated, -1 not.
int32_t zazez_secboot_authenticate(const secboot_image_info *info, secboot_verified_info *out);
