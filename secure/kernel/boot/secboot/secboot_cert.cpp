/*
 * Reads the certificates of a boot chain from DER and checks how they fit together, leaving the
 * signatures to the caller. A cursor walks nested elements: entering one yields a child cursor for
 * its contents and moves the parent past it, while a failed attempt leaves the parent in place.
 * The results are views into the chain buffer, which must outlive them. The chain parser fills in
 * the certificates and the leaf's subject fields first; names, key ids, usage and path lengths are
 * compared afterwards.
 */
#include "secure/kernel/boot/secboot/secboot_cert.h"

#include <cstring>
#include <initializer_list>

#include "secure/kernel/boot/storage/oem_options.h"
#include "secure/kernel/crypto/pk/secasn1.h"

namespace {

// Universal tags are compared as bare numbers, since secboot_der_read_tag removes the constructed
// bit: a SEQUENCE, 0x30 in the data, is 16 here. Context tags keep their whole byte and are
// written as such in the code, for example 0xA3.
constexpr uint32_t kTagBoolean = 1, kTagInteger = 2, kTagBitString = 3, kTagOctetString = 4, kTagOid = 6;
constexpr uint32_t kTagUtcTime = 23, kTagSequence = 16, kTagSet = 17;

// Contents only, without tag and length, because oid_is compares what a child cursor covers.
constexpr uint8_t kOidSha1Rsa[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05};
constexpr uint8_t kOidSha256Rsa[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
constexpr uint8_t kOidRsa[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

bool oid_is(const secboot_der &c, const uint8_t *oid, uint32_t n) {
  return c.remaining == n && std::memcmp(c.p, oid, n) == 0;
}

// Extension OIDs 2.5.29.x: 55 1D x.
int32_t ext_id(const secboot_der &c) {
  // Other OIDs give -1, which no case in parse_extensions matches, so they are treated as unknown
  // extensions.
  if (c.remaining != 3 || c.p[0] != 0x55 || c.p[1] != 0x1D) return -1;
  return c.p[2];
}

// A view of what the cursor has left, not a copy.
secboot_bytes bytes_of(const secboot_der &c) { return {c.p, c.remaining}; }

// Drops leading zero bytes.
secboot_bytes strip(secboot_bytes b) {
  // DER puts a zero byte before a positive INTEGER whose top bit is set, so a 2048-bit modulus
  // arrives as 257 bytes and leaves as 256. A value of only zeros becomes empty.
  while (b.len > 0 && b.p[0] == 0) {
    ++b.p;
    --b.len;
  }
  return b;
}

// The next element of parent as an INTEGER in DER (identifier ident), read
// by the kernel's one DER INTEGER reader: child covers its contents. 0, 1
// another element, 2 none left, 3 malformed; parent is unchanged unless 0.
uint32_t enter_integer(secboot_der *parent, secboot_der *child, uint8_t ident) {
  if (parent->remaining == 0 || parent->p >= parent->end) return 2;
  const uint8_t *content = nullptr;
  uint32_t len = 0, element = 0;
  // The reader gets the nearer of the two limits, so an integer cannot reach beyond its enclosing
  // element.
  const uint8_t *end = parent->p + parent->remaining;
  if (end > parent->end) end = parent->end;
  switch (secasn1_read_integer(parent->p, end, ident, &content, &len, &element)) {
    case SECASN1_OK:
      break;
    case SECASN1_OTHER_TAG:
      return 1;
    case SECASN1_NO_DATA:
      return 2;
    default:
      return 3;
  }
  child->p = content;
  child->end = content + len;
  child->remaining = len;
  // The parent moves by the whole element, header included, and only after a successful read. This
  // is what lets callers probe for an optional integer.
  parent->p += element;
  parent->remaining -= element;
  return 0;
}

// A key's modulus or exponent: an INTEGER in DER that is positive.
uint32_t enter_positive_integer(secboot_der *parent, secboot_der *child) {
  const uint32_t rc = enter_integer(parent, child, kTagInteger);
  if (rc != 0) return rc;
  // In two's complement a set top bit makes the number negative, which no modulus or exponent may
  // be; it counts as malformed.
  return (child->p[0] & 0x80) == 0 ? 0 : 3;
}

// Names and key ids are equal only byte for byte, so the same name in another string type or
// letter case does not match. Two empty values are equal, and memcmp is not called for them.
bool same(const secboot_bytes &a, const secboot_bytes &b) {
  return a.len == b.len && (a.len == 0 || std::memcmp(a.p, b.p, a.len) == 0);
}

// An unknown algorithm is no error at this point but becomes 4, which secboot_parse_cert answers
// with 9 when it is the certificate's signature algorithm. This keeps unsupported apart from
// malformed, which is 3.
uint32_t parse_alg(secboot_der *parent, uint32_t *alg) {
  secboot_der seq{}, oid{};
  uint32_t rc = secboot_der_enter(parent, &seq, kTagSequence);
  if (rc != 0) return 3;
  if (secboot_der_enter(&seq, &oid, kTagOid) != 0) return 3;
  if (oid_is(oid, kOidSha1Rsa, 9)) {
    *alg = 2;
  } else if (oid_is(oid, kOidSha256Rsa, 9)) {
    *alg = 3;
  } else {
    *alg = 4;
  }
  return 0;  // parameters are not interpreted
}

// A Name: SEQUENCE of SETs of SEQUENCE {OID, value}, checked for shape.
uint32_t parse_name(secboot_der *parent, secboot_bytes *out) {
  secboot_der name{};
  if (secboot_der_enter(parent, &name, kTagSequence) != 0) return 3;
  *out = bytes_of(name);
  // The walk only proves the structure; the bytes themselves were handed out above, without the
  // outer header. An empty name is accepted and gives a length of zero.
  while (!secboot_der_at_end(&name)) {
    secboot_der set{};
    if (secboot_der_enter(&name, &set, kTagSet) != 0) return 3;
    while (!secboot_der_at_end(&set)) {
      secboot_der atv{}, oid{}, value{};
      if (secboot_der_enter(&set, &atv, kTagSequence) != 0 || secboot_der_enter(&atv, &oid, kTagOid) != 0 ||
          secboot_der_enter(&atv, &value, SECBOOT_DER_ANY) != 0 || secboot_der_expect_end(&atv) != 0) {
        return 3;
      }
    }
  }
  return 0;
}

// Gives -1 for a character that is no hex digit. The subject scan takes capitals only, while
// secboot_get_ou_field lets an option decide about small letters.
int hex_nibble(uint8_t ch, bool lower_ok) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (lower_ok && ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// The subject scan's value: digits fill from the top nibble down; the first
// other character stops the parse.
uint64_t subject_value(const uint8_t *p) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    const int n = hex_nibble(p[i], false);
    if (n < 0) break;
    // The first digit goes to bits 60 to 63. Sixteen digits 000000030000000C give
    // 0x000000030000000C, but a value that breaks off after 12 gives 0x1200000000000000, not 0x12.
    v |= uint64_t(n) << (60 - 4 * i);
  }
  return v;
}

bool name_at(const secboot_bytes &s, uint32_t i, const char *name) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(name));
  return i + n <= s.len && std::memcmp(s.p + i, name, n) == 0;
}

// Looks for field names anywhere in the raw bytes of the subject, without regard to its inner
// structure. A value is written as 16 digits, one separator and then the name, as in
// 000000000000000C SW_ID. If a name occurs again, the later value wins; fields that do not occur
// keep what the caller preset.
void scan_subject(const secboot_bytes &s, secboot_cert_fields *f) {
  for (uint32_t i = 0; i < s.len; ++i) {
    // The value starts 17 bytes before its name, so a name nearer to the start has no room for
    // one. The hash names below carry no value and are recognised at any position.
    if (i >= 17) {
      const uint8_t *value = s.p + i - 17;
      if (name_at(s, i, "CRASH_DUMP")) {
        f->crash_dump = subject_value(value);
        continue;
      }
      if (name_at(s, i, "DEBUG")) {
        f->debug = subject_value(value);
        continue;
      }
      if (name_at(s, i, "SW_ID")) {
        f->sw_id = subject_value(value);
        continue;
      }
      if (name_at(s, i, "HW_ID")) {
        f->hw_id = subject_value(value);
        continue;
      }
    }
    if (name_at(s, i, "SHA1")) f->hash = 1;
    if (name_at(s, i, "SHA256")) f->hash = 2;
  }
}

// Collects the extensions that the chain checks use. Without the wrapper it returns 0 and leaves
// the cursor as it was; should some other element stand there, the end test in secboot_parse_cert
// refuses it.
uint32_t parse_extensions(secboot_der *tbs, secboot_cert *c) {
  secboot_der wrap{}, list{};
  if (secboot_der_enter(tbs, &wrap, 0xA3) != 0) return 0;  // optional
  c->has_extensions = true;
  if (secboot_der_enter(&wrap, &list, kTagSequence) != 0 || secboot_der_expect_end(&wrap) != 0) return 3;
  while (!secboot_der_at_end(&list)) {
    secboot_der ext{}, oid{}, crit{}, value{};
    if (secboot_der_enter(&list, &ext, kTagSequence) != 0 || secboot_der_enter(&ext, &oid, kTagOid) != 0) return 3;
    bool critical = false;
    // The flag is optional and defaults to false. If the next element is not a BOOLEAN, the cursor
    // has not moved and the value is read from there.
    if (secboot_der_enter(&ext, &crit, kTagBoolean) == 0 && secboot_der_boolean(&crit, &critical) != 0) return 3;
    if (secboot_der_enter(&ext, &value, kTagOctetString) != 0 || secboot_der_expect_end(&ext) != 0) return 3;
    switch (ext_id(oid)) {
      case 35: {  // authority key identifier
        if (critical) return 3;
        secboot_der seq{};
        if (secboot_der_enter(&value, &seq, kTagSequence) != 0) return 3;
        while (!secboot_der_at_end(&seq)) {
          secboot_der item{};
          uint32_t tag = 0, len = 0;
          // Entering an element does not report its tag, so the header is first read on a copy of
          // the cursor. The tag then decides which field the contents belong to.
          secboot_der peek = seq;
          if (secboot_der_read_header(&peek, &tag, &len) != 0) return 3;
          // The serial [2] is an INTEGER (implicitly tagged), read as one.
          if (tag == 0x82 ? enter_integer(&seq, &item, 0x82) != 0
                          : secboot_der_enter(&seq, &item, SECBOOT_DER_ANY) != 0) {
            return 3;
          }
          if (tag == 0x80) c->auth_key_id = bytes_of(item);
          if (tag == 0xA1) {
            secboot_der dn{};
            if (secboot_der_enter(&item, &dn, 0xA4) != 0) return 3;
            secboot_bytes nm{};
            if (parse_name(&dn, &nm) != 0) return 3;
            c->auth_issuer = nm;
          }
          if (tag == 0x82) c->auth_serial = bytes_of(item);
        }
        break;
      }
      case 14: {  // subject key identifier
        if (critical) return 3;
        secboot_der id{};
        if (secboot_der_enter(&value, &id, kTagOctetString) != 0) return 3;
        c->subject_key_id = bytes_of(id);
        break;
      }
      case 15: {  // key usage
        secboot_der bits = value;
        secboot_der bs{};
        if (secboot_der_enter(&bits, &bs, kTagBitString) != 0 || secboot_der_bit_string(&bs) != 0) return 3;
        c->key_usage_present = true;
        // The nine usage bits are packed into one number: the first byte doubled, plus the top bit
        // of the second. A first byte of 0x04, certificate signing, becomes 8, the bit that
        // secboot_check_cert_link tests. An empty bit string means no usage at all.
        c->key_usage = bs.remaining >= 1 ? uint32_t{bs.p[0]} * 2 : 0;
        if (bs.remaining >= 2 && (bs.p[1] & 0x80) != 0) c->key_usage += 1;
        break;
      }
      case 37: {  // extended key usage
        secboot_der seq{};
        if (secboot_der_enter(&value, &seq, kTagSequence) != 0) return 3;
        // The purposes are checked for form but not kept; only the presence of the extension is
        // noted.
        while (!secboot_der_at_end(&seq)) {
          secboot_der o{};
          if (secboot_der_enter(&seq, &o, kTagOid) != 0) return 3;
        }
        c->ext_key_usage = true;
        break;
      }
      case 17: {  // subject alternative name
        // An alternative name matters only when the subject is empty. It then has to be critical
        // and must begin with a directory name, which takes the subject's place in the issuer
        // comparison.
        if (c->subject.len != 0) break;
        if (!critical) return 3;
        secboot_der seq{}, dn{};
        if (secboot_der_enter(&value, &seq, kTagSequence) != 0 || secboot_der_enter(&seq, &dn, 0xA4) != 0) return 3;
        if (parse_name(&dn, &c->subject) != 0) return 3;
        break;
      }
      case 19: {  // basic constraints
        secboot_der seq{};
        if (secboot_der_enter(&value, &seq, kTagSequence) != 0) return 3;
        c->basic_constraints = true;
        c->ca = false;
        // -1 stands for no limit on the path length, as opposed to 0, which allows no further
        // issuer below this one.
        c->path_len = -1;
        secboot_der b{};
        if (secboot_der_enter(&seq, &b, kTagBoolean) == 0 && secboot_der_boolean(&b, &c->ca) != 0) return 3;
        secboot_der n{};
        // The length is optional: results 1 and 2 mean that it is absent and leave the limit open,
        // while 3 is a malformed integer. One content byte is the most that is accepted.
        const uint32_t rc = enter_integer(&seq, &n, kTagInteger);
        if (rc == 3) return 3;
        if (rc == 0) {
          if (n.remaining != 1) return 3;
          c->path_len = n.p[0];
        }
        break;
      }
      case 30:
      case 36:
      case 32:
        break;
      default:
        // X.509 requires a certificate to be rejected if it has a critical extension the reader
        // does not know. The same extension without the mark is passed over.
        if (critical) return 3;
        break;
    }
  }
  return 0;
}

}  // namespace

// ---- DER reader -------------------------------------------------------------------

uint32_t secboot_der_read_tag(secboot_der *c, uint32_t *tag) {
  if (c == nullptr || tag == nullptr || c->p == nullptr) return 4;
  if (c->remaining == 0 || c->p >= c->end) return 2;
  if (c->remaining < 2) return 3;  // a byte must remain after the identifier
  const uint8_t id = c->p[0];
  // Five set bits announce a tag number that continues in further bytes, a form this reader does
  // not take.
  if ((id & 0x1F) == 0x1F) return 3;
  // Leaves the universal and the context-specific class. Application tags, 0x40 to 0x7F, and
  // private tags, from 0xC0, are refused.
  if ((id >= 0x40 && id <= 0x7F) || id >= 0xC0) return 3;
  *tag = (id & 0xC0) == 0x80 ? id : (id & 0x1F);
  ++c->p;
  --c->remaining;
  return 0;
}

// Reads the short form and the long form up to 65535. The cursor is not put back on failure;
// secboot_der_enter does that for its callers.
uint32_t secboot_der_read_length(secboot_der *c, uint32_t *length) {
  if (c == nullptr || length == nullptr || c->p == nullptr) return 4;
  if (c->remaining == 0) return 3;
  const uint8_t first = c->p[0];
  ++c->p;
  --c->remaining;
  uint32_t len = 0;
  if (first < 0x80) {
    len = first;
  } else {
    const uint32_t n = first & 0x7F;
    // A count of zero is the indefinite length, which DER does not permit, and 0x7F is a reserved
    // value.
    if (n == 0 || n == 0x7F) return 3;
    if (n > c->remaining) return 3;
    for (uint32_t i = 0; i < n; ++i) {
      len = (len << 8) | c->p[i];
      // Tested after every byte, so the next shift by eight cannot overflow 32 bits. The bytes 82
      // 01 0A give 1 * 256 + 10 = 266.
      if (len >= 0x10000) return 3;
    }
    c->p += n;
    c->remaining -= n;
  }
  // Keeps an element within its parent, the rule on which all the cursors further down depend.
  if (len > c->remaining) return 3;
  *length = len;
  return 0;
}

uint32_t secboot_der_read_header(secboot_der *c, uint32_t *tag, uint32_t *length) {
  uint32_t rc = secboot_der_read_tag(c, tag);
  if (rc == 0) rc = secboot_der_read_length(c, length);
  return rc;
}

// Steps into the next element. It returns 1 for another tag, 2 when nothing is left, 3 for bad
// data and 4 for null arguments. Optional elements can be tried one after another, because the
// parent moves only on success.
uint32_t secboot_der_enter(secboot_der *parent, secboot_der *child, uint32_t expected) {
  if (parent == nullptr || child == nullptr) return 4;
  if (parent->remaining == 0) return 2;
  const secboot_der saved = *parent;
  uint32_t tag = 0, len = 0;
  const uint32_t rc = secboot_der_read_header(parent, &tag, &len);
  if (rc != 0) {
    *parent = saved;
    return rc;
  }
  if (expected != SECBOOT_DER_ANY && tag != expected) {
    *parent = saved;
    return 1;
  }
  // The child ends exactly with its element, so reading it cannot run into the next sibling, which
  // is where the parent now stands.
  child->p = parent->p;
  child->end = parent->p + len;
  child->remaining = len;
  parent->p += len;
  parent->remaining -= len;
  return 0;
}

bool secboot_der_at_end(const secboot_der *c) { return c == nullptr || c->remaining == 0; }
// Used wherever left-over bytes inside a structure would make it invalid.
uint32_t secboot_der_expect_end(const secboot_der *c) { return secboot_der_at_end(c) ? 0 : 3; }

uint32_t secboot_der_bit_string(secboot_der *c) {
  if (c == nullptr) return 4;
  if (c->remaining == 0) return 3;
  // The first content byte counts the unused bits in the last one, so it is at most 7, and it must
  // be 0 if no data follows. Skipping it leaves the cursor on the data, such as the key or the
  // signature.
  const uint8_t unused = c->p[0];
  if (unused > 7 || (c->remaining == 1 && unused != 0)) return 3;
  ++c->p;
  --c->remaining;
  return 0;
}

uint32_t secboot_der_boolean(const secboot_der *c, bool *out) {
  if (c == nullptr || out == nullptr) return 4;
  if (c->remaining != 1) return 3;
  *out = c->p[0] != 0;
  return 0;
}

// Counts seconds from January 6th 1980. An impossible or earlier date gives 0, which is also the
// value of that day's first second.
uint32_t secboot_time_to_seconds(uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s) {
  static constexpr uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || h >= 24 || mi >= 60 || s >= 60) return 0;
  // The century rule is not needed: 2000 was a leap year, and 2100 lies outside the accepted
  // range.
  const bool leap = y % 4 == 0;
  const uint32_t month_days = mo == 2 && leap ? 29 : kDays[mo - 1];
  if (d > month_days) return 0;
  if (y == 1980 && mo == 1 && d < 6) return 0;
  uint64_t days = 0;
  for (uint32_t yy = 1980; yy < y; ++yy) days += yy % 4 == 0 ? 366 : 365;
  for (uint32_t m = 1; m < mo; ++m) days += m == 2 && leap ? 29 : kDays[m - 1];
  days += d - 1;
  // January 6th itself has d - 1 = 5 days before it in the year and so comes out as 0. The test
  // for earlier days above keeps this from going below zero.
  days -= 5;  // from January 6th
  // The last second of 2099 is 3786479999, so the result fits 32 bits throughout the accepted
  // range.
  return static_cast<uint32_t>(days * 86400 + h * 3600 + mi * 60 + s);
}

uint32_t secboot_der_time(const secboot_der *c, uint32_t tag, uint32_t *seconds) {
  if (c == nullptr || seconds == nullptr) return 4;
  const uint8_t *p = c->p;
  auto num = [&](uint32_t at, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = v * 10 + static_cast<uint32_t>(p[at + i] - '0');
    return v;
  };
  uint32_t year = 0, at = 0;
  if (tag == kTagUtcTime) {
    if (c->remaining != 13) return 3;
    year = num(0, 2);
    // Two-digit years below 50 belong to this century: 49 is 2049 and 50 is 1950. The latter lies
    // before the supported range, so its time becomes 0.
    year += year < 50 ? 2000 : 1900;
    at = 2;
  } else {
    if (c->remaining != 15) return 3;
    year = num(0, 4);
    at = 4;
  }
  if (p[c->remaining - 1] != 'Z') return 3;
  *seconds = secboot_time_to_seconds(year, num(at, 2), num(at + 2, 2), num(at + 4, 2), num(at + 6, 2), num(at + 8, 2));
  return 0;
}

// ---- Certificates -----------------------------------------------------------------

uint32_t secboot_cert_length(const uint8_t *start, const uint8_t *end, uint32_t *length) {
  if (start == nullptr || end == nullptr || length == nullptr) return 8;
  if (end <= start) return 3;
  const uint64_t avail = static_cast<uint64_t>(end - start);
  // A certificate may take up to 65535 bytes. The cut-off keeps the cursor's count within that
  // even when several certificates follow.
  secboot_der c{start, end, static_cast<uint32_t>(avail > 0xFFFF ? 0xFFFF : avail)};
  uint32_t tag = 0, len = 0;
  if (secboot_der_read_header(&c, &tag, &len) != 0 || tag != kTagSequence) return 3;
  // Header and contents together: a header of 30 82 03 00 gives 4 + 768 = 772 bytes, the distance
  // to the next certificate.
  const uint64_t total = static_cast<uint64_t>(c.p - start) + len;
  if (total > 0xFFFF || total > avail) return 3;
  *length = static_cast<uint32_t>(total);
  return 0;
}

// Reads one certificate front to back and demands that each level be used up. It returns 3 for
// malformed data, 9 for an algorithm or key type it does not support and 8 for null arguments;
// after a failure the output may be partly filled. fields is null for all but the leaf, whose
// subject alone sets them.
uint32_t secboot_parse_cert(const uint8_t *start, const uint8_t *end, secboot_cert *out, secboot_cert_fields *fields) {
  if (start == nullptr || end == nullptr || out == nullptr) return 8;
  *out = secboot_cert{};
  out->path_len = -1;
  uint32_t total = 0;
  if (secboot_cert_length(start, end, &total) != 0) return 3;
  secboot_der all{start, start + total, total};
  secboot_der cert{}, tbs{};
  if (secboot_der_enter(&all, &cert, kTagSequence) != 0) return 3;
  out->der = start;
  out->total_len = total;
  out->header_len = static_cast<uint32_t>(cert.p - start);
  // The signature covers the signed part including its own tag and length, so the start is noted
  // before stepping into it.
  const uint8_t *tbs_start = cert.p;
  if (secboot_der_enter(&cert, &tbs, kTagSequence) != 0) return 3;
  out->tbs = tbs_start;
  out->tbs_len = static_cast<uint32_t>(tbs.end - tbs_start);
  if (out->tbs_len >= 0x10000) return 3;
  // Version [0] INTEGER below 3, required.
  secboot_der vwrap{}, v{};
  if (secboot_der_enter(&tbs, &vwrap, 0xA0) != 0 || enter_integer(&vwrap, &v, kTagInteger) != 0 ||
      v.remaining != 1 || secboot_der_expect_end(&vwrap) != 0) {
    return 3;
  }
  // The encoded values 0, 1 and 2 stand for versions 1, 2 and 3. The tests further down use the
  // encoded value.
  if (v.p[0] >= 3) return 3;
  out->version = v.p[0];
  secboot_der serial{};
  if (enter_integer(&tbs, &serial, kTagInteger) != 0) return 3;
  out->serial = bytes_of(serial);
  if (parse_alg(&tbs, &out->tbs_sig_alg) != 0) return 3;
  if (parse_name(&tbs, &out->issuer) != 0) return 3;
  secboot_der validity{};
  if (secboot_der_enter(&tbs, &validity, kTagSequence) != 0) return 3;
  for (uint32_t *t : {&out->not_before, &out->not_after}) {
    secboot_der peek = validity;
    uint32_t tag = 0, len = 0;
    if (secboot_der_read_header(&peek, &tag, &len) != 0) return 3;
    secboot_der time{};
    if (secboot_der_enter(&validity, &time, SECBOOT_DER_ANY) != 0 || secboot_der_time(&time, tag, t) != 0) return 3;
  }
  if (secboot_der_expect_end(&validity) != 0) return 3;
  if (parse_name(&tbs, &out->subject) != 0) return 3;
  // The subject fields come from the subject as it stands here: a subject
  // alternative name that stands in for an empty subject names no fields.
  if (fields != nullptr) scan_subject(out->subject, fields);
  // SubjectPublicKeyInfo.
  secboot_der spki{}, alg{}, oid{}, keybits{}, key{}, n{}, e{};
  if (secboot_der_enter(&tbs, &spki, kTagSequence) != 0 || secboot_der_enter(&spki, &alg, kTagSequence) != 0 ||
      secboot_der_enter(&alg, &oid, kTagOid) != 0) {
    return 3;
  }
  if (!oid_is(oid, kOidRsa, 9)) {
    out->key_type = 3;
    return 9;
  }
  if (secboot_der_enter(&spki, &keybits, kTagBitString) != 0 || secboot_der_bit_string(&keybits) != 0 ||
      secboot_der_enter(&keybits, &key, kTagSequence) != 0 || enter_positive_integer(&key, &n) != 0 ||
      enter_positive_integer(&key, &e) != 0) {
    return 3;
  }
  // Without leading zeros the length is the true size of the key, which the signature checks
  // compare with signature lengths and buffer sizes.
  out->modulus = strip(bytes_of(n));
  out->exponent = strip(bytes_of(e));
  if (out->modulus.len > 512 || out->exponent.len > 4) return 3;
  if (out->version >= 1) {
    secboot_der uid{};
    (void)secboot_der_enter(&tbs, &uid, 0x81);
    (void)secboot_der_enter(&tbs, &uid, 0x82);
  }
  // Extensions exist only in version 3. In an older certificate they stay unread, and the end test
  // below refuses them.
  if (out->version == 2) {
    const uint32_t rc = parse_extensions(&tbs, out);
    if (rc != 0) return rc;
  }
  if (secboot_der_expect_end(&tbs) != 0) return 3;
  if (parse_alg(&cert, &out->sig_alg) != 0) return 3;
  if (out->sig_alg >= 4) return 9;
  // The algorithm is named twice, and only the inner one is covered by the signature. Demanding
  // that both agree keeps the outer one from being changed.
  if (out->sig_alg != out->tbs_sig_alg) return 3;
  secboot_der sig{};
  if (secboot_der_enter(&cert, &sig, kTagBitString) != 0 || secboot_der_bit_string(&sig) != 0) return 3;
  out->signature = strip(bytes_of(sig));
  if (out->signature.len > 512) return 3;
  if (secboot_der_expect_end(&cert) != 0) return 3;
  return 0;
}

// Moves *p over count certificates by their lengths alone, without parsing them. On failure *p
// stays at the first one that could not be measured.
uint32_t secboot_skip_certs(const uint8_t **p, const uint8_t *end, uint8_t count) {
  if (p == nullptr || *p == nullptr) return 1;
  for (uint8_t i = 0; i < count; ++i) {
    uint32_t len = 0;
    if (secboot_cert_length(*p, end, &len) != 0) return 1;
    *p += len;
  }
  return 0;
}

uint32_t secboot_count_certs(const uint8_t *chain, uint32_t length, uint32_t *count) {
  if (chain == nullptr || count == nullptr) return 1;
  const uint8_t *p = chain;
  const uint8_t *end = chain + length;
  uint32_t n = 0;
  // Eighteen is a leaf, one issuer and the 16 roots that the chain parser allows. Counting ends at
  // the first bytes that are no certificate, such as the 0xFF filling.
  for (uint32_t i = 0; i < 18; ++i) {
    if (secboot_skip_certs(&p, end, 1) != 0) break;
    ++n;
  }
  *count = n;
  return n >= 1 ? 0 : 1;
}

// Parses up to three certificates, leaf first. With several roots, all of them lie at the end of
// the chain; the selected one is parsed and the others are stepped over.
uint32_t secboot_parse_cert_chain(const uint8_t *chain, uint32_t length, secboot_cert_chain *certs,
                                  secboot_cert_fields *fields, uint64_t mrc, uint32_t root_count) {
  if (chain == nullptr || certs == nullptr || length == 0 || fields == nullptr) return 8;
  if (reinterpret_cast<uintptr_t>(chain) + length < reinterpret_cast<uintptr_t>(chain)) return 1;
  *certs = secboot_cert_chain{};
  *fields = secboot_cert_fields{};
  // Preset before the subject is scanned, so it holds for a leaf without a debug field.
  fields->debug = 2;
  const bool multi = (mrc & 0xFFFFFFFFu) != 0;
  const uint32_t index = static_cast<uint32_t>(mrc >> 32);
  uint32_t total = 0;
  if (multi) {
    // 1179630 is 18 * 65535, the most that 18 certificates can take. The limit without several
    // roots follows the same pattern: 3 * 65535 = 196605, one less than 0x2FFFE.
    if (length > 1179630 || secboot_count_certs(chain, length, &total) != 0) return 3;
    // At least one certificate must stand before the roots, and the index must select one of them.
    if (root_count >= total || root_count > 16 || root_count == 0 || index >= root_count) return 3;
  } else if (length >= 0x2FFFE) {
    return 1;
  }
  const uint8_t *p = chain;
  const uint8_t *end = chain + length;
  uint32_t parsed = 0;
  bool self_signed = false;
  // A certificate whose issuer equals its subject ends the chain. A chain of two must therefore
  // end in such a root, or the next round tries to parse the filling and fails.
  while (parsed < 3) {
    // True on reaching the first root. With six certificates, four roots and index 2, it holds
    // after two have been parsed; two roots are skipped, and the fifth certificate becomes the
    // third in the result.
    if (multi && parsed == total - root_count) {
      if (secboot_skip_certs(&p, end, static_cast<uint8_t>(index)) != 0) return 3;
    }
    secboot_cert &c = certs->cert[parsed];
    const uint32_t rc = secboot_parse_cert(p, end, &c, parsed == 0 ? fields : nullptr);
    if (rc != 0) return rc;
    p += c.total_len;
    ++parsed;
    certs->count = parsed;
    if (same(c.issuer, c.subject)) {
      self_signed = true;
      break;
    }
  }
  (void)self_signed;
  if (parsed == 1 && self_signed) return 1;
  if (multi) {
    // The roots behind the selected one: 4 - 2 - 1 = 1 in the example above. They must be skipped
    // before the filling is checked.
    const int32_t rest = static_cast<int32_t>(root_count) - static_cast<int32_t>(index) - 1;
    if (rest < 0) return 3;
    if (secboot_skip_certs(&p, end, static_cast<uint8_t>(rest)) != 0) return 3;
  }
  for (; p < end; ++p) {
    // Space after the last certificate must be filled with 0xFF, so no other data can hide behind
    // the chain.
    if (*p != 0xFF) return 1;
  }
  return 0;
}

// Compares a certificate with its supposed issuer without checking a signature. The issuer name
// must match; the other identifiers are optional and are compared where they are present.
int32_t secboot_check_cert_link(const secboot_cert *issuer, const secboot_cert *subject) {
  if (issuer == nullptr || subject == nullptr) return -1;
  if (!same(issuer->subject, subject->issuer)) return -1;
  if (subject->auth_key_id.len != 0 && issuer->subject_key_id.len != 0 &&
      !same(subject->auth_key_id, issuer->subject_key_id)) {
    return -1;
  }
  if (subject->auth_serial.len != 0 && !same(subject->auth_serial, issuer->serial)) return -1;
  // Together with the serial number this names the issuer's own certificate, which is why it is
  // compared with the issuer's issuer and not with its subject.
  if (subject->auth_issuer.len != 0 && !same(subject->auth_issuer, issuer->issuer)) return -1;
  // Bit 8 is certificate signing, as packed in parse_extensions. An issuer without a key usage
  // extension is not restricted.
  if (issuer->key_usage_present && (issuer->key_usage & 8) == 0) return -1;
  return 0;
}

uint32_t secboot_verify_cert_chain(const secboot_cert_chain *certs, const secboot_verify_options *o) {
  if (certs == nullptr || o == nullptr || certs->count == 0 || certs->count > 3) return 3;
  for (uint32_t i = 0; i < certs->count; ++i) {
    const secboot_cert &c = certs->cert[i];
    if (o->required_key_usage != 0) {
      // The value 0xFFFFFFFF turns off this usage test but keeps the path length test below; 0
      // turns off both. The links are checked in every case.
      if (i == o->index && c.has_extensions && o->required_key_usage != 0xFFFFFFFFu &&
          (c.key_usage & o->required_key_usage) == 0) {
        return 3;
      }
      // Certificate i has i - 1 issuers between itself and the leaf. A root at i = 2 with a limit
      // of 0 fails because one intermediate stands below it, while the same limit at i = 1 passes.
      if (i > 0 && c.path_len != -1 && c.path_len < static_cast<int32_t>(i) - 1) return 3;
    }
    if (i + 1 < certs->count && secboot_check_cert_link(&certs->cert[i + 1], &c) != 0) return 3;
  }
  return 0;
}

// Searches the raw bytes of the chain for a field, so it works before anything has been parsed.
// The first occurrence of the name decides. If the name is missing, or its value is not 16 hex
// digits, the result is still 0 and *out stays 0.
uint32_t secboot_get_ou_field(uint64_t *out, const char *name, uint32_t name_len, const uint8_t *data,
                              uint32_t length) {
  if (out == nullptr || name == nullptr || data == nullptr) return 2;
  *out = 0;
  uint32_t workaround = 0;
  // Small letters are refused only if the option can be read and is set; a failed read leaves them
  // allowed.
  const bool lower_ok = !(zazez_oem_kdf_app_key_workaround(&workaround) == 0 && workaround != 0);
  for (uint32_t i = 17; i + name_len < length; ++i) {
    if (std::memcmp(data + i, name, name_len) != 0) continue;
    uint64_t v = 0;
    for (uint32_t k = 0; k < 16; ++k) {
      const int n = hex_nibble(data[i - 17 + k], lower_ok);
      // One bad digit voids the whole value, whereas subject_value keeps the digits it has read so
      // far.
      if (n < 0) return 0;
      v = (v << 4) | static_cast<uint64_t>(n);
    }
    *out = v;
    return 0;
  }
  return 0;
}
