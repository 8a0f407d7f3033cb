// X.509 certificate parser and certificate pool.
#include "secure/kernel/crypto/pk/secx509.h"

#include <cstring>

#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"

namespace {

// Turns a DER certificate into a secx509_cert record and manages the records, which live in a
// fixed table of heap blocks. The parser hands one view of the signed part from step to step, each
// step moving it past the field it read, so the steps must run in the order of the fields in a
// certificate. Names, serial, extensions and signature stay as pointers into the caller's buffer,
// which must outlive their use; the public key and the digest are also kept inside the record.
// secx509_init must run before a record can be taken, and the text functions at the end read names
// again from the stored pointers.
secx509_cert *g_x509_pool[SECX509_POOL_SIZE];
// Set only once every preallocated record exists. While it is false x509p_take_record hands out
// nothing, and while it is true a second secx509_init returns early instead of overwriting the
// pointers in the table.
bool g_x509_ready = false;

// Object identifiers (contents octets).
const uint8_t kOidRsaPrefix[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01};
const uint8_t kOidAuthKeyId[] = {0x55, 0x1D, 0x23};
const uint8_t kOidSubjKeyId[] = {0x55, 0x1D, 0x0E};
const uint8_t kOidKeyUsage[] = {0x55, 0x1D, 0x0F};
const uint8_t kOidExtKeyUsage[] = {0x55, 0x1D, 0x25};
const uint8_t kOidSubjAltName[] = {0x55, 0x1D, 0x11};
const uint8_t kOidBasicConstraints[] = {0x55, 0x1D, 0x13};
const uint8_t kOidOcspNoCheck[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x05};
const uint8_t kOidNameConstraints[] = {0x55, 0x1D, 0x1E};
const uint8_t kOidPolicyConstraints[] = {0x55, 0x1D, 0x24};
const uint8_t kOidCertPolicies[] = {0x55, 0x1D, 0x20};
// Holds all octets but the last of a key purpose identifier; x509p_ext_ext_key_usage compares this
// part and then switches on the final octet.
const uint8_t kOidKpPrefix[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03};
const uint8_t kOidSgcNetscape[] = {0x60, 0x86, 0x48, 0x01, 0x86, 0xF8, 0x42, 0x04, 0x01};
const uint8_t kOidSgcMicrosoft[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x0A, 0x03, 0x03};
const uint8_t kOidDrmRi[] = {0x67, 0x2B, 0x06, 0x01, 0x01};
const uint8_t kOidOrganization[] = {0x55, 0x04, 0x0A};
const uint8_t kOidCommonName[] = {0x55, 0x04, 0x03};

// Identifiers match when length and bytes are equal (a shorter identifier
// that is a prefix of a known one does not match).
bool x509p_oid_is(const secasn1_data_type &oid, const uint8_t *known, uint32_t known_len) {
  return oid.len == known_len && std::memcmp(oid.data, known, known_len) == 0;
}
// The array size is deduced from the table itself, so the length compared cannot drift from the
// bytes when an identifier is edited.
template <uint32_t N>
bool x509p_oid_is(const secasn1_data_type &oid, const uint8_t (&known)[N]) {
  return x509p_oid_is(oid, known, N);
}

// A view over a run of bytes already bounded by an enclosing view.
secasn1_data_type x509p_view(const uint8_t *data, uint16_t len) {
  // Used to open DER nested inside a string's contents. The new view is always strict and ends at
  // data + len, so the nested elements can neither use an indefinite length nor reach into the
  // bytes that follow the string.
  secasn1_data_type v{};
  v.data = data;
  v.len = len;
  v.indefinite = 0;
  v.strict = 1;
  v.end = data + len;
  return v;
}

// AlgorithmIdentifier { OID, parameters of any tag or none } -> enumeration.
uint32_t secx509_parse_sig_algorithm(secasn1_data_type *outer, uint32_t *algo) {
  zazez_log(5, "X509: secx509_parse_sig_algorithm");
  secasn1_data_type seq{}, oid{}, params{};
  if (secasn1_next_field(outer, &seq, 0x10) != 0 || secasn1_next_field(&seq, &oid, 0x06) != 0) {
    return SECX509_INVALID;
  }
  // Tag 0 accepts an element of any tag. SECASN1_NO_DATA means the parameters are absent, which is
  // allowed; a second element after them is caught by secasn1_end.
  const uint32_t p = secasn1_next_field(&seq, &params, 0);
  if ((p != 0 && p != SECASN1_NO_DATA) || secasn1_end(&seq) != 0) return SECX509_INVALID;
  *algo = SECX509_SIG_UNSUPPORTED;
  // The exact length check comes first because the switch reads the octet after the prefix. An
  // identifier that ends in 0x0B, for instance, takes case 11 and gives SECX509_SIG_SHA256_RSA.
  if (oid.len == sizeof kOidRsaPrefix + 1 && std::memcmp(oid.data, kOidRsaPrefix, sizeof kOidRsaPrefix) == 0) {
    switch (oid.data[sizeof kOidRsaPrefix]) {
      case 4: *algo = SECX509_SIG_MD5_RSA; break;
      case 2: *algo = SECX509_SIG_MD2_RSA; break;
      case 5: *algo = SECX509_SIG_SHA1_RSA; break;
      case 11: *algo = SECX509_SIG_SHA256_RSA; break;
      default: break;
    }
  }
  // A well-formed but unknown algorithm gets its own code, which x509p_parse passes on unchanged,
  // so the caller can tell it from a broken encoding.
  if (*algo == SECX509_SIG_UNSUPPORTED) {
    zazez_log(2, "X509: Unsupported Signature Algorithm");
    return SECX509_UNSUPPORTED;
  }
  return SECX509_OK;
}

// Name: SEQUENCE of RDN SETs, each holding exactly one
// SEQUENCE { OID, value }.
uint32_t x509p_parse_dn_content(secasn1_data_type name, secx509_dn *dn) {
  // name is a copy, so the walk below does not disturb the caller's view. The pointer and length
  // are saved before the walk and cover the contents without the SEQUENCE header, which is the
  // form x509p_each_attr expects.
  dn->data = name.data;
  dn->len = name.len;
  uint32_t count = 0;
  for (;;) {
    secasn1_data_type set{}, atv{}, oid{}, value{};
    const uint32_t r = secasn1_next_field(&name, &set, 0x11);
    // An empty name is accepted with num_rdns 0. For the subject, that value later makes
    // x509p_one_extension insist on a critical alternative name.
    if (r == SECASN1_NO_DATA) break;
    if (r != 0 || secasn1_next_field(&set, &atv, 0x10) != 0 || secasn1_end(&set) != 0 ||
        secasn1_next_field(&atv, &oid, 0x06) != 0 || secasn1_next_field(&atv, &value, 0) != 0 ||
        secasn1_end(&atv) != 0) {
      return SECX509_INVALID;
    }
    // num_rdns has 8 bits: 256 entries would be stored as 0 and the name would pass for an empty
    // one.
    if (++count > 255) return SECX509_INVALID;
  }
  dn->num_rdns = static_cast<uint8_t>(count);
  return SECX509_OK;
}

// Moves outer past the whole name and folds every reader error into SECX509_INVALID. Issuer and
// subject both come through here, so a change affects both.
uint32_t secx509_parse_dn(secasn1_data_type *outer, secx509_dn *dn) {
  secasn1_data_type name{};
  uint32_t r = secasn1_next_field(outer, &name, 0x10);
  if (r == 0) r = x509p_parse_dn_content(name, dn);
  r = r == 0 ? SECX509_OK : SECX509_INVALID;
  zazez_log(0, "X509: Parsing Distinguished Name %d", static_cast<int>(r));
  return r;
}

// GeneralNames: the first directoryName [4] (a Name inside) goes into dn;
// other names are skipped.
uint32_t x509p_parse_general_names(secasn1_data_type names, secx509_dn *dn) {
  // Only the first directoryName is stored; the walk still goes on to the end so that a malformed
  // later entry fails the list. If there is no directoryName the result is SECX509_OK and dn is
  // left as it was.
  bool found = false;
  for (;;) {
    secasn1_data_type gn{};
    uint32_t r = secasn1_next_field(&names, &gn, 0xA4);
    if (r == SECASN1_NO_DATA) return SECX509_OK;
    // This code means the element is still unread, so the second call with tag 0 consumes the same
    // element and thereby skips it.
    if (r == SECASN1_OTHER_TAG) {
      if (secasn1_next_field(&names, &gn, 0) != 0) return SECX509_INVALID;
      continue;
    }
    if (r != 0) return SECX509_INVALID;
    secasn1_data_type name{};
    if (secasn1_next_field(&gn, &name, 0x10) != 0 || secasn1_end(&gn) != 0) return SECX509_INVALID;
    if (!found) {
      if (x509p_parse_dn_content(name, dn) != SECX509_OK) return SECX509_INVALID;
      found = true;
    }
  }
}

// The caller must make sure that n bytes exist. The calls here use n of 2 or 4, so v cannot
// overflow, and out is written only when every byte is a digit: "49" gives 4 * 10 + 9 = 49.
bool x509p_digits(const uint8_t *p, uint32_t n, uint32_t *out) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  *out = v;
  return true;
}

// An RSA public key's values: the modulus odd, the exponent odd and at
// least 3 (both positive DER INTEGERs of at least one octet).
bool x509p_rsa_public_ok(const secasn1_data_type &mod, const secasn1_data_type &exp) {
  // Numbers are big-endian, so the last octet decides odd or even. Indexing len - 1 relies on both
  // values having at least one octet, which secasn1_next_integer ensures.
  if ((mod.data[mod.len - 1] & 1u) == 0 || (exp.data[exp.len - 1] & 1u) == 0) return false;
  // A nonzero octet above the last makes the exponent at least 256, so 01 00 01 is accepted here.
  // If there is none, the last octet is the whole value: 03 passes and 01 does not.
  for (uint32_t i = 0; i + 1 < exp.len; ++i) {
    if (exp.data[i] != 0) return true;
  }
  return exp.data[exp.len - 1] >= 3;
}

// SubjectPublicKeyInfo with an rsaEncryption key.
uint32_t secx509_parse_pub_key(secasn1_data_type *tbs, secx509_cert *cert) {
  zazez_log(5, "X509: secx509_parse_pub_key for pub_key");
  // Taken before the first read moves tbs, so that tbs->data - spki_start later gives the length
  // of the whole element with its header.
  const uint8_t *spki_start = tbs->data;
  secasn1_data_type spki{}, alg{}, oid{}, params{}, bits{};
  uint32_t r = SECX509_INVALID;
  static const uint8_t kOidRsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
  if (secasn1_next_field(tbs, &spki, 0x10) == 0 && secasn1_next_field(&spki, &alg, 0x10) == 0 &&
      secasn1_next_field(&alg, &oid, 0x06) == 0) {
    const uint32_t pr = secasn1_next_field(&alg, &params, 0);
    if ((pr == 0 || pr == SECASN1_NO_DATA) && secasn1_end(&alg) == 0) {
      // r keeps its initial SECX509_INVALID on this path, so a certificate whose key uses another
      // algorithm is refused.
      if (!x509p_oid_is(oid, kOidRsaEncryption)) {
        cert->pub_key.type = SECX509_PUBKEY_OTHER;
      } else if (secasn1_next_field(&spki, &bits, 0x03) == 0 && secasn1_end(&spki) == 0) {
        secasn1_bit_string_type bs{};
        secasn1_data_type key{}, mod{}, exp{};
        if (secasn1_decode_bit_string(&bits, &bs) == 0) {
          // The BIT STRING contents are themselves DER, a SEQUENCE of modulus and exponent, and
          // need a view of their own.
          secasn1_data_type content = x509p_view(bs.data, bs.len);
          // Modulus and exponent: INTEGERs in DER, and positive.
          if (secasn1_next_field(&content, &key, 0x10) == 0 && secasn1_end(&content) == 0 &&
              secasn1_next_integer(&key, &mod, 0x02) == 0 && secasn1_next_integer(&key, &exp, 0x02) == 0 &&
              secasn1_end(&key) == 0 && (mod.data[0] & 0x80) == 0 && (exp.data[0] & 0x80) == 0) {
            // Drops the sign octet that DER puts before a value whose top bit is set. A 2048-bit
            // modulus arrives as 257 octets and is kept as 256. One step is enough because the
            // minimal encoding allows no second leading zero, and the length limit below then
            // counts real key octets.
            if (mod.len > 1 && mod.data[0] == 0) {
              ++mod.data;
              --mod.len;
            }
            // Keys up to 4096 bits are kept whole; a longer one is refused
            // rather than cut. A key verifies nothing with an even modulus
            // or an exponent below 3 or even (with 1, every block is its
            // own signature).
            if (mod.len <= SECX509_KEY_MAX_BYTES && exp.len <= SECX509_KEY_MAX_BYTES &&
                x509p_rsa_public_ok(mod, exp)) {
              cert->pub_key.type = SECX509_PUBKEY_RSA;
              cert->pub_key.modulus = mod.data;
              cert->pub_key.modulus_len = mod.len;
              cert->pub_key.exponent = exp.data;
              cert->pub_key.exponent_len = exp.len;
              r = SECX509_OK;
            }
          }
        }
      }
    }
  }
  if (r == SECX509_OK) {
    const uint32_t spki_len = static_cast<uint32_t>(tbs->data - spki_start);
    if (spki_len > SECX509_SPKI_MAX) {
      r = SECX509_INVALID;
    } else {
      // The whole key element is copied so that verify_key does not depend on the caller's buffer,
      // whereas pub_key keeps pointing into it.
      std::memcpy(cert->spki, spki_start, spki_len);
      cert->spki_len = static_cast<uint16_t>(spki_len);
      cert->verify_key = cert->pub_key;
      // Each pointer keeps its offset from the start of the element. In a usual 2048-bit key the
      // modulus lies 33 bytes in, so it becomes cert->spki + 33. Since verify_key points into its
      // own record, a bytewise copy of a secx509_cert would still refer to the old record.
      cert->verify_key.modulus = cert->spki + (cert->pub_key.modulus - spki_start);
      cert->verify_key.exponent = cert->spki + (cert->pub_key.exponent - spki_start);
    }
  }
  zazez_log(0, "X509: Parsing Public Key %d", static_cast<int>(r));
  return r;
}

// The field is optional: when another tag or the end of the data is found, tbs does not move, out
// keeps its cleared state and the result is SECX509_OK. Only a field that is there but malformed
// is an error.
uint32_t x509p_parse_unique_id(secasn1_data_type *tbs, uint8_t tag, secx509_bit_string *out) {
  secasn1_data_type f{};
  const uint32_t r = secasn1_next_field(tbs, &f, tag);
  uint32_t res = SECX509_OK;
  if (r == 0) {
    secasn1_bit_string_type bs{};
    if (secasn1_decode_bit_string(&f, &bs) != 0) {
      res = SECX509_INVALID;
    } else {
      out->data = bs.data;
      out->len = bs.len;
      out->unused_bits = bs.unused_bits;
    }
  } else if (r != SECASN1_OTHER_TAG && r != SECASN1_NO_DATA) {
    res = SECX509_INVALID;
  }
  zazez_log(0, "X509: Parsing Unique Id %d", static_cast<int>(res));
  return res;
}

// The three fields are optional but have a fixed order, 0x80, 0xA1, 0x82. Each is tried once, and
// a missing one leaves seq where it is. If 0x82 came before 0x80, the first two tries would find
// nothing, the third would take 0x82, and the leftover 0x80 would fail the final secasn1_end.
uint32_t x509p_ext_auth_key_id(const secasn1_data_type &value, secx509_cert *cert) {
  secasn1_data_type v = x509p_view(value.data, value.len);
  secasn1_data_type seq{}, f{};
  secx509_auth_key_id &aki = cert->ext.auth_key_id;
  if (secasn1_next_field(&v, &seq, 0x10) != 0 || secasn1_end(&v) != 0) return SECX509_INVALID;
  uint32_t r = secasn1_next_field(&seq, &f, 0x80);
  if (r == 0) {
    aki.key_id = {f.data, f.len};
  } else if (r == SECASN1_OTHER_TAG || r == SECASN1_NO_DATA) {
    zazez_log(2, "x509: auth key id not found!");
  } else {
    return SECX509_INVALID;
  }
  r = secasn1_next_field(&seq, &f, 0xA1);
  if (r == 0) {
    // The context tag stands in place of the SEQUENCE tag of the list, so f already covers the
    // names and no inner SEQUENCE is opened.
    if (x509p_parse_general_names(f, &aki.cert_issuer) != SECX509_OK) {
      zazez_log(2, "x509: error parsing gen_name_for_dir");
      return SECX509_INVALID;
    }
  } else if (r == SECASN1_OTHER_TAG || r == SECASN1_NO_DATA) {
    zazez_log(2, "x509: iss tag not found!");
  } else {
    return SECX509_INVALID;
  }
  // Read under the same INTEGER rules as the certificate's own serial, so equal numbers have equal
  // bytes in both places.
  r = secasn1_next_integer(&seq, &f, 0x82);
  if (r == 0) {
    aki.cert_serial = {f.data, f.len};
  } else if (r == SECASN1_OTHER_TAG || r == SECASN1_NO_DATA) {
    zazez_log(2, "x509: ser tag not found!");
  } else {
    return SECX509_INVALID;
  }
  if (secasn1_end(&seq) != 0) return SECX509_INVALID;
  aki.present = 1;
  zazez_log(0, "X509: Parsing Authority Key Identifier %d", 0);
  return SECX509_OK;
}

uint32_t x509p_ext_ext_key_usage(const secasn1_data_type &value, secx509_cert *cert) {
  secasn1_data_type v = x509p_view(value.data, value.len);
  secasn1_data_type seq{}, oid{};
  if (secasn1_next_field(&v, &seq, 0x10) != 0 || secasn1_end(&v) != 0) return SECX509_INVALID;
  // Unknown purposes set no bit and are no error. An extension with unknown purposes alone
  // therefore ends with bits 0 and the present flag 1, which differs from a certificate without
  // the extension.
  uint16_t bits = 0;
  for (;;) {
    const uint32_t r = secasn1_next_field(&seq, &oid, 0x06);
    if (r == SECASN1_NO_DATA) break;
    if (r != 0) return SECX509_INVALID;
    if (oid.len == sizeof kOidKpPrefix + 1 && std::memcmp(oid.data, kOidKpPrefix, sizeof kOidKpPrefix) == 0) {
      switch (oid.data[sizeof kOidKpPrefix]) {
        case 1: bits |= SECX509_EKU_SERVER_AUTH; break;
        case 2: bits |= SECX509_EKU_CLIENT_AUTH; break;
        case 3: bits |= SECX509_EKU_CODE_SIGNING; break;
        case 4: bits |= SECX509_EKU_EMAIL_PROTECTION; break;
        case 8: bits |= SECX509_EKU_TIME_STAMPING; break;
        case 9: bits |= SECX509_EKU_OCSP_SIGNING; break;
        default: break;
      }
    } else if (x509p_oid_is(oid, kOidSgcNetscape) || x509p_oid_is(oid, kOidSgcMicrosoft)) {
      bits |= SECX509_EKU_SGC;
    } else if (x509p_oid_is(oid, kOidDrmRi)) {
      bits |= SECX509_EKU_DRM_RI;
    }
  }
  cert->ext.ext_key_usage = bits;
  cert->ext.ext_key_usage_present = 1;
  return SECX509_OK;
}

uint32_t x509p_ext_basic_constraints(const secasn1_data_type &value, secx509_cert *cert) {
  secasn1_data_type v = x509p_view(value.data, value.len);
  secasn1_data_type seq{}, f{};
  if (secasn1_next_field(&v, &seq, 0x10) != 0 || secasn1_end(&v) != 0) return SECX509_INVALID;
  cert->ext.basic_constraints_present = 1;
  cert->ext.ca = 0;
  // -1 stands for no path length given, since 0 is a real limit. ca likewise starts at 0, the
  // value that holds when the BOOLEAN is left out.
  cert->ext.path_len = -1;
  uint32_t r = secasn1_next_field(&seq, &f, 0x01);
  if (r == 0) {
    if (secasn1_decode_boolean(&f, &cert->ext.ca) != 0) return SECX509_INVALID;
  } else if (r != SECASN1_OTHER_TAG && r != SECASN1_NO_DATA) {
    return SECX509_INVALID;
  }
  r = secasn1_next_integer(&seq, &f, 0x02);
  if (r == 0) {
    // A non-negative INTEGER (in DER) of one or two bytes, with cA set; its
    // value (a two-byte 00 xx encodes xx, from 0x80).
    if (cert->ext.ca == 0 || f.len < 1 || f.len > 2 || (f.data[0] & 0x80) != 0) return SECX509_INVALID;
    // Two octets are needed from 128 up: 00 80 gives (0 << 8) | 0x80 = 128. The octets 01 00 give
    // 256, which the next line refuses.
    const int32_t value = f.len == 1 ? f.data[0] : (f.data[0] << 8) | f.data[1];
    if (value > 255) return SECX509_INVALID;
    cert->ext.path_len = value;
  } else if (r != SECASN1_OTHER_TAG && r != SECASN1_NO_DATA) {
    return SECX509_INVALID;
  }
  return secasn1_end(&seq) == 0 ? SECX509_OK : SECX509_INVALID;
}

// True when an extension of the list before the one at `at` has the
// identifier oid (whole: the view of the list before any was read).
bool x509p_seen_before(secasn1_data_type whole, const uint8_t *at, const secasn1_data_type &oid) {
  // whole is a copy that starts at the first extension and advances by full elements, so it lands
  // exactly on at. The elements before at were already read successfully by x509p_one_extension,
  // so the failure return is not expected for them. The cost grows with the square of the number
  // of extensions.
  while (whole.data < at) {
    secasn1_data_type ext{}, prev{};
    if (secasn1_next_field(&whole, &ext, 0x10) != 0 || secasn1_next_field(&ext, &prev, 0x06) != 0) return false;
    if (x509p_oid_is(prev, oid.data, oid.len)) return true;
  }
  return false;
}

// An extension whose content the verifier does not check: taken when not
// critical, and a certificate that marks it critical is refused (its issuer
// demands a check that is not made).
uint32_t x509p_unenforced(uint8_t critical, const char *what) {
  zazez_log(2, "%s", what);
  if (critical != 0) {
    zazez_log(2, "X509: Unenforced Extension Marked Critical");
    return SECX509_INVALID;
  }
  return SECX509_OK;
}

uint32_t x509p_one_extension(secasn1_data_type *list, const secasn1_data_type &whole, secx509_cert *cert) {
  secasn1_data_type ext{}, oid{}, crit{}, value{};
  // Must be saved before list moves. It marks where this extension begins, so the search for
  // duplicates stops short of it and does not match the extension against itself.
  const uint8_t *at = list->data;
  if (secasn1_next_field(list, &ext, 0x10) != 0 || secasn1_next_field(&ext, &oid, 0x06) != 0) {
    return SECX509_INVALID;
  }
  // One extension of each type (the second of two could contradict the
  // first and be the one read).
  if (x509p_seen_before(whole, at, oid)) {
    zazez_log(2, "X509: Duplicate Extension");
    return SECX509_INVALID;
  }
  uint8_t critical = 0;
  // The flag may be left out, in which case the next element is the value and critical stays 0.
  // SECASN1_NO_DATA is an error here, unlike for most optional fields, because a value has to
  // follow.
  uint32_t r = secasn1_next_field(&ext, &crit, 0x01);
  if (r == 0) {
    if (secasn1_decode_boolean(&crit, &critical) != 0) return SECX509_INVALID;
  } else if (r != SECASN1_OTHER_TAG) {
    return SECX509_INVALID;
  }
  if (secasn1_next_field(&ext, &value, 0) != 0 || secasn1_end(&ext) != 0) return SECX509_INVALID;
  secx509_extensions &e = cert->ext;
  if (x509p_oid_is(oid, kOidAuthKeyId)) {
    if (critical != 0) return SECX509_INVALID;
    return x509p_ext_auth_key_id(value, cert);
  }
  if (x509p_oid_is(oid, kOidSubjKeyId)) {
    if (critical != 0) return SECX509_INVALID;
    // The identifier is the content of the OCTET STRING inside extnValue,
    // the form an authority key identifier carries.
    secasn1_data_type v = x509p_view(value.data, value.len);
    secasn1_data_type id{};
    if (secasn1_next_field(&v, &id, 0x04) != 0 || secasn1_end(&v) != 0) return SECX509_INVALID;
    e.subject_key_id = {1, id.data, id.len};
    return SECX509_OK;
  }
  if (x509p_oid_is(oid, kOidKeyUsage)) {
    secasn1_data_type v = x509p_view(value.data, value.len);
    secasn1_data_type f{};
    secasn1_bit_string_type bs{};
    if (secasn1_next_field(&v, &f, 0x03) != 0 || secasn1_end(&v) != 0 || secasn1_decode_bit_string(&f, &bs) != 0) {
      return SECX509_INVALID;
    }
    // Builds a 9-bit mask with the first named bit on top. The octet 80 becomes 0x100 and 06
    // becomes 0x0C; the ninth bit is the top bit of the second octet and lands in bit 0, so 00 80
    // gives 1. An empty string gives 0.
    uint16_t ku = bs.len >= 1 ? static_cast<uint16_t>(bs.data[0] * 2) : 0;
    if (bs.len == 2 && (bs.data[1] & 0x80) != 0) ku = static_cast<uint16_t>(ku + 1);
    e.key_usage = ku;
    e.key_usage_present = 1;
    return SECX509_OK;
  }
  if (x509p_oid_is(oid, kOidExtKeyUsage)) return x509p_ext_ext_key_usage(value, cert);
  if (x509p_oid_is(oid, kOidSubjAltName)) {
    e.subject_alt_name = {value.data, value.len};
    // The subject comes before the extensions, so its count is already known. With an empty
    // subject the alternative name is the only identity: it must be critical, and its first
    // directoryName is stored as the subject, where the name functions will find it.
    if (cert->subject.num_rdns == 0) {
      if (critical == 0) {
        zazez_log(2, "X509: No Subject or Alternate Subject Name specified");
        return SECX509_INVALID;
      }
      secasn1_data_type v = x509p_view(value.data, value.len);
      secasn1_data_type names{};
      if (secasn1_next_field(&v, &names, 0x10) != 0 || secasn1_end(&v) != 0) return SECX509_INVALID;
      const uint32_t g = x509p_parse_general_names(names, &cert->subject);
      zazez_log(0, "X509: Parsing General Names %d", static_cast<int>(g));
      return g;
    }
    return SECX509_OK;
  }
  if (x509p_oid_is(oid, kOidBasicConstraints)) return x509p_ext_basic_constraints(value, cert);
  if (x509p_oid_is(oid, kOidOcspNoCheck)) {
    secasn1_data_type v = x509p_view(value.data, value.len);
    secasn1_data_type f{};
    if (secasn1_next_field(&v, &f, 0x05) != 0 || f.len != 0 || secasn1_end(&v) != 0) {
      zazez_log(2, "X509: OCSP Nocheck extension error");
      return SECX509_INVALID;
    }
    e.ocsp_nocheck = 1;
    return SECX509_OK;
  }
  if (x509p_oid_is(oid, kOidNameConstraints)) return x509p_unenforced(critical, "X509: Name Constraints extension");
  if (x509p_oid_is(oid, kOidPolicyConstraints)) {
    return x509p_unenforced(critical, "X509: Policy Constraints extension");
  }
  if (x509p_oid_is(oid, kOidCertPolicies)) return x509p_unenforced(critical, "X509: Certificate Policies extension");
  // This test stands before the handler call, so a handler sees only non-critical extensions and
  // cannot accept a critical one.
  if (critical != 0) {
    zazez_log(2, "X509: Unknown Extension Marked Critical");
    return SECX509_INVALID;
  }
  const secx509_ext_handler *h = cert->ext_handler;
  // The handler gets pointers into the certificate buffer and a record that is only partly filled:
  // later extensions, the signature and the digest are still missing. A return of 0 causes a log
  // line and does not refuse the certificate.
  if (h == nullptr || h->callback == nullptr || h->callback(oid.data, oid.len, value.data, value.len, cert) == 0) {
    zazez_log(2, "X509: Unrecoginized Non-Critical Extension");
  }
  return SECX509_OK;
}

uint32_t x509p_parse_extensions(secasn1_data_type *tbs, secx509_cert *cert) {
  std::memset(&cert->ext, 0, sizeof cert->ext);
  // The memset above leaves 0, which would read as a path length limit of zero, so the value for
  // no limit is put back even when there are no extensions.
  cert->ext.path_len = -1;
  secasn1_data_type a3{}, list{};
  const uint32_t r = secasn1_next_field(tbs, &a3, 0xA3);
  // The extensions are optional. If some other element stands here, it stays unread and the
  // secasn1_end check on tbs in x509p_parse refuses it.
  if (r == SECASN1_OTHER_TAG || r == SECASN1_NO_DATA) return SECX509_OK;
  uint32_t res = SECX509_INVALID;
  if (r == 0) {
    cert->ext.present = 1;
    zazez_log(5, "X509: Found Extensions ...");
    if (secasn1_next_field(&a3, &list, 0x10) == 0 && secasn1_end(&a3) == 0) {
      res = SECX509_OK;
      // Copied before the loop moves list, because x509p_seen_before needs the view from the first
      // extension on.
      const secasn1_data_type whole = list;
      while (res == SECX509_OK && list.len > 0) res = x509p_one_extension(&list, whole, cert);
    }
  }
  zazez_log(0, "X509: Parsing Extensions %d", static_cast<int>(res));
  return res;
}

uint32_t secx509_parse_validity(secasn1_data_type *tbs, secx509_cert *cert) {
  zazez_log(5, "X509: secx509_parse_validity");
  secasn1_data_type val{};
  uint32_t res = SECX509_INVALID;
  if (secasn1_next_field(tbs, &val, 0x10) == 0) {
    res = SECX509_OK;
    // The first pass reads the start of the validity and the second its end. Both keep the seconds
    // and also the original characters.
    for (int i = 0; i < 2 && res == SECX509_OK; ++i) {
      secasn1_data_type t{};
      uint8_t utc = 1;
      uint32_t r = secasn1_next_field(&val, &t, 23);
      if (r == SECASN1_OTHER_TAG) {
        utc = 0;
        // The first try left val at the element, so it can be read again with tag 0. With utc at
        // 0, secx509_parse_time expects a year of four digits.
        r = secasn1_next_field(&val, &t, 0);
      }
      uint32_t secs = 0;
      if (r != 0 || secx509_parse_time(&t, utc, &secs) != 0) {
        res = SECX509_INVALID;
      } else if (i == 0) {
        cert->not_before = secs;
        cert->not_before_der = {t.data, t.len};
      } else {
        cert->not_after = secs;
        cert->not_after_der = {t.data, t.len};
      }
    }
    if (res == SECX509_OK && secasn1_end(&val) != 0) res = SECX509_INVALID;
  }
  zazez_log(0, "X509: Parsing Validity %d", static_cast<int>(res));
  return res;
}

// Everything of the parse after the record was taken.
uint32_t x509p_parse(const uint8_t *der, uint32_t len, secx509_cert *cert) {
  cert->der = der;
  secasn1_data_type c{}, tbs{};
  uint32_t r = secasn1_start_bounded(der, len, 1, &c);
  if (r != 0) {
    // Tell a certificate whose own length disagrees with the given one
    // from bytes that are no certificate (the header is read only).
    // The header is read from a zero-padded copy of at most its longest
    // form, so nothing past the input is read.
    uint8_t head[8] = {};
    std::memcpy(head, der, len < 5 ? len : 5);
    secasn1_data_type probe{};
    // The limit 5 + 0xFFFF admits every 16-bit length, so only the header itself is judged. With
    // 500 bytes that begin 30 82 03 00, the header promises 768 bytes of contents: the first start
    // fails, this one succeeds, and the caller gets SECX509_FAIL rather than SECX509_INVALID.
    if (secasn1_start_bounded(head, 5 + 0xFFFF, 1, &probe) == 0 && probe.data - head <= static_cast<long>(len)) {
      zazez_log(2, "X509: Certificate Length does not match cert_len");
      return SECX509_FAIL;
    }
    return SECX509_INVALID;
  }
  // c.data now stands just past the outer header, where the signed part begins. The offset is 4
  // for a header such as 30 82 03 00.
  cert->tbs_offset = static_cast<uint32_t>(c.data - der);
  zazez_log(5, "X509: cinfo = %x", static_cast<unsigned>(cert->tbs_offset));
  // The bounded start accepts an element shorter than the buffer, so this check refuses trailing
  // bytes. With offset 4 and 768 bytes of contents, len must be exactly 772.
  if (cert->tbs_offset + c.len != len) {
    zazez_log(2, "X509: Certificate Length does not match cert_len");
    return SECX509_FAIL;
  }
  // Saved before c moves past the signed part, because the digest must cover that element together
  // with its tag and length octets.
  const uint8_t *tbs_start = c.data;
  if (secasn1_next_field(&c, &tbs, 0x10) != 0) return SECX509_INVALID;

  // Version.
  secasn1_data_type ver{}, vint{};
  r = secasn1_next_field(&tbs, &ver, 0xA0);
  // The encoded number is one below the version's name: 0 is v1 and 2 is v3. A missing field means
  // v1.
  if (r == SECASN1_OTHER_TAG) {
    cert->version = 0;
  } else if (r == 0 && secasn1_next_integer(&ver, &vint, 0x02) == 0 && vint.len == 1 && vint.data[0] <= 2 &&
             secasn1_end(&ver) == 0) {
    cert->version = vint.data[0];
  } else {
    zazez_log(0, "X509: Parsing Version %d", static_cast<int>(SECX509_INVALID));
    return SECX509_INVALID;
  }
  zazez_log(0, "X509: Parsing Version %d", 0);

  // The serial number: an INTEGER in DER (not empty, in its shortest form),
  // as OpenSSL and every strict verifier read it.
  secasn1_data_type serial{};
  if (secasn1_next_integer(&tbs, &serial, 0x02) != 0) return SECX509_INVALID;
  cert->serial = {serial.data, serial.len};

  r = secx509_parse_sig_algorithm(&tbs, &cert->sig_algo);
  if (r != SECX509_OK) return r;
  zazez_log(5, "X509: secx509_parse_dn for issuer");
  if (secx509_parse_dn(&tbs, &cert->issuer) != SECX509_OK) return SECX509_INVALID;
  if (secx509_parse_validity(&tbs, cert) != SECX509_OK) return SECX509_INVALID;
  zazez_log(5, "X509: secx509_parse_dn for subject");
  if (secx509_parse_dn(&tbs, &cert->subject) != SECX509_OK) return SECX509_INVALID;
  if (secx509_parse_pub_key(&tbs, cert) != SECX509_OK) return SECX509_INVALID;
  // Unique identifiers exist from v2 on and extensions only in v3. In an older version such a
  // field is not read, and the secasn1_end check on tbs then refuses the certificate.
  if (cert->version >= 1) {
    if (x509p_parse_unique_id(&tbs, 0x81, &cert->issuer_uid) != SECX509_OK ||
        x509p_parse_unique_id(&tbs, 0x82, &cert->subject_uid) != SECX509_OK) {
      return SECX509_INVALID;
    }
  }
  if (cert->version == 2 && x509p_parse_extensions(&tbs, cert) != SECX509_OK) return SECX509_INVALID;
  if (secasn1_end(&tbs) != 0) return SECX509_INVALID;
  if (cert->tbs_offset > 0xFFFE) return SECX509_INVALID;
  const uint32_t tbs_len = static_cast<uint32_t>(c.data - tbs_start);
  if (tbs_len > 0xFFFF) return SECX509_INVALID;
  cert->tbs_len = static_cast<uint16_t>(tbs_len);

  r = secx509_parse_sig_algorithm(&c, &cert->outer_sig_algo);
  if (r != SECX509_OK) return r;
  if (cert->outer_sig_algo != cert->sig_algo) {
    zazez_log(2, "X509: Outer sig algorithm does not match inner sig algorithm");
  }
  secasn1_data_type sig{};
  secasn1_bit_string_type bs{};
  r = SECX509_OK;
  if (secasn1_next_field(&c, &sig, 0x03) != 0 || secasn1_decode_bit_string(&sig, &bs) != 0) r = SECX509_INVALID;
  zazez_log(0, "X509: Parsing Signature %d", static_cast<int>(r));
  if (r != SECX509_OK) return r;
  // Leading zero octets do not change the number that an RSA signature stands for. After this step
  // the signature may be shorter than the modulus, and one made of zeros alone ends with length 0.
  while (bs.len > 0 && bs.data[0] == 0) {
    ++bs.data;
    --bs.len;
  }
  cert->signature = {bs.data, bs.len};
  if (secasn1_end(&c) != 0) return SECX509_INVALID;

  // The other algorithms that secx509_parse_sig_algorithm recognizes stop here, with
  // SECX509_INVALID and not SECX509_UNSUPPORTED.
  if (cert->sig_algo != SECX509_SIG_SHA256_RSA) return SECX509_INVALID;
  if (zazez_hash(3, der + cert->tbs_offset, cert->tbs_len, cert->tbs_digest, sizeof cert->tbs_digest) != 0) {
    return SECX509_INVALID;
  }
  // Success means that the certificate is well formed and its digest is ready. Nothing in this
  // parse verifies the signature or compares the validity dates with a clock; both are left to the
  // caller.
  cert->tbs_digest_len = 32;
  zazez_log(5, "X509:  done calculating the signature ");
  return SECX509_OK;
}

// Compares addresses only, so a foreign pointer is not dereferenced. The caller must rule out null
// first, because null would match a slot that has no record yet.
bool x509p_in_pool(const secx509_cert *cert) {
  for (uint32_t i = 0; i < SECX509_POOL_SIZE; ++i) {
    if (g_x509_pool[i] == cert) return true;
  }
  return false;
}

secx509_cert *x509p_take_record() {
  if (!g_x509_ready) return nullptr;
  for (uint32_t i = 0; i < SECX509_POOL_SIZE; ++i) {
    if (g_x509_pool[i] == nullptr) {
      auto *rec = static_cast<secx509_cert *>(zazez_malloc(sizeof(secx509_cert)));
      // Slots are filled from the front, so no record lies beyond the first empty slot and there
      // is nothing left to search when the heap is exhausted.
      if (rec == nullptr) return nullptr;
      std::memset(rec, 0, sizeof *rec);
      g_x509_pool[i] = rec;
    }
    if (g_x509_pool[i]->in_use == 0) {
      // Marks the slot as taken until secx509_cert_free clears it. A record whose mark is lost
      // could be handed out a second time.
      g_x509_pool[i]->in_use = 1;
      return g_x509_pool[i];
    }
  }
  return nullptr;
}

}  // namespace

uint32_t secx509_init() {
  if (g_x509_ready) return SECX509_OK;
  std::memset(g_x509_pool, 0, sizeof g_x509_pool);
  for (uint32_t i = 0; i < SECX509_POOL_PREALLOC; ++i) {
    g_x509_pool[i] = static_cast<secx509_cert *>(zazez_malloc(sizeof(secx509_cert)));
    if (g_x509_pool[i] == nullptr) {
      // Gives back the records allocated so far. g_x509_ready stays false, so a later call can
      // start over with an empty table.
      for (uint32_t j = 0; j < i; ++j) {
        zazez_free(g_x509_pool[j]);
        g_x509_pool[j] = nullptr;
      }
      zazez_log(2, "SECX509: Could not allocate memory for certificate buffer");
      return SECX509_FAIL;
    }
    std::memset(g_x509_pool[i], 0, sizeof(secx509_cert));
  }
  g_x509_ready = true;
  return SECX509_OK;
}

// Wipes and frees every record, including those still in use, so pointers handed out earlier must
// not be used afterwards.
uint32_t secx509_deinit() {
  if (!g_x509_ready) return SECX509_OK;
  for (uint32_t i = 0; i < SECX509_POOL_SIZE; ++i) {
    if (g_x509_pool[i] != nullptr) {
      std::memset(g_x509_pool[i], 0, sizeof(secx509_cert));
      zazez_free(g_x509_pool[i]);
      g_x509_pool[i] = nullptr;
    }
  }
  g_x509_ready = false;
  return SECX509_OK;
}

uint32_t secx509_parse_certificate(const uint8_t *der, uint32_t len, secx509_cert **cert,
                                   secx509_ext_handler *handler) {
  if (der == nullptr || cert == nullptr) return SECX509_BAD_ARG;
  // A null *cert asks for a new record; otherwise the given record is refilled, and handler is
  // ignored in favour of the one it was taken with. A new record stays assigned to *cert and in
  // use even when the parse fails, so the caller still has to release it with secx509_cert_free.
  if (*cert == nullptr) {
    secx509_cert *rec = x509p_take_record();
    if (rec == nullptr) {
      zazez_log(2, "X509: Cannot allocate memory for cert");
      return SECX509_NO_RECORD;
    }
    rec->ext_handler = handler;
    *cert = rec;
  }
  // Refill the record from scratch, keeping its pool mark and handler. A
  // failed parse leaves it as empty as it starts: no half-read key or name
  // stays for a caller that ignores the result.
  secx509_cert *rec = *cert;
  const uint8_t in_use = rec->in_use;
  secx509_ext_handler *h = rec->ext_handler;
  const auto clear = [&] {
    std::memset(rec, 0, sizeof *rec);
    rec->in_use = in_use;
    rec->ext_handler = h;
    rec->ext.path_len = -1;
  };
  clear();
  const uint32_t rc = x509p_parse(der, len, rec);
  if (rc != SECX509_OK) clear();
  return rc;
}

// Zeroing the record also clears in_use, and that is what returns it to the pool. The memory stays
// allocated for the next x509p_take_record until secx509_deinit.
uint32_t secx509_cert_free(secx509_cert *cert) {
  if (cert == nullptr) return SECX509_BAD_ARG;
  if (!x509p_in_pool(cert)) {
    zazez_log(2, "X509: Cert Memory does not belong to secx509 cert memory");
    return SECX509_FAIL;
  }
  std::memset(cert, 0, sizeof *cert);
  return SECX509_OK;
}

// Counts seconds from 6 January 1980 without leap seconds. An impossible date and a time before
// that day both give 0.
uint32_t secx509_time_to_gps_seconds(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                                     uint32_t minute, uint32_t second) {
  static const uint32_t kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return 0;
  // Testing for every fourth year is enough, because the counted years run from 1980 to 2099: 2000
  // is a leap year and 2100 lies outside.
  const bool leap = year % 4 == 0;
  uint32_t mdays = 31;
  if (month == 4 || month == 6 || month == 9 || month == 11) mdays = 30;
  if (month == 2) mdays = leap ? 29 : 28;
  if (day > mdays || year < 1980) return 0;
  // Dates past the range of the count (2099 and on) are "never": the
  // largest value, so a certificate valid until then does not read as
  // expired.
  if (year > 2099) return 0xFFFFFFFFu;
  // Without this line the unsigned subtraction below would wrap: 5 January gives 432000 - 518400,
  // a huge number that would read as a date far in the future.
  if (year == 1980 && month == 1 && day < 6) return 0;
  // 722700 is 1980 * 365, and (year - 1977) / 4 counts the leap days of earlier years; the line
  // below adds this year's own. For 6 January 1980 days is 6, and 6 * 86400 - 518400 = 0. For 1
  // January 2000 it is 7300 + 5 + 1 = 7306, which gives 630720000.
  uint32_t days = year * 365 + (year - 1977) / 4 + kBefore[month - 1] + day - 722700;
  if (leap && month > 2) ++days;
  return days * 86400u + hour * 3600u + minute * 60u + second - 518400u;
}

uint32_t secx509_parse_time(const secasn1_data_type *field, uint8_t utc, uint32_t *out) {
  if (field == nullptr || out == nullptr || field->indefinite != 0) return SECASN1_INVALID;
  const uint8_t *p = field->data;
  const uint32_t n = field->len;
  // The shortest forms are YYMMDDhhmmZ with 11 characters and YYYYMMDDhhmmZ with 13, so the fixed
  // digit reads below stay inside the field. The 17 covers seconds plus a zone of five characters.
  if (utc != 0 ? (n < 11 || n > 17) : n < 13) return SECASN1_INVALID;
  uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t i = 0;
  if (utc != 0) {
    if (!x509p_digits(p, 2, &year)) return SECASN1_INVALID;
    // Two-digit years are split at 50: 49 becomes 2049 and 50 becomes 1950.
    year += year < 50 ? 2000 : 1900;
    i = 2;
  } else {
    if (!x509p_digits(p, 4, &year)) return SECASN1_INVALID;
    i = 4;
  }
  if (!x509p_digits(p + i, 2, &month) || !x509p_digits(p + i + 2, 2, &day) ||
      !x509p_digits(p + i + 4, 2, &hour) || !x509p_digits(p + i + 6, 2, &minute)) {
    return SECASN1_INVALID;
  }
  i += 8;
  if (i >= n) return SECASN1_INVALID;
  // Seconds may be left out, so a zone character can follow the minutes directly. In
  // 240229120000Z, i is 10 here, the seconds are read as 00, and i moves to 12, where the Z
  // stands; the result is 1393243200.
  if (p[i] != '+' && p[i] != '-' && p[i] != 'Z') {
    if (i + 2 > n || !x509p_digits(p + i, 2, &second)) return SECASN1_INVALID;
    i += 2;
    // A fraction of a second is skipped and not rounded.
    if (i < n && p[i] == '.') {
      ++i;
      while (i < n && p[i] >= '0' && p[i] <= '9') ++i;
    }
  }
  if (i >= n || (p[i] != 'Z' && p[i] != '+' && p[i] != '-')) return SECASN1_INVALID;
  *out = secx509_time_to_gps_seconds(year, month, day, hour, minute, second);
  return SECASN1_OK;
}

namespace {

// Calls fn(oid view, value view) for each attribute of the name in order;
// false when the name is malformed.
template <typename Fn>
bool x509p_each_attr(const secx509_dn *name, Fn fn) {
  // A record that was cleared or not yet filled has a null pointer and length 0, which counts as
  // an empty name and not as an error.
  if (name->data == nullptr) return name->len == 0;
  secasn1_data_type n = x509p_view(name->data, name->len);
  for (;;) {
    secasn1_data_type set{}, atv{}, oid{}, value{};
    const uint32_t r = secasn1_next_field(&n, &set, 0x11);
    if (r == SECASN1_NO_DATA) return true;
    if (r != 0 || secasn1_next_field(&set, &atv, 0x10) != 0 || secasn1_next_field(&atv, &oid, 0x06) != 0) {
      return false;
    }
    // The value's tag: its identifier octet is the first byte of atv
    // after the OID.
    if (atv.len == 0) return false;
    // Must be read before the next call moves atv past the identifier octet, because the value
    // view covers the contents only.
    const uint8_t ident = atv.data[0];
    if (secasn1_next_field(&atv, &value, 0) != 0) return false;
    // When fn returns false it has what it wanted. The walk stops and still reports true, since
    // false is kept for a malformed name; attributes after that point are not examined.
    if (!fn(oid, value, ident)) return true;
  }
}

void x509p_copy_text(char *buf, uint32_t size, const uint8_t *data, uint32_t len) {
  // size must be at least 1, or size - 1 would wrap; the public functions reject 0 beforehand.
  // Longer text is cut to leave room for the terminator: five characters into a buffer of 4 keep
  // three.
  const uint32_t n = len < size - 1 ? len : size - 1;
  std::memcpy(buf, data, n);
  buf[n] = '\0';
}

}  // namespace

uint32_t secx509_dn_to_text(const secx509_dn *name, char *buf, uint32_t size, char separator) {
  if (name == nullptr || buf == nullptr || size == 0) return SECX509_INVALID;
  uint32_t pos = 0;
  buf[0] = '\0';
  const bool ok = x509p_each_attr(name, [&](const secasn1_data_type &, const secasn1_data_type &value, uint8_t) {
    // Only the values are written, without their attribute types: A and B with a comma give "A,B".
    // Text that does not fit is cut, and the result is still SECX509_OK.
    for (uint32_t i = 0; i < value.len && pos < size - 1; ++i) buf[pos++] = static_cast<char>(value.data[i]);
    if (pos < size - 1) buf[pos++] = separator;
    return true;
  });
  if (!ok) {
    // Some values may already have been written before the malformed part was met, so the partial
    // text is dropped.
    buf[0] = '\0';
    return SECX509_INVALID;
  }
  // The last separator becomes the terminator.
  if (pos > 0 && buf[pos - 1] == separator) --pos;
  buf[pos] = '\0';
  return SECX509_OK;
}

uint32_t secx509_dn_get_attr(const secx509_dn *name, const uint8_t *oid, uint32_t oid_len, uint8_t tag,
                             char *buf, uint32_t size) {
  if (name == nullptr || oid == nullptr || buf == nullptr || size == 0) return 0;
  uint32_t result = 0;
  x509p_each_attr(name, [&](const secasn1_data_type &o, const secasn1_data_type &value, uint8_t ident) {
    // The low five bits must equal tag and the top two must be 0, the universal class; the
    // constructed bit is ignored. An identifier of 0x0C matches tag 12, while 0x8C does not.
    if (x509p_oid_is(o, oid, oid_len) && (ident & 0x1F) == tag && (ident >> 6) == 0) {
      x509p_copy_text(buf, size, value.data, value.len);
      // Reports the full length plus the terminator even if the copy was cut, so a result above
      // size tells the caller that the text is incomplete. 0 means that no attribute matched.
      result = static_cast<uint32_t>(value.len) + 1;
      return false;
    }
    return true;
  });
  return result;
}

uint32_t secx509_get_subject_name(const secx509_cert *cert, char *buf, uint32_t size) {
  if (cert == nullptr || buf == nullptr || size == 0) return SECX509_INVALID;
  const uint8_t *cn = nullptr;
  uint32_t cn_len = 0;
  bool org = false;
  const bool ok = x509p_each_attr(&cert->subject, [&](const secasn1_data_type &o, const secasn1_data_type &value, uint8_t) {
    // An organization wins over a common name wherever it stands, and the first one ends the walk.
    // Common names are only remembered, because an organization may still follow; with several of
    // them the last one is used.
    if (x509p_oid_is(o, kOidOrganization)) {
      x509p_copy_text(buf, size, value.data, value.len);
      org = true;
      return false;
    }
    if (x509p_oid_is(o, kOidCommonName)) {
      cn = value.data;
      cn_len = value.len;
    }
    return true;
  });
  if (!ok) return SECX509_INVALID;
  if (org) return SECX509_OK;
  if (cn != nullptr) {
    x509p_copy_text(buf, size, cn, cn_len);
    return SECX509_OK;
  }
  // With neither attribute present, all values of the subject are joined with commas; an empty
  // subject gives an empty string.
  return secx509_dn_to_text(&cert->subject, buf, size, ',');
}
