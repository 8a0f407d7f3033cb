// The signed image format's certificates: a bounded DER reader, the X.509
// certificate parser, the chain parser and the chain-linkage checks used by
// image authentication.
#pragma once

#include <cstdint>

// DER cursor: {current, end, remaining length <= 0xFFFF}.
struct secboot_der {
  const uint8_t *p;
  const uint8_t *end;
  uint32_t remaining;
};

// Reader results: 0 success, 1 wrong tag, 2 end of content, 3 malformed,
// 4 bad cursor.
uint32_t secboot_der_read_tag(secboot_der *c, uint32_t *tag);
uint32_t secboot_der_read_length(secboot_der *c, uint32_t *length);
uint32_t secboot_der_read_header(secboot_der *c, uint32_t *tag, uint32_t *length);
uint32_t secboot_der_enter(secboot_der *parent, secboot_der *child, uint32_t expected_tag);
bool secboot_der_at_end(const secboot_der *c);
uint32_t secboot_der_expect_end(const secboot_der *c);
uint32_t secboot_der_bit_string(secboot_der *c);
uint32_t secboot_der_boolean(const secboot_der *c, bool *out);
uint32_t secboot_der_time(const secboot_der *c, uint32_t tag, uint32_t *seconds);
uint32_t secboot_time_to_seconds(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                                 uint32_t second);

constexpr uint32_t SECBOOT_DER_ANY = 0xFFFFFFFFu;

struct secboot_bytes {
  const uint8_t *p;
  uint32_t len;
};

// One parsed certificate.
struct secboot_cert {
  const uint8_t *der;       // start of the encoding
  uint32_t version;
  secboot_bytes serial;
  uint32_t tbs_sig_alg;     // 2 sha1WithRSAEncryption, 3 sha256WithRSAEncryption, 4 other
  secboot_bytes issuer;
  secboot_bytes subject;
  uint32_t not_before, not_after;
  uint32_t key_type;        // 0 RSA
  secboot_bytes modulus;
  secboot_bytes exponent;
  bool has_extensions;
  bool basic_constraints, ca;
  int32_t path_len;         // -1 no limit
  bool key_usage_present;
  uint32_t key_usage;
  bool ext_key_usage;
  secboot_bytes auth_key_id, auth_issuer, auth_serial;
  secboot_bytes subject_key_id;
  uint32_t sig_alg;
  secboot_bytes signature;
  const uint8_t *tbs;
  uint32_t tbs_len;
  uint32_t header_len;
  uint32_t total_len;
};

struct secboot_cert_chain {
  secboot_cert cert[3];
  uint32_t count;
};

// Subject fields of the attestation certificate.
struct secboot_cert_fields {
  uint64_t debug;      // default 2
  uint64_t sw_id;
  uint64_t hw_id;
  uint32_t hash;       // 0 none, 1 SHA-1, 2 SHA-256
  uint64_t crash_dump;
};

// Results: 0, 1 bad chain, 3 bad count or certificate, 8 null argument,
// 9 unsupported certificate.
uint32_t secboot_parse_cert_chain(const uint8_t *chain, uint32_t length, secboot_cert_chain *certs,
                                  secboot_cert_fields *fields, uint64_t mrc, uint32_t root_count);
uint32_t secboot_skip_certs(const uint8_t **p, const uint8_t *end, uint8_t count);
uint32_t secboot_count_certs(const uint8_t *chain, uint32_t length, uint32_t *count);
uint32_t secboot_cert_length(const uint8_t *start, const uint8_t *end, uint32_t *length);
uint32_t secboot_parse_cert(const uint8_t *start, const uint8_t *end, secboot_cert *out, secboot_cert_fields *fields);

struct secboot_verify_options {
  uint32_t required_key_usage;
  uint32_t reserved;
  uint32_t index;
};
uint32_t secboot_verify_cert_chain(const secboot_cert_chain *certs, const secboot_verify_options *options);
int32_t secboot_check_cert_link(const secboot_cert *issuer, const secboot_cert *subject);
uint32_t secboot_get_ou_field(uint64_t *out, const char *name, uint32_t name_len, const uint8_t *data,
                              uint32_t length);
