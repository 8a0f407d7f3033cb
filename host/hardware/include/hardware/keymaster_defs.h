// Host substitute of the keymaster data types: tags and their value types,
// key parameters and parameter sets, blobs, key characteristics, certificate
// chains, the enumerations the keymaster module reports and its error codes.
#ifndef HOST_HARDWARE_KEYMASTER_DEFS_H
#define HOST_HARDWARE_KEYMASTER_DEFS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The type of a tag is its top four bits.
typedef enum {
  // Each value is the type number shifted into bits 28 to 31, which leaves the lower 28 bits free
  // for a tag's own number. From KM_BIGNUM (0x80000000) on, values no longer fit a signed 32-bit
  // int, so treat them as unsigned.
  KM_INVALID = 0u << 28,
  KM_ENUM = 1u << 28,
  KM_ENUM_REP = 2u << 28,
  KM_UINT = 3u << 28,
  KM_UINT_REP = 4u << 28,
  KM_ULONG = 5u << 28,
  KM_DATE = 6u << 28,
  KM_BOOL = 7u << 28,
  KM_BIGNUM = 8u << 28,
  KM_BYTES = 9u << 28,
  KM_ULONG_REP = 10u << 28,
} keymaster_tag_type_t;

// A tag is its value type or-ed with a number, so KM_TAG_USER_SECURE_ID is 0xA0000000 | 502 =
// 0xA00001F6. Changing a tag's type therefore changes the tag itself. The _REP types mark tags
// that may occur several times in one set, one value per entry.
typedef enum {
  KM_TAG_INVALID = KM_INVALID | 0,
  KM_TAG_PURPOSE = KM_ENUM_REP | 1,
  KM_TAG_ALGORITHM = KM_ENUM | 2,
  KM_TAG_KEY_SIZE = KM_UINT | 3,
  KM_TAG_BLOCK_MODE = KM_ENUM_REP | 4,
  KM_TAG_DIGEST = KM_ENUM_REP | 5,
  KM_TAG_PADDING = KM_ENUM_REP | 6,
  KM_TAG_CALLER_NONCE = KM_BOOL | 7,
  KM_TAG_MIN_MAC_LENGTH = KM_UINT | 8,
  KM_TAG_EC_CURVE = KM_ENUM | 10,
  KM_TAG_RSA_PUBLIC_EXPONENT = KM_ULONG | 200,
  KM_TAG_INCLUDE_UNIQUE_ID = KM_BOOL | 202,
  KM_TAG_BLOB_USAGE_REQUIREMENTS = KM_ENUM | 301,
  KM_TAG_ACTIVE_DATETIME = KM_DATE | 400,
  KM_TAG_ORIGINATION_EXPIRE_DATETIME = KM_DATE | 401,
  KM_TAG_USAGE_EXPIRE_DATETIME = KM_DATE | 402,
  KM_TAG_MIN_SECONDS_BETWEEN_OPS = KM_UINT | 403,
  KM_TAG_MAX_USES_PER_BOOT = KM_UINT | 404,
  KM_TAG_ALL_USERS = KM_BOOL | 500,
  KM_TAG_USER_ID = KM_UINT | 501,
  KM_TAG_USER_SECURE_ID = KM_ULONG_REP | 502,
  KM_TAG_NO_AUTH_REQUIRED = KM_BOOL | 503,
  KM_TAG_USER_AUTH_TYPE = KM_ENUM | 504,
  KM_TAG_AUTH_TIMEOUT = KM_UINT | 505,
  KM_TAG_ALLOW_WHILE_ON_BODY = KM_BOOL | 506,
  KM_TAG_ALL_APPLICATIONS = KM_BOOL | 600,
  KM_TAG_APPLICATION_ID = KM_BYTES | 601,
  KM_TAG_APPLICATION_DATA = KM_BYTES | 700,
  KM_TAG_CREATION_DATETIME = KM_DATE | 701,
  KM_TAG_ORIGIN = KM_ENUM | 702,
  KM_TAG_ROLLBACK_RESISTANT = KM_BOOL | 703,
  KM_TAG_ROOT_OF_TRUST = KM_BYTES | 704,
  KM_TAG_OS_VERSION = KM_UINT | 705,
  KM_TAG_OS_PATCHLEVEL = KM_UINT | 706,
  KM_TAG_UNIQUE_ID = KM_BYTES | 707,
  KM_TAG_ATTESTATION_CHALLENGE = KM_BYTES | 708,
  KM_TAG_ATTESTATION_APPLICATION_ID = KM_BYTES | 709,
  KM_TAG_ASSOCIATED_DATA = KM_BYTES | 1000,
  KM_TAG_NONCE = KM_BYTES | 1001,
  KM_TAG_AUTH_TOKEN = KM_BYTES | 1002,
  KM_TAG_MAC_LENGTH = KM_UINT | 1003,
  KM_TAG_RESET_SINCE_ID_ROTATION = KM_BOOL | 1004,
} keymaster_tag_t;

// The values have gaps, so they cannot serve as array indexes.
typedef enum {
  KM_ALGORITHM_RSA = 1,
  KM_ALGORITHM_EC = 3,
  KM_ALGORITHM_AES = 32,
  KM_ALGORITHM_HMAC = 128,
} keymaster_algorithm_t;

typedef enum {
  KM_MODE_ECB = 1,
  KM_MODE_CBC = 2,
  KM_MODE_CTR = 3,
  KM_MODE_GCM = 32,
} keymaster_block_mode_t;

// KM_PAD_NONE is 1, not 0, so a zeroed field does not mean "no padding", unlike KM_DIGEST_NONE
// below.
typedef enum {
  KM_PAD_NONE = 1,
  KM_PAD_RSA_OAEP = 2,
  KM_PAD_RSA_PSS = 3,
  KM_PAD_RSA_PKCS1_1_5_ENCRYPT = 4,
  KM_PAD_RSA_PKCS1_1_5_SIGN = 5,
  KM_PAD_PKCS7 = 64,
} keymaster_padding_t;

typedef enum {
  KM_DIGEST_NONE = 0,
  KM_DIGEST_MD5 = 1,
  KM_DIGEST_SHA1 = 2,
  KM_DIGEST_SHA_2_224 = 3,
  KM_DIGEST_SHA_2_256 = 4,
  KM_DIGEST_SHA_2_384 = 5,
  KM_DIGEST_SHA_2_512 = 6,
} keymaster_digest_t;

// Zero is a real curve here, so an unset value cannot be told from P-224.
typedef enum {
  KM_EC_CURVE_P_224 = 0,
  KM_EC_CURVE_P_256 = 1,
  KM_EC_CURVE_P_384 = 2,
  KM_EC_CURVE_P_521 = 3,
} keymaster_ec_curve_t;

typedef enum {
  KM_KEY_FORMAT_X509 = 0,
  KM_KEY_FORMAT_PKCS8 = 1,
  KM_KEY_FORMAT_RAW = 3,
} keymaster_key_format_t;

typedef enum {
  KM_PURPOSE_ENCRYPT = 0,
  KM_PURPOSE_DECRYPT = 1,
  KM_PURPOSE_SIGN = 2,
  KM_PURPOSE_VERIFY = 3,
} keymaster_purpose_t;

typedef enum {
  KM_ORIGIN_GENERATED = 0,
  KM_ORIGIN_IMPORTED = 2,
} keymaster_key_origin_t;

// Error codes: 0 or negative.
typedef enum {
  // Success is the only zero value, so callers compare with KM_ERROR_OK.
  KM_ERROR_OK = 0,
  KM_ERROR_UNSUPPORTED_ALGORITHM = -4,
  KM_ERROR_INVALID_INPUT_LENGTH = -21,
  KM_ERROR_OUTPUT_PARAMETER_NULL = -27,
  KM_ERROR_INVALID_OPERATION_HANDLE = -28,
  KM_ERROR_VERIFICATION_FAILED = -30,
  KM_ERROR_UNEXPECTED_NULL_POINTER = -32,
  KM_ERROR_INVALID_KEY_BLOB = -33,
  KM_ERROR_INVALID_ARGUMENT = -38,
  KM_ERROR_INVALID_TAG = -40,
  KM_ERROR_MEMORY_ALLOCATION_FAILED = -41,
  KM_ERROR_KEY_REQUIRES_UPGRADE = -62,
  KM_ERROR_ATTESTATION_CHALLENGE_MISSING = -63,
  KM_ERROR_UNIMPLEMENTED = -100,
  KM_ERROR_UNKNOWN_ERROR = -1000,
} keymaster_error_t;

typedef uint64_t keymaster_operation_handle_t;

// The length alone bounds the data; the bytes may contain zeros and need no terminator.
typedef struct {
  const uint8_t* data;
  size_t data_length;
} keymaster_blob_t;

// Same shape as keymaster_blob_t but a distinct type, so the compiler rejects a key blob passed
// where plain data is expected.
typedef struct {
  const uint8_t* key_material;
  size_t key_material_size;
} keymaster_key_blob_t;

// The tag's type decides which union member is valid: KM_TAG_KEY_SIZE is KM_UINT, so its value is
// in `integer`, while KM_BYTES tags use `blob`. Set the tag and the matching member together, as
// nothing else records which one was written.
typedef struct {
  keymaster_tag_t tag;
  union {
    uint32_t enumerated;
    bool boolean;
    uint32_t integer;
    uint64_t long_integer;
    uint64_t date_time;
    keymaster_blob_t blob;
  };
} keymaster_key_param_t;

// `length` counts entries, not bytes. A key with two purposes holds two KM_TAG_PURPOSE entries.
typedef struct {
  keymaster_key_param_t* params;
  size_t length;
} keymaster_key_param_set_t;

// The sets are embedded but their `params` arrays are separate memory, so copying this struct
// shares the arrays.
typedef struct {
  keymaster_key_param_set_t hw_enforced;
  keymaster_key_param_set_t sw_enforced;
} keymaster_key_characteristics_t;

// Two levels of pointers: an array of `entry_count` blobs, each pointing to its own certificate
// bytes.
typedef struct {
  keymaster_blob_t* entries;
  size_t entry_count;
} keymaster_cert_chain_t;

// Masks off the low 28 bits: 0xA00001F6 gives 0xA0000000, KM_ULONG_REP. A malformed tag can yield
// a type with no enumerator, such as 0xF0000000, so a switch on the result needs a default.
static inline keymaster_tag_type_t keymaster_tag_get_type(keymaster_tag_t tag) {
  return (keymaster_tag_type_t)((uint32_t)tag & 0xF0000000u);
}

#ifdef __cplusplus
}
#endif

#endif  // HOST_HARDWARE_KEYMASTER_DEFS_H
