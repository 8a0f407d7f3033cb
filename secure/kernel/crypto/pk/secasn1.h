// Allocation-free reader of BER/DER-encoded ASN.1: views into the caller's
// buffer; opening a field gives a view of its contents and moves the
// enclosing view past it. Every view carries the end of the bytes it may
// read, so no length in the data can take a read outside the buffer.
#pragma once

#include <cstdint>

struct secasn1_data_type {
  const uint8_t *data;  // cursor: the next unread byte
  uint16_t len;         // bytes left (0xFFFF for an indefinite-length view)
  uint8_t indefinite;   // 1: the view ends at an end-of-contents marker 00 00
  uint8_t strict;       // 1: DER only: no indefinite and no overlong lengths
  const uint8_t *end;   // bound: no byte at or past it is read
};

struct secasn1_bit_string_type {
  const uint8_t *data;
  uint16_t len;
  uint8_t unused_bits;
};

enum : uint32_t {
  SECASN1_OK = 0,
  SECASN1_OTHER_TAG = 1,
  SECASN1_NO_DATA = 2,
  SECASN1_INVALID = 3,
  SECASN1_BAD_ARG = 4,
};

// Opens the outermost element (a universal SEQUENCE). The input length is
// not known here: the caller checks the returned len against its buffer.
// An indefinite length has no bound and is refused.
uint32_t secasn1_start(const uint8_t *der, secasn1_data_type *out);
// The same within der_len bytes: the element must fit in them. strict
// makes the whole walk DER-only.
uint32_t secasn1_start_bounded(const uint8_t *der, uint32_t der_len, uint8_t strict,
                               secasn1_data_type *out);
uint32_t secasn1_next_field(secasn1_data_type *outer, secasn1_data_type *inner, uint8_t expected_tag);
uint32_t secasn1_close_sequence(secasn1_data_type *outer, secasn1_data_type *inner);
uint32_t secasn1_end(const secasn1_data_type *view);
uint32_t secasn1_decode_bit_string(const secasn1_data_type *field, secasn1_bit_string_type *out);
uint32_t secasn1_decode_boolean(const secasn1_data_type *field, uint8_t *out);
// One INTEGER element in DER at the start of [p, end), its identifier octet
// `ident` (0x02, or an implicit context tag such as 0x82): primitive, a
// definite length written in its shortest form, at least one content byte,
// and contents in minimal two's complement (no leading 00 before a byte
// below 0x80, no leading FF before a byte from 0x80). On success *content
// and *content_len give the contents and *element_len the whole element.
// Returns SECASN1_OTHER_TAG for another identifier (nothing read),
// SECASN1_NO_DATA when p is at end, SECASN1_INVALID for any other encoding
// of an INTEGER or one that runs past end. Every parser of certificates in
// the kernel and the secure-app library's private-key parser read their
// INTEGERs with it, so that one value has one encoding wherever it is read.
uint32_t secasn1_read_integer(const uint8_t *p, const uint8_t *end, uint8_t ident, const uint8_t **content,
                              uint32_t *content_len, uint32_t *element_len);
// secasn1_next_field for an INTEGER in DER (secasn1_read_integer's rules,
// whatever the view's strictness): inner covers its contents and outer
// moves past it; on failure outer is unchanged.
uint32_t secasn1_next_integer(secasn1_data_type *outer, secasn1_data_type *inner, uint8_t ident);
uint32_t secasn1_read_tag(const uint8_t **cursor, uint8_t *tag);
uint32_t secasn1_decode_length(const uint8_t **cursor, uint16_t *len);
