// Checks on parsed certificates: validity, RSA signature, issuer, purpose
// rules and the walk of a certificate list to a trusted CA.
#include <cstring>

#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/crypto/pk/ce_rsa.h"
#include "secure/kernel/crypto/pk/secx509.h"

namespace {

// Bits for the caller's error_mask. One walk can set several of them, and they give the reason in
// more detail than the single result code.
constexpr uint32_t kMaskRule = 0x80;
constexpr uint32_t kMaskBadSign = 0x100;
constexpr uint32_t kMaskNoIssuer = 0x200;
constexpr uint32_t kMaskUnsupported = 0x400;
constexpr uint32_t kMaskValidity = 0x1000;
constexpr uint32_t kMaskTooLong = 0x4000;
constexpr uint32_t kMaskOther = 0x40000;
constexpr uint32_t kMaskName = 0x80000;
constexpr uint32_t kMaskSerial = 0x100000;

// The zero-length test keeps memcmp away from pointers that may be null; two empty values count as
// equal.
bool x509v_der_equal(const uint8_t *a, uint32_t al, const uint8_t *b, uint32_t bl) {
  return al == bl && (al == 0 || std::memcmp(a, b, al) == 0);
}

// Within N: a value of the type, PrintableString or UTF8String, at most n bytes.
bool x509v_within(const secx509_dn *dn, const uint8_t *oid, uint32_t n) {
  // Only the length matters here, so the buffer is minimal. The result is read as the full value
  // length plus one, with 0 for no such attribute: a two-letter country gives 3, and 3 - 1 <= 2
  // passes.
  char buf[2];
  uint32_t r = secx509_dn_get_attr(dn, oid, 3, 0x13, buf, sizeof buf);
  if (r == 0) r = secx509_dn_get_attr(dn, oid, 3, 0x0C, buf, sizeof buf);
  return r != 0 && r - 1 <= n;
}

// Content bytes only, without tag and length. Each must stay 3 bytes long, because x509v_within
// passes that length as a constant.
const uint8_t kOidC[] = {0x55, 0x04, 0x06};
const uint8_t kOidO[] = {0x55, 0x04, 0x0A};
const uint8_t kOidCN[] = {0x55, 0x04, 0x03};
const uint8_t kOidST[] = {0x55, 0x04, 0x08};
const uint8_t kOidL[] = {0x55, 0x04, 0x07};
const uint8_t kOidOU[] = {0x55, 0x04, 0x0B};

}  // namespace

// The valid period is half open: with not_before 1000 and not_after 2000, time 1000 passes and
// time 2000 fails. A non-zero ignore skips the check before the record is read.
uint32_t secx509_check_cert_validity(const secx509_cert *cert, uint32_t ignore, uint32_t time) {
  if (ignore != 0) return SECX509_OK;
  if (cert == nullptr) return SECX509_NOT_VALID_NOW;
  uint32_t r = SECX509_OK;
  if (time < cert->not_before) {
    zazez_log(2, "X509: Certificate is not yet valid");
    r = SECX509_NOT_VALID_NOW;
  }
  if (time >= cert->not_after) {
    zazez_log(2, "X509: Certificate is already expired");
    r = SECX509_NOT_VALID_NOW;
  }
  return r;
}

// Checks only that the key matches the signature over the stored digest. Names, dates and the
// right to issue are left to the callers, which test them separately. A key type other than RSA
// gives SECX509_UNSUPPORTED; every other failure gives SECX509_FAIL.
uint32_t secx509_verify_certificate(const secx509_cert *cert, const secx509_pubkey *key) {
  zazez_log(5, "entering VerifySignature");
  if (cert == nullptr || key == nullptr) return SECX509_FAIL;
  if (key->type != SECX509_PUBKEY_RSA) return SECX509_UNSUPPORTED;
  zazez_log(5, "case SECX509_PUBKEY_RSA, exp_e_data=%x, exp_e_len=%d",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(key->exponent)), static_cast<int>(key->exponent_len));
  zazez_log(5, "case SECX509_PUBKEY_RSA, mod_data=%x, mod_len=%d",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(key->modulus)), static_cast<int>(key->modulus_len));
  if (cert->tbs_digest_len != 32) return SECX509_FAIL;
  // Both start as null so that the failure path can release the pair without knowing which
  // allocation failed.
  ce_bn *e = nullptr, *n = nullptr;
  if (ce_bn_alloc(&e) != 0 || ce_bn_alloc(&n) != 0) {
    zazez_log(2, "VerifySignature failed: Out of Memory when initialize rsaKey");
    ce_bn_free(e);
    ce_bn_free(n);
    return SECX509_FAIL;
  }
  // Failure is the default and a single place below sets success, so a failed conversion or an
  // unsuitable length falls through to the common cleanup.
  uint32_t result = SECX509_FAIL;
  if (ce_bn_from_bytes(e, key->exponent, key->exponent_len) == 0 &&
      ce_bn_from_bytes(n, key->modulus, key->modulus_len) == 0) {
    const ce_rsa_key rsa = {CE_RSA_KEY_PUBLIC, e, nullptr, n};
    // The signature's leading zero bytes were dropped by the parser; it is
    // checked at the modulus length.
    const uint32_t k = static_cast<uint32_t>(ce_bn_byte_length(n));
    uint8_t sig[CE_BN_MAX_BYTES];
    // Without the first test k - signature.len would wrap around; without the second the padded
    // copy would overrun sig. With a 256-byte modulus, a 255-byte signature gets one zero byte in
    // front.
    if (cert->signature.len <= k && k <= sizeof sig) {
      std::memset(sig, 0, k - cert->signature.len);
      std::memcpy(sig + (k - cert->signature.len), cert->signature.data, cert->signature.len);
      zazez_log(5, "calling ce_rsa_verify_signature");
      if (ce_rsa_verify_signature(&rsa, CE_RSA_PAD_PKCS1_V15_SIG, nullptr, 3, cert->tbs_digest,
                                  cert->tbs_digest_len, sig, k) == 0) {
        result = SECX509_OK;
      }
      zazez_log(5, "done calling ce_rsa_verify_signature");
    }
  }
  ce_bn_wipe(e);
  ce_bn_wipe(n);
  ce_bn_free(e);
  ce_bn_free(n);
  return result;
}

// The rendered text is for the log alone, so a failed allocation or rendering does not change the
// result. Zero means equal; otherwise a shorter encoding sorts before a longer one whatever the
// contents, so the sign is not an alphabetical order.
int32_t secx509_compare_dn(const secx509_dn *a, const secx509_dn *b) {
  auto *ta = static_cast<char *>(zazez_malloc(256));
  auto *tb = static_cast<char *>(zazez_malloc(256));
  if (ta != nullptr && tb != nullptr && secx509_dn_to_text(a, ta, 256, '/') == 0 &&
      secx509_dn_to_text(b, tb, 256, '/') == 0) {
    zazez_log(2, "issuer DN is %s", ta);
    zazez_log(2, "subject DN is %s", tb);
  }
  zazez_free(ta);
  zazez_free(tb);
  // The names are compared as encoded: the rendered text drops attribute
  // types and is cut at 255 bytes, so two different names could read alike.
  if (a->len != b->len) return static_cast<int32_t>(a->len) - static_cast<int32_t>(b->len);
  if (a->len == 0) return 0;
  return std::memcmp(a->data, b->data, a->len);
}

// Decides whether candidate may have issued cert; 0 means yes. No signature is checked here, so
// callers follow a match with secx509_verify_certificate. Optional fields that are absent do not
// count against the candidate, except for the CA rule on version 3.
int32_t secx509_check_issuer(const secx509_cert *candidate, const secx509_cert *cert) {
  const int32_t d = secx509_compare_dn(&candidate->subject, &cert->issuer);
  if (d != 0) return d;
  const secx509_auth_key_id &aki = cert->ext.auth_key_id;
  if (aki.present != 0) {
    // Compared only when both sides carry a key identifier. This tells apart CAs that share a name
    // but hold different keys.
    if (aki.key_id.len != 0 && candidate->ext.subject_key_id.present != 0 &&
        !x509v_der_equal(aki.key_id.data, aki.key_id.len, candidate->ext.subject_key_id.data,
                         candidate->ext.subject_key_id.len)) {
      return -1;
    }
    if (aki.cert_serial.len != 0 &&
        !x509v_der_equal(aki.cert_serial.data, aki.cert_serial.len, candidate->serial.data, candidate->serial.len)) {
      return -1;
    }
    // This field names the issuer of the issuing certificate, which together with the serial
    // identifies it, so it is compared with candidate->issuer and not with candidate->subject.
    if (aki.cert_issuer.len != 0 && secx509_compare_dn(&aki.cert_issuer, &candidate->issuer) != 0) return -1;
  }
  // An absent key usage extension sets no limit; one that is present must include certificate
  // signing.
  if (candidate->ext.key_usage_present != 0 && (candidate->ext.key_usage & SECX509_KU_KEY_CERT_SIGN) == 0) {
    return -1;
  }
  // A version 3 certificate issues others only as a CA (basic constraints
  // with cA set); older versions have no way to say and are taken as is.
  if (candidate->version == 2 && (candidate->ext.basic_constraints_present == 0 || candidate->ext.ca == 0)) {
    return -1;
  }
  return 0;
}

// Works as an iterator: the caller starts with *index at -1 and passes the same variable again to
// get the next match. With matches at 0 and 3, successive calls yield 0, then 3, then null with
// *index back at -1, from where a further call would start over.
secx509_cert *secx509_find_issuer_in_ca_list(const secx509_ca_list *ca_list, const secx509_cert *cert,
                                             int32_t *index, uint32_t stop) {
  if (stop != 0 || index == nullptr || *index < -1 || ca_list == nullptr || cert == nullptr) return nullptr;
  for (uint32_t i = static_cast<uint32_t>(*index + 1); i < ca_list->count; ++i) {
    secx509_cert *ca = ca_list->ca[i];
    if (ca != nullptr && secx509_check_issuer(ca, cert) == 0) {
      *index = static_cast<int32_t>(i);
      return ca;
    }
  }
  zazez_log(2, "X509: Cannot find the CA issuer for this cert in CA List");
  *index = -1;
  return nullptr;
}

// On success the record stays with the caller, who releases it with secx509_cert_free. When
// parsing or a later check fails, the record is freed here and *cert is set to null.
uint32_t secx509_parse_and_check_cert(const uint8_t *der, uint32_t len, secx509_cert **cert,
                                      uint32_t time, uint32_t ignore) {
  if (der == nullptr || cert == nullptr) return SECX509_BAD_ARG;
  uint32_t r = secx509_parse_certificate(der, len, cert, nullptr);
  if (r != SECX509_OK) {
    if (r == SECX509_INVALID) {
      zazez_log(2, "X509: Certificate Contains Invalid Data");
      r = SECX509_FAIL;
    }
    // *cert is read after a failed parse, so it must hold either null or a real record by this
    // point.
    if (*cert != nullptr) secx509_cert_free(*cert);
    *cert = nullptr;
    return r;
  }
  zazez_log(5, "X509: Certificate being parsed");
  r = secx509_check_cert_validity(*cert, ignore, time);
  if (r == SECX509_OK) {
    zazez_log(5, "X509: Certificate check validity (time) OK");
    // Passing the record twice asks whether it could have issued itself; only then can its own key
    // check the signature. For other certificates success means parsed and in date, and the
    // signature still has to be checked against an issuer.
    if (secx509_check_issuer(*cert, *cert) == 0) {
      zazez_log(5, "X509: Self-signed certificate");
      r = secx509_verify_certificate(*cert, &(*cert)->verify_key);
    }
  }
  if (r != SECX509_OK) {
    secx509_cert_free(*cert);
    *cert = nullptr;
  }
  return r;
}

// Each mask is satisfied by any one of its bits. An extension that is absent sets no limit, and an
// ext_mask of 0 turns the extended key usage test off.
bool secx509_check_key_usage(const secx509_cert *cert, uint32_t is_ca, uint16_t ext_mask, uint16_t ca_mask,
                             uint16_t ee_mask) {
  const secx509_extensions &e = cert->ext;
  if (e.ext_key_usage_present != 0 && ext_mask != 0 && (e.ext_key_usage & ext_mask) == 0) {
    zazez_log(2, "X509: Extended key usage error");
    return false;
  }
  // A leaf is held to ee_mask alone. For PURPOSE_SSL_SERVER that is 0x100 | 0x40 = 0x140, so a key
  // usage of 0x40 passes and 0x08 fails.
  if (is_ca == 0) {
    if (e.key_usage_present != 0 && (e.key_usage & ee_mask) == 0) {
      zazez_log(2, "X509: Leaf cert key usage error");
      return false;
    }
    return true;
  }
  if (e.key_usage_present != 0 && (e.key_usage & ca_mask) == 0) {
    zazez_log(2, "X509: CA cert key usage error");
    return false;
  }
  // Missing basic constraints pass here; secx509_check_issuer is the stricter test, refusing them
  // for a version 3 issuer.
  if (e.basic_constraints_present != 0 && e.ca == 0) {
    zazez_log(2, "X509: Basic constraint CA is missing");
    return false;
  }
  return true;
}

// chain_index is handed on as is_ca: index 0 is the leaf, and any higher index is judged as a CA
// that must be allowed to sign certificates.
bool secx509_check_cert_purpose(const secx509_cert *cert, int32_t purpose, uint32_t chain_index) {
  if (purpose == -1 || cert->ext.present == 0) return true;
  uint16_t ext_mask = 0, ee_mask = 0;
  const char *msg = nullptr;
  switch (purpose) {
    case PURPOSE_SSL_SERVER:
      ext_mask = SECX509_EKU_SERVER_AUTH | SECX509_EKU_SGC;
      ee_mask = SECX509_KU_DIGITAL_SIGNATURE | SECX509_KU_KEY_ENCIPHERMENT;
      msg = "X509: PURPOSE_SSL_SERVER not met";
      break;
    case PURPOSE_DRM_RI:
      ext_mask = SECX509_EKU_DRM_RI;
      ee_mask = SECX509_KU_DIGITAL_SIGNATURE | SECX509_KU_NON_REPUDIATION;
      msg = "X509: PURPOSE_DRM_RI not met";
      break;
    case PURPOSE_OCSP_RSP:
      ext_mask = SECX509_EKU_OCSP_SIGNING;
      ee_mask = SECX509_KU_DIGITAL_SIGNATURE;
      msg = "X509: PURPOSE_OCSP_RSP not met";
      break;
    case PURPOSE_IKEV2:
      // No extended key usage is demanded for this purpose, so only the key usage bits decide.
      ext_mask = 0;
      ee_mask = SECX509_KU_DIGITAL_SIGNATURE;
      msg = "X509: PURPOSE_IKEV2 not met";
      break;
    default:
      zazez_log(2, "X509: Not Supported Purpose");
      return false;
  }
  if (!secx509_check_key_usage(cert, chain_index, ext_mask, SECX509_KU_KEY_CERT_SIGN, ee_mask)) {
    zazez_log(2, "%s", msg);
    return false;
  }
  return true;
}

// Only PURPOSE_DRM_RI has rules for names; the other known purposes pass without the record being
// read.
bool secx509_check_cert_name(const secx509_cert *cert, int32_t purpose) {
  if (purpose == PURPOSE_SSL_SERVER || purpose == PURPOSE_OCSP_RSP || purpose == PURPOSE_IKEV2 || purpose == -1) {
    return true;
  }
  if (purpose != PURPOSE_DRM_RI) {
    zazez_log(2, "X509: Not Supported Purpose");
    return false;
  }
  const secx509_dn *s = &cert->subject;
  if (!x509v_within(s, kOidC, 2) || !x509v_within(s, kOidO, 64) || !x509v_within(s, kOidCN, 64)) {
    zazez_log(2, "X509: DRM subject C,O,CN not all met");
    return false;
  }
  // Each optional attribute that is present within its limit raises the permitted number of RDNs
  // by one. C, O, CN and a 10-byte OU allow 4. An OU of 70 bytes is not counted, so the same name
  // has 4 RDNs against a limit of 3 and fails.
  const uint32_t extra = (x509v_within(s, kOidST, 128) ? 1u : 0u) + (x509v_within(s, kOidL, 128) ? 1u : 0u) +
                         (x509v_within(s, kOidOU, 64) ? 1u : 0u);
  if (s->num_rdns > 3 + extra) {
    zazez_log(2, "X509: DRM subject more than required");
    return false;
  }
  const secx509_dn *i = &cert->issuer;
  // No single attribute is required of the issuer, but the number recognised must equal the number
  // of RDNs: C, O and CN need exactly 3, and one more unrecognised RDN makes 4 against 3.
  const uint32_t present = (x509v_within(i, kOidC, 2) ? 1u : 0u) + (x509v_within(i, kOidO, 64) ? 1u : 0u) +
                           (x509v_within(i, kOidCN, 64) ? 1u : 0u) + (x509v_within(i, kOidST, 128) ? 1u : 0u) +
                           (x509v_within(i, kOidOU, 64) ? 1u : 0u);
  if (i->num_rdns != present) {
    zazez_log(2, "X509: DRM issuer DN not met");
    return false;
  }
  return true;
}

// Walks from the leaf upwards. Each certificate is first tried against the trusted CAs, and the
// first one that verifies it ends the walk with success. When no trusted CA matches as issuer, the
// next list entry must be the issuer and verify it, and then takes its turn.
uint32_t secx509_verify_cert_list(const secx509_cert_list *list, const secx509_verify_ctx *ctx, uint32_t time,
                                  uint32_t *error_mask, uint32_t ignore) {
  if (list == nullptr || ctx == nullptr || error_mask == nullptr) return SECX509_BAD_ARG;
  if (list->count == 0) return SECX509_OK;
  zazez_log(5, "X509: Verify certificate list");
  // count is a byte and can reach 255, while the array holds SECX509_POOL_SIZE pointers.
  const uint32_t count = list->count < SECX509_POOL_SIZE ? list->count : SECX509_POOL_SIZE;
  for (uint32_t i = 0; i < count; ++i) {
    const secx509_cert *cert = list->cert[i];
    const int n = static_cast<int>(i + 1);
    if (cert == nullptr) {
      *error_mask |= kMaskOther;
      return SECX509_BAD_ARG;
    }
    // The limit applies as the walk gets there: with max_chain_index 1, a third certificate is an
    // error only if the first two did not already lead to a trusted CA.
    if (i > ctx->max_chain_index) {
      zazez_log(2, "X509: Too many certs [%d] in a chain", n);
      *error_mask |= kMaskTooLong;
      return SECX509_CHAIN_TOO_LONG;
    }
    if (ctx->purpose > 0 && !secx509_check_cert_purpose(cert, ctx->purpose, i)) {
      zazez_log(2, "X509: Check cert purpose failed %d", n);
      *error_mask |= kMaskRule;
      return SECX509_INVALID;
    }
    // A CA's path length bounds the intermediates below it (i - 1 of them
    // here), whatever the purpose.
    if (i > 1 && cert->ext.path_len != -1 && static_cast<uint32_t>(cert->ext.path_len) + 1 < i) {
      zazez_log(2, "X509: Check cert path len failed %d", n);
      *error_mask |= kMaskRule;
      return SECX509_INVALID;
    }
    if (ctx->purpose > 0) {
      if (i == 0) {
        // Name and serial findings only set mask bits and the walk goes on, so the result can be
        // SECX509_OK with one of these bits set. A caller that enforces them must look at the
        // mask.
        if (!secx509_check_cert_name(cert, ctx->purpose)) {
          zazez_log(2, "X509: Check cert name failed %d", n);
          *error_mask |= kMaskName;
        }
        if (ctx->purpose == PURPOSE_DRM_RI && cert->serial.len > 20) {
          zazez_log(2, "X509: Cert serial number is too long %d", n);
          *error_mask |= kMaskSerial;
        }
      }
    }
    // A date failure is recorded now but returned later: after a trusted CA has verified the
    // signature, or in place of the signature check against the next list entry.
    const uint32_t validity = secx509_check_cert_validity(cert, ignore, time);
    if (validity != SECX509_OK) *error_mask |= kMaskValidity;

    // Trusted CAs that issued this certificate.
    int32_t idx = -1;
    // Separates having no matching CA, which lets the walk try the next list entry, from having
    // matching CAs that all failed, which ends it.
    bool any_ca = false;
    uint32_t last = SECX509_FAIL;
    const secx509_ca_list *cas = ctx->ca_list;
    // idx carries the position between calls, so each continue below moves on to the next CA that
    // matches as issuer.
    for (secx509_cert *ca = cas != nullptr ? secx509_find_issuer_in_ca_list(cas, cert, &idx, 0) : nullptr;
         ca != nullptr; ca = secx509_find_issuer_in_ca_list(cas, cert, &idx, 0)) {
      any_ca = true;
      // An expired (or not yet valid) CA verifies nothing.
      if (secx509_check_cert_validity(ca, ignore, time) != SECX509_OK) {
        *error_mask |= kMaskValidity;
        // Kept as the result in case no later CA does better; if the only match is out of date,
        // the walk returns this code.
        last = SECX509_NOT_VALID_NOW;
        continue;
      }
      last = secx509_verify_certificate(cert, &ca->verify_key);
      // Another CA may carry the same name with a different key, so one failed signature does not
      // settle the matter.
      if (last != SECX509_OK) continue;
      // A certificate outside its validity period fails whatever signed it.
      if (validity != SECX509_OK) {
        *error_mask |= kMaskOther;
        return validity;
      }
      // The trusted CA has the i certificates of the list above the leaf
      // below it: a path length of 0 allows no intermediate at all.
      if (ca->ext.path_len != -1 && static_cast<uint32_t>(ca->ext.path_len) < i) {
        zazez_log(2, "X509: Cert path len failed %d < %d", static_cast<int>(ca->ext.path_len), static_cast<int>(i));
        *error_mask |= kMaskTooLong;
        return SECX509_INVALID;
      }
      zazez_log(5, "X509: Found trusted issuing CA for %d", n);
      // Certificates further up the list are not examined once a trusted CA has been reached.
      return SECX509_OK;
    }
    // A matching trusted CA that fails is final: the list's own next certificate is not tried
    // instead. The code returned is that of the last CA tried.
    if (any_ca) {
      if (last == SECX509_UNSUPPORTED) {
        zazez_log(2, "X509: root verify server cert SECX509_ALERT_UNSUPPORTED_CERTIFICATE");
        *error_mask |= kMaskUnsupported;
      } else if (last == SECX509_INVALID) {
        zazez_log(2, "X509: root verify server cert SECX509_ALERT_BAD_CERTIFICATE_SIGN");
        *error_mask |= kMaskBadSign;
      } else {
        zazez_log(2, "X509: root verify server cert SECX509_ALERT_DECODE_ERROR");
        *error_mask |= kMaskOther;
      }
      return last;
    }
    // Besides reporting the missing issuer, this keeps the access to list->cert[i + 1] below
    // count.
    if (i + 1 == count) {
      zazez_log(2, "X509: Cannot find issuing CA %d", n);
      *error_mask |= kMaskNoIssuer;
      return SECX509_NO_ISSUER;
    }
    // An intermediate of the list issues others only as a version 3 CA:
    // only a trust anchor may be of version 1 or 2, which cannot say
    // whether they are CAs.
    const secx509_cert *next = list->cert[i + 1];
    // The null test must come first because secx509_check_issuer reads the record. The dates,
    // purpose and path length of next are not checked yet; that happens when the loop reaches it.
    if (next == nullptr || secx509_check_issuer(next, cert) != 0 || next->version != 2) {
      zazez_log(2, "X509: Next cert not the issuer %d", n);
      *error_mask |= kMaskNoIssuer | kMaskOther;
      return SECX509_NO_ISSUER;
    }
    uint32_t r = validity;
    // Skipped for a certificate that is out of date, so r keeps the validity code and the RSA work
    // is saved.
    if (r == SECX509_OK) r = secx509_verify_certificate(cert, &next->verify_key);
    if (r == SECX509_OK) {
      zazez_log(5, "X509: Cert [%d] processed OK", n);
      // This link proves nothing alone: next is still untrusted, and success needs a later round
      // to reach a trusted CA.
      continue;
    }
    if (r == SECX509_UNSUPPORTED) {
      *error_mask |= kMaskUnsupported;
    } else if (r == SECX509_INVALID) {
      *error_mask |= kMaskBadSign;
    } else {
      *error_mask |= kMaskOther;
    }
    return r;
  }
  return SECX509_NO_ISSUER;
}
