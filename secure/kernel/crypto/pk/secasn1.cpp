// ASN.1 reader over bounded views.
#include "secure/kernel/crypto/pk/secasn1.h"

#include <cstddef>

namespace {

// Tag value of an identifier octet: universal -> the number, context ->
// the whole octet, application and private -> 0.
uint8_t asn1_tag_value(uint8_t t) {
  switch (t >> 6) {
    // The constructed bit is dropped for universal tags, so 0x30 reads as 0x10; a context tag such
    // as 0xA0 keeps it.
    case 0: return static_cast<uint8_t>(t & 0x1F);
    case 2: return t;
    default: return 0;
  }
}

// One identifier within [*cur, end): one octet, or two for a high tag
// number whose second octet ends the number.
uint32_t asn1_tag_at(const uint8_t **cur, const uint8_t *end, uint8_t *tag) {
  const uint8_t *p = *cur;
  if (p >= end) return SECASN1_INVALID;
  const uint8_t t = *p++;
  if ((t & 0x1F) == 0x1F) {
    // A set top bit in the second octet means the number goes on, which is refused. The number
    // itself is skipped, so a universal high tag is reported as 0x1F.
    if (p >= end || (*p & 0x80) != 0) return SECASN1_INVALID;
    ++p;
  }
  *tag = asn1_tag_value(t);
  *cur = p;
  return SECASN1_OK;
}

// One length within [*cur, end): short form, or one or two long-form
// octets; 0x80 is indefinite. Strict refuses indefinite and lengths not
// written in their shortest form.
uint32_t asn1_length_at(const uint8_t **cur, const uint8_t *end, uint8_t strict, uint16_t *len,
                        uint8_t *indefinite) {
  // Parsing runs on a copy, so the caller's cursor moves only on success; *len and *indefinite may
  // have been written even when the call fails.
  const uint8_t *p = *cur;
  if (p >= end) return SECASN1_INVALID;
  const uint8_t first = *p++;
  *indefinite = 0;
  if (first < 0x80) {
    *len = first;
  } else if (first == 0x80) {
    if (strict != 0) return SECASN1_INVALID;
    *indefinite = 1;
    *len = 0xFFFF;
  } else if (first == 0x81) {
    if (p >= end) return SECASN1_INVALID;
    *len = *p++;
    // 81 05 encodes 5, which fits the short form, so strict mode refuses it while the lenient mode
    // reads 5.
    if (strict != 0 && *len < 0x80) return SECASN1_INVALID;
  } else if (first == 0x82) {
    if (end - p < 2) return SECASN1_INVALID;
    *len = static_cast<uint16_t>((p[0] << 8) | p[1]);
    p += 2;
    // Two octets are justified only from 256 up: 82 01 00 passes, 82 00 FF does not.
    if (strict != 0 && *len < 0x100) return SECASN1_INVALID;
  } else {
    return SECASN1_INVALID;
  }
  *cur = p;
  return SECASN1_OK;
}

bool asn1_at_eoc(const uint8_t *p, const uint8_t *end) { return end - p >= 2 && p[0] == 0 && p[1] == 0; }

// Bytes the view may still read.
size_t asn1_left(const secasn1_data_type *v) {
  // An indefinite view is bounded by end, since its len is only the 0xFFFF filler; a definite view
  // is bounded by len.
  if (v->indefinite != 0) return v->data < v->end ? static_cast<size_t>(v->end - v->data) : 0;
  return v->len;
}

}  // namespace

uint32_t secasn1_start_bounded(const uint8_t *der, uint32_t der_len, uint8_t strict,
                               secasn1_data_type *out) {
  if (out == nullptr || der == nullptr) return SECASN1_BAD_ARG;
  const uint8_t *end = der + der_len;
  const uint8_t *p = der;
  if (p >= end) return SECASN1_INVALID;
  const uint8_t ident = *p;
  uint8_t tag = 0;
  if (asn1_tag_at(&p, end, &tag) != SECASN1_OK) return SECASN1_INVALID;
  uint16_t len = 0;
  uint8_t indef = 0;
  if (asn1_length_at(&p, end, strict, &len, &indef) != SECASN1_OK) return SECASN1_INVALID;
  // Tested after the length is parsed, so a malformed length reports SECASN1_INVALID even under
  // another tag.
  if ((ident >> 6) != 0 || tag != 0x10) return SECASN1_OTHER_TAG;
  // Compares against the bytes remaining instead of forming p + len first, which could point past
  // the buffer.
  if (indef == 0 && static_cast<size_t>(end - p) < len) return SECASN1_INVALID;
  out->data = p;
  out->len = len;
  out->indefinite = indef;
  out->strict = strict;
  // A definite view ends with its contents, and bytes after the sequence are not reported. An
  // indefinite one can only be bounded by the buffer until its end marker is met.
  out->end = indef != 0 ? end : p + len;
  return SECASN1_OK;
}

uint32_t secasn1_start(const uint8_t *der, secasn1_data_type *out) {
  if (out == nullptr || der == nullptr) return SECASN1_BAD_ARG;
  // Identifier and length take at most 4 bytes; the contents are bounded
  // by the length read (which the caller checks against its buffer).
  secasn1_data_type v{};
  const uint32_t r = secasn1_start_bounded(der, 4 + 0xFFFF, 0, &v);
  if (r != SECASN1_OK) return r;
  // An indefinite length would leave the view bounded only by the assumed size, not by a length
  // that was read.
  if (v.indefinite != 0) return SECASN1_INVALID;
  *out = v;
  return SECASN1_OK;
}

// Opens the next element of outer as inner and moves outer on. outer changes only on success, so
// after SECASN1_OTHER_TAG the caller can try another tag, as for an optional field. An
// expected_tag of 0 takes any tag.
uint32_t secasn1_next_field(secasn1_data_type *outer, secasn1_data_type *inner, uint8_t expected_tag) {
  if (outer == nullptr || inner == nullptr || outer->data == nullptr) return SECASN1_BAD_ARG;
  const size_t left = asn1_left(outer);
  if (left == 0) return SECASN1_NO_DATA;
  // Inside an indefinite view the 00 00 marker means the end of the fields, not an element of its
  // own.
  if (outer->indefinite != 0 && asn1_at_eoc(outer->data, outer->end)) return SECASN1_NO_DATA;
  if (left == 1) return SECASN1_INVALID;
  const uint8_t *limit = outer->data + left;
  const uint8_t *p = outer->data;
  uint8_t tag = 0;
  if (asn1_tag_at(&p, limit, &tag) != SECASN1_OK) return SECASN1_INVALID;
  if (expected_tag != 0 && tag != expected_tag) return SECASN1_OTHER_TAG;
  uint16_t len = 0;
  uint8_t indef = 0;
  if (asn1_length_at(&p, limit, outer->strict, &len, &indef) != SECASN1_OK) return SECASN1_INVALID;
  // When a tag is named, only a sequence may have indefinite length.
  if (indef != 0 && expected_tag != 0 && expected_tag != 0x10) return SECASN1_INVALID;
  if (indef == 0 && static_cast<size_t>(limit - p) < len) return SECASN1_INVALID;
  const size_t header = static_cast<size_t>(p - outer->data);
  inner->data = p;
  inner->len = len;
  inner->indefinite = indef;
  inner->strict = outer->strict;
  inner->end = indef != 0 ? limit : p + len;
  // A definite element is skipped whole. For an indefinite one outer stops at the start of its
  // contents, because the size is not yet known; secasn1_close_sequence moves it on later.
  outer->data = indef != 0 ? p : p + len;
  // With 10 bytes left and the element 02 03 plus three content bytes, 10 - 2 - 3 leaves 5. An
  // indefinite outer keeps its filler len.
  if (outer->indefinite == 0) outer->len = static_cast<uint16_t>(outer->len - header - (indef != 0 ? 0 : len));
  return SECASN1_OK;
}

uint32_t secasn1_close_sequence(secasn1_data_type *outer, secasn1_data_type *inner) {
  if (outer == nullptr || inner == nullptr) return SECASN1_BAD_ARG;
  if (inner->indefinite == 0) {
    // Once a definite inner is fully read, its position equals the one outer was already moved to;
    // anything else means unread bytes or a view that does not belong to this outer.
    return inner->len == 0 && outer->data == inner->data ? SECASN1_OK : SECASN1_INVALID;
  }
  if (inner->data < outer->data || !asn1_at_eoc(inner->data, inner->end)) return SECASN1_INVALID;
  const uint8_t *next = inner->data + 2;
  // Counts from where outer stopped, at the start of inner's contents, through the two marker
  // bytes: 6 bytes of contents make 8.
  const size_t moved = static_cast<size_t>(next - outer->data);
  if (outer->indefinite == 0) {
    // Keeps the 16-bit subtraction below from wrapping.
    if (moved > outer->len) return SECASN1_INVALID;
    outer->len = static_cast<uint16_t>(outer->len - moved);
  }
  outer->data = next;
  return SECASN1_OK;
}

uint32_t secasn1_end(const secasn1_data_type *view) {
  if (view == nullptr) return SECASN1_BAD_ARG;
  if (view->indefinite == 0) return view->len == 0 ? SECASN1_OK : SECASN1_INVALID;
  return asn1_at_eoc(view->data, view->end) ? SECASN1_OK : SECASN1_INVALID;
}

uint32_t secasn1_decode_bit_string(const secasn1_data_type *field, secasn1_bit_string_type *out) {
  if (field == nullptr || out == nullptr) return SECASN1_BAD_ARG;
  // The length test comes before data[0] is read, so an empty field is never dereferenced. The
  // first octet counts the unused bits of the last one and cannot exceed 7.
  if (field->indefinite != 0 || field->len == 0 || field->data[0] > 7) return SECASN1_INVALID;
  out->unused_bits = field->data[0];
  // Points into the field without copying, so the source buffer must outlive the result.
  out->data = field->data + 1;
  out->len = static_cast<uint16_t>(field->len - 1);
  return SECASN1_OK;
}

uint32_t secasn1_decode_boolean(const secasn1_data_type *field, uint8_t *out) {
  if (field == nullptr || out == nullptr) return SECASN1_BAD_ARG;
  // Exactly one content octet is required; any nonzero value then reads as true, not just 0xFF.
  if (field->indefinite != 0 || field->len != 1) return SECASN1_INVALID;
  *out = field->data[0] != 0 ? 1 : 0;
  return SECASN1_OK;
}

uint32_t secasn1_read_integer(const uint8_t *p, const uint8_t *end, uint8_t ident, const uint8_t **content,
                              uint32_t *content_len, uint32_t *element_len) {
  if (p == nullptr || end == nullptr || content == nullptr || content_len == nullptr || element_len == nullptr) {
    return SECASN1_BAD_ARG;
  }
  if (p >= end) return SECASN1_NO_DATA;
  const uint8_t *q = p;
  const uint8_t id = *q++;
  // The constructed form of the same tag is an INTEGER that DER forbids.
  if (id == (ident | 0x20)) return SECASN1_INVALID;
  if (id != ident) return SECASN1_OTHER_TAG;
  uint16_t len = 0;
  uint8_t indefinite = 0;
  // Strict is fixed to 1, so an INTEGER needs a shortest-form definite length even inside a
  // lenient view.
  if (asn1_length_at(&q, end, 1, &len, &indefinite) != SECASN1_OK) return SECASN1_INVALID;
  if (len == 0 || static_cast<size_t>(end - q) < len) return SECASN1_INVALID;
  // Refuses a redundant sign octet: 00 7F must be written 7F and FF 80 must be written 80, while
  // 00 80 stays, since 80 alone would be negative. The sign octet remains part of the content
  // returned.
  if (len > 1 && ((q[0] == 0x00 && q[1] < 0x80) || (q[0] == 0xFF && q[1] >= 0x80))) return SECASN1_INVALID;
  *content = q;
  *content_len = len;
  *element_len = static_cast<uint32_t>(q - p) + len;
  return SECASN1_OK;
}

// Works like secasn1_next_field but matches the raw identifier octet and applies the INTEGER
// rules. outer is unchanged unless the call succeeds.
uint32_t secasn1_next_integer(secasn1_data_type *outer, secasn1_data_type *inner, uint8_t ident) {
  if (outer == nullptr || inner == nullptr || outer->data == nullptr) return SECASN1_BAD_ARG;
  const size_t left = asn1_left(outer);
  if (left == 0) return SECASN1_NO_DATA;
  if (outer->indefinite != 0 && asn1_at_eoc(outer->data, outer->end)) return SECASN1_NO_DATA;
  const uint8_t *content = nullptr;
  uint32_t len = 0, element = 0;
  const uint32_t r = secasn1_read_integer(outer->data, outer->data + left, ident, &content, &len, &element);
  if (r != SECASN1_OK) return r;
  inner->data = content;
  inner->len = static_cast<uint16_t>(len);
  inner->indefinite = 0;
  inner->strict = outer->strict;
  inner->end = content + len;
  outer->data += element;
  if (outer->indefinite == 0) outer->len = static_cast<uint16_t>(outer->len - element);
  return SECASN1_OK;
}

uint32_t secasn1_read_tag(const uint8_t **cursor, uint8_t *tag) {
  if (cursor == nullptr || *cursor == nullptr || tag == nullptr) return SECASN1_BAD_ARG;
  // An accepted identifier has at most two octets, which sets the bound; the caller must make sure
  // both can be read.
  return asn1_tag_at(cursor, *cursor + 2, tag);
}

uint32_t secasn1_decode_length(const uint8_t **cursor, uint16_t *len) {
  if (cursor == nullptr || *cursor == nullptr || len == nullptr) return SECASN1_BAD_ARG;
  uint8_t indef = 0;
  // One octet plus at most two long-form ones gives the bound of 3, which the caller must have
  // readable. Lengths longer than necessary are accepted here.
  return asn1_length_at(cursor, *cursor + 3, 0, len, &indef);
}
