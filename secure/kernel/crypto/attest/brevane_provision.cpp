// Service-key provisioning: a provisioning service's message, signed with
// the key of its key-provisioning certificate and bound to a device nonce,
// carries a service key wrapped with ECIES to the device's encryption key.
#include <cstring>

#include "secure/kernel/core/app.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/crypto/attest/brevane.h"
#include "secure/kernel/crypto/pk/ce_bn.h"
#include "secure/kernel/crypto/pk/ce_rsa.h"
#include "secure/kernel/crypto/pk/secx509.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"

// Takes one message through a fixed chain of checks and writes out the unwrapped key only at the
// end. Lengths are checked first, then the time is fetched, because judging the certificate needs
// it. The certificate yields the RSA key that checks the signature over nonce and wrapped key, and
// only then is the device's private key derived for decryption. While a certificate is parsed, its
// extension lists are collected through a file-level pointer and afterwards compared with this
// device and the calling app. A second piece of shared state, the time floor, rises with each
// accepted time.
int32_t sekra_listener_request(uint64_t id, const void *req, uint64_t req_len, void *rsp, uint64_t rsp_len);

namespace {

// The text is passed as an argument to "%s", so a percent sign in it is printed and not read as a
// format.
void logs(const char *text) { zazez_log(3, "%s", text); }
// The value is narrowed to int, so the format must hold exactly one %d.
void logd(const char *fmt, int64_t v) { zazez_log(3, fmt, static_cast<int>(v)); }

// Each byte is widened to uint32_t before the shift; as a plain int, a first byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t be32(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

constexpr uint32_t kGpsEpochUnix = 315964800;

// The lowest time this kernel accepts from the normal world: the time this
// image was built, raised to the latest time it has accepted since. The
// normal world's clock can then only move forward, so an expired
// certificate is not made valid again by turning the clock back.
constexpr uint64_t kBuildTimeUnix = 1765843200;  // 2025-12-16
uint64_t g_time_floor = kBuildTimeUnix;

// Roots of key-provisioning certificates, exponent 65537. The production
// root is the provisioning service's and comes with the device's
// configuration; until it is installed no production device accepts a
// provisioning message. The test root serves devices whose secure state is
// not set.
const uint8_t kProductionRoot[256] = {};
const uint8_t kTestRoot[256] = {
    0xEA, 0x10, 0x14, 0x0C, 0x39, 0x77, 0x66, 0xFE, 0x92, 0x5C, 0xE8, 0x43, 0x2B, 0x1A, 0x96, 0xCF, 0x08, 0xB6, 0x97,
    0xF9, 0x88, 0x13, 0x08, 0xE5, 0x32, 0xD8, 0x6B, 0xC3, 0xA6, 0xAA, 0xF2, 0x63, 0xAE, 0xB8, 0xF9, 0xAF, 0x6C, 0x79,
    0xCE, 0xE8, 0xF6, 0x23, 0x7B, 0xF0, 0x63, 0xFF, 0x4A, 0x72, 0x0D, 0xFF, 0x11, 0x03, 0xDA, 0xD9, 0x4D, 0x06, 0x93,
    0x75, 0x08, 0xA5, 0x0B, 0xE0, 0x0B, 0x5A, 0xB5, 0x23, 0xC7, 0x1E, 0xF3, 0x5E, 0x8E, 0x38, 0x37, 0x56, 0x3A, 0xE2,
    0xE5, 0xF7, 0xCD, 0x63, 0x85, 0x68, 0xFC, 0xFE, 0xEF, 0xBB, 0x22, 0x03, 0x9A, 0xA7, 0x4C, 0x76, 0xCD, 0xE4, 0xAF,
    0x9B, 0x29, 0x72, 0xC4, 0x78, 0x30, 0x37, 0x2E, 0x65, 0x26, 0x21, 0x0D, 0x1F, 0x14, 0x5F, 0xEE, 0x85, 0x69, 0x3E,
    0xF3, 0x76, 0xFB, 0xFD, 0x8A, 0xB6, 0xDB, 0x76, 0xFA, 0x5B, 0x7F, 0x75, 0x43, 0xBA, 0x9D, 0x92, 0xC3, 0x8F, 0x72,
    0x0D, 0x28, 0xC4, 0x86, 0x84, 0xAC, 0xDD, 0x3D, 0x29, 0xC4, 0x2A, 0xA8, 0x14, 0x0C, 0x2B, 0x2D, 0x71, 0xD5, 0x31,
    0x64, 0xE3, 0x82, 0x0F, 0xB9, 0x95, 0x53, 0xFD, 0xE1, 0xCA, 0xFA, 0x22, 0x95, 0x32, 0xDD, 0x64, 0xF4, 0xD4, 0x4B,
    0x3E, 0xA1, 0xB7, 0xD0, 0xDD, 0x5B, 0xD4, 0x4E, 0xC5, 0xA1, 0xEB, 0x97, 0x0E, 0x46, 0x1C, 0x73, 0x45, 0x8E, 0x12,
    0x6E, 0x59, 0xCA, 0x08, 0xCD, 0x91, 0xEB, 0x15, 0xC9, 0x36, 0x73, 0x46, 0x7F, 0x50, 0xAC, 0x4C, 0x3F, 0xD6, 0xDE,
    0x7D, 0x9D, 0xE0, 0xBE, 0xBC, 0x45, 0xAD, 0x34, 0xFF, 0x20, 0xB3, 0xF0, 0x69, 0x5B, 0x66, 0x94, 0xCC, 0x52, 0x33,
    0xDA, 0x8D, 0x48, 0x8D, 0xD3, 0x09, 0x83, 0x78, 0x61, 0x87, 0x27, 0x9F, 0x83, 0x44, 0x56, 0x7E, 0xAF, 0xE1, 0x83,
    0x93, 0xD6, 0xF1, 0xE8, 0x68, 0xF7, 0x8C, 0xED, 0xBB};
const uint8_t kExponent[3] = {0x01, 0x00, 0x01};

// The vendor's arc 1.3.6.1.4.1.59271 followed by .11.1.n.
constexpr uint8_t kOidPrefix[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x83, 0xCF, 0x07, 0x0B, 0x01};

// One private-extension list: ranges, then single values.
struct value_list {
  // The first count is of pairs, so the range array holds twice that many values.
  uint32_t ranges = 0, singles = 0;
  uint64_t *range = nullptr;   // low, high pairs
  uint64_t *single = nullptr;
  // Set once a list has been stored; parse_list then refuses a second one of the same kind.
  bool present = false;
};

struct brevane_ext_lists {
  value_list oem, hw, service;
};
// Null except during the parse call in process_kpsk_cert, whose stack holds the lists; the
// extension callback ignores everything while it is null.
brevane_ext_lists *g_parsing = nullptr;  // the lists of the certificate being parsed

void free_list(value_list &l) {
  zazez_free(l.range);
  zazez_free(l.single);
  l = value_list{};
}

// Width may be at most 8, or the leading bytes are shifted out. The bytes 01 02 give 258.
uint64_t read_be(const uint8_t *p, uint32_t width) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < width; ++i) v = v << 8 | p[i];
  return v;
}

// The value is a pair count, then the low and high bounds, then single values filling the rest.
// With width 4 and 20 bytes, a count of 1 takes 4 bytes, its pair takes 8, and the remaining 8 are
// two singles. The count itself is 2 bytes wide for width 2 and 4 bytes otherwise.
bool parse_list(const uint8_t *v, uint32_t len, uint32_t width, value_list &out) {
  const uint32_t count_width = width == 2 ? 2 : 4;
  if (out.present || len < count_width) return false;
  const uint64_t ranges = read_be(v, count_width);
  const uint64_t range_bytes = ranges * 2 * width;
  // The subtraction cannot wrap because len was found to be at least count_width. Passing both
  // tests also keeps the narrowing casts below from losing bits.
  if (ranges > len || range_bytes > len - count_width) return false;
  const uint32_t rest = len - count_width - static_cast<uint32_t>(range_bytes);
  if (rest % width != 0) return false;
  out.ranges = static_cast<uint32_t>(ranges);
  out.singles = rest / width;
  // Values are widened to 64 bits whatever their width in the certificate, so a pair takes 16
  // bytes. A zero count leaves its pointer null, which the failure test below must not mistake for
  // a failed allocation.
  if (out.ranges != 0) out.range = static_cast<uint64_t *>(zazez_malloc(16ull * out.ranges));
  if (out.singles != 0) out.single = static_cast<uint64_t *>(zazez_malloc(8ull * out.singles));
  if ((out.ranges != 0 && out.range == nullptr) || (out.singles != 0 && out.single == nullptr)) {
    free_list(out);
    return false;
  }
  const uint8_t *p = v + count_width;
  for (uint32_t i = 0; i < 2 * out.ranges; ++i, p += width) out.range[i] = read_be(p, width);
  for (uint32_t i = 0; i < out.singles; ++i, p += width) out.single[i] = read_be(p, width);
  out.present = true;
  return true;
}

int32_t brevane_parse_private_extension(const uint8_t *oid, uint16_t oid_len, const uint8_t *value,
                                        uint16_t value_len, secx509_cert *) {
  // The identifier must be the prefix plus exactly one byte, and that last byte selects the list.
  // Returning 1 means that a list was stored, 0 that nothing was.
  if (g_parsing == nullptr || oid_len != sizeof(kOidPrefix) + 1 ||
      std::memcmp(oid, kOidPrefix, sizeof(kOidPrefix)) != 0) {
    return 0;
  }
  switch (oid[sizeof(kOidPrefix)]) {
    case 1:
      zazez_log(5, "%s", "X509: Brevane OEMId Extension");
      return parse_list(value, value_len, 4, g_parsing->oem) ? 1 : 0;
    case 2:
      zazez_log(5, "%s", "X509: Brevane HWVersion Extension");
      return parse_list(value, value_len, 2, g_parsing->hw) ? 1 : 0;
    case 3:
      zazez_log(5, "%s", "X509: Brevane ServiceId Extension");
      return parse_list(value, value_len, 8, g_parsing->service) ? 1 : 0;
    default:
      return 0;
  }
}

// A list that is absent or has no entries restricts nothing. Otherwise one match is enough, and
// both bounds belong to the range: 5 to 9 admits 9 but not 10.
bool list_allows(const value_list &l, uint64_t v) {
  if (!l.present || (l.ranges == 0 && l.singles == 0)) return true;
  for (uint32_t i = 0; i < l.ranges; ++i) {
    if (l.range[2 * i] <= v && v <= l.range[2 * i + 1]) return true;
  }
  for (uint32_t i = 0; i < l.singles; ++i) {
    if (l.single[i] == v) return true;
  }
  return false;
}

int32_t brevane_verify_private_extensions(const brevane_ext_lists *lists) {
  uint8_t secure = 0;
  // Only a failure of this call matters here; the state it reports is not used.
  const int32_t s = brevane_check_secure_state(&secure);
  if (s != 0) return s;
  if (lists == nullptr) return 4;
  if (!list_allows(lists->oem, brevane_get_oem_id())) return 73;
  // Entries of this list are 2 bytes wide, so only the upper half of the version is compared:
  // 0x12345678 is looked up as 0x1234.
  if (!list_allows(lists->hw, brevane_get_hw_version() >> 16)) {
    logs("brevane_verify_private_extensions failed: invalid HWVersion");
    return 74;
  }
  // The app's id is fetched only when the list restricts something, so an unrestricted certificate
  // does not fail with 125 for want of an id.
  if (lists->service.present && (lists->service.ranges != 0 || lists->service.singles != 0)) {
    uint8_t id[8];
    if (sekra_get_app_cert_id(id, 8) != 0) return 125;
    uint64_t v = 0;
    std::memcpy(&v, id, 8);
    if (!list_allows(lists->service, v)) return 75;
  }
  return 0;
}

void free_key(ce_rsa_key &k) {
  ce_bn_free(k.e);
  ce_bn_free(k.n);
  ce_bn_free(k.d);
  k = ce_rsa_key{};
}

// On 0 the caller owns the numbers in key and must release them with free_key. On failure nothing
// is left for the caller to free.
int32_t process_kpsk_cert(const uint8_t *der, uint32_t len, ce_rsa_key *key, uint32_t utc) {
  uint32_t x = secx509_init();
  if (x != 0) {
    logd("process_kpsk_cert failed: secx509_init error %d", x);
    // Nothing has been allocated yet, so this return skips the cleanup at the end, which the later
    // outcomes all pass through.
    return 64;
  }
  brevane_ext_lists lists;
  secx509_ext_handler handler{brevane_parse_private_extension, &lists.oem, &lists.hw, &lists.service};
  secx509_cert *cert = nullptr;
  g_parsing = &lists;
  int32_t rc = 0;
  x = secx509_parse_certificate(der, len, &cert, &handler);
  g_parsing = nullptr;
  uint8_t secure = 0;
  if (x != 0) {
    logd("process_kpsk_cert failed: parse certificate %d", x);
    rc = 120;
  } else if ((rc = brevane_check_secure_state(&secure)) != 0) {
    logd("error[%d] brevane not secure state", rc);
  } else if (utc < kGpsEpochUnix) {
    // Times before the GPS epoch are refused first, because the unsigned subtraction in the next
    // test would wrap. For example, 1765843200 becomes 1449878400 seconds since that epoch.
    logd("error[%d] brevane utcSeconds", 123);
    rc = 123;
  } else if (secx509_check_cert_validity(cert, 0, utc - kGpsEpochUnix) != 0) {
    zazez_log(1, "X509: Certificate check validity (time) failed[%d]", 124);
    rc = 124;
  } else {
    secx509_pubkey root{};
    root.type = cert->verify_key.type;
    root.modulus = secure != 0 ? kProductionRoot : kTestRoot;
    root.modulus_len = 256;
    root.exponent = kExponent;
    root.exponent_len = 3;
    x = secx509_verify_certificate(cert, &root);
    if (x != 0) {
      logd("process_kpsk_cert failed: verify certificate %d", x);
      rc = 122;
    } else if ((rc = brevane_verify_private_extensions(&lists)) != 0) {
      logd("process_kpsk_cert failed: verifying private extension %d", rc);
    } else if (ce_bn_alloc(&key->e) != 0 || ce_bn_alloc(&key->n) != 0 || ce_bn_alloc(&key->d) != 0 ||
               ce_bn_from_bytes(key->e, cert->pub_key.exponent, cert->pub_key.exponent_len) != 0 ||
               ce_bn_from_bytes(key->n, cert->pub_key.modulus, cert->pub_key.modulus_len) != 0) {
      logs("process_kpsk_cert failed: Out of Memory when initialize rsaKey");
      free_key(*key);
      rc = 64;
    } else {
      // Only the exponent and modulus were filled in; d is allocated but given no value here.
      key->type = CE_RSA_KEY_PUBLIC;
    }
  }
  if (cert != nullptr) secx509_cert_free(cert);
  free_list(lists.oem);
  free_list(lists.hw);
  free_list(lists.service);
  x = secx509_deinit();
  // A failed deinit is only logged and does not change the result.
  if (x != 0) logd("process_kpsk_cert failed: secx509_deinit error %d", x);
  return rc;
}

// False when the signature is valid.
bool verify_message_signature(const uint8_t *data, uint32_t len, const uint8_t *sig, uint32_t sig_len,
                              const ce_rsa_key &key) {
  uint8_t h[32];
  // A hash failure counts as an invalid signature, so the caller rejects the message.
  if (zazez_hash(3, data, len, h, 32) != 0) return true;
  const ce_rsa_pss_params pss{3, 32};
  const int32_t r = ce_rsa_verify_signature(&key, CE_RSA_PAD_PKCS1_PSS, &pss, 3, h, 32, sig, sig_len);
  if (r != 0) logd("verify_message_signature: ce_rsa_verify_signature failed %d", r);
  return r != 0;
}

}  // namespace

// Writes the output only on success. A failed request or a nonzero status in the answer is
// returned as it came; a null pointer or a time below the floor gives -1.
int32_t brevane_get_utc_time(uint64_t *seconds) {
  if (seconds == nullptr) return -1;
  uint8_t req[16] = {0x02, 0x03, 0, 0};
  uint8_t rsp[16] = {};
  const int32_t rc = sekra_listener_request(11, req, sizeof(req), rsp, sizeof(rsp));
  if (rc != 0) return rc;
  uint64_t t = 0;
  // The seconds start at offset 4, which need not be aligned for a 64-bit load, hence the copy.
  // The buffer starts zeroed, so an answer left unwritten reads as time 0 and falls below the
  // floor.
  std::memcpy(&t, rsp + 4, 8);
  uint32_t status = 0;
  std::memcpy(&status, rsp + 12, 4);
  if (status != 0) return static_cast<int32_t>(status);
  // The normal world's clock is not trusted to go back.
  if (t < g_time_floor) {
    zazez_log(3, "%s", "brevane_get_utc_time: normal-world time before the kernel's floor");
    return -1;
  }
  // A time equal to the floor is accepted. After 1765900000 has been accepted, 1765899999 is
  // refused.
  g_time_floor = t;
  *seconds = t;
  return 0;
}

int32_t brevane_provision_service_key(const uint8_t *msg, uint32_t msg_len, uint8_t *key_out, uint32_t *key_len,
                                      const uint8_t *nonce, uint32_t nonce_len) {
  static const char kName[] = "brevane_provision_service_key";
  zazez_log(5, "%s+", kName);
  auto done = [&](int32_t rc) {
    zazez_log(5, "%s- (%d)", kName, rc);
    return rc;
  };
  if (msg == nullptr) return logs("brevane_provision_service_key: provisionMsg.pu8Buffer got null input"), done(65);
  if (key_out == nullptr) return logs("brevane_provision_service_key: unwrappedKey.pu8Buffer got null input"), done(65);
  if (key_len == nullptr) return logs("brevane_provision_service_key: pu32UnwarppedKeyLen got null input"), done(65);
  if (nonce == nullptr) return logs("brevane_provision_service_key: deviceNonce.pu8Buffer got null input"), done(65);
  // Exactly 16 bytes of the nonce are compared later, so a shorter buffer would be read past its
  // end.
  if (nonce_len < 16) return logs("brevane_provision_service_key: deviceNonce.u32Len got wrong u32Len"), done(65);
  // At least 276 bytes are needed before the fixed fields can be read, the last of them being the
  // certificate length at offset 272.
  if (msg_len <= 275) {
    logs("brevane_provision_service_key failed: input buffer is smaller than the fixed header length.");
    return done(68);
  }
  if (be32(msg) != 1) return logs("brevane_provision_service_key failed: protocol mismatch"), done(70);
  if (be32(msg + 4) != 2) return logs("brevane_provision_service_key failed: unexpected message id"), done(71);
  // l is the message's own total length and m the certificate's. With m = 1000 and a wrapped key
  // of 200 bytes, the nonce is at 1276, the key length at 1292, the wrapped key at 1296, and l
  // must be 1496.
  const uint32_t l = be32(msg + 8), m = be32(msg + 272);
  if (l > msg_len) {
    logs("brevane_provision_service_key failed: message length field is bigger than the buffer size.");
    return done(68);
  }
  // The sum is made in 64 bits. In 32 bits, m = 0xFFFFFFFF would wrap to 275 and pass.
  if (uint64_t{l} < 276ull + m) {
    logs("brevane_provision_service_key failed: cert length is bigger than expected.");
    return done(68);
  }
  uint64_t utc = 0;
  if (brevane_get_utc_time(&utc) != 0) return done(80);
  ce_rsa_key key{};
  int32_t rc = process_kpsk_cert(msg + 276, m, &key, static_cast<uint32_t>(utc));
  if (rc != 0) {
    logd("brevane_provision_service_key failed: certificate process %d", rc);
    return done(rc);
  }
  // Once the certificate has been accepted the RSA key is held, so rejections from here until it
  // is freed must go through fail and not done.
  auto fail = [&](int32_t code, const char *text) {
    logs(text);
    free_key(key);
    return done(code);
  };
  // More than 20 bytes must follow the certificate: 16 of nonce, 4 of length and at least one of
  // wrapped key. This has to come before the nonce and the length are read.
  if (uint64_t{l} - (276ull + m) <= 20) return fail(68, "brevane_provision_service_key failed: input buffer is too short");
  if (std::memcmp(msg + 276 + m, nonce, 16) != 0) {
    return fail(121, "brevane_provision_service_key failed: device nonce mismatch");
  }
  const uint32_t k = be32(msg + 292 + m);
  // The wrapped key must end exactly at l, with neither missing nor trailing bytes.
  if (uint64_t{l} - (292ull + m) != uint64_t{k} + 4) {
    return fail(68, "brevane_provision_service_key failed: incorrect wrapped key length");
  }
  // The signature lies at offset 16 and covers the nonce, the length field and the wrapped key, k
  // + 20 bytes in all. The length checks above keep that span inside the message.
  if (verify_message_signature(msg + 276 + m, k + 20, msg + 16, 256, key)) {
    return fail(22, "brevane_provision_service_key failed: signature mismatch");
  }
  // The RSA key has done its work, so the returns below use done.
  free_key(key);
  bigval_t priv;
  rc = brevane_generate_device_key(3, &priv, sizeof(priv));
  if (rc != 0) {
    logd("brevane_provision_service_key failed: generate privkey %d", rc);
    return done(67);
  }
  rc = brevane_ECIESAD_decrypt(&priv, msg + 296 + m, k, key_out, key_len, nullptr, nullptr);
  // The private key is cleared before the result is looked at, so it is wiped after a failed
  // decryption too.
  std::memset(&priv, 0, sizeof(priv));
  if (rc != 0) logd("brevane_provision_service_key failed: decrypt the wrapped key %d", rc);
  return done(rc);
}
