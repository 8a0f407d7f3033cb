// PKCS #8 PrivateKeyInfo parser for RSA and P-256 keys over a small DER
// reader. Nothing is copied: the result is slices of the caller's buffer.
// Every length is checked against the bytes that remain in its container,
// in full width; indefinite lengths (not DER) are refused. INTEGERs are read
// by the kernel's DER INTEGER reader, the one its certificate parsers use,
// so that a value has one encoding wherever the secure world reads it.
// Beyond the encoding, the values must be ones a key can have: an odd
// modulus, a public exponent that is odd and at least 3, a private
// exponent below the modulus; a P-256 private key in [1, n - 1] and a
// public point on the curve (not the point at infinity).
#include <cstring>

#include "secure/appbase/ecc/p256/p256.h"
#include "secure/appbase/rsa/rsa.h"
#include "secure/kernel/crypto/pk/secasn1.h"

namespace {

constexpr uint8_t kTagInteger = 2;
constexpr uint32_t kTagBitString = 3;
constexpr uint32_t kTagOctetString = 4;
constexpr uint32_t kTagOid = 6;
constexpr uint32_t kTagSequence = 0x10;
constexpr uint32_t kTagContext1 = 0xA1;

constexpr int32_t kReadTag = 1, kReadExhausted = 2, kReadMalformed = 3, kReadMissing = 4;

// RFC 5915: the private key is an octet string of the order's size, the
// public key an uncompressed point (04, X, Y) of two coordinates that size.
constexpr uint32_t kP256Bytes = 32;

const uint8_t kOidRsa[9] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
const uint8_t kOidEcPublicKey[7] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
const uint8_t kOidPrime256v1[8] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};

// Reads identifier and length at p; on success *header is their size and
// *length the contents' size (not yet checked against the container).
int32_t read_header(const uint8_t* p, uint32_t avail, uint32_t* tag, uint32_t* header,
                    uint32_t* length) {
  if (avail == 0) return kReadExhausted;
  if (avail < 2) return kReadMalformed;
  sekra_der_cursor_t c{p, avail};
  int32_t r = sekra_der_read_tag(&c, tag);
  if (r != 0) return r;
  uint16_t len = 0;
  r = sekra_der_read_length(&c, &len);
  if (r != 0) return r;
  *header = static_cast<uint32_t>(c.pos - p);
  *length = len;
  return 0;
}

bool oid_is(const sekra_der_cursor_t& c, const uint8_t* oid, uint32_t n) {
  return c.remaining == n && std::memcmp(c.pos, oid, n) == 0;
}

// The container's next element as an INTEGER in DER (primitive, shortest
// length form, at least one content octet, minimal two's complement): the
// element covers its contents and the container moves past it. Reader
// codes; on failure the container is unchanged.
int32_t next_integer(sekra_der_cursor_t* container, sekra_der_cursor_t* element) {
  if (container->remaining == 0) return kReadExhausted;
  const uint8_t* content = nullptr;
  uint32_t length = 0, element_length = 0;
  const uint8_t* end = container->pos + container->remaining;
  const uint32_t r =
      secasn1_read_integer(container->pos, end, kTagInteger, &content, &length, &element_length);
  if (r == SECASN1_OTHER_TAG) return kReadTag;
  if (r != SECASN1_OK) return kReadMalformed;
  element->pos = content;
  element->remaining = length;
  container->pos += element_length;
  container->remaining -= element_length;
  return 0;
}

// A DER INTEGER above zero: no sign bit, and not the single octet 00 (the
// only DER form of zero).
bool positive(const sekra_der_cursor_t& c) {
  return (c.pos[0] & 0x80) == 0 && !(c.remaining == 1 && c.pos[0] == 0);
}

// A positive INTEGER's magnitude with leading zero octets dropped: all of
// them (strip_all) or only while it is longer than limit. 0 or malformed
// (not positive, or longer than limit).
int32_t integer_slice(const sekra_der_cursor_t& c, bool strip_all, uint32_t limit,
                      sekra_der_slice_t* out) {
  if (c.remaining == 0 || !positive(c)) return SEKRA_DER_MALFORMED;
  const uint8_t* p = c.pos;
  uint32_t n = c.remaining;
  if (strip_all) {
    while (n > 0 && *p == 0) {
      ++p;
      --n;
    }
    if (n == 0) return SEKRA_DER_MALFORMED;
  } else {
    while (n > limit && *p == 0) {
      ++p;
      --n;
    }
  }
  if (n > limit || n > 0xFFFF) return SEKRA_DER_MALFORMED;
  out->length = static_cast<uint16_t>(n);
  out->data = p;
  return 0;
}

// a < b for big-endian magnitudes (any leading zero octets). Every octet
// is examined whatever the values: a may be a private exponent.
bool magnitude_below(const sekra_der_slice_t& a, const sekra_der_slice_t& b) {
  const uint32_t width = a.length > b.length ? a.length : b.length;
  uint32_t borrow = 0;  // of a - b, from the least significant octet up
  for (uint32_t i = 0; i < width; ++i) {
    const uint32_t x = i < a.length ? a.data[a.length - 1 - i] : 0u;
    const uint32_t y = i < b.length ? b.data[b.length - 1 - i] : 0u;
    borrow = ((x - y - borrow) >> 8) & 1u;
  }
  return borrow != 0;
}

// A public exponent a key can have: odd and at least 3.
bool exponent_ok(const sekra_der_slice_t& e) {
  const uint8_t last = e.data[e.length - 1];
  if ((last & 1u) == 0) return false;
  for (uint32_t i = 0; i + 1 < e.length; ++i) {
    if (e.data[i] != 0) return true;
  }
  return last >= 3;
}

// The RSA values of a key: n odd, e odd and at least 3, d below n (d is
// above zero already, as every INTEGER here).
bool rsa_values_ok(const sekra_der_slice_t* s) {
  return (s[0].data[s[0].length - 1] & 1u) != 0 && exponent_ok(s[1]) && magnitude_below(s[2], s[0]);
}

// The P-256 private key in [1, n - 1], and the public point (X, Y) below p
// on the curve.
bool p256_values_ok(const sekra_der_slice_t& priv, const sekra_der_slice_t& x, const sekra_der_slice_t& y) {
  sekra_p256_num_t d;
  sekra_p256_load_bytes(&d, priv.data, priv.length);
  const bool d_ok = sekra_p256_scalar_ok(&d, 0) == 1;
  std::memset(&d, 0, sizeof d);
  sekra_p256_point_t q;
  sekra_p256_load_bytes(&q.x, x.data, x.length);
  sekra_p256_load_bytes(&q.y, y.data, y.length);
  q.infinity = 0;
  return d_ok && sekra_p256_on_curve(&q) == 1;
}

}  // namespace

int32_t sekra_der_read_tag(sekra_der_cursor_t* cursor, uint32_t* tag) {
  if (cursor == nullptr || tag == nullptr || cursor->pos == nullptr) return kReadMissing;
  if (cursor->remaining == 0) return kReadExhausted;
  const uint8_t* p = cursor->pos;
  const uint32_t avail = cursor->remaining;
  uint32_t pos = 0;
  const uint8_t id = p[pos++];
  if ((id & 0x1F) == 0x1F) {
    // High tag numbers: at most two further octets.
    if (pos >= avail) return kReadMalformed;
    if (p[pos++] & 0x80) {
      if (pos >= avail || (p[pos++] & 0x80)) return kReadMalformed;
    }
  }
  const uint8_t cls = id & 0xC0;
  *tag = cls == 0 ? (id & 0x1Fu) : cls == 0x80 ? id : 0;
  cursor->pos += pos;
  cursor->remaining -= pos;
  return 0;
}

int32_t sekra_der_read_length(sekra_der_cursor_t* cursor, uint16_t* length) {
  if (cursor == nullptr || length == nullptr || cursor->pos == nullptr) return kReadMissing;
  if (cursor->remaining == 0) return kReadMalformed;
  const uint8_t* p = cursor->pos;
  const uint32_t avail = cursor->remaining;
  uint32_t pos = 0;
  const uint8_t first = p[pos++];
  uint32_t len = 0;
  if (first < 0x80) {
    len = first;
  } else if (first == 0x81 || first == 0x82) {
    const uint32_t count = first & 0x7Fu;
    if (avail - pos < count) return kReadMalformed;
    for (uint32_t i = 0; i < count; ++i) len = (len << 8) | p[pos++];
  } else {
    return kReadMalformed;  // indefinite (0x80) or longer length forms
  }
  *length = static_cast<uint16_t>(len);
  cursor->pos += pos;
  cursor->remaining -= pos;
  return 0;
}

int32_t sekra_der_read_bitstring_head(sekra_der_cursor_t* cursor, uint8_t* unused_bits) {
  if (cursor == nullptr || unused_bits == nullptr || cursor->pos == nullptr) return kReadMissing;
  if (cursor->remaining == 0) return kReadExhausted;
  if (cursor->pos[0] > 7) return kReadMalformed;
  *unused_bits = cursor->pos[0];
  ++cursor->pos;
  --cursor->remaining;
  return 0;
}

int32_t sekra_der_read_boolean(const sekra_der_cursor_t* element, bool* flag) {
  if (element == nullptr || flag == nullptr || element->pos == nullptr) return kReadMissing;
  if (element->remaining != 1) return kReadMalformed;
  *flag = element->pos[0] != 0;
  return 0;
}

int32_t sekra_der_open_sequence(const uint8_t* data, uint32_t length, sekra_der_cursor_t* out) {
  if (data == nullptr || out == nullptr) return kReadMissing;
  uint32_t tag = 0, header = 0, len = 0;
  const int32_t r = read_header(data, length, &tag, &header, &len);
  if (r != 0) return r;
  if (tag != kTagSequence) return kReadTag;
  out->pos = data + header;
  out->remaining = len;  // the caller compares header + len with its length
  return 0;
}

int32_t sekra_der_next(sekra_der_cursor_t* container, sekra_der_cursor_t* element,
                       uint32_t expected_tag) {
  if (container == nullptr || element == nullptr || container->pos == nullptr) return kReadMissing;
  uint32_t tag = 0, header = 0, len = 0;
  const int32_t r = read_header(container->pos, container->remaining, &tag, &header, &len);
  if (r != 0) return r;
  if (expected_tag != 0 && tag != expected_tag) return kReadTag;
  if (len > container->remaining - header) return kReadMalformed;
  element->pos = container->pos + header;
  element->remaining = len;
  container->pos += header + len;
  container->remaining -= header + len;
  return 0;
}

int32_t sekra_der_check_end(const sekra_der_cursor_t* cursor) {
  if (cursor == nullptr) return kReadMissing;
  return cursor->remaining == 0 ? 0 : kReadMalformed;
}

int32_t sekra_der_leave(sekra_der_cursor_t* container, const sekra_der_cursor_t* element) {
  if (container == nullptr || element == nullptr) return kReadMissing;
  // sekra_der_next has already moved the container past the element: the
  // element must be used up and end exactly where the container stands.
  if (element->remaining != 0 || element->pos != container->pos) return kReadMalformed;
  return 0;
}

int32_t sekra_rsa_parse_private_key(const uint8_t* der, uint32_t length, sekra_der_key_t* out) {
  if (der == nullptr) return SEKRA_DER_MISSING;
  sekra_der_cursor_t top;
  if (sekra_der_open_sequence(der, length, &top) != 0) return SEKRA_DER_MALFORMED;
  if (static_cast<uint64_t>(top.pos - der) + top.remaining != length) {
    return SEKRA_DER_LENGTH_MISMATCH;
  }
  if (out == nullptr) return SEKRA_DER_MALFORMED;
  std::memset(out, 0, sizeof *out);
  sekra_der_cursor_t el, alg, oid;
  if (next_integer(&top, &el) != 0 || el.remaining != 1) return SEKRA_DER_MALFORMED;
  out->version = el.pos[0];
  if (out->version != 0) return SEKRA_DER_UNSUPPORTED;
  if (sekra_der_next(&top, &alg, kTagSequence) != 0 || sekra_der_next(&alg, &oid, kTagOid) != 0) {
    return SEKRA_DER_MALFORMED;
  }
  if (oid_is(oid, kOidRsa, sizeof kOidRsa)) {
    out->kind = 0;
    if (sekra_der_next(&alg, &el, 0) != 0) return SEKRA_DER_MALFORMED;
  } else if (oid_is(oid, kOidEcPublicKey, sizeof kOidEcPublicKey)) {
    out->kind = 1;
    if (sekra_der_next(&alg, &el, kTagOid) != 0) return SEKRA_DER_MALFORMED;
    if (!oid_is(el, kOidPrime256v1, sizeof kOidPrime256v1)) return SEKRA_DER_UNSUPPORTED;
  } else {
    return SEKRA_DER_UNSUPPORTED;
  }
  if (sekra_der_leave(&top, &alg) != 0) return SEKRA_DER_MALFORMED;
  sekra_der_cursor_t octets, seq;
  if (sekra_der_next(&top, &octets, kTagOctetString) != 0 ||
      sekra_der_next(&octets, &seq, kTagSequence) != 0 ||
      next_integer(&seq, &el) != 0 || el.remaining != 1) {
    return SEKRA_DER_MALFORMED;
  }
  out->inner_version = el.pos[0];
  if (out->kind == 0) {
    if (out->inner_version != 0) return SEKRA_DER_MALFORMED;
    sekra_der_cursor_t ints[8];
    for (auto& c : ints) {
      if (next_integer(&seq, &c) != 0) return SEKRA_DER_MALFORMED;
    }
    sekra_der_slice_t* s = out->slice;
    if (integer_slice(ints[0], true, 512, &s[0]) != 0) return SEKRA_DER_MALFORMED;
    const uint32_t n_len = s[0].length;
    if (integer_slice(ints[1], false, n_len, &s[1]) != 0 ||
        integer_slice(ints[2], false, n_len, &s[2]) != 0 ||
        integer_slice(ints[3], true, n_len, &s[3]) != 0 ||
        integer_slice(ints[4], true, n_len, &s[4]) != 0 ||
        integer_slice(ints[5], false, s[3].length, &s[5]) != 0 ||
        integer_slice(ints[6], false, s[4].length, &s[6]) != 0 ||
        integer_slice(ints[7], false, s[3].length, &s[7]) != 0 || !rsa_values_ok(s)) {
      return SEKRA_DER_MALFORMED;
    }
  } else {
    if (out->inner_version != 1) return SEKRA_DER_UNSUPPORTED;
    sekra_der_cursor_t priv, ctx1, bits;
    if (sekra_der_next(&seq, &priv, kTagOctetString) != 0 || priv.remaining != kP256Bytes ||
        sekra_der_next(&seq, &ctx1, kTagContext1) != 0 ||
        sekra_der_next(&ctx1, &bits, kTagBitString) != 0 || sekra_der_leave(&seq, &ctx1) != 0 ||
        bits.remaining < 2 || bits.pos[0] != 0) {
      return SEKRA_DER_MALFORMED;
    }
    out->slice[0] = {static_cast<uint16_t>(priv.remaining), priv.pos};
    const uint32_t rest = bits.remaining - 2;
    // Only an uncompressed point: the single octet 00 (00 00 with the bit
    // string's count of unused bits) is the point at infinity, which no
    // private key in [1, n - 1] has for its public key.
    if (bits.pos[1] != 4 || rest != 2 * kP256Bytes) return SEKRA_DER_MALFORMED;
    out->slice[1] = {static_cast<uint16_t>(rest / 2), bits.pos + 2};
    out->slice[2] = {static_cast<uint16_t>(rest / 2), bits.pos + 2 + rest / 2};
    if (!p256_values_ok(out->slice[0], out->slice[1], out->slice[2])) return SEKRA_DER_MALFORMED;
    const uint8_t format = 4;
    const uint16_t curve = 7;
    uint8_t* raw = reinterpret_cast<uint8_t*>(&out->slice[3]);
    std::memcpy(raw, &format, 1);
    std::memcpy(raw + 2, &curve, 2);
  }
  if (sekra_der_leave(&octets, &seq) != 0 || sekra_der_leave(&top, &octets) != 0 ||
      sekra_der_check_end(&top) != 0) {
    return SEKRA_DER_MALFORMED;
  }
  return 0;
}
