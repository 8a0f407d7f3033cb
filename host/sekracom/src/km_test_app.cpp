/*
 * Plays the secure side of a key service in process: it decodes command records from a request
 * buffer, does the cryptography with OpenSSL and writes a reply that starts with a status word.
 * Handle picks the handler by command code. Generate and Import return the key inside a blob, so
 * the app keeps no keys, and later commands recover the key through OpenBlob. Begin, Update and
 * Finish share ops_, keyed by handle, and run in that order. Configure turns on the version rules,
 * and MakeAttestationKeys turns on real certificate chains. Malformed layouts abort through Fault,
 * while refusals return a negative code.
 */
#include "km_test_app.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>

// The app's own key blob: "DKMK", format 0, private key DER length at +8, the
// app's algorithm at +12, the characteristic fields the normal world reads,
// and the private key DER from +400 on, masked with a fixed pattern so that a
// test can tell the key's own bytes from the blob. This is a test fixture,
// not a keystore: the mask is no protection. Once the keystore configured
// the system versions, new blobs carry them and a blob with older ones must
// be upgraded before use.

namespace hostsub::sekracom {
namespace {

// W32 stores this in host byte order, so on a little-endian machine the blob's first four bytes
// are D, K, M, K.
constexpr uint32_t kMagic = 0x4B4D4B44u;
// MakeBlob zero-fills everything below this offset, so a field that was not written reads as flag
// 0, meaning absent.
constexpr uint32_t kKeyOffset = 400;

// Tag numbers and codes of the keymaster protocol, as this app needs them.
constexpr uint32_t kTagPurpose = 0x20000001u, kTagAlgorithm = 0x10000002u,
                   kTagKeySize = 0x30000003u, kTagDigest = 0x20000005u, kTagPadding = 0x20000006u,
                   kTagEcCurve = 0x1000000au,
                   kTagNoAuth = 0x700001f7u, kTagOrigin = 0x100002beu, kTagCreation = 0x600002bdu,
                   kTagRootOfTrust = 0x900002c0u, kTagOsVersion = 0x300002c1u,
                   kTagOsPatchlevel = 0x300002c2u, kTagAttestationChallenge = 0x900002c4u,
                   kTagAttestationApplicationId = 0x900002c5u, kTagUsageExpire = 0x60000192u;
// Handlers cast these to uint32_t for the status word, so the caller has to read that word back as
// signed.
constexpr int32_t kErrUnsupportedAlgorithm = -4, kErrUnsupportedKeySize = -6,
                  kErrInvalidOperationHandle = -28, kErrVerificationFailed = -30,
                  kErrInvalidKeyBlob = -33, kErrInvalidArgument = -38, kErrKeyRequiresUpgrade = -62,
                  kErrAttestationChallengeMissing = -63, kErrUnimplemented = -100;
// Blob fields of the system versions (flag byte, then the u32 value) and
// of the creation date-time (flag, u64), with the two item counts.
constexpr size_t kOsVersionAt = 258, kOsPatchlevelAt = 263, kCreationAt = 310, kHwCountAt = 24,
                 kSwCountAt = 273;
// The fixed creation date-time of an app without a clock (ms).
constexpr uint64_t kFixedCreationMs = 1700000000000ull;

// Goes through memcpy because many blob fields sit at odd offsets such as 53 or 165, where a
// direct uint32_t load would be misaligned. The value is in host byte order.
uint32_t R32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t R64(const uint8_t* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return v;
}
void W32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void W64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Ends the process instead of returning an error. It is used for broken framing, too little reply
// room and failed library calls, so a test stops at the fault rather than reading a status that
// looks like a normal refusal.
[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "test keymaster app: %s\n", what);
  std::abort();
}

// A view of the request with checked reads: the module under test must never
// name bytes outside what it sent.
struct Req {
  // Borrowed, not owned: the request buffer must outlive the view. Bytes returns copies, so its
  // results may be kept longer.
  const uint8_t* p;
  uint32_t len;
  // The sum is taken in 64 bits so that a huge offset cannot wrap past the check: 0xFFFFFFFE + 4
  // gives 0x100000002, which exceeds any len.
  uint32_t U32(uint32_t off) const {
    if (uint64_t{off} + 4 > len) Fault("request word outside the request");
    return R32(p + off);
  }
  std::vector<uint8_t> Bytes(uint32_t off, uint32_t n) const {
    // An empty part returns before the range check, so its offset may hold any value.
    if (n == 0) return {};
    if (uint64_t{off} + n > len) Fault("request part outside the request");
    return std::vector<uint8_t>(p + off, p + off + n);
  }
};

// Either value or bytes is filled, depending on the type in the tag's top four bits; the other
// keeps its default.
struct Param {
  uint32_t tag = 0;
  uint64_t value = 0;
  std::vector<uint8_t> bytes;
};

// Each record is 12 bytes: the tag, then two words whose meaning depends on the type. A malformed
// list aborts in Req, so callers never see a partial result.
std::vector<Param> ParseParams(const Req& r, uint32_t off, uint32_t count) {
  std::vector<Param> out;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t rec = off + 12 * i;
    Param p;
    p.tag = r.U32(rec);
    // The top four bits are the type: 0x20000005 gives 2, a scalar, and 0x900002c4 gives 9, a byte
    // string.
    const uint32_t type = p.tag >> 28;
    if (type == 8 || type == 9) {
      // The data offset counts from the start of the list, not of the request, which matches what
      // PackList writes.
      p.bytes = r.Bytes(off + r.U32(rec + 4), r.U32(rec + 8));
    } else {
      // Scalars use both words as low and high halves, so a 64-bit date and a 32-bit enumeration
      // share one path.
      p.value = r.U32(rec + 4) | (uint64_t{r.U32(rec + 8)} << 32);
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Keeps request order and duplicates. Callers rely on this: some take the first entry, and
// Generate refuses a repeated algorithm by looking at the size.
std::vector<uint64_t> Values(const std::vector<Param>& ps, uint32_t tag) {
  std::vector<uint64_t> v;
  for (const auto& p : ps)
    if (p.tag == tag) v.push_back(p.value);
  return v;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Gives the group name that EVP_PKEY_Q_keygen takes, or null for a size without a curve here. It
// must accept the same sizes as CurveNid, or generation and import would support different keys.
const char* CurveName(uint32_t bits) {
  switch (bits) {
    case 224:
      return "P-224";
    case 256:
      return "P-256";
    case 384:
      return "P-384";
    case 521:
      return "P-521";
    default:
      return nullptr;
  }
}

int CurveNid(uint32_t bits) {
  switch (bits) {
    case 224:
      return NID_secp224r1;
    case 256:
      return NID_X9_62_prime256v1;
    case 384:
      return NID_secp384r1;
    case 521:
      return NID_secp521r1;
    default:
      return NID_undef;
  }
}

// Null means no hashing, which covers 0, the value Begin stores when the request names no digest.
// Finish then signs or verifies the collected data as it stands.
const EVP_MD* Digest(uint64_t d) {
  switch (d) {
    case 2:
      return EVP_sha1();
    case 3:
      return EVP_sha224();
    case 4:
      return EVP_sha256();
    case 5:
      return EVP_sha384();
    case 6:
      return EVP_sha512();
    default:
      return nullptr;
  }
}

// XOR with a pattern that depends only on the index, so a second call restores the data. The
// pattern restarts at index 0 (0x5c, 0x63, 0x6a and so on), so both calls must start at the first
// byte of the key DER.
void Mask(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] ^= static_cast<uint8_t>(0x5c + 7 * i);
}

uint32_t KeyBits(EVP_PKEY* k) { return static_cast<uint32_t>(EVP_PKEY_get_bits(k)); }

// Builds a key blob with the characteristics of `params` for `key`.
std::vector<uint8_t> MakeBlob(EVP_PKEY* key, uint32_t alg, const std::vector<Param>& params,
                              uint32_t origin, uint64_t active_ms) {
  // A null pointer makes i2d_PrivateKey allocate the output, which this function must then free.
  unsigned char* der = nullptr;
  const int der_len = i2d_PrivateKey(key, &der);
  if (der_len <= 0) Fault("i2d_PrivateKey");
  std::vector<uint8_t> b(kKeyOffset + static_cast<uint32_t>(der_len), 0);
  W32(&b[0], kMagic);
  W32(&b[8], static_cast<uint32_t>(der_len));
  W32(&b[12], alg);
  std::memcpy(&b[kKeyOffset], der, static_cast<size_t>(der_len));
  Mask(&b[kKeyOffset], static_cast<size_t>(der_len));
  // Wipes the unmasked DER before freeing it; from here on the blob holds only the masked copy.
  OPENSSL_clear_free(der, static_cast<size_t>(der_len));

  // Running item counts for the two lists. Each purpose, digest and padding value counts as an
  // item of its own, so every write below must be matched by its increment.
  uint32_t hw = 0, sw = 0;
  const auto purposes = Values(params, kTagPurpose);
  // Five slots of four bytes fill 28 to 47 and the count follows at 48. A sixth purpose would
  // overwrite that count, so extra ones are dropped.
  for (size_t i = 0; i < purposes.size() && i < 5; ++i, ++hw)
    W32(&b[28 + 4 * i], uint32_t(purposes[i]));
  W32(&b[48], static_cast<uint32_t>(std::min<size_t>(purposes.size(), 5)));
  // Single fields are a flag byte followed directly by the value: flag at 52, value at 53 to 56,
  // next flag at 57.
  b[52] = 1, W32(&b[53], alg), ++hw;
  // The size comes from the key itself and not from the request, so an import with a wrong or
  // missing size tag still gets the true one.
  b[57] = 1, W32(&b[58], KeyBits(key)), ++hw;
  const auto digests = Values(params, kTagDigest);
  // Eight slots from 86 end at 118, where the count sits; the paddings below follow the same
  // scheme from 122 to 154.
  for (size_t i = 0; i < digests.size() && i < 8; ++i, ++hw)
    W32(&b[86 + 4 * i], uint32_t(digests[i]));
  W32(&b[118], static_cast<uint32_t>(std::min<size_t>(digests.size(), 8)));
  const auto paddings = Values(params, kTagPadding);
  for (size_t i = 0; i < paddings.size() && i < 8; ++i, ++hw)
    W32(&b[122 + 4 * i], uint32_t(paddings[i]));
  W32(&b[154], static_cast<uint32_t>(std::min<size_t>(paddings.size(), 8)));
  if (alg == 3) {
    const uint32_t bits = KeyBits(key);
    // Stores the curve code that Generate also accepts: 224 bits gives 0, 256 gives 1, 384 gives 2
    // and 521 gives 3.
    b[164] = 1, W32(&b[165], bits == 224 ? 0 : bits == 256 ? 1 : bits == 384 ? 2 : 3), ++hw;
  } else {
    BIGNUM* e = nullptr;
    // The call allocates e, hence the BN_free below.
    EVP_PKEY_get_bn_param(key, "e", &e);
    b[169] = 1, W64(&b[170], BN_get_word(e)), ++hw;
    BN_free(e);
  }
  if (!Values(params, kTagNoAuth).empty()) b[239] = 1, ++hw;
  b[252] = 1, W32(&b[253], origin), ++hw;
  // An EC key with one purpose, one digest, no padding and the no-auth tag counts 7 here: purpose,
  // algorithm, size, digest, curve, no-auth and origin. StampVersions later raises this to 9.
  W32(&b[24], hw);
  // Zero stands for no active date-time, so the field stays absent rather than naming 1970.
  if (active_ms) b[277] = 1, W64(&b[278], active_ms), ++sw;
  const auto expiry = Values(params, kTagUsageExpire);
  // Only the first expiry tag is kept if the request repeats it.
  if (!expiry.empty()) b[295] = 1, W64(&b[296], expiry[0]), ++sw;
  W32(&b[273], sw);
  return b;
}

// The key inside one of this app's blobs, or null.
Pkey OpenBlob(const std::vector<uint8_t>& b, uint32_t* alg) {
  // The size test has to come first, because the header reads below, and the field reads of
  // callers that got a key, rely on 400 bytes being there.
  if (b.size() < kKeyOffset || R32(&b[0]) != kMagic) return nullptr;
  const uint32_t len = R32(&b[8]);
  // The length must match exactly, so both a truncated blob and one with trailing bytes are
  // refused.
  if (uint64_t{kKeyOffset} + len != b.size()) return nullptr;
  std::vector<uint8_t> der(b.begin() + kKeyOffset, b.end());
  Mask(der.data(), der.size());
  const unsigned char* p = der.data();
  // Bytes that do not parse as a private key leave k null, which callers treat like a bad header.
  // The value in *alg counts only when the returned key is not null.
  Pkey k(d2i_AutoPrivateKey(nullptr, &p, len));
  OPENSSL_cleanse(der.data(), der.size());
  *alg = R32(&b[12]);
  return k;
}

// Pads with leading zeros to a fixed width, because the reply formats give big numbers a fixed
// size while a BIGNUM drops its leading zeros. A number wider than the field aborts.
void PutBig(const BIGNUM* bn, uint8_t* out, uint32_t width) {
  if (BN_bn2binpad(bn, out, static_cast<int>(width)) < 0) Fault("BN_bn2binpad");
}

// Packs a list in the app's reply form for the old set: records, then data.
uint32_t PackList(const std::vector<Param>& ps, uint8_t* out, uint32_t room) {
  // Cursor for byte-string data, which starts right behind the records. The total is checked
  // against room before anything is written.
  uint32_t data = 12 * static_cast<uint32_t>(ps.size());
  uint32_t total = data;
  for (const auto& p : ps) total += static_cast<uint32_t>(p.bytes.size());
  if (total > room) Fault("reply room too small for a list");
  for (size_t i = 0; i < ps.size(); ++i) {
    uint8_t* rec = out + 12 * i;
    W32(rec, ps[i].tag);
    const uint32_t type = ps[i].tag >> 28;
    if (type == 8 || type == 9) {
      // The offset is relative to the list start, as ParseParams expects on the way in.
      W32(rec + 4, data), W32(rec + 8, static_cast<uint32_t>(ps[i].bytes.size()));
      std::memcpy(out + data, ps[i].bytes.data(), ps[i].bytes.size());
      data += static_cast<uint32_t>(ps[i].bytes.size());
    } else {
      W32(rec + 4, uint32_t(ps[i].value)), W32(rec + 8, uint32_t(ps[i].value >> 32));
    }
  }
  // Returns the size of the records alone, without the data behind them. A creation date plus the
  // four-byte root of trust occupies 28 bytes but returns 24, so dividing by 12 gives the item
  // count.
  return 12 * static_cast<uint32_t>(ps.size());
}

// The characteristic lists of an app blob for the old set.
void OldLists(const std::vector<uint8_t>& b, std::vector<Param>* hw, std::vector<Param>* sw) {
  // The slot limit is applied again beside the stored count, so a blob with an inflated count
  // cannot make the loop read into neighbouring fields.
  for (uint32_t i = 0; i < R32(&b[48]) && i < 5; ++i)
    hw->push_back({kTagPurpose, R32(&b[28 + 4 * i]), {}});
  hw->push_back({kTagAlgorithm, R32(&b[53]), {}});
  hw->push_back({kTagKeySize, R32(&b[58]), {}});
  for (uint32_t i = 0; i < R32(&b[118]) && i < 8; ++i)
    hw->push_back({kTagDigest, R32(&b[86 + 4 * i]), {}});
  hw->push_back({kTagOrigin, R32(&b[253]), {}});
  // Offset 310 is kCreationAt. The flag is clear when the app's clock gave no time as the key was
  // made.
  if (b[310] != 0) sw->push_back({kTagCreation, R64(&b[311]), {}});
  sw->push_back({kTagRootOfTrust, 0, {'r', 'o', 'o', 't'}});
}

// Writes a reply of generated/imported key: blob, and for the old set its lists.
void KeyReply(bool old_set, const std::vector<uint8_t>& blob, uint8_t* rsp, uint32_t room) {
  // The first 32 bytes are the reply header: the status word and the offset and length pairs
  // written below.
  uint32_t at = 32;
  if (at + blob.size() > room) Fault("reply room too small for a key blob");
  W32(rsp + 8, at), W32(rsp + 12, static_cast<uint32_t>(blob.size()));
  std::memcpy(rsp + at, blob.data(), blob.size());
  at += static_cast<uint32_t>(blob.size());
  if (!old_set) return;
  std::vector<Param> hw, sw;
  OldLists(blob, &hw, &sw);
  // The hardware list starts right behind the blob, and its offset counts from the start of the
  // reply.
  W32(rsp + 16, at), W32(rsp + 20, PackList(hw, rsp + at, room - at));
  // The software list sits a fixed 512 bytes after the hardware list. OldLists gives at most 16
  // hardware records, 192 bytes in all, so the two cannot overlap.
  at += 512;
  W32(rsp + 24, at), W32(rsp + 28, PackList(sw, rsp + at, room - at));
}

// ---- Attestation certificates ------------------------------------------------

// DER pieces of the attestation record: a type-length-value with the
// definite length form.
using Der = std::vector<uint8_t>;

// Lengths below 128 take one byte. Longer ones take a count byte and then the length, most
// significant byte first: 300 becomes 82 01 2C.
void PutLength(Der* out, size_t n) {
  if (n < 0x80) {
    out->push_back(static_cast<uint8_t>(n));
    return;
  }
  uint8_t len[8];
  int k = 0;
  // Collects the bytes least significant first; the loop at the end emits them in reverse.
  for (size_t v = n; v != 0; v >>= 8) len[k++] = static_cast<uint8_t>(v);
  out->push_back(static_cast<uint8_t>(0x80 | k));
  while (k > 0) out->push_back(len[--k]);
}

// The tag is passed as raw bytes, class and constructed bits included, and the length is always
// computed from the content.
Der Tlv(std::initializer_list<uint8_t> tag, const Der& content) {
  Der out(tag);
  PutLength(&out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// A non-negative INTEGER (universal 2) or ENUMERATED (10), shortest form.
Der Int(uint64_t v, uint8_t universal = 0x02) {
  Der c;
  // Runs at least once, so 0 is encoded as one zero byte; an INTEGER without content would be
  // invalid.
  do {
    c.insert(c.begin(), static_cast<uint8_t>(v));
    v >>= 8;
  } while (v != 0);
  // A set top bit would make the number negative, so a zero byte goes in front: 128 becomes 02 02
  // 00 80.
  if (c[0] & 0x80) c.insert(c.begin(), 0);
  return Tlv({universal}, c);
}

// Callers grow a list by passing it as the first part, so the order of the calls is the order in
// the encoding.
Der Cat(std::initializer_list<Der> parts) {
  Der out;
  for (const Der& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// [n] EXPLICIT around one value: context class, constructed; tag numbers
// from 31 on in the high-number form (base 128, most significant first).
Der Explicit(uint32_t n, const Der& value) {
  // Small numbers fit in the tag byte itself: 10 gives 0xAA.
  if (n < 31) return Tlv({static_cast<uint8_t>(0xA0 | n)}, value);
  Der out = {0xBF};
  uint8_t digits[5];
  int k = 0;
  // Splits the number into seven-bit digits, lowest first. 701 is 5 * 128 + 61, so the tag comes
  // out as BF 85 3D, with the high bit set on all digits but the last.
  for (uint32_t v = n; v != 0; v >>= 7) digits[k++] = static_cast<uint8_t>(v & 0x7F);
  while (k > 1) out.push_back(static_cast<uint8_t>(0x80 | digits[--k]));
  out.push_back(digits[0]);
  PutLength(&out, value.size());
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// Vector comparison is bytewise and unsigned, which is the order DER asks for. Duplicate values
// are kept, and an empty input gives an empty SET.
Der SetOfInts(const std::vector<uint32_t>& values) {
  std::vector<Der> items;
  for (uint32_t v : values) items.push_back(Int(v));
  // DER orders the members of a SET OF by their encodings.
  std::sort(items.begin(), items.end());
  Der c;
  for (const Der& i : items) c.insert(c.end(), i.begin(), i.end());
  return Tlv({0x31}, c);
}

// The key's attestation record, as the Android key-attestation extension
// carries it: versions, security levels, the challenge, an empty unique
// id, then the software- and the hardware-enforced authorisation lists.
Der KeyDescription(const std::vector<uint8_t>& b, const std::vector<uint8_t>& challenge,
                   const std::vector<uint8_t>& app_id) {
  // Both lists are built in ascending tag order, as the schema's SEQUENCE requires, so a new field
  // must be inserted at its place and not appended at the end.
  Der sw;
  // The context numbers are the low bits of the protocol tags: 0x600002bd ends in 0x2bd, which is
  // 701.
  if (b[kCreationAt] != 0) sw = Cat({sw, Explicit(701, Int(R64(&b[kCreationAt + 1])))});
  if (!app_id.empty()) sw = Cat({sw, Explicit(709, Tlv({0x04}, app_id))});
  std::vector<uint32_t> purposes, digests;
  for (uint32_t i = 0; i < R32(&b[48]) && i < 5; ++i) purposes.push_back(R32(&b[28 + 4 * i]));
  for (uint32_t i = 0; i < R32(&b[118]) && i < 8; ++i) digests.push_back(R32(&b[86 + 4 * i]));
  Der hw = Cat({Explicit(1, SetOfInts(purposes)), Explicit(2, Int(R32(&b[53]))),
                Explicit(3, Int(R32(&b[58])))});
  // Optional fields are left out entirely when absent, so a key without digests has no tag 5
  // instead of an empty set.
  if (!digests.empty()) hw = Cat({hw, Explicit(5, SetOfInts(digests))});
  if (b[164] != 0) hw = Cat({hw, Explicit(10, Int(R32(&b[165])))});
  if (b[169] != 0) hw = Cat({hw, Explicit(200, Int(R64(&b[170])))});
  // This item is a mere presence mark, so its content is a DER NULL.
  if (b[239] != 0) hw = Cat({hw, Explicit(503, Tlv({0x05}, {}))});
  if (b[252] != 0) hw = Cat({hw, Explicit(702, Int(R32(&b[253])))});
  if (b[kOsVersionAt] != 0) hw = Cat({hw, Explicit(705, Int(R32(&b[kOsVersionAt + 1])))});
  if (b[kOsPatchlevelAt] != 0) hw = Cat({hw, Explicit(706, Int(R32(&b[kOsPatchlevelAt + 1])))});
  // The order is fixed by the schema: attestation version 2 and its security level, keymaster
  // version 3 and its level, then the challenge, the empty unique id and the two lists.
  return Tlv({0x30}, Cat({Int(2), Int(1, 0x0A), Int(3), Int(1, 0x0A), Tlv({0x04}, challenge),
                          Tlv({0x04}, {}), Tlv({0x30}, sw), Tlv({0x30}, hw)}));
}

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Cert = std::unique_ptr<X509, X509Free>;

// The latest time a certificate may name: no well-defined expiry.
constexpr const char* kNoExpiry = "99991231235959Z";

// The X509 variant stores years 1950 to 2049 as UTCTime and others as GeneralizedTime, as
// certificates require. False means that the text is not a valid time.
bool SetTime(ASN1_TIME* t, const std::string& generalized) {
  return ASN1_TIME_set_string_X509(t, generalized.c_str()) == 1;
}

// Yields fixed-width text, year first, so that plain string comparison orders two times; Attest
// depends on this.
std::string Generalized(uint64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (OPENSSL_gmtime(&t, &tm) == nullptr) return kNoExpiry;
  char text[32];
  std::snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// A date block of the attest request (seconds, minutes, hours, day,
// month 0-11, year); empty for an all-zero, impossible or time-0 block.
std::string BlockTime(const uint8_t* w) {
  uint32_t v[6];
  for (int i = 0; i < 6; ++i) v[i] = R32(w + 4 * i);
  // An all-zero block fails here because year 0 is out of range.
  if (v[5] < 1 || v[5] > 9999 || v[4] > 11 || v[3] < 1 || v[3] > 31 || v[2] > 23 || v[1] > 59 ||
      v[0] > 59)
    return {};
  char text[32];
  // The month is sent from 0, so it is raised by one: 0, 30, 12, 15, 5, 2024 becomes
  // 20240615123000Z.
  std::snprintf(text, sizeof(text), "%04u%02u%02u%02u%02u%02uZ", v[5], v[4] + 1, v[3], v[2], v[1],
                v[0]);
  // The module sends a key without an active date-time as time 0.
  if (std::strcmp(text, "19700101000000Z") == 0) return {};
  return text;
}

void AddName(X509_NAME* name, const char* cn) {
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
}

// A certificate for `subject_key` named `cn`, issued and signed by
// `issuer` (its own when null) with `signer`.
Cert MakeCert(EVP_PKEY* subject_key, const char* cn, X509* issuer, EVP_PKEY* signer,
              uint64_t serial, const std::string& not_before, const std::string& not_after, bool ca,
              const Der* attestation) {
  Cert c(X509_new());
  // Version value 2 means X.509 v3, which the extensions below need. The chain stops at the first
  // failing call, and a null certificate is caught the same way.
  bool ok = c && X509_set_version(c.get(), 2) == 1 &&
            ASN1_INTEGER_set_uint64(X509_get_serialNumber(c.get()), serial) == 1 &&
            SetTime(X509_getm_notBefore(c.get()), not_before) &&
            SetTime(X509_getm_notAfter(c.get()), not_after) &&
            X509_set_pubkey(c.get(), subject_key) == 1;
  if (!ok) Fault("certificate fields");
  AddName(X509_get_subject_name(c.get()), cn);
  // The subject must already be set at this point, because a self-issued certificate copies its
  // own subject as issuer.
  X509_set_issuer_name(c.get(),
                       issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(c.get()));
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  // For a self-issued certificate the issuer in this context is the certificate itself, so the
  // authority key identifier is taken from an extension added moments earlier.
  X509V3_set_ctx(&v3, issuer ? issuer : c.get(), c.get(), nullptr, nullptr, 0);
  // The order matters: subjectKeyIdentifier has to be in place before authorityKeyIdentifier, or a
  // self-issued certificate would have no key id to refer to.
  const char* exts[][2] = {
      {"basicConstraints", ca ? "critical,CA:TRUE" : "critical,CA:FALSE"},
      {"keyUsage", ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature"},
      {"subjectKeyIdentifier", "hash"},
      {"authorityKeyIdentifier", "keyid:always"}};
  for (const auto& e : exts) {
    X509_EXTENSION* x = X509V3_EXT_conf(nullptr, &v3, e[0], e[1]);
    if (x == nullptr || X509_add_ext(c.get(), x, -1) != 1) Fault("certificate extension");
    // X509_add_ext stores a copy, so the local extension is freed on each turn.
    X509_EXTENSION_free(x);
  }
  // Only the leaf for an attested key passes a record; the root and the intermediate pass null and
  // go without this extension.
  if (attestation != nullptr) {
    ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.4.1.11129.2.1.17", 1);
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(data, attestation->data(), static_cast<int>(attestation->size()));
    // The 0 marks the extension as not critical, so verifiers that do not know it can still accept
    // the certificate.
    X509_EXTENSION* x = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, data);
    if (x == nullptr || X509_add_ext(c.get(), x, -1) != 1) Fault("attestation extension");
    X509_EXTENSION_free(x);
    ASN1_OCTET_STRING_free(data);
    ASN1_OBJECT_free(oid);
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  if (X509_sign(c.get(), signer, EVP_sha256()) <= 0) Fault("X509_sign");
  return c;
}

Der CertDer(X509* c) {
  unsigned char* p = nullptr;
  const int n = i2d_X509(c, &p);
  if (n <= 0) Fault("i2d_X509");
  Der out(p, p + n);
  OPENSSL_free(p);
  return out;
}

// Sets the flag of a blob item and counts it among its list's items when
// it was absent.
void PresentItem(std::vector<uint8_t>* b, size_t flag_at, size_t count_at) {
  // Stamping the same blob again leaves the count as it is, so an upgraded key does not gain
  // phantom items.
  if ((*b)[flag_at] == 0) W32(&(*b)[count_at], R32(&(*b)[count_at]) + 1);
  (*b)[flag_at] = 1;
}

}  // namespace

// Its presence is also a switch: while attestation_ is null, Attest answers with plain test data
// instead of a chain. Leaf serials start at 1000, clear of the 1 and 2 given to the root and the
// intermediate.
struct TestKeymasterApp::AttestationKeys {
  Pkey root_key, intermediate_key;
  Cert root, intermediate;
  uint64_t next_serial = 1000;
};

// State between Begin and Finish. Begin fills the key, purpose and digest, Update appends to data,
// and Finish or the 0x113 command removes the entry. The whole message is kept, since hashing
// happens only at the end.
struct TestKeymasterApp::Operation {
  Pkey key;
  uint32_t alg = 0;
  uint32_t purpose = 0;
  uint64_t digest = 0;
  std::vector<uint8_t> data;
};

// Defaulted here and not in the class, because destroying the owned AttestationKeys and Operation
// objects needs their full definitions from above.
TestKeymasterApp::TestKeymasterApp() = default;
TestKeymasterApp::~TestKeymasterApp() = default;

// Clears only the status word before dispatch. The other reply words must survive, because Export
// and Finish read the offset and room that the caller placed there.
void TestKeymasterApp::Handle(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room) {
  if (req_len < 4 || room < 8) Fault("request or reply room too short");
  const uint32_t cmd = R32(req);
  // Every reply starts with the status word; the handlers set it otherwise.
  W32(rsp, 0);
  switch (cmd) {
    case 0x200:
      return GetVersion(rsp, room);
    case 0x207:
      // The record must be exactly 24 bytes. Its contents are not stored; the answer is whatever
      // set_status_ holds.
      if (Req{req, req_len}.U32(0) != 0x207 || req_len != 24) Fault("set-version record");
      W32(rsp, static_cast<uint32_t>(set_status_));
      return;
    case 0x101:
    case 0x102:
    case 0x103:
    case 0x104:
    case 0x105:
    case 0x106:
      return Capabilities(cmd, req, rsp, room);
    case 0x108:
      return Generate(req, req_len, rsp, room);
    case 0x109:
      return Characteristics(req, req_len, rsp, room);
    case 0x10b:
      return Import(req, req_len, rsp, room);
    case 0x10c:
      return Export(req, req_len, rsp, room);
    // Both commands succeed without any effect.
    case 0x10d:
    case 0x10e:
      return;
    case 0x116:
      // Configure gets no reply buffer, so the caller sees status 0 even when the request lacked a
      // version tag and changed nothing.
      return Configure(req, req_len);
    case 0x10f:
      return Begin(req, req_len, rsp, room);
    case 0x111:
      return Update(req, req_len, rsp, room);
    case 0x112:
      return Finish(req, req_len, rsp, room);
    case 0x113: {
      const Req r{req, req_len};
      // Handles travel as two 32-bit words, low half first, in Update and Finish as well.
      const uint64_t h = r.U32(4) | (uint64_t{r.U32(8)} << 32);
      // Erasing drops the operation with its key and collected data. A second abort of the same
      // handle finds nothing and reports the invalid handle.
      if (ops_.erase(h) == 0) W32(rsp, static_cast<uint32_t>(kErrInvalidOperationHandle));
      return;
    }
    case 0x114:
      return Upgrade(req, req_len, rsp, room);
    case 0x115:
      return Attest(req, req_len, rsp, room);
    default:
      W32(rsp, static_cast<uint32_t>(kErrUnimplemented));
  }
}

// The version words are written whatever get_status_ says, so a test can pair a failing status
// with a filled reply.
void TestKeymasterApp::GetVersion(uint8_t* rsp, uint32_t room) {
  if (room < 20) Fault("get-version reply room");
  W32(rsp, static_cast<uint32_t>(get_status_));
  W32(rsp + 4, version_.api_major);
  W32(rsp + 8, version_.api_minor);
  W32(rsp + 12, version_.major);
  W32(rsp + 16, version_.minor);
}

void TestKeymasterApp::Capabilities(uint32_t cmd, const uint8_t* req, uint8_t* rsp, uint32_t) {
  std::vector<uint32_t> v;
  // Command 0x101 asks for the algorithms themselves and names none, so it uses 0, which the check
  // further down lets through.
  const uint32_t alg = cmd == 0x101 ? 0 : R32(req + 4);
  switch (cmd) {
    case 0x101:
      v = {1, 3};
      break;
    case 0x102:
      v = {};
      break;
    case 0x103:
      v = alg == 1 ? std::vector<uint32_t>{1, 5} : std::vector<uint32_t>{};
      break;
    case 0x104:
      v = {0, 2, 3, 4, 5, 6};
      break;
    case 0x105:
      v = {1};
      break;
    case 0x106:
      v = {0};
      break;
  }
  // An unsupported algorithm leaves the function before the length and values are written, so the
  // caller gets the status alone.
  if (alg != 0 && alg != 1 && alg != 3) {
    W32(rsp, static_cast<uint32_t>(kErrUnsupportedAlgorithm));
    return;
  }
  // The length is in bytes, not items: the two algorithms give 8.
  W32(rsp + 4, static_cast<uint32_t>(4 * v.size()));
  for (size_t i = 0; i < v.size(); ++i) W32(rsp + 8 + 4 * i, v[i]);
}

void TestKeymasterApp::Generate(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room) {
  const Req r{req, req_len};
  const auto params = ParseParams(r, r.U32(4), r.U32(8));
  const auto alg = Values(params, kTagAlgorithm);
  const auto size = Values(params, kTagKeySize);
  Pkey key;
  // Exactly one algorithm tag is required; none or a repeated one ends in the
  // unsupported-algorithm reply.
  if (alg.size() == 1 && alg[0] == 3) {
    uint32_t bits = size.empty() ? 0 : static_cast<uint32_t>(size[0]);
    const auto curve = Values(params, kTagEcCurve);
    // The curve tag counts only when no size was given, so with size 256 and curve code 2 the key
    // is P-256.
    if (bits == 0 && !curve.empty())
      bits = curve[0] == 0 ? 224 : curve[0] == 1 ? 256 : curve[0] == 2 ? 384 : 521;
    const char* name = CurveName(bits);
    if (!name) return W32(rsp, static_cast<uint32_t>(kErrUnsupportedKeySize));
    key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", name));
  } else if (alg.size() == 1 && alg[0] == 1) {
    // Must stay size_t: EVP_PKEY_Q_keygen reads the RSA size as a size_t variadic argument.
    // Without a size tag the key has 2048 bits.
    const size_t bits = size.empty() ? 2048 : size[0];
    if (bits < 512 || bits > 4096) return W32(rsp, static_cast<uint32_t>(kErrUnsupportedKeySize));
    key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits));
  } else {
    return W32(rsp, static_cast<uint32_t>(kErrUnsupportedAlgorithm));
  }
  if (!key) Fault("key generation");
  // Origin 0 marks a generated key; Import passes 2 at the same place.
  std::vector<uint8_t> blob =
      MakeBlob(key.get(), static_cast<uint32_t>(alg[0]), params, 0, active_ms_);
  // Stamping has to precede KeyReply, which copies the blob into the reply and takes the old set's
  // lists from it.
  StampNewBlob(&blob);
  KeyReply(OldSet(), blob, rsp, room);
}

void TestKeymasterApp::Import(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room) {
  const Req r{req, req_len};
  // The parameter list is described at +8 and +12 here, four bytes later than in a generate
  // request.
  const auto params = ParseParams(r, r.U32(8), r.U32(12));
  const auto alg = Values(params, kTagAlgorithm);
  if (alg.empty()) return W32(rsp, static_cast<uint32_t>(kErrInvalidArgument));
  const uint32_t data_off = r.U32(16), data_len = r.U32(20);
  Pkey key;
  if (alg[0] == 3) {
    // Raw record: bits, then (offset, length) of d, x and y from its start.
    const Req rec{req + data_off, data_len};
    // Checked before the first read through rec, whose own limit is only data_len and says nothing
    // about the end of the request.
    if (uint64_t{data_off} + data_len > req_len) Fault("EC import record outside the request");
    const uint32_t bits = rec.U32(0);
    const auto d = rec.Bytes(rec.U32(4), rec.U32(8));
    const auto x = rec.Bytes(rec.U32(12), rec.U32(16));
    const auto y = rec.Bytes(rec.U32(20), rec.U32(24));
    if (CurveNid(bits) == NID_undef || d.empty())
      return W32(rsp, static_cast<uint32_t>(kErrUnsupportedKeySize));
    EC_KEY* ec = EC_KEY_new_by_curve_name(CurveNid(bits));
    BIGNUM* bd = BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr);
    BIGNUM* bx = BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr);
    BIGNUM* by = BN_bin2bn(y.data(), static_cast<int>(y.size()), nullptr);
    const EC_GROUP* g = EC_KEY_get0_group(ec);
    EC_POINT* pub = EC_POINT_new(g);
    // Recomputes the public point from d, so the stored key always holds a matching pair; the x
    // and y sent are only compared with it.
    bool ok = EC_POINT_mul(g, pub, bd, nullptr, nullptr, nullptr) == 1 &&
              EC_KEY_set_private_key(ec, bd) == 1 && EC_KEY_set_public_key(ec, pub) == 1;
    // The public half must be the one that belongs to d.
    BIGNUM* cx = BN_new();
    BIGNUM* cy = BN_new();
    ok = ok && EC_POINT_get_affine_coordinates(g, pub, cx, cy, nullptr) == 1 &&
         BN_cmp(cx, bx) == 0 && BN_cmp(cy, by) == 0;
    // d is secret and is wiped on release; the other numbers are public coordinates and need no
    // wiping.
    BN_free(cx), BN_free(cy), BN_clear_free(bd), BN_free(bx), BN_free(by);
    EC_POINT_free(pub);
    if (ok) {
      key.reset(EVP_PKEY_new());
      // The set1 call takes its own reference, so ec is still freed below on both paths.
      EVP_PKEY_set1_EC_KEY(key.get(), ec);
    }
    EC_KEY_free(ec);
    if (!ok) return W32(rsp, static_cast<uint32_t>(kErrInvalidKeyBlob));
  } else if (alg[0] == 1) {
    const auto der = r.Bytes(data_off, data_len);
    const unsigned char* p = der.data();
    key.reset(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    // The parser accepts several key types, so an EC key sent under the RSA algorithm has to be
    // caught by its type.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
      return W32(rsp, static_cast<uint32_t>(kErrInvalidKeyBlob));
  } else {
    return W32(rsp, static_cast<uint32_t>(kErrUnsupportedAlgorithm));
  }
  std::vector<uint8_t> blob =
      MakeBlob(key.get(), static_cast<uint32_t>(alg[0]), params, 2, active_ms_);
  StampNewBlob(&blob);
  KeyReply(OldSet(), blob, rsp, room);
}

// The new set gets the blob back unchanged, since its characteristics are fields within it. The
// old set gets two packed lists at +32 and +1024, which leaves far more space than the 192 bytes
// that the hardware list can fill.
void TestKeymasterApp::Characteristics(const uint8_t* req, uint32_t req_len, uint8_t* rsp,
                                       uint32_t room) {
  const Req r{req, req_len};
  const auto blob = r.Bytes(r.U32(4), r.U32(8));
  uint32_t alg = 0;
  if (!OpenBlob(blob, &alg)) return W32(rsp, static_cast<uint32_t>(kErrInvalidKeyBlob));
  if (!OldSet()) {
    if (32 + blob.size() > room) Fault("reply room");
    W32(rsp + 8, 32), W32(rsp + 12, static_cast<uint32_t>(blob.size()));
    std::memcpy(rsp + 32, blob.data(), blob.size());
    return;
  }
  std::vector<Param> hw, sw;
  OldLists(blob, &hw, &sw);
  W32(rsp + 8, 32), W32(rsp + 12, PackList(hw, rsp + 32, room - 32));
  W32(rsp + 16, 1024), W32(rsp + 20, PackList(sw, rsp + 1024, room - 1024));
}

void TestKeymasterApp::Export(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room) {
  const Req r{req, req_len};
  uint32_t alg = 0;
  Pkey key = OpenBlob(r.Bytes(r.U32(4), r.U32(8)), &alg);
  if (!key) return W32(rsp, static_cast<uint32_t>(kErrInvalidKeyBlob));
  // The caller writes the offset and room of the output area into the reply beforehand. The room
  // word is replaced below by the length actually used.
  const uint32_t km = R32(rsp + 12), km_room = R32(rsp + 16);
  if (km != 20 || uint64_t{km} + km_room > room) Fault("export reply pre-fill");
  uint8_t* out = rsp + km;
  W32(rsp + 8, alg);
  if (alg == 1) {
    BIGNUM *n = nullptr, *e = nullptr;
    EVP_PKEY_get_bn_param(key.get(), "n", &n);
    EVP_PKEY_get_bn_param(key.get(), "e", &e);
    const uint32_t nl = static_cast<uint32_t>(BN_num_bytes(n)),
                   el = static_cast<uint32_t>(BN_num_bytes(e));
    if (16 + nl + el > km_room) Fault("export room");
    // Four header words, then n and e, with offsets counted from the output area. A 2048-bit key
    // with e = 65537 gives offsets 16 and 272 and 275 bytes in all.
    W32(out, 16), W32(out + 4, nl), W32(out + 8, 16 + nl), W32(out + 12, el);
    PutBig(n, out + 16, nl), PutBig(e, out + 16 + nl, el);
    W32(rsp + 16, 16 + nl + el);
    BN_free(n), BN_free(e);
  } else {
    BIGNUM *x = nullptr, *y = nullptr;
    EVP_PKEY_get_bn_param(key.get(), "qx", &x);
    EVP_PKEY_get_bn_param(key.get(), "qy", &y);
    // Rounds up to whole bytes: 521 bits need 66, so a P-521 reply takes 28 + 132 = 160 bytes.
    const uint32_t w = (KeyBits(key.get()) + 7) / 8;
    if (28 + 2 * w > km_room) Fault("export room");
    W32(out, KeyBits(key.get()));
    // This is the record layout that Import reads, with the two words for d at +4 and +8 left
    // unwritten.
    W32(out + 12, 28), W32(out + 16, w), W32(out + 20, 28 + w), W32(out + 24, w);
    PutBig(x, out + 28, w), PutBig(y, out + 28 + w, w);
    W32(rsp + 16, 28 + 2 * w);
    BN_free(x), BN_free(y);
  }
}

void TestKeymasterApp::Begin(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t) {
  const Req r{req, req_len};
  auto op = std::make_unique<Operation>();
  op->purpose = r.U32(4);
  const std::vector<uint8_t> blob = r.Bytes(r.U32(8), r.U32(12));
  op->key = OpenBlob(blob, &op->alg);
  if (!op->key) return W32(rsp, static_cast<uint32_t>(kErrInvalidKeyBlob));
  // Runs before an operation exists, so a key that needs an upgrade is refused without using up a
  // handle.
  if (const int32_t v = VersionCheck(blob); v != 0) return W32(rsp, static_cast<uint32_t>(v));
  const auto params = ParseParams(r, r.U32(16), r.U32(20));
  const auto digest = Values(params, kTagDigest);
  // Only the first digest counts; 0 stands for none.
  op->digest = digest.empty() ? 0 : digest[0];
  // Only signing (2) and verification (3) are implemented.
  if (op->purpose != 2 && op->purpose != 3)
    return W32(rsp, static_cast<uint32_t>(kErrUnimplemented));
  const uint64_t h = next_handle_++;
  const uint32_t alg = op->alg;
  // The operation is stored once all checks have passed, so a refused Begin leaves nothing to
  // abort. The algorithm was copied above because op is empty after this move.
  ops_[h] = std::move(op);
  // The two command sets place the handle differently: at +16 for the old set and at +8 for the
  // new one, each followed by the algorithm.
  if (OldSet()) {
    W32(rsp + 16, uint32_t(h)), W32(rsp + 20, uint32_t(h >> 32)), W32(rsp + 24, alg);
  } else {
    W64(rsp + 8, h), W32(rsp + 16, alg);
  }
}

void TestKeymasterApp::Update(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t) {
  const Req r{req, req_len};
  const uint64_t h = r.U32(4) | (uint64_t{r.U32(8)} << 32);
  auto it = ops_.find(h);
  if (it == ops_.end()) return W32(rsp, static_cast<uint32_t>(kErrInvalidOperationHandle));
  const auto in = r.Bytes(r.U32(20), r.U32(24));
  // Only collects the data; an unhashed RSA or EC operation needs the complete message at Finish
  // anyway.
  it->second->data.insert(it->second->data.end(), in.begin(), in.end());
  W32(rsp + 12, 0);
  // Reports all input as consumed, and the word before it reports no output, so the caller has
  // nothing to send again.
  W32(rsp + 16, static_cast<uint32_t>(in.size()));
}

void TestKeymasterApp::Finish(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room) {
  const Req r{req, req_len};
  const uint64_t h = r.U32(4) | (uint64_t{r.U32(8)} << 32);
  auto it = ops_.find(h);
  if (it == ops_.end()) return W32(rsp, static_cast<uint32_t>(kErrInvalidOperationHandle));
  // Takes the operation out of the map before any work, so the handle is spent even when
  // verification fails.
  std::unique_ptr<Operation> op = std::move(it->second);
  ops_.erase(it);
  std::vector<uint8_t> sig;
  // In the old set the words at +20 describe the signature and all data must come through Update.
  // The new set has a last piece of input there and the signature at +28.
  if (OldSet()) {
    sig = r.Bytes(r.U32(20), r.U32(24));
  } else {
    const auto in = r.Bytes(r.U32(20), r.U32(24));
    op->data.insert(op->data.end(), in.begin(), in.end());
    sig = r.Bytes(r.U32(28), r.U32(32));
  }
  const EVP_MD* md = Digest(op->digest);
  std::vector<uint8_t> msg = op->data;
  if (md) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int dl = 0;
    EVP_Digest(op->data.data(), op->data.size(), d, &dl, md, nullptr);
    // From here on msg is the digest, since EVP_PKEY_sign and EVP_PKEY_verify take data that is
    // already hashed.
    msg.assign(d, d + dl);
  }
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(op->key.get(), nullptr);
  const bool rsa = op->alg == 1;
  // Takes the result of the init call because padding and digest can be set only on an initialised
  // context. EC keys need neither.
  auto setup = [&](int init) {
    if (init != 1) Fault("EVP_PKEY init");
    if (rsa) {
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
      // Naming the digest makes PKCS #1 padding include its identifier; without one, the raw
      // message is padded.
      if (md) EVP_PKEY_CTX_set_signature_md(ctx, md);
    }
  };
  if (op->purpose == 2) {
    setup(EVP_PKEY_sign_init(ctx));
    // The first call only asks for an upper bound. An EC signature in DER is often shorter, hence
    // the resize after the second call.
    size_t n = 0;
    EVP_PKEY_sign(ctx, nullptr, &n, msg.data(), msg.size());
    std::vector<uint8_t> der(n);
    if (EVP_PKEY_sign(ctx, der.data(), &n, msg.data(), msg.size()) != 1) Fault("EVP_PKEY_sign");
    der.resize(n);
    std::vector<uint8_t> out = der;
    if (!rsa) {
      // The app answers raw r || s, each the width of the field.
      const unsigned char* p = der.data();
      ECDSA_SIG* s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
      const uint32_t w = (KeyBits(op->key.get()) + 7) / 8;
      // P-256 gives 64 bytes. DER drops leading zeros of r and s, so each half is padded back to
      // full width.
      out.assign(size_t{2} * w, 0);
      PutBig(ECDSA_SIG_get0_r(s), out.data(), w);
      PutBig(ECDSA_SIG_get0_s(s), out.data() + w, w);
      ECDSA_SIG_free(s);
    }
    // The caller's pre-filled offset and room are checked before copying, and the room word then
    // becomes the signature length.
    const uint32_t at = R32(rsp + 8), out_room = R32(rsp + 12);
    if (at != 16 || out.size() > out_room || uint64_t{at} + out_room > room)
      Fault("finish reply pre-fill");
    std::memcpy(rsp + at, out.data(), out.size());
    W32(rsp + 12, static_cast<uint32_t>(out.size()));
  } else {
    setup(EVP_PKEY_verify_init(ctx));
    std::vector<uint8_t> der = sig;
    if (!rsa) {
      // EC signatures arrive as the raw record: (offset, length) of r and s.
      const Req rec{sig.data(), static_cast<uint32_t>(sig.size())};
      const auto rr = rec.Bytes(rec.U32(0), rec.U32(4));
      const auto ss = rec.Bytes(rec.U32(8), rec.U32(12));
      ECDSA_SIG* s = ECDSA_SIG_new();
      // The set0 call takes ownership of both numbers, so freeing s frees them too.
      ECDSA_SIG_set0(s, BN_bin2bn(rr.data(), static_cast<int>(rr.size()), nullptr),
                     BN_bin2bn(ss.data(), static_cast<int>(ss.size()), nullptr));
      unsigned char* p = nullptr;
      const int n = i2d_ECDSA_SIG(s, &p);
      der.assign(p, p + n);
      OPENSSL_free(p);
      ECDSA_SIG_free(s);
    }
    // A signature that does not match is an expected outcome and sets a status; only setup errors
    // abort.
    if (EVP_PKEY_verify(ctx, der.data(), der.size(), msg.data(), msg.size()) != 1)
      W32(rsp, static_cast<uint32_t>(kErrVerificationFailed));
    W32(rsp + 12, 0);
  }
  EVP_PKEY_CTX_free(ctx);
}

void TestKeymasterApp::Attest(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room) {
  const Req r{req, req_len};
  uint32_t alg = 0;
  const std::vector<uint8_t> blob = r.Bytes(r.U32(4), r.U32(8));
  Pkey key = OpenBlob(blob, &alg);
  if (!key) return W32(rsp, static_cast<uint32_t>(kErrInvalidKeyBlob));
  // Two blocks of 36 bytes each, active time first and expiry second. BlockTime reads the first 24
  // bytes of a block.
  const auto dates = r.Bytes(20, 72);
  std::vector<std::vector<uint8_t>> certs;
  if (attestation_ == nullptr) {
    // Certificate 0: the key's SubjectPublicKeyInfo; certificate 1: both
    // date blocks as received, so that a test can read them back.
    unsigned char* spki = nullptr;
    const int spki_len = i2d_PUBKEY(key.get(), &spki);
    certs.emplace_back(spki, spki + spki_len);
    OPENSSL_free(spki);
    certs.push_back(dates);
  } else {
    // Applies only with a real chain; the plain test answer above is given whatever versions the
    // blob carries.
    if (const int32_t v = VersionCheck(blob); v != 0) return W32(rsp, static_cast<uint32_t>(v));
    const auto params = ParseParams(r, r.U32(12), r.U32(16));
    const std::vector<uint8_t>* challenge = nullptr;
    const std::vector<uint8_t>* app_id = nullptr;
    for (const auto& p : params) {
      // The first of several challenges wins. The pointer separates a missing challenge, which is
      // an error, from an empty one, which is accepted.
      if (p.tag == kTagAttestationChallenge && challenge == nullptr) challenge = &p.bytes;
      if (p.tag == kTagAttestationApplicationId && app_id == nullptr) app_id = &p.bytes;
    }
    if (challenge == nullptr)
      return W32(rsp, static_cast<uint32_t>(kErrAttestationChallengeMissing));
    if (challenge->size() > 128) return W32(rsp, static_cast<uint32_t>(kErrInvalidArgument));
    // Valid from the key's active date-time (the first block), else from
    // now; until the second block when that is later, else without expiry.
    std::string from = BlockTime(dates.data());
    if (from.empty()) {
      uint64_t now = 0;
      // A clock that fails falls back to the fixed date, so the certificate still gets a valid
      // start.
      from = Generalized(Now(&now) ? now : kFixedCreationMs / 1000);
    }
    std::string until = BlockTime(dates.data() + 36);
    // A text comparison works because both strings have the same fixed-width form.
    if (until.empty() || until <= from) until = kNoExpiry;
    const Der record = KeyDescription(blob, *challenge, app_id ? *app_id : std::vector<uint8_t>{});
    AttestationKeys& a = *attestation_;
    // The serial advances with each leaf, so certificates from the same intermediate stay
    // distinct.
    Cert leaf = MakeCert(key.get(), "Android Keystore Key", a.intermediate.get(),
                         a.intermediate_key.get(), a.next_serial++, from, until, false, &record);
    // Leaf first and root last, so each certificate is followed by its issuer.
    certs.push_back(CertDer(leaf.get()));
    certs.push_back(CertDer(a.intermediate.get()));
    certs.push_back(CertDer(a.root.get()));
  }
  // Reply: table offset at +8, count at +16; the table at +24 holds
  // {offset from the table, length} per certificate, the data behind it.
  const uint32_t table = 24;
  // Data offsets count from the table: with three certificates the first starts at 24, which is
  // byte 48 of the reply.
  uint32_t data = 8 * static_cast<uint32_t>(certs.size());
  uint64_t total = table + data;
  for (const auto& c : certs) total += c.size();
  if (total > room) Fault("attest room");
  uint8_t* t = rsp + table;
  for (size_t i = 0; i < certs.size(); ++i) {
    W32(t + 8 * i, data), W32(t + 8 * i + 4, static_cast<uint32_t>(certs[i].size()));
    std::memcpy(t + data, certs[i].data(), certs[i].size());
    data += static_cast<uint32_t>(certs[i].size());
  }
  W32(rsp + 8, table), W32(rsp + 16, static_cast<uint32_t>(certs.size()));
}

void TestKeymasterApp::Upgrade(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room) {
  const Req r{req, req_len};
  std::vector<uint8_t> blob = r.Bytes(r.U32(4), r.U32(8));
  uint32_t alg = 0;
  // Only proves that the blob opens. The key bytes stay as they are, and an upgrade rewrites just
  // the version fields.
  if (!OpenBlob(blob, &alg)) return W32(rsp, static_cast<uint32_t>(kErrInvalidKeyBlob));
  ParseParams(r, r.U32(12), r.U32(16));  // checked, not used
  // Before Configure there are no versions to stamp, so the blob goes back unchanged.
  if (configured_) {
    // A key from a newer system than this one is not taken back.
    if ((blob[kOsVersionAt] != 0 && R32(&blob[kOsVersionAt + 1]) > os_version_) ||
        (blob[kOsPatchlevelAt] != 0 && R32(&blob[kOsPatchlevelAt + 1]) > os_patchlevel_))
      return W32(rsp, static_cast<uint32_t>(kErrInvalidArgument));
    StampVersions(&blob);
  }
  if (32 + blob.size() > room) Fault("upgrade room");
  W32(rsp + 8, 32), W32(rsp + 12, static_cast<uint32_t>(blob.size()));
  std::memcpy(rsp + 32, blob.data(), blob.size());
}

void TestKeymasterApp::Configure(const uint8_t* req, uint32_t req_len) {
  const Req r{req, req_len};
  const auto params = ParseParams(r, r.U32(4), r.U32(8));
  const auto os = Values(params, kTagOsVersion);
  const auto patch = Values(params, kTagOsPatchlevel);
  // Both versions are needed together; with one missing, the earlier configuration stays in force.
  if (os.empty() || patch.empty()) return;
  // From now on VersionCheck is active, and blobs made before this need an upgrade before Begin
  // accepts them.
  configured_ = true;
  os_version_ = static_cast<uint32_t>(os[0]);
  os_patchlevel_ = static_cast<uint32_t>(patch[0]);
}

// Without a clock the time is the fixed 1700000000 seconds and the call succeeds. False comes only
// from an installed clock.
bool TestKeymasterApp::Now(uint64_t* seconds) const {
  if (clock_ == nullptr) {
    *seconds = kFixedCreationMs / 1000;
    return true;
  }
  return clock_(clock_ctx_, seconds);
}

// Adds what MakeBlob cannot know: the configured versions and the creation time. If an installed
// clock fails, the creation field stays absent instead of getting a made-up date.
void TestKeymasterApp::StampNewBlob(std::vector<uint8_t>* blob) const {
  if (configured_) StampVersions(blob);
  uint64_t now = 0;
  if (clock_ == nullptr) {
    PresentItem(blob, kCreationAt, kSwCountAt);
    W64(&(*blob)[kCreationAt + 1], kFixedCreationMs);
  } else if (Now(&now)) {
    PresentItem(blob, kCreationAt, kSwCountAt);
    // The clock counts seconds while the blob stores milliseconds.
    W64(&(*blob)[kCreationAt + 1], now * 1000);
  }
}

// Overwrites versions already there, so it serves new blobs and upgrades alike. Each field is a
// flag and a u32, so the first ends at 262, right before the second flag at 263.
void TestKeymasterApp::StampVersions(std::vector<uint8_t>* blob) const {
  PresentItem(blob, kOsVersionAt, kHwCountAt);
  W32(&(*blob)[kOsVersionAt + 1], os_version_);
  PresentItem(blob, kOsPatchlevelAt, kHwCountAt);
  W32(&(*blob)[kOsPatchlevelAt + 1], os_patchlevel_);
}

int32_t TestKeymasterApp::VersionCheck(const std::vector<uint8_t>& b) const {
  if (!configured_) return 0;
  const bool has_os = b[kOsVersionAt] != 0, has_patch = b[kOsPatchlevelAt] != 0;
  const uint32_t os = R32(&b[kOsVersionAt + 1]), patch = R32(&b[kOsPatchlevelAt + 1]);
  // The test for newer versions comes first, because an upgrade cannot help such a key. With 100
  // and 50 configured, a blob of 101 and 40 is invalid, 100 and 40 needs an upgrade, and 100 and
  // 50 passes.
  if ((has_os && os > os_version_) || (has_patch && patch > os_patchlevel_))
    return kErrInvalidKeyBlob;
  // A missing version counts as outdated, which covers keys made before Configure.
  if (!has_os || !has_patch || os < os_version_ || patch < os_patchlevel_)
    return kErrKeyRequiresUpgrade;
  return 0;
}

// Each call makes new keys and replaces the whole chain, so the leaf serials start over as well.
void TestKeymasterApp::MakeAttestationKeys() {
  auto a = std::make_unique<AttestationKeys>();
  a->root_key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  a->intermediate_key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!a->root_key || !a->intermediate_key) Fault("attestation keys");
  const std::string from = "20200101000000Z";
  // The root comes first because the intermediate takes its issuer name and key identifier from
  // it.
  a->root = MakeCert(a->root_key.get(), "Test Keymaster Attestation Root", nullptr,
                     a->root_key.get(), 1, from, kNoExpiry, true, nullptr);
  a->intermediate = MakeCert(a->intermediate_key.get(), "Test Keymaster Attestation Key",
                             a->root.get(), a->root_key.get(), 2, from, kNoExpiry, true, nullptr);
  // Published only once complete, since Attest takes a non-null attestation_ to mean a usable
  // chain.
  attestation_ = std::move(a);
}

}  // namespace hostsub::sekracom
