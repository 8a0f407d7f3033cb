/*
 * Checks a boot image's signature by walking its certificate chain up to a root whose digest the
 * device or a configuration record supplies. A context is set up first, may then be given a root
 * record, is used for one authentication and is wiped; secboot_run_once keeps that order and gives
 * every attempt a fresh context. Within an attempt, the chain parser delivers keys and subject
 * fields, the certificate signatures link leaf to root, and the leaf key verifies a digest bound
 * to software and hardware ids. The outer entry points decide which root to try and record the
 * choice in root_mode.
 */
#include <cstring>
#include <initializer_list>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/secboot/secboot.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/crypto/ce/ce_api.h"
#include "secure/kernel/crypto/pk/ce_bn.h"
#include "secure/kernel/drivers/dal/dal_prop.h"

namespace {

// secboot_handle_init writes this last and secboot_handle_deinit erases it, so a context carrying
// it has a complete hash table. secboot_authenticate refuses a context without it.
constexpr uint32_t kMagic = 0x50425342;  // "BSBP"
constexpr uint32_t kVersion = 0x00500100;
constexpr uint32_t kMaxChain = 0xD800;
// In bytes, which is a 4096-bit RSA signature. The 512-byte buffers for the RSA result in this
// code rest on the same bound.
constexpr uint32_t kMaxSig = 512;
// The one software id for which secboot_select_root_and_authenticate goes on to further roots
// after a failed attempt.
constexpr uint32_t kSwIdApps = 12;

// Expected directly before a SHA-1 digest in a certificate signature, so pkcs1_type1 compares a
// tail of 15 + 20 = 35 bytes. The image signature is checked without such a prefix.
constexpr uint8_t kInfoSha1[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                   0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
constexpr uint8_t kInfoSha256[19] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

// ---- The crypto engine's hash functions -------------------------------------------

uint32_t ce_init(void ***h, uint32_t alg) { return ce_hash_init(reinterpret_cast<ce_hash_handle *>(h), alg); }
uint32_t ce_deinit(void ***h) { return ce_hash_deinit(reinterpret_cast<ce_hash_handle *>(h)); }
uint32_t ce_update(void **h, const uint8_t *data, uint32_t n) {
  ce_iovec v{ce_addr(data), n};
  return ce_hash_update(reinterpret_cast<ce_hash_handle>(h), &v, 1);
}
uint32_t ce_final(void **h, uint8_t *digest, uint32_t cap) {
  ce_iovec o{ce_addr(digest), cap};
  ce_iovec_list l{&o, 1};
  return ce_hash_final(reinterpret_cast<ce_hash_handle>(h), &l);
}
// Update and final in a single engine call, used by secboot_hash when the message is one piece.
// The cap given for the digest is the length the caller expects, 20 or 32 bytes here.
uint32_t ce_update_final(void **h, const uint8_t *data, uint32_t n, uint8_t *digest, uint32_t cap) {
  ce_iovec v{ce_addr(data), n};
  ce_iovec o{ce_addr(digest), cap};
  ce_iovec_list l{&o, 1};
  return ce_hash_update_final(reinterpret_cast<ce_hash_handle>(h), &v, 1, &l);
}

// The order of the entries has to follow the member order of secboot_hash_table. This table is
// used when secboot_handle_init gets no table of its own.
const secboot_hash_table kDefaultHash = {zazez_crypto_engine_acquire, zazez_crypto_engine_release, ce_init,
                                         ce_deinit, ce_update, ce_final, ce_update_final};

// Leaves a record of the failing check in the context and hands the code back, so a caller can
// write return fail(...). The location tells apart checks that share a code, and a new record
// replaces the previous one. The values are the numbers that disagreed, where there are such.
uint32_t fail(secboot_context *ctx, uint32_t location, uint32_t code, uint64_t v1 = 0, uint64_t v2 = 0,
              uint64_t v3 = 0) {
  ctx->error = secboot_error_record{location, v1, v2, v3};
  return code;
}

// Most significant byte first: for i = 0 the shift is 56, for i = 7 it is 0. The value 0x0C
// therefore ends up in out[7] with seven zero bytes before it.
void put_be64(uint8_t out[8], uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

// m = s^e mod n as big-endian bytes of the modulus length; false on a
// conversion failure or a signature not below n.
bool rsa_public(const secboot_bytes &n, const secboot_bytes &e, const secboot_bytes &s, uint8_t *m) {
  // All four start as null so that the loop at the end can free exactly those that were allocated,
  // whichever step failed. The caller's m must have room for n.len bytes.
  ce_bn *bn = nullptr, *be = nullptr, *bs = nullptr, *bm = nullptr;
  bool ok = ce_bn_alloc(&bn) == 0 && ce_bn_alloc(&be) == 0 && ce_bn_alloc(&bs) == 0 && ce_bn_alloc(&bm) == 0;
  ok = ok && ce_bn_from_bytes(bn, n.p, n.len) == 0 && ce_bn_from_bytes(be, e.p, e.len) == 0 &&
       ce_bn_from_bytes(bs, s.p, s.len) == 0;
  // ce_bn_modexp refuses a signature that is not below the modulus.
  ok = ok && ce_bn_modexp(bm, bs, be, bn) == 0 && ce_bn_to_bytes(bm, m, n.len) == 0;
  for (ce_bn *b : {bn, be, bs, bm}) {
    if (b != nullptr) ce_bn_free(b);
  }
  return ok;
}

// Checks 00 01 FF .. FF 00 || tail over the whole block.
bool pkcs1_type1(const uint8_t *m, uint32_t len, const uint8_t *prefix, uint32_t prefix_len, const uint8_t *digest,
                 uint32_t digest_len) {
  const uint32_t tail = prefix_len + digest_len;
  // The 11 bytes besides the tail are 00 01, at least eight FF and the closing 00. This test also
  // keeps the subtraction for pad_end from wrapping when the modulus is short.
  if (len < tail + 11 || m[0] != 0 || m[1] != 1) return false;
  // Index of the 00 that closes the padding. With a 256-byte block and a bare 32-byte digest it is
  // 256 - 32 - 1 = 223: bytes 2 to 222 must be FF and the digest fills 224 to 255. Since the
  // position is computed, not searched for, there is no room for extra bytes behind the digest.
  const uint32_t pad_end = len - tail - 1;
  // Differences are gathered here and judged once at the end, so the loops run their full length
  // wherever the first mismatch lies.
  uint8_t bad = 0;
  for (uint32_t i = 2; i < pad_end; ++i) bad |= static_cast<uint8_t>(m[i] ^ 0xFF);
  bad |= m[pad_end];
  if (prefix_len != 0) bad |= static_cast<uint8_t>(std::memcmp(m + pad_end + 1, prefix, prefix_len) != 0);
  for (uint32_t i = 0; i < digest_len; ++i) bad |= static_cast<uint8_t>(m[pad_end + 1 + prefix_len + i] ^ digest[i]);
  return bad == 0;
}

// The modulus's size in bits: leading zero bits do not count, so a 2047-bit
// key is not taken for a 2048-bit one because it fills 256 bytes.
uint32_t modulus_bits(const secboot_bytes &n) {
  uint32_t i = 0;
  while (i < n.len && n.p[i] == 0) ++i;
  if (i == n.len) return 0;
  uint32_t bits = (n.len - i) * 8;
  // The top byte is not zero here, so the loop ends. For 256 bytes starting with 0x40 one shift is
  // needed, which gives 2048 - 1 = 2047 bits.
  for (uint8_t top = n.p[i]; (top & 0x80) == 0; top = static_cast<uint8_t>(top << 1)) --bits;
  return bits;
}

// Verifies the subject's signature with the issuer's key, by hashing the signed part of the
// certificate again and comparing it with the block recovered from the signature. It fills in the
// error record itself, so callers pass its result on unchanged.
uint32_t verify_cert_sig(secboot_context *ctx, const secboot_cert &subject, const secboot_cert &issuer) {
  const uint32_t bits = modulus_bits(issuer.modulus);
  // The parser strips leading zeros from the modulus, so at most 4096 bits also means at most 512
  // bytes, the size of m below.
  if (bits < 2048 || bits > 4096) return fail(ctx, 407, SECBOOT_E_CERT_SIG, bits);
  if (secboot_check_rsa_exponent(issuer.exponent.p, issuer.exponent.len) != 0) return fail(ctx, 431, SECBOOT_E_CERT_SIG);
  uint8_t digest[32];
  uint32_t alg = 0, dlen = 0;
  const uint8_t *prefix = nullptr;
  uint32_t plen = 0;
  // These numbers come from parse_alg in the certificate reader: 2 for SHA-1 with RSA, 3 for
  // SHA-256 with RSA. Digest length and prefix have to change together with the algorithm.
  if (subject.sig_alg == 2) {
    alg = CE_HASH_SHA1, dlen = 20, prefix = kInfoSha1, plen = sizeof(kInfoSha1);
  } else if (subject.sig_alg == 3) {
    alg = CE_HASH_SHA256, dlen = 32, prefix = kInfoSha256, plen = sizeof(kInfoSha256);
  } else {
    return fail(ctx, 470, SECBOOT_E_CERT_SIG);
  }
  if (secboot_hash(&ctx->hash, alg, subject.tbs, subject.tbs_len, nullptr, 0, digest, dlen) != 0) {
    return fail(ctx, 733, SECBOOT_E_HASH);
  }
  // A shorter signature is allowed because the parser drops its leading zero bytes; as a number it
  // is unchanged. One longer than the modulus cannot be below it.
  if (subject.signature.len > issuer.modulus.len) return fail(ctx, 455, SECBOOT_E_CERT_SIG);
  uint8_t m[512];
  if (!rsa_public(issuer.modulus, issuer.exponent, subject.signature, m)) return fail(ctx, 495, SECBOOT_E_CERT_SIG);
  if (!pkcs1_type1(m, issuer.modulus.len, prefix, plen, digest, dlen)) return fail(ctx, 603, SECBOOT_E_CERT_SIG);
  return 0;
}

// The sum test catches a range that would run past the top of the address space and wrap to a low
// address.
bool range_ok(const uint8_t *p, uint32_t n) {
  return p != nullptr && n != 0 && reinterpret_cast<uintptr_t>(p) + n >= reinterpret_cast<uintptr_t>(p);
}

}  // namespace

const secboot_hash_table *secboot_default_hash_table() { return &kDefaultHash; }

// Checks that the three sizes in the header agree with the total it states and with the segment
// that holds it. Each failure gives 2, and none of the three parts may be empty.
uint32_t secboot_check_hash_header(const secboot_hash_header *h, uint32_t segment_length) {
  if (h == nullptr) return 2;
  if (h->code_size == 0 || h->signature_size == 0 || h->cert_chain_size == 0) return 2;
  const uint64_t sum = uint64_t{h->code_size} + h->signature_size + h->cert_chain_size;
  // Rounding up to a multiple of four must still fit 32 bits: 0xFFFFFFFC stays as it is, while
  // 0xFFFFFFFD would become 0x100000000.
  if (sum >= 0xFFFFFFFDu) return 2;
  // The stated size is the sum rounded up to four. Parts of 256, 256 and 3001 bytes add up to
  // 3513, so image_size has to be 3516.
  if (h->image_size != ((sum + 3) & ~uint64_t{3})) return 2;
  if (uint64_t{sizeof(secboot_hash_header)} + sum > segment_length) return 2;
  return 0;
}

// Splits a hash segment into header, hash table, signature and certificate chain, which lie in
// that order without gaps. The pointers lead into the segment itself, so it must stay in place and
// unchanged while info is in use. sw_id and min_version are not read from the segment; the caller
// has to set them before authenticating.
uint32_t secboot_image_info_from_segment(const uint8_t *segment, uint32_t length, uint32_t phnum,
                                         secboot_image_info *info) {
  if (segment == nullptr || info == nullptr || length < sizeof(secboot_hash_header)) return 2;
  // A local copy makes the fields readable whatever the alignment of the segment, and the sizes
  // that were checked are the same ones used for the pointers below.
  secboot_hash_header h{};
  std::memcpy(&h, segment, sizeof(h));
  if (secboot_check_hash_header(&h, length) != 0) return 2;
  // The header's code covers the hash table, whose size the ELF fixes.
  const uint64_t table = uint64_t{32} * phnum;
  // One 32-byte hash for each program header: 8 headers need a code_size of exactly 256. The
  // product is formed in 64 bits, so a large phnum cannot wrap round to a matching value.
  if (phnum == 0 || h.code_size != table) return 2;
  *info = secboot_image_info{};
  info->hash_header = segment;
  info->hash_header_size = sizeof(secboot_hash_header);
  info->hash_table = segment + sizeof(h);
  info->hash_table_size = h.code_size;
  info->signature = info->hash_table + h.code_size;
  info->signature_size = h.signature_size;
  info->cert_chain = info->signature + h.signature_size;
  info->cert_chain_size = h.cert_chain_size;
  return 0;
}

// Prepares a context for one authentication; a null table selects the built-in one. It clears the
// context, so a root record must be set after this call, not before.
uint32_t secboot_handle_init(const secboot_hash_table *table, secboot_context *ctx) {
  if (ctx == nullptr) return 1;
  std::memset(ctx, 0, sizeof(*ctx));
  ctx->version = kVersion;
  if (table != nullptr) {
    // secboot_hash calls the members without testing them, so a table with a gap is refused here.
    // The context is wiped again and, without its magic number, cannot be used.
    if (table->acquire == nullptr || table->release == nullptr || table->init == nullptr ||
        table->deinit == nullptr || table->update == nullptr || table->final == nullptr ||
        table->update_final == nullptr) {
      std::memset(ctx, 0, sizeof(*ctx));
      return 17;
    }
    ctx->hash = *table;
  } else {
    ctx->hash = kDefaultHash;
  }
  ctx->use_supplied_root = 0;
  ctx->magic = kMagic;
  return 0;
}

uint32_t secboot_handle_deinit(secboot_context *ctx) {
  if (ctx == nullptr) return 18;
  // Writing through a volatile pointer keeps the compiler from dropping the writes to an object
  // that is about to go out of use, as it may do with memset.
  volatile uint8_t *p = reinterpret_cast<volatile uint8_t *>(ctx);
  for (size_t i = 0; i < sizeof(*ctx); ++i) p[i] = 0;
  return 0;
}

// The record is copied, so the caller's need not outlive the call. The flag makes
// secboot_authenticate prefer it to the root hash from the hardware.
uint32_t secboot_set_root_of_trust(secboot_context *ctx, const secboot_root_of_trust *record) {
  if (ctx == nullptr || record == nullptr) return 2;
  ctx->supplied_root = *record;
  ctx->use_supplied_root = 1;
  return 0;
}

// Hashes one piece, or two pieces as if they were joined, and keeps the engine acquired for the
// whole run. A null second selects the single call. Whatever step fails, the caller sees 6; only
// null arguments give 2.
uint32_t secboot_hash(const secboot_hash_table *t, uint32_t alg, const uint8_t *data, uint32_t n,
                      const uint8_t *second, uint32_t n2, uint8_t *digest, uint32_t cap) {
  if (t == nullptr || data == nullptr || digest == nullptr) return 2;
  if (t->acquire() != 0) return 6;
  void **h = nullptr;
  uint32_t rc = t->init(&h, alg);
  if (rc == 0) {
    if (second == nullptr) {
      rc = t->update_final(h, data, n, digest, cap);
    } else {
      rc = t->update(h, data, n);
      if (rc == 0) rc = t->update(h, second, n2);
      if (rc == 0) rc = t->final(h, digest, cap);
    }
    // Runs after a failed update or final too, because the handle exists once init has succeeded.
    // A failure here spoils an otherwise good digest.
    if (t->deinit(&h) != 0) rc = 1;
  }
  t->release();
  return rc == 0 ? 0 : 6;
}

// Accepts just two public exponents, 3 and 65537, as big-endian bytes with any number of leading
// zeros: 00 01 00 01 is reduced to 01 00 01 and passes. A value of nothing but zeros runs out of
// bytes and is refused.
uint32_t secboot_check_rsa_exponent(const uint8_t *e, uint32_t n) {
  if (e == nullptr || n == 0) return 1;
  while (n > 0 && e[0] == 0) {
    ++e;
    --n;
  }
  if (n == 1 && e[0] == 3) return 0;
  if (n == 3 && e[0] == 1 && e[1] == 0 && e[2] == 1) return 0;
  return 1;
}

// Takes the root data first, since the parser needs the root count and index, then checks
// identity, links, certificate signatures and finally the image signature. The result in out is
// filled in as the checks proceed, so it counts only when the return value says so. A root
// mismatch comes last, which makes SECBOOT_E_ROOT mean that all other checks have passed.
uint32_t secboot_authenticate(secboot_context *ctx, uint32_t segment, const secboot_image_info *info,
                              secboot_verified_info *out) {
  if (ctx == nullptr) return SECBOOT_E_ARG;
  if (ctx->magic != kMagic) return fail(ctx, 1567, SECBOOT_E_ARG, ctx->magic, kMagic);
  if (info == nullptr || out == nullptr || !range_ok(info->hash_header, info->hash_header_size) ||
      !range_ok(info->hash_table, info->hash_table_size) || !range_ok(info->cert_chain, info->cert_chain_size) ||
      !range_ok(info->signature, info->signature_size) || info->cert_chain_size > kMaxChain ||
      info->signature_size > kMaxSig) {
    return fail(ctx, 1588, SECBOOT_E_ARG);
  }
  std::memset(out, 0, sizeof(*out));
  out->version = kVersion;

  // Root of trust.
  secboot_root_of_trust root{};
  // A supplied record is used whole only if it is not marked root_only. Otherwise its root hash is
  // kept and the ids, serial number and root selection come from the hardware.
  if (ctx->use_supplied_root != 0 && ctx->skip_fuse_root == 0 && ctx->supplied_root.root_only == 0) {
    root = ctx->supplied_root;
  } else {
    if (ctx->use_supplied_root != 0) {
      std::memcpy(root.root_hash, ctx->supplied_root.root_hash, 32);
    } else if (ctx->skip_fuse_root == 0 && secboot_hw_get_root_key_hash(segment, root.root_hash) != 0) {
      return fail(ctx, 1388, SECBOOT_E_HW);
    }
    uint32_t idx = 0, en = 0, count = 0;
    // The root hash is an input of this read, so it has to be in place before.
    if (secboot_hw_get_hw_id(segment, root.root_hash, &root.hw_id) != 0) return fail(ctx, 1404, SECBOOT_E_HW);
    if (secboot_hw_use_serial_num(segment, &root.use_serial) != 0) return fail(ctx, 1412, SECBOOT_E_HW);
    if (secboot_hw_get_serial_num(&root.serial) != 0) return fail(ctx, 1420, SECBOOT_E_HW);
    if (secboot_hw_get_fuse_version(segment, &idx, &en, &count) != 0) return fail(ctx, 1433, SECBOOT_E_HW);
    root.mrc_enabled = en;
    root.mrc_index = idx;
    root.mrc_count = count;
    if (secboot_hw_get_soc_family(&root.soc_family) != 0) return fail(ctx, 1441, SECBOOT_E_HW);
  }

  // The chain.
  secboot_cert_chain chain{};
  secboot_cert_fields fields{};
  // The parser expects the enable flag in the low word and the index of the selected root in the
  // high word.
  const uint64_t mrc = uint64_t{root.mrc_enabled} | (uint64_t{root.mrc_index} << 32);
  if (secboot_parse_cert_chain(info->cert_chain, info->cert_chain_size, &chain, &fields, mrc, root.mrc_count) != 0) {
    return fail(ctx, 1624, SECBOOT_E_PARSE);
  }
  // Software id and version.
  const uint32_t id = static_cast<uint32_t>(fields.sw_id);
  // The lower half of the certificate's value is the id. An expected value of 0x10000 or more
  // holds two permitted ids: 0x000C0009 accepts 12 or 9.
  if (info->sw_id < 0x10000) {
    if (id != info->sw_id) return fail(ctx, 1658, SECBOOT_E_SW_ID, id, info->sw_id);
  } else if (id != (info->sw_id >> 16) && id != (info->sw_id & 0xFFFF)) {
    return fail(ctx, 1647, SECBOOT_E_SW_ID, id, info->sw_id);
  }
  // The upper half is the version: 0x000000030000000C is version 3 of id 12. A version equal to
  // the minimum passes.
  if (static_cast<uint32_t>(fields.sw_id >> 32) < info->min_version) {
    return fail(ctx, 1672, SECBOOT_E_VERSION, fields.sw_id >> 32, info->min_version);
  }
  // The root block below is located from the certificate before the root, so there must be at
  // least two.
  if (chain.count < 2 || chain.count > 3) return fail(ctx, 794, SECBOOT_E_ARG, chain.count);
  // Issuer links, key usage of the issuers and path lengths.
  const secboot_verify_options opts{0xFFFFFFFFu, 0, 0};
  if (secboot_verify_cert_chain(&chain, &opts) != 0) return fail(ctx, 814, SECBOOT_E_CHAIN);
  // A certificate that issues another must not be marked as no CA.
  for (uint32_t i = 1; i < chain.count; ++i) {
    if (chain.cert[i].basic_constraints && !chain.cert[i].ca) return fail(ctx, 815, SECBOOT_E_CHAIN, i);
  }
  // Certificate signatures, each with the next certificate's key (the root
  // is pinned by its digest below).
  for (uint32_t i = 0; i + 1 < chain.count; ++i) {
    const uint32_t rc = verify_cert_sig(ctx, chain.cert[i], chain.cert[i + 1]);
    if (rc != 0) return rc;
  }
  // Root of trust: the root certificate, or the whole block of roots.
  const secboot_cert &rootc = chain.cert[chain.count - 1];
  uint8_t root_digest[32];
  const uint8_t *root_start = rootc.der;
  uint32_t root_len = rootc.total_len;
  if (root.mrc_enabled != 0) {
    // The block begins mrc_index certificates before the selected root.
    const uint8_t *p = chain.cert[chain.count - 2].der + chain.cert[chain.count - 2].total_len;
    const uint8_t *end = info->cert_chain + info->cert_chain_size;
    const uint8_t *q = p;
    // With roots R0 to R3 and index 2, the chain holds R2, but the digest runs from R0 to the end
    // of R3. The stored hash is thus the same whichever root is selected. The parser has already
    // limited mrc_count to 16, so the cast loses nothing.
    if (secboot_skip_certs(&q, end, static_cast<uint8_t>(root.mrc_count)) != 0) return fail(ctx, 694, SECBOOT_E_CHAIN);
    root_start = p;
    root_len = static_cast<uint32_t>(q - p);
  }
  if (secboot_hash(&ctx->hash, CE_HASH_SHA256, root_start, root_len, nullptr, 0, root_digest, 32) != 0) {
    return fail(ctx, 733, SECBOOT_E_HASH);
  }
  uint8_t diff = 0;
  for (uint32_t i = 0; i < 32; ++i) diff |= static_cast<uint8_t>(root_digest[i] ^ root.root_hash[i]);
  // A root mismatch is reported only after the image signature has been
  // checked too: a device without authentication accepts an unknown root
  // (code 11), but never an image whose signature is wrong.
  const bool root_ok = diff == 0;
  // Hardware binding.
  if (root.use_serial == 0 && fields.hw_id != root.hw_id) return fail(ctx, 1702, SECBOOT_E_HW_ID, fields.hw_id, root.hw_id);

  // The image signature.
  const secboot_cert &att = chain.cert[0];
  // Unlike a certificate signature, this one is not stripped of leading zeros and must have the
  // full length of the leaf's modulus.
  if (info->signature_size % 4 != 0 || info->signature_size != att.modulus.len) {
    return fail(ctx, 946, SECBOOT_E_ARG, info->signature_size, att.modulus.len);
  }
  // Set by the hash name in the leaf's subject. If the subject names none, SHA-256 is used.
  const bool sha1 = fields.hash == 1;
  const uint32_t alg = sha1 ? CE_HASH_SHA1 : CE_HASH_SHA256;
  const uint32_t dlen = sha1 ? 20 : 32;
  uint8_t digest[32] = {};
  // Covers the header and the hash table as one message, so the sizes in the header are signed
  // along with the segment hashes.
  if (secboot_hash(&ctx->hash, alg, info->hash_header, info->hash_header_size, info->hash_table,
                   info->hash_table_size, digest, dlen) != 0) {
    return fail(ctx, 968, SECBOOT_E_HASH);
  }
  out->hash_table = info->hash_table;
  out->hash_table_size = info->hash_table_size;
  out->digest_size = dlen;
  std::memcpy(out->digest, digest, dlen);
  uint8_t pad[8], inner[32], signed_value[32];
  // The signed value is a nested hash in the style of HMAC, with the software id in the inner pad
  // and the hardware id in the outer one. A software id of 0x000000010000000C gives the pad 36 36
  // 36 37 36 36 36 3A. A signature made for another software id or hardware id therefore does not
  // match.
  put_be64(pad, fields.sw_id);
  for (uint8_t &b : pad) b ^= 0x36;
  if (secboot_hash(&ctx->hash, alg, pad, 8, digest, dlen, inner, dlen) != 0) return fail(ctx, 1013, SECBOOT_E_HASH);
  // This is the id from the root record or the device, not the one in the certificate. It binds
  // the signature to the hardware even when use_serial turns off the direct comparison above.
  put_be64(pad, root.hw_id);
  for (uint8_t &b : pad) b ^= 0x5C;
  if (secboot_hash(&ctx->hash, alg, pad, 8, inner, dlen, signed_value, dlen) != 0) {
    return fail(ctx, 1037, SECBOOT_E_HASH);
  }
  // The key that signs the image is held to the same lower bound as the
  // keys that sign certificates: below 2048 bits it is refused.
  const uint32_t att_bits = modulus_bits(att.modulus);
  if (att_bits < 2048 || att.modulus.len > 512 || att.exponent.len == 0 || att.exponent.len > 4) {
    return fail(ctx, 1058, SECBOOT_E_EXPONENT, att_bits);
  }
  if (secboot_check_rsa_exponent(att.exponent.p, att.exponent.len) != 0) return fail(ctx, 1096, SECBOOT_E_EXPONENT);
  uint8_t m[512];
  if (!rsa_public(att.modulus, att.exponent, {info->signature, info->signature_size}, m)) {
    return fail(ctx, 1128, SECBOOT_E_BIGNUM);
  }
  // There is no prefix here, so the padding is followed by the bare 20 or 32 bytes of the nested
  // hash.
  if (!pkcs1_type1(m, att.modulus.len, nullptr, 0, signed_value, dlen)) return fail(ctx, 1185, SECBOOT_E_IMAGE_SIG);

  // Identities and debug settings.
  out->sw_id = fields.sw_id;
  out->hw_id = root.hw_id;
  const uint32_t dbg = static_cast<uint32_t>(fields.debug);
  if (dbg != 0 && dbg != 2 && dbg != 3) return fail(ctx, 1742, SECBOOT_E_DEBUG, dbg);
  // Setting 3 applies to a single device, whose serial number stands in the upper half:
  // 0x1234567800000003 is accepted only where the serial is 0x12345678. The parser presets 2 for a
  // leaf that has no debug field.
  if (dbg == 3 && static_cast<uint32_t>(fields.debug >> 32) != root.serial) return fail(ctx, 1755, SECBOOT_E_DEBUG);
  out->debug = fields.debug;
  const uint32_t crash = static_cast<uint32_t>(fields.crash_dump);
  if (crash > 1) return fail(ctx, 1777, SECBOOT_E_CRASH_DUMP, crash);
  if (crash == 1 && static_cast<uint32_t>(fields.crash_dump >> 32) != root.serial) {
    return fail(ctx, 1790, SECBOOT_E_CRASH_DUMP);
  }
  out->crash_dump = fields.crash_dump;
  if (!root_ok) return fail(ctx, 1690, SECBOOT_E_ROOT);
  return SECBOOT_OK;
}

uint32_t secboot_crypto_ops_init(secboot_crypto_ops *t) {
  if (t == nullptr) return 2;
  *t = secboot_crypto_ops{secboot_handle_init, secboot_handle_deinit, secboot_authenticate, secboot_set_root_of_trust};
  return 0;
}

// Runs init, the optional root record, authentication and deinit on a context of its own, so an
// earlier failed attempt leaves nothing behind for the next.
uint32_t secboot_run_once(const secboot_handle *h, const secboot_image_info *info, secboot_verified_info *out,
                          const secboot_root_of_trust *record) {
  if (h == nullptr || h->crypto == nullptr || h->hw == nullptr || h->crypto->init == nullptr ||
      h->crypto->deinit == nullptr || h->crypto->authenticate == nullptr || h->crypto->set_root_of_trust == nullptr) {
    return SECBOOT_E_BAD_HANDLE;
  }
  secboot_context ctx;
  std::memset(&ctx, 0, sizeof(ctx));
  uint32_t rc = h->crypto->init(h->hash, &ctx);
  if (rc != 0) return rc;
  uint32_t result = 0;
  if (record != nullptr) {
    const secboot_root_of_trust copy = *record;
    result = h->crypto->set_root_of_trust(&ctx, &copy);
  }
  if (result == 0) result = h->crypto->authenticate(&ctx, h->code_segment, info, out);
  rc = h->crypto->deinit(&ctx);
  // An authentication error outranks one from the wipe, which is reported only when all else
  // succeeded.
  return result != 0 ? result : rc;
}

namespace {

// A root-of-trust record from a configuration device.
bool config_record(const char *device, secboot_root_of_trust *r, DALPropHandle *h) {
  *r = secboot_root_of_trust{};
  // Missing properties leave their cleared values in the record, so only the device itself must
  // exist. The handle stays with the caller, who reads the root hashes through it.
  if (DAL_GetPropHandleByNameInDir(device, h, 3) != 0 && DAL_GetPropHandleByName(device, h) != 0) return false;
  uint32_t v = 0, hi = 0, lo = 0;
  if (DAL_PropU32(*h, "use_root_of_trust_only", &v)) r->root_only = v != 0 ? 1 : 0;
  // Both halves must be present; with only one of them the hardware id is left alone.
  if (DAL_PropU32(*h, "hxm_hw_id_upper", &hi) && DAL_PropU32(*h, "hxm_hw_id_lower", &lo)) {
    r->hw_id = (uint64_t{hi} << 32) | lo;
  }
  if (DAL_PropU32(*h, "auth_use_serial_num", &v)) r->use_serial = v;
  if (DAL_PropU32(*h, "serial_num", &v)) r->serial = v;
  return true;
}

}  // namespace

// With authentication on, tries the configured root, then the hardware's, then a list of further
// roots, the later two steps after a failure only for software id 12. The first success ends the
// search, and root_mode tells which it was: 3 configured, 1 hardware, 4 from the list, 2
// authentication off. Without a configured record the hardware's root is tried for every id.
uint32_t secboot_select_root_and_authenticate(const secboot_handle *h, const secboot_image_info *info,
                                              secboot_verified_info *out) {
  if (h == nullptr || info == nullptr || out == nullptr || h->hw == nullptr) return SECBOOT_E_BAD_HANDLE;
  uint32_t enabled = 0;
  if (h->hw->is_auth_enabled(h->code_segment, &enabled) != 0) return SECBOOT_E_HW_OP;
  if (enabled == 0) {
    if (info->signature == nullptr || info->signature_size == 0 || info->cert_chain == nullptr ||
        info->cert_chain_size == 0) {
      return SECBOOT_E_UNSIGNED;
    }
  } else if (enabled != 1) {
    return SECBOOT_E_UNSIGNED;
  }
  if (h->hw->is_auth_enabled(h->code_segment, &enabled) != 0) return SECBOOT_E_HW_OP;
  out->root_mode = 0;
  uint32_t rc = 0;
  if (enabled != 0) {
    DALPropHandle ph{};
    secboot_root_of_trust r{};
    if (config_record("/secboot/oem_general", &r, &ph)) {
      DALPropValue v{};
      if (DAL_GetPropValue(&ph, "root_of_trust", 0, &v) == 0 && v.length == 32 && v.value != 0) {
        std::memcpy(r.root_hash, reinterpret_cast<const void *>(v.value), 32);
      }
      rc = secboot_run_once(h, info, out, &r);
      if (rc == 0) {
        // Has to follow the run, because secboot_authenticate clears the whole of out.
        out->root_mode = 3;
        return 0;
      }
      if (info->sw_id != kSwIdApps) return rc;
    }
    rc = secboot_run_once(h, info, out, nullptr);
    if (rc == 0) {
      out->root_mode = 1;
      return 0;
    }
    if (info->sw_id != kSwIdApps) return rc;
    if (!config_record("/secboot/oem_secapp", &r, &ph)) return 1;
    DALPropValue list{};
    if (DAL_GetPropValue(&ph, "sec_app_roots_of_trust", 0, &list) != 0 || list.length < 32 || list.value == 0) {
      return 1;
    }
    const auto *roots = reinterpret_cast<const uint8_t *>(list.value);
    // The list is an array of 32-byte hashes: 96 bytes give three attempts, and a partial entry at
    // the end is left out. If none fits, the error of the last attempt is returned.
    for (uint32_t i = 0; i < list.length / 32; ++i) {
      std::memcpy(r.root_hash, roots + 32 * i, 32);
      rc = secboot_run_once(h, info, out, &r);
      if (rc == 0) {
        out->root_mode = 4;
        return 0;
      }
    }
    return rc;
  }
  // Authentication off: the chain and signature are still checked, against
  // the hardware id the image declares; the root itself is not known.
  secboot_root_of_trust r{};
  uint32_t count = 0;
  if (secboot_count_certs(info->cert_chain, info->cert_chain_size, &count) != 0) return 1;
  // More than three certificates means several roots behind a leaf and one issuer. Six
  // certificates give four roots, with index 0 selected; the highest count, 18, gives 16, which is
  // also the parser's limit.
  if (count > 3) {
    r.mrc_enabled = 1;
    r.mrc_count = count - 2;
  }
  if (secboot_get_ou_field(&r.hw_id, "HW_ID", 5, info->cert_chain, info->cert_chain_size) != 0) return 1;
  rc = secboot_run_once(h, info, out, &r);
  // Only the root mismatch is forgiven, and it is reported after the other checks, so a wrong
  // image signature still fails here.
  if (rc == SECBOOT_E_ROOT) rc = 0;
  if (rc == 0) out->root_mode = 2;
  return rc;
}

uint32_t secboot_authenticate_with_handle(uint32_t segment, const secboot_image_info *info,
                                          secboot_verified_info *out, const secboot_crypto_ops *crypto,
                                          const secboot_hw_ops *hw, const secboot_hash_table *hash) {
  const secboot_handle h{segment, crypto, hw, hash};
  return secboot_select_root_and_authenticate(&h, info, out);
}

// Boot entry for code segment 1 that reduces every error to -1. The hardware regions are mapped
// only around the authentication and are unmapped whether it succeeds or fails; a failed table
// setup returns before any is mapped.
int32_t zazez_secboot_authenticate(const secboot_image_info *info, secboot_verified_info *out) {
  secboot_hw_ops hw{};
  secboot_crypto_ops crypto{};
  if (secboot_hw_ops_table_init(&hw) != 0 || secboot_crypto_ops_init(&crypto) != 0) return -1;
  for (uint32_t r : {0u, 2u, 1u, 3u}) zazez_hw_region_map(r);
  const uint32_t rc = secboot_authenticate_with_handle(1, info, out, &crypto, &hw, secboot_default_hash_table());
  for (uint32_t r : {3u, 0u, 2u, 1u}) zazez_hw_region_unmap(r);
  return rc == 0 ? 0 : -1;
}
