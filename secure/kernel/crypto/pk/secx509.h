// X.509 certificates: parsing of one DER certificate into a fixed record
// (RSA keys, sha256WithRSAEncryption), the certificate pool, name helpers,
// and the checks on parsed records: validity, signature, issuer and the
// walk of a certificate list to a trusted CA.
#pragma once

#include <cstdint>

#include "secure/kernel/crypto/pk/secasn1.h"

// Also the capacity of secx509_cert_list: the list walk clamps its count to this value, and that
// count is a uint8_t, so a size above 255 could not be counted.
constexpr uint32_t SECX509_POOL_SIZE = 50;
constexpr uint32_t SECX509_POOL_PREALLOC = 3;
// Size of the buffer inside each record that verify_key points into. A 512-byte modulus leaves 64
// bytes for the exponent and the DER framing.
constexpr uint32_t SECX509_SPKI_MAX = 576;
// Modulus and exponent are taken up to 4096 bits.
constexpr uint32_t SECX509_KEY_MAX_BYTES = 512;

enum : uint32_t {
  // secx509_verify_certificate does not read these values; it goes by tbs_digest_len, which must
  // be 32.
  SECX509_SIG_MD5_RSA = 0,
  SECX509_SIG_MD2_RSA = 1,
  SECX509_SIG_SHA1_RSA = 2,
  SECX509_SIG_SHA256_RSA = 3,
  SECX509_SIG_UNSUPPORTED = 4,
};

enum : uint32_t {
  SECX509_PUBKEY_RSA = 0,
  SECX509_PUBKEY_OTHER = 3,
};

// Result codes.
enum : uint32_t {
  SECX509_OK = 0,
  SECX509_FAIL = 1,
  SECX509_UNSUPPORTED = 4,
  SECX509_NO_RECORD = 15,
  SECX509_BAD_ARG = 16,
  SECX509_NO_ISSUER = 19,
  // The list walk returns this for a purpose or path length violation. Coming from the parser, it
  // is turned into SECX509_FAIL by secx509_parse_and_check_cert.
  SECX509_INVALID = 21,
  SECX509_NOT_VALID_NOW = 22,
  SECX509_CHAIN_TOO_LONG = 23,
};

// Key usage bits (9-bit value).
enum : uint16_t {
  // The named bits of the X.509 KeyUsage string run from the top of the 9-bit value down: bit 0 is
  // 0x100 and bit 8 is 0x01.
  SECX509_KU_DIGITAL_SIGNATURE = 0x100,
  SECX509_KU_NON_REPUDIATION = 0x80,
  SECX509_KU_KEY_ENCIPHERMENT = 0x40,
  SECX509_KU_DATA_ENCIPHERMENT = 0x20,
  SECX509_KU_KEY_AGREEMENT = 0x10,
  SECX509_KU_KEY_CERT_SIGN = 0x08,
  SECX509_KU_CRL_SIGN = 0x04,
  SECX509_KU_ENCIPHER_ONLY = 0x02,
  SECX509_KU_DECIPHER_ONLY = 0x01,
};

// Extended key usage bits.
enum : uint16_t {
  // One mask bit per purpose, so that several can be asked for at once; secx509_check_key_usage is
  // content when one of the requested bits is set.
  SECX509_EKU_SERVER_AUTH = 0x01,
  SECX509_EKU_CLIENT_AUTH = 0x02,
  SECX509_EKU_CODE_SIGNING = 0x04,
  SECX509_EKU_EMAIL_PROTECTION = 0x08,
  SECX509_EKU_TIME_STAMPING = 0x10,
  SECX509_EKU_SGC = 0x20,
  SECX509_EKU_DRM_RI = 0x40,
  SECX509_EKU_OCSP_SIGNING = 0x80,
};

enum : int32_t {
  PURPOSE_SSL_SERVER = 2,
  PURPOSE_DRM_RI = 8,
  PURPOSE_OCSP_RSP = 9,
  PURPOSE_IKEV2 = 10,
};

// In the authority key identifier, a len of 0 means the field was not given, and
// secx509_check_issuer then skips its comparison.
struct secx509_der {
  const uint8_t *data;
  uint16_t len;
};

// Two names are compared by data and len alone; num_rdns serves the DRM name rules, which use it
// to detect attributes they do not expect.
struct secx509_dn {
  uint8_t num_rdns;
  const uint8_t *data;  // content of the Name SEQUENCE
  uint16_t len;
};

struct secx509_pubkey {
  uint32_t type;
  uint16_t modulus_len;
  const uint8_t *modulus;
  uint16_t exponent_len;
  const uint8_t *exponent;
};

struct secx509_bit_string {
  const uint8_t *data;
  uint16_t len;
  uint8_t unused_bits;
};

struct secx509_auth_key_id {
  uint8_t present;
  secx509_der key_id;
  secx509_dn cert_issuer;
  secx509_der cert_serial;
};

struct secx509_subject_key_id {
  uint8_t present;
  const uint8_t *data;
  uint16_t len;
};

struct secx509_extensions {
  uint8_t present;
  secx509_auth_key_id auth_key_id;
  secx509_subject_key_id subject_key_id;
  uint16_t key_usage;
  uint8_t key_usage_present;
  uint16_t ext_key_usage;
  uint8_t ext_key_usage_present;
  // Signed so that 0, which allows no intermediate below this CA, stays distinct from no limit.
  // Test for -1 before converting to unsigned, as the list walk does.
  int32_t path_len;  // -1: none
  uint8_t basic_constraints_present;
  uint8_t ca;
  uint8_t ocsp_nocheck;
  secx509_der subject_alt_name;
};

struct secx509_cert;
// (extension OID, OID length, value, value length, record) -> non-zero when
// the extension was understood.
using secx509_ext_callback = int32_t (*)(const uint8_t *oid, uint16_t oid_len, const uint8_t *value,
                                         uint16_t value_len, secx509_cert *cert);

struct secx509_ext_handler {
  secx509_ext_callback callback;
  void *list1;
  void *list2;
  void *list3;
};

struct secx509_cert {
  uint8_t version;  // 0 = v1, 1 = v2, 2 = v3
  secx509_der serial;
  uint32_t sig_algo;
  secx509_der signature;  // leading zero bytes removed
  secx509_dn issuer;
  // Compared directly with the caller's time as an unsigned number, so both must count from the
  // same epoch in the same unit.
  uint32_t not_before;
  secx509_der not_before_der;
  // Exclusive end: a time equal to this value already counts as expired.
  uint32_t not_after;
  secx509_der not_after_der;
  secx509_dn subject;
  secx509_pubkey pub_key;
  secx509_bit_string issuer_uid;
  secx509_bit_string subject_uid;
  secx509_extensions ext;
  secx509_ext_handler *ext_handler;
  // Because it points into this same record, a plain struct copy would leave the copy's key
  // referring to the original's spki buffer.
  secx509_pubkey verify_key;  // points into spki
  uint32_t outer_sig_algo;
  uint32_t tbs_offset;
  uint16_t tbs_len;
  const uint8_t *der;  // the certificate the record was parsed from
  // Signature checks use this stored digest and do not hash der again, so it must be filled, with
  // its length, before secx509_verify_certificate is called.
  uint8_t tbs_digest[32];
  uint16_t tbs_digest_len;
  uint8_t spki[SECX509_SPKI_MAX];
  uint16_t spki_len;
  uint8_t in_use;
};

// Ordered leaf first, with each further certificate expected to be the issuer of the one before
// it.
struct secx509_cert_list {
  secx509_cert *cert[SECX509_POOL_SIZE];
  uint8_t count;
};

// Null entries are allowed and are skipped by the issuer search.
struct secx509_ca_list {
  secx509_cert **ca;
  uint32_t count;
};

struct secx509_verify_ctx {
  int32_t purpose;          // -1 or 0: none
  // Highest permitted list index, not a count: 0 admits the leaf alone, 2 admits three
  // certificates.
  uint16_t max_chain_index;
  const secx509_ca_list *ca_list;
};

// Parser and pool.
uint32_t secx509_init();
uint32_t secx509_deinit();
uint32_t secx509_parse_certificate(const uint8_t *der, uint32_t len, secx509_cert **cert,
                                   secx509_ext_handler *handler);
uint32_t secx509_cert_free(secx509_cert *cert);
uint32_t secx509_get_subject_name(const secx509_cert *cert, char *buf, uint32_t size);
uint32_t secx509_dn_to_text(const secx509_dn *name, char *buf, uint32_t size, char separator);
uint32_t secx509_dn_get_attr(const secx509_dn *name, const uint8_t *oid, uint32_t oid_len, uint8_t tag,
                             char *buf, uint32_t size);
uint32_t secx509_parse_time(const secasn1_data_type *field, uint8_t utc, uint32_t *out);
uint32_t secx509_time_to_gps_seconds(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                                     uint32_t minute, uint32_t second);
// MD2 (RFC 1319) of len bytes into a 16-byte digest (a null buffer counts as
// empty).
void secx509_md2(const uint8_t *data, uint32_t len, uint8_t digest[16]);

// Checks.
uint32_t secx509_check_cert_validity(const secx509_cert *cert, uint32_t ignore, uint32_t time);
uint32_t secx509_verify_certificate(const secx509_cert *cert, const secx509_pubkey *issuer_key);
int32_t secx509_check_issuer(const secx509_cert *candidate, const secx509_cert *cert);
int32_t secx509_compare_dn(const secx509_dn *a, const secx509_dn *b);
secx509_cert *secx509_find_issuer_in_ca_list(const secx509_ca_list *ca_list, const secx509_cert *cert,
                                             int32_t *index, uint32_t stop);
uint32_t secx509_parse_and_check_cert(const uint8_t *der, uint32_t len, secx509_cert **cert,
                                      uint32_t time, uint32_t ignore);
// Bits are only ORed into error_mask, so the caller must clear it before the call.
uint32_t secx509_verify_cert_list(const secx509_cert_list *list, const secx509_verify_ctx *ctx,
                                  uint32_t time, uint32_t *error_mask, uint32_t ignore);
bool secx509_check_cert_purpose(const secx509_cert *cert, int32_t purpose, uint32_t chain_index);
bool secx509_check_key_usage(const secx509_cert *cert, uint32_t is_ca, uint16_t ext_mask,
                             uint16_t ca_mask, uint16_t ee_mask);
bool secx509_check_cert_name(const secx509_cert *cert, int32_t purpose);
