/*
 * Decrypts images that carry signed XML metadata ahead of an AES-128-CBC payload. The metadata is
 * copied to the kernel heap, read element by element and checked against an OEM key, and only then
 * is the image key unwrapped and loaded into a cipher context. That context carries the running IV
 * from one fragment to the next. The fragment calls share one global context, which a parse
 * creates and which ends on a failed decryption or after the last fragment of the last segment;
 * the whole-image call uses a local one, and the last two functions leave it with their caller.
 * The key store has to be loaded first, because both keys are looked up there by the ids in the
 * metadata.
 */
#include "secure/kernel/crypto/ssd/ssd.h"

#include <cstring>
#include <initializer_list>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/crypto/ks/fde_keystore.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/crypto/pk/ce_rsa.h"
#include "secure/kernel/port/port.h"

#include "secure/kernel/core/log.h"
#include "secure/kernel/crypto/pk/ce_bn.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"

namespace {

constexpr uint32_t kModulus = 256;

// a < b for two big-endian numbers of `len` bytes, examining every byte
// (a may be a private exponent).
bool below(const uint8_t *a, const uint8_t *b, uint32_t len) {
  uint32_t borrow = 0;
  // Subtracts from the last byte to the first. A negative difference wraps, so bit 8 is the
  // borrow: 3 - 5 gives 0xFFFFFFFE, borrow 1. The borrow left after the first byte means a < b.
  for (uint32_t i = len; i-- > 0;) borrow = ((uint32_t{a[i]} - b[i] - borrow) >> 8) & 1u;
  return borrow != 0;
}

}  // namespace

uint32_t zazez_ssd_verify_md_signature(const uint8_t *signed_part, uint32_t length, const uint8_t *entry,
                                       uint32_t entry_length, const uint8_t signature[256]) {
  // The length check comes first because the lines below read the entry up to byte 293.
  if (signed_part == nullptr || entry == nullptr || signature == nullptr || entry_length < ZAZEZ_SSD_OEM_KEY_MIN) {
    zazez_log(3, "(%x)", 0x08000270u);
    return 7;
  }
  // A key that verifies nothing it should not: an odd modulus and an odd
  // public exponent of at least 3 (with 1 every block is its own signature).
  const uint32_t exponent = uint32_t{entry[291]} << 16 | uint32_t{entry[292]} << 8 | entry[293];
  // The last modulus byte, entry[288], holds the lowest bit of the big-endian number, so it
  // decides odd or even.
  if ((entry[33 + kModulus - 1] & 1u) == 0 || exponent < 3 || (exponent & 1u) == 0) {
    zazez_log(3, "(%x)", 0x08000270u);
    return 7;
  }
  uint8_t digest[32];
  if (zazez_hash(3, signed_part, length, digest, 32) != 0) {
    zazez_log(3, "(%x)", 0x08000271u);
    return 7;
  }
  // All four start null so that the cleanup loop can tell which were allocated when the chain
  // below stops early.
  ce_bn *n = nullptr, *e = nullptr, *s = nullptr, *m = nullptr;
  uint8_t block[kModulus] = {};
  // m = s^e mod n; the exponentiation refuses a signature that is not below
  // the modulus. A modulus with leading zero bytes gives a shorter result,
  // which stands at the end of the 256 bytes.
  bool ok = ce_bn_alloc(&n) == 0 && ce_bn_alloc(&e) == 0 && ce_bn_alloc(&s) == 0 &&
            ce_bn_alloc(&m) == 0 && ce_bn_from_bytes(n, entry + 33, kModulus) == 0 &&
            ce_bn_from_bytes(e, entry + 291, 3) == 0 &&
            ce_bn_from_bytes(s, signature, kModulus) == 0 && ce_bn_modexp(m, s, e, n) == 0;
  // The result is counted in 4-byte words: 64 words fill the block, while 63 give 252 bytes,
  // written from offset 4 behind zeros. The bound keeps the offset from going negative.
  const uint32_t m_len = ok ? 4u * static_cast<uint32_t>(m->used) : 0u;
  ok = ok && m_len <= kModulus && ce_bn_to_bytes(m, block + (kModulus - m_len), m_len) == 0;
  for (ce_bn *b : {n, e, s, m}) {
    if (b != nullptr) ce_bn_free(b);
  }
  // Bytes 2-222 FF, byte 223 00, bytes 224-255 the digest: a type-1 block
  // holding the bare digest. Bytes 0 and 1 are not examined.
  uint8_t bad = ok ? 0 : 1;
  for (uint32_t i = 2; i < kModulus - 33; ++i) bad |= static_cast<uint8_t>(block[i] ^ 0xFF);
  bad |= block[kModulus - 33];
  for (uint32_t i = 0; i < 32; ++i) bad |= static_cast<uint8_t>(block[kModulus - 32 + i] ^ digest[i]);
  if (bad != 0) {
    zazez_log(3, "(%x)", 0x08000272u);
    return 7;
  }
  return 0;
}


namespace {

constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr uint32_t kDeclLen = sizeof(kDecl) - 1;  // 38
constexpr char kOpen[] = "<SSD_METADATA>";
constexpr char kClose[] = "</SSD_METADATA>";
constexpr uint32_t kRegionSize = 8192;
// The smallest store the load call accepts, 808 bytes in sum.
constexpr uint32_t kStoreMin = 424 + 2 * 56 + 272;
constexpr uint32_t kPiece = 32768;

void log_code(uint32_t code) { zazez_log(3, "(%x)", code); }

// The volatile writes keep the compiler from dropping the clearing of memory that is freed or goes
// out of scope right after.
void wipe(void *p, size_t n) {
  volatile uint8_t *b = static_cast<volatile uint8_t *>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

// The decryption context of the fragment calls.
zazez_ssd_ctx *g_ctx = nullptr;

// First occurrence of needle (n bytes) in [hay, hay + len), or -1.
int64_t find(const uint8_t *hay, uint64_t len, const char *needle, uint32_t n) {
  // Refusing len < n here also keeps i + n within len from the first round of the loop on.
  if (n == 0 || len < n) return -1;
  for (uint64_t i = 0; i + n <= len; ++i) {
    if (hay[i] == static_cast<uint8_t>(needle[0]) && std::memcmp(hay + i, needle, n) == 0) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

// One element inside its parent's content: the value between the tags and
// the whole element with its tags.
struct element {
  // Both pointers lead into the parent's bytes, nothing is copied, so an element is valid only as
  // long as the buffer that was parsed.
  const uint8_t *value;
  uint32_t value_len;
  const uint8_t *whole;
  uint32_t whole_len;
};

// 0, 6 (closing tag missing) or 7 (opening tag missing).
uint32_t find_element(const uint8_t *parent, uint32_t parent_len, const char *name, element *out) {
  char open[40], close[41];
  const size_t n = std::strlen(name);
  // The closing tag needs n + 3 bytes and the opening tag n + 2, so a name of up to 37 characters
  // fits both arrays.
  if (n + 3 > sizeof(open)) return 7;
  open[0] = '<';
  std::memcpy(open + 1, name, n);
  open[n + 1] = '>';
  close[0] = '<';
  close[1] = '/';
  std::memcpy(close + 2, name, n);
  close[n + 2] = '>';
  const uint32_t ol = static_cast<uint32_t>(n + 2), cl = static_cast<uint32_t>(n + 3);
  if (ol >= parent_len || cl >= parent_len) return 7;
  // The search takes the first match at any depth inside the parent, not just among its direct
  // children. Order among siblings therefore does not matter.
  const int64_t o = find(parent, parent_len, open, ol);
  if (o < 0) return 7;
  const uint64_t after = static_cast<uint64_t>(o) + ol;
  // Searching only behind the opening tag keeps an earlier stray closing tag from matching. For
  // "<A>xy</A>", after is 3 and c is 2, so the value is 2 bytes long and the whole element 3 + 2 +
  // 4 - 0 = 9.
  const int64_t c = find(parent + after, parent_len - after, close, cl);
  if (c < 0) return 6;
  out->value = parent + after;
  out->value_len = static_cast<uint32_t>(c);
  out->whole = parent + o;
  out->whole_len = static_cast<uint32_t>(after + static_cast<uint64_t>(c) + cl - static_cast<uint64_t>(o));
  return 0;
}

// The value is exactly the word: a shorter or longer value is another word.
bool is_word(const element &e, const char *word) {
  const size_t n = std::strlen(word);
  return e.value_len == n && std::memcmp(e.value, word, n) == 0;
}

// '=' gives -1 like any other foreign character, so padding is accepted only where the decoder
// expects it.
int b64_value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with '=' padding that decodes to exactly `want` bytes.
bool b64_decode_exact(const element &e, uint8_t *out, uint32_t want) {
  const uint32_t len = e.value_len;
  // Fixes the text length for each size: 16 bytes take 24 characters (18 - 16 = 2 pads), 32 take
  // 44 (1 pad) and 256 take 344 (2 pads). Line breaks or spaces in the value make it fail.
  if (len == 0 || len % 4 != 0 || len / 4 * 3 < want || len / 4 * 3 - want > 2) return false;
  const uint32_t pad = len / 4 * 3 - want;
  for (uint32_t i = 0; i < pad; ++i) {
    if (e.value[len - 1 - i] != '=') return false;
  }
  uint32_t w = 0;
  for (uint32_t i = 0; i < len; i += 4) {
    int v[4];
    for (uint32_t k = 0; k < 4; ++k) {
      const uint8_t c = e.value[i + k];
      // Pad positions count as zero bits. They were already checked to be '=', and they all lie in
      // the last group of four.
      v[k] = (i + k >= len - pad) ? 0 : b64_value(c);
      if (v[k] < 0) return false;
    }
    const uint32_t bits = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                          (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    // Only the first `want` bytes are stored, so the bytes that padding stands for never reach
    // out. For a one-byte value "QQ==" gives 0x410000 and is taken as 0x41, while "QR==" gives
    // 0x411000 and is refused for its non-zero low bits.
    const uint8_t b[3] = {static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
    for (uint32_t k = 0; k < 3 && w < want; ++k) out[w++] = b[k];
    // Padding bits must be zero, so one value has one encoding.
    if (i + 4 == len && pad > 0 && (bits & ((1u << (8 * pad)) - 1)) != 0) return false;
  }
  return w == want;
}

// The store entry of a key id with the usage that applies (the first of
// the pair when image authentication is on).
bool store_entry(const uint8_t id[32], uint32_t usage_auth, uint32_t usage_open, const uint8_t **data,
                 uint32_t *length) {
  zazez_keystore *store = zazez_ks_ssd_store();
  // Until a store has been loaded every lookup fails, and with it every parse that gets as far as
  // a key id.
  if (store->valid == 0) return false;
  // The usage is part of the lookup, so a key entered for one purpose is not found for another: 2
  // or 1 for the OEM key, 4 or 3 for the RSA unwrapping key, 6 or 5 for the AES one.
  const uint32_t usage = zazez_secboot_auth_enabled() ? usage_auth : usage_open;
  return zazez_keystore_find_entry(store, id, &usage, data, length) == 0;
}

// The IEK unwrapped with the RSA-2048 private key of the store entry.
bool unwrap_rsa(const zazez_ssd_ctx &c, const uint8_t *entry, uint32_t len, uint8_t iek[16]) {
  // 559 is 303 + 256, the end of an exponent that has no leading zero byte.
  if (len < 559) return false;
  uint32_t mod_at = 37, exp_at = 303;
  // A leading zero byte moves the 256-byte number one byte on. An exponent that starts at 304 ends
  // at 560, so the length is checked again after the shift.
  if (entry[mod_at] == 0) ++mod_at;
  if (entry[exp_at] == 0) ++exp_at;
  if (exp_at + 256 > len) return false;
  // A private key a key pair can have: an odd modulus, the exponent in
  // [1, n - 1].
  uint8_t d_bits = 0;
  // Every byte is read whatever its value, as the exponent is private; the sum of bits is zero
  // only for an exponent of 0.
  for (uint32_t i = 0; i < 256; ++i) d_bits |= entry[exp_at + i];
  if ((entry[mod_at + 255] & 1u) == 0 || d_bits == 0 || !below(entry + exp_at, entry + mod_at, 256)) return false;
  ce_rsa_key key{CE_RSA_KEY_PRIVATE, nullptr, nullptr, nullptr};
  bool ok = ce_bn_alloc(&key.n) == 0 && ce_bn_alloc(&key.d) == 0 && ce_bn_from_bytes(key.n, entry + mod_at, 256) == 0 &&
            ce_bn_from_bytes(key.d, entry + exp_at, 256) == 0;
  // Goes in as the size of iek and comes back as the length found, which has to be a full AES-128
  // key.
  uint32_t out_len = 16;
  ok = ok && ce_rsa_decrypt(&key, CE_RSA_PAD_PKCS1_V15_ENC, nullptr, c.wrapped_iek, 256, iek, &out_len) == 0 &&
       out_len == 16;
  // Runs on success and failure alike. The private exponent is wiped before its memory goes back
  // to the heap; the modulus is public and is just freed.
  if (key.d != nullptr) {
    ce_bn_wipe(key.d);
    ce_bn_free(key.d);
  }
  if (key.n != nullptr) ce_bn_free(key.n);
  return ok;
}

// The IEK unwrapped with the AES-128 key of the store entry (CBC, no padding).
bool unwrap_aes(const zazez_ssd_ctx &c, const uint8_t *entry, uint32_t len, uint8_t iek[16]) {
  // For this algorithm the entry is the bare 16-byte key, with no header in front of it.
  if (len != 16) return false;
  zazez_cipher_ctx *cc = nullptr;
  if (zazez_cipher_init(0, &cc) != 0) return false;
  const uint32_t mode = 1, padding = 2;
  uint32_t out = 16;
  const bool ok = zazez_cipher_set_param(cc, 0, entry, 16) == 0 && zazez_cipher_set_param(cc, 1, c.iek_iv, 16) == 0 &&
                  zazez_cipher_set_param(cc, 2, &mode, 4) == 0 && zazez_cipher_set_param(cc, 3, &padding, 4) == 0 &&
                  zazez_cipher_decrypt(cc, c.wrapped_iek, 16, iek, &out) == 0 && out == 16;
  zazez_cipher_free_ctx(cc);
  return ok;
}

// Sets up all but the IV, which the fragment decryption sets for each piece. On failure an opened
// handle stays in c->cipher, and the caller has to release it through free_ctx.
bool load_engine_key(zazez_ssd_ctx *c, const uint8_t iek[16]) {
  if (ce_cipher_init(&c->cipher, CE_AES128) != 0) return false;
  const uint32_t dir = 1, mode = CE_MODE_CBC;
  return ce_cipher_set_param(c->cipher, 1, &dir, 4) == 0 && ce_cipher_set_param(c->cipher, 4, &mode, 4) == 0 &&
         ce_cipher_set_param(c->cipher, 2, iek, 16) == 0;
}

// The parse proper, over the bytes from the declaration on. 0 when every
// element was read; else the status, with *md_end as far as known.
uint32_t read_elements(zazez_ssd_ctx *c, const uint8_t *md, uint32_t len, const uint8_t **signed_part,
                       uint32_t *signed_len) {
  element root{}, sign{}, e{};
  uint32_t rc = find_element(md, len, "SSD_METADATA", &root);
  if (rc != 0) return rc;
  // Set before any child is read, so the caller can report where the metadata ends even when a
  // child's closing tag is missing.
  c->md_end = static_cast<uint32_t>(root.whole + root.whole_len - md);
  auto child = [&](const element &parent, const char *name, element *out) {
    const uint32_t r = find_element(parent.value, parent.value_len, name, out);
    if (r != 0) zazez_log(3, "(%x %s)", r == 6 ? 0x08000273u : 0x08000274u, name);
    return r;
  };
  auto bad = [](uint32_t code) {
    log_code(code);
    return 7u;
  };
  if ((rc = child(root, "MD_SIGN", &sign)) != 0) return rc;
  // These three only have to be present; their values are not looked at here, though the signature
  // covers them.
  for (const char *name : {"MD_VERSION", "MFG_ID", "SW_VERSION"}) {
    if ((rc = child(sign, name, &e)) != 0) return rc;
  }
  element info{};
  if ((rc = child(sign, "IMG_ENC_INFO", &info)) != 0) return rc;
  if ((rc = child(info, "IMG_ENC_ALGO", &e)) != 0) return rc;
  // Even with "NULL" the remaining elements must all be there and well formed, and the wrapping
  // key must be in the store, or the parse fails.
  if (is_word(e, "NULL")) {
    c->encrypted = 0;
  } else if (is_word(e, "AES-128-ENCRYPT")) {
    c->encrypted = 1;
  } else {
    return bad(0x08000275);
  }
  if ((rc = child(info, "IMG_ENC_PADDING_TYPE", &e)) != 0) return rc;
  if (!is_word(e, "NO_PAD")) return bad(0x08000276);
  if ((rc = child(info, "IMG_ENC_OPERATION_MODE", &e)) != 0) return rc;
  if (!is_word(e, "CBC_MODE")) return bad(0x08000278);
  if ((rc = child(info, "IMG_ENC_IV", &e)) != 0) return rc;
  if (!b64_decode_exact(e, c->image_iv, 16)) return bad(0x08000279);

  if ((rc = child(sign, "IEK_ENC_INFO", &info)) != 0) return rc;
  if ((rc = child(info, "IEK_ENC_ALGO", &e)) != 0) return rc;
  if (is_word(e, "AES-128")) {
    c->iek_algo = 1;
  } else if (is_word(e, "RSA-2048")) {
    c->iek_algo = 3;
  } else {
    return bad(0x0800027A);
  }
  if ((rc = child(info, "IEK_ENC_PADDING_TYPE", &e)) != 0) return rc;
  // The expected word follows the algorithm just read, so the algorithm has to be settled before
  // the padding.
  if (!is_word(e, c->iek_algo == 3 ? "PKCS#1-V1.5" : "NULL")) return bad(0x0800027B);
  if ((rc = child(info, "IEK_ENC_PUB_KEY_ID", &e)) != 0) return rc;
  if (!b64_decode_exact(e, c->iek_key_id, 32)) return bad(0x0800027C);
  const uint8_t *entry = nullptr;
  uint32_t entry_len = 0;
  // Just tests that the key exists; the parse looks it up again to unwrap. A missing key thus ends
  // as status 7, while a key that fails to unwrap gives 8.
  const bool have_iek_key = c->iek_algo == 3 ? store_entry(c->iek_key_id, 4, 3, &entry, &entry_len)
                                             : store_entry(c->iek_key_id, 6, 5, &entry, &entry_len);
  if (!have_iek_key) return bad(0x0800027D);
  // Only the AES unwrapping runs in CBC mode and needs an IV; RSA metadata may leave the element
  // out.
  if (c->iek_algo == 1) {
    if ((rc = child(info, "IEK_ENC_IV", &e)) != 0) return rc;
    if (!b64_decode_exact(e, c->iek_iv, 16)) return bad(0x0800027E);
  }
  if ((rc = child(info, "IEK_CIPHER_VALUE", &e)) != 0) return rc;
  // An RSA-2048 result is as long as the modulus, 256 bytes; a wrapped AES key is one block of 16.
  if (!b64_decode_exact(e, c->wrapped_iek, c->iek_algo == 3 ? 256 : 16)) return bad(0x0800027F);

  if ((rc = child(sign, "MD_SIG_INFO", &info)) != 0) return rc;
  static const char *const kSigWords[3][2] = {
      {"MD_SIG_DGST_ALGO", "SHA-256"}, {"MD_SIG_ALGO", "RSA-2048"}, {"MD_SIG_PADDING_TYPE", "PKCS#1-V1.5"}};
  for (const auto &w : kSigWords) {
    if ((rc = child(info, w[0], &e)) != 0) return rc;
    if (!is_word(e, w[1])) return bad(0x08000283);
  }
  if ((rc = child(info, "MD_SIG_OEM_PUB_KEY_ID", &e)) != 0) return rc;
  if (!b64_decode_exact(e, c->oem_key_id, 32)) return bad(0x08000284);
  if (!store_entry(c->oem_key_id, 2, 1, &entry, &entry_len)) return bad(0x08000285);
  // The signature is sought in the root, not in MD_SIGN, since it cannot be part of what it signs.
  // The signed part is the MD_SIGN element with both its tags.
  if ((rc = child(root, "MD_SIGNATURE", &e)) != 0) return rc;
  if (!b64_decode_exact(e, c->signature, 256)) return bad(0x08000286);
  *signed_part = sign.whole;
  *signed_len = sign.whole_len;
  return 0;
}

// The cipher handle is closed before the wipe, which would otherwise zero the handle and lose the
// engine context. Null and already freed contexts are accepted, and the caller's pointer is
// cleared, so a repeated call does nothing.
void free_ctx(zazez_ssd_ctx **ctx) {
  if (ctx == nullptr || *ctx == nullptr) return;
  zazez_ssd_ctx *c = *ctx;
  if (c->cipher != nullptr) ce_cipher_deinit(&c->cipher);
  wipe(c, sizeof(*c));
  zazez_free(c);
  *ctx = nullptr;
}

// The kernel's view of a normal-world buffer: non-null, non-empty, in
// normal-world memory, 4-byte aligned and not wrapping.
uint8_t *ns_buffer(uint64_t addr, uint64_t len) {
  // The wrap test catches a range that runs over the top of the address space: 0xFFFFFFFFFFFFFFFC
  // plus 8 comes out as 4.
  if (addr == 0 || len == 0 || (addr & 3) != 0 || addr + len < addr || !zazez_is_ns_range(addr, len)) return nullptr;
  return static_cast<uint8_t *>(zazez_port_phys_ptr(addr, len));
}

// The largest metadata the parser copies; real metadata is about 2 KB.
constexpr uint32_t kMdCopyMax = 0x8000;

// How many bytes from the declaration the parser needs: up to the end of
// the first closing tag after the opening tag, or everything there is when
// it is missing (the parse then reports it). 0 when that is more than the
// parser copies.
uint32_t metadata_span(const uint8_t *md, uint32_t len) {
  constexpr uint32_t kOpenLen = sizeof(kOpen) - 1, kCloseLen = sizeof(kClose) - 1;
  const int64_t o = find(md, len, kOpen, kOpenLen);
  if (o >= 0) {
    const uint64_t after = static_cast<uint64_t>(o) + kOpenLen;
    const int64_t c = find(md + after, len - after, kClose, kCloseLen);
    if (c >= 0) {
      const uint64_t end = after + static_cast<uint64_t>(c) + kCloseLen;
      return end <= kMdCopyMax ? static_cast<uint32_t>(end) : 0;
    }
  }
  // With no complete element, at most 0x8000 bytes are handed on, which bounds the heap block
  // whatever the length of the image.
  return len <= kMdCopyMax ? len : kMdCopyMax;
}

// A kernel heap block freed when it goes out of scope.
struct md_copy {
  uint8_t *p;
  // p is null when the heap is exhausted, so it has to be tested before use.
  explicit md_copy(uint32_t n) : p(static_cast<uint8_t *>(zazez_malloc(n))) {}
  ~md_copy() {
    if (p != nullptr) zazez_free(p);
  }
  // A copy would own the same block and free it a second time.
  md_copy(const md_copy &) = delete;
  md_copy &operator=(const md_copy &) = delete;
};

}  // namespace

zazez_keystore *zazez_ssd_keystore() { return zazez_ks_ssd_store(); }

void zazez_ssd_free_ctx(zazez_ssd_ctx **ctx) { free_ctx(ctx); }

int64_t zazez_ssd_find_metadata(const uint8_t *buf, uint32_t length) {
  if (buf == nullptr) return -1;
  const int64_t at = find(buf, length, kOpen, sizeof(kOpen) - 1);
  // The 38-byte declaration has to fit in front of the tag. Offset 37 masks to 36 and is refused;
  // 38 is the first one accepted.
  if (at < 0 || (static_cast<uint64_t>(at) & ~uint64_t{1}) <= 36) return -1;
  // Only the bytes ahead of the opening tag are searched, so a declaration further back in the
  // payload is not taken.
  const int64_t decl = find(buf, static_cast<uint64_t>(at), kDecl, kDeclLen);
  if (decl < 0 || ((reinterpret_cast<uintptr_t>(buf) + static_cast<uint64_t>(decl)) & 3) != 0) return -1;
  return decl;
}

// On return *ctx holds a new context only with ZAZEZ_SSD_KEY_LOADED, and the caller then owns it.
// The other outcomes leave it null, except ZAZEZ_SSD_CONTEXT_EXISTS, which leaves the earlier
// context untouched.
zazez_ssd_parse_result zazez_ssd_parse_metadata(zazez_ssd_ctx **ctx, const uint8_t *buf, uint32_t length,
                                                uint64_t buf_addr) {
  // The preset status covers the early returns: a null ctx, metadata too large to copy and a
  // failed allocation all report 7 with address 0.
  zazez_ssd_parse_result r{ZAZEZ_SSD_INVALID, 0, 0};
  if (ctx == nullptr) return r;
  if (*ctx != nullptr) {
    r.status = ZAZEZ_SSD_CONTEXT_EXISTS;
    return r;
  }
  const int64_t decl = zazez_ssd_find_metadata(buf, length);
  if (decl < 0) {
    log_code(0x08000287);
    r.status = ZAZEZ_SSD_NO_METADATA;
    r.address = buf_addr;
    return r;
  }
  // The metadata is parsed from a copy in kernel memory: every value, the
  // signed part that is hashed and the end that places the payload come
  // from the same bytes, whatever the normal world writes meanwhile.
  const uint8_t *src = buf + decl;
  const uint32_t src_len = length - static_cast<uint32_t>(decl);
  // Measured on the source, which may still change, so it only sets the size of the copy. The
  // parser searches for the tags again in the copy itself.
  const uint32_t md_len = metadata_span(src, src_len);
  if (md_len == 0) return r;
  md_copy copy(md_len);
  if (copy.p == nullptr) return r;
  std::memcpy(copy.p, src, md_len);
  auto *c = static_cast<zazez_ssd_ctx *>(zazez_malloc(sizeof(zazez_ssd_ctx)));
  if (c == nullptr) return r;
  std::memset(c, 0, sizeof(*c));
  // No accepted segment number equals -1, so the first fragment is sure to derive its IV.
  c->segment = -1;
  *ctx = c;
  const uint8_t *md = copy.p;
  const uint64_t md_addr = buf_addr + static_cast<uint64_t>(decl);
  const uint8_t *signed_part = nullptr;
  uint32_t signed_len = 0;
  uint32_t status = read_elements(c, md, md_len, &signed_part, &signed_len);
  if (status == ZAZEZ_SSD_INCOMPLETE) {
    r.status = status;
    // Rounds down to 4 bytes. When the root's own closing tag is missing md_end is still 0, and
    // the address is that of the declaration.
    r.address = md_addr + (c->md_end & ~3u);
    free_ctx(ctx);
    return r;
  }
  if (status == 0) {
    const uint8_t *oem = nullptr;
    uint32_t oem_len = 0;
    // Nothing from the metadata is acted on before this check passes: the image key is unwrapped
    // only further down. A missing key and a bad signature both give 7.
    status = store_entry(c->oem_key_id, 2, 1, &oem, &oem_len) &&
                     zazez_ssd_verify_md_signature(signed_part, signed_len, oem, oem_len, c->signature) == 0
                 ? 0u
                 : uint32_t{ZAZEZ_SSD_INVALID};
  }
  if (status != 0) {
    r.status = ZAZEZ_SSD_INVALID;
    free_ctx(ctx);
    return r;
  }
  // The payload starts at the next multiple of 4 from the declaration: an md_end of 2001 puts it
  // at 2004, one of 2004 leaves it there.
  const uint64_t payload = md_addr + ((uint64_t{c->md_end} + 3) & ~uint64_t{3});
  if (c->encrypted == 0) {
    r.status = ZAZEZ_SSD_NOT_ENCRYPTED;
    r.address = payload;
    free_ctx(ctx);
    return r;
  }
  const uint8_t *entry = nullptr;
  uint32_t entry_len = 0;
  uint8_t iek[16] = {};
  bool ok = c->iek_algo == 3 ? store_entry(c->iek_key_id, 4, 3, &entry, &entry_len) &&
                                   unwrap_rsa(*c, entry, entry_len, iek)
                             : store_entry(c->iek_key_id, 6, 5, &entry, &entry_len) &&
                                   unwrap_aes(*c, entry, entry_len, iek);
  ok = ok && load_engine_key(c, iek);
  // The engine context has the key by now, so the stack copy is cleared on every path before the
  // result is looked at.
  wipe(iek, sizeof(iek));
  if (!ok) {
    log_code(0x08000288);
    r.status = ZAZEZ_SSD_NO_KEY;
    free_ctx(ctx);
    return r;
  }
  // Set last, once the key is in the engine. The calls that take an existing context refuse one
  // without it, and context id 1 is what the fragment calls must pass back.
  c->ready = 1;
  r.status = ZAZEZ_SSD_KEY_LOADED;
  r.context_id = 1;
  r.address = payload;
  return r;
}

// Fragments of one segment must come in order, as each takes up the IV the one before left behind.
// A different segment number starts a new chain, and so does going back to an earlier one.
uint32_t zazez_ssd_decrypt_fragment(zazez_ssd_ctx *c, uint32_t segment, uint32_t last_segment, uint32_t last_fragment,
                                    uint32_t length, uint8_t *data) {
  (void)last_segment;
  // 0xFFFFFFFF would compare equal to the initial -1 and skip the derivation of the IV.
  if (c == nullptr || segment == 0xFFFFFFFFu) return 4;
  if (static_cast<int32_t>(segment) != c->segment) {
    // Each segment starts from its own IV: SHA-256 over the image IV and
    // the segment number (big-endian), first 16 bytes.
    uint8_t in[20], digest[32];
    std::memcpy(in, c->image_iv, 16);
    for (int i = 0; i < 4; ++i) in[16 + i] = static_cast<uint8_t>(segment >> (24 - 8 * i));
    if (zazez_hash(3, in, 20, digest, 32) != 0) return 4;
    std::memcpy(c->iv, digest, 16);
    // Recorded only after the hash succeeded, so a failure does not pass off the old IV as this
    // segment's.
    c->segment = static_cast<int32_t>(segment);
  }
  // A cut inside a block would break the CBC chain for the next fragment; only the final fragment
  // may have an odd length.
  if (last_fragment == 0 && (length == 0 || length % 16 != 0)) return 3;
  if (data == nullptr || length == 0) return 4;
  if (c->encrypted != 0) {
    // A tail shorter than a block stays as it is: of a final 40 bytes, 32 are decrypted and 8 left
    // alone.
    uint32_t left = length - length % 16;
    uint8_t *p = data;
    while (left > 0) {
      // Long data goes to the engine in pieces: 70000 bytes become 32768, 32768 and 4464. Each
      // piece is a multiple of 16 because both left and kPiece are.
      const uint32_t n = left < kPiece ? left : kPiece;
      uint8_t next_iv[16];
      // The last ciphertext block is the IV of the next piece. It must be saved now, since input
      // and output share the same memory and the decryption overwrites it.
      std::memcpy(next_iv, p + n - 16, 16);
      ce_iovec in{ce_addr(p), n};
      ce_iovec out{ce_addr(p), n};
      ce_iovec_list ol{&out, 1};
      if (ce_cipher_set_param(c->cipher, 3, c->iv, 16) != 0 || ce_cipher_data(c->cipher, &in, 1, &ol) != 0 ||
          out.length != n) {
        log_code(0x08000289);
        return 4;
      }
      std::memcpy(c->iv, next_iv, 16);
      p += n;
      left -= n;
    }
  }
  return 0;
}

int32_t zazez_smc_ssd_parse_md(uint64_t size, uint64_t buf, zazez_smc_result *res) {
  if (res == nullptr) return -18;
  zazez_ssd_parse_result r{ZAZEZ_SSD_BAD_BUFFER, 0, 0};
  // The parser takes a 32-bit length, so larger sizes are refused here instead of being cut off by
  // the cast.
  const uint8_t *p = size <= 0xFFFFFFFFu ? ns_buffer(buf, size) : nullptr;
  if (p == nullptr) {
    log_code(0x08000277);
  } else {
    // Drops cached lines so that the parse reads what is in memory.
    zazez_dcache_inval_region(buf, size);
    r = zazez_ssd_parse_metadata(&g_ctx, p, static_cast<uint32_t>(size), buf);
  }
  // Failures travel in the result record too; the call itself returns 0 unless res is null.
  std::memcpy(&res->word[0], &r, sizeof(r));
  return 0;
}

int32_t zazez_smc_ssd_decrypt_elf_seg_frag(uint64_t id, uint64_t segment, uint64_t last_segment, uint64_t last_fragment,
                                           uint64_t size, uint64_t buf, zazez_smc_result *res) {
  if (res == nullptr) return -18;
  auto answer = [res](uint32_t status) {
    res->word[0] = status;
    return 0;
  };
  if (g_ctx == nullptr) return answer(2);
  // An empty last fragment lets the caller give up the context early. This has to come before
  // ns_buffer, which refuses a length of 0.
  if (id == 1 && size == 0 && last_fragment == 1) {
    free_ctx(&g_ctx);
    return answer(0);
  }
  uint8_t *p = size <= 0xFFFFFFFFu ? ns_buffer(buf, size) : nullptr;
  if (p == nullptr) return answer(1);
  if (id != 1 || g_ctx->ready != 1) return answer(2);
  zazez_dcache_inval_region(buf, size);
  const uint32_t st = zazez_ssd_decrypt_fragment(g_ctx, static_cast<uint32_t>(segment), last_segment != 0 ? 1 : 0,
                                                 last_fragment != 0 ? 1 : 0, static_cast<uint32_t>(size), p);
  // Pushes the plaintext out of the cache so the normal world finds it in memory.
  zazez_dcache_flush_region(buf, size);
  // A failed fragment ends the context as well, so the caller has to parse again; until then
  // further fragments get 2.
  if (st != 0 || (last_segment != 0 && last_fragment != 0)) free_ctx(&g_ctx);
  return answer(st);
}

int32_t zazez_smc_ssd_decrypt_frag(uint64_t id, uint64_t last, uint64_t size, uint64_t buf, zazez_smc_result *res) {
  // A flat image is treated as segment 0 and also the last one, so its last fragment ends the
  // context.
  return zazez_smc_ssd_decrypt_elf_seg_frag(id, 0, last, last, size, buf, res);
}

int32_t zazez_ssd_decrypt_img(uint64_t *addr_io, uint32_t *len_io) {
  if (addr_io == nullptr || len_io == nullptr) return -18;
  const uint64_t addr = *addr_io;
  const uint32_t len = *len_io;
  // The range is tested only for a non-zero length, so that an aligned empty image gets -16 and
  // not -18.
  if ((addr & 3) != 0 || addr + len < addr || (len != 0 && !zazez_is_ns_range(addr, len))) return -18;
  if (len == 0) return -16;
  uint8_t *img = static_cast<uint8_t *>(zazez_port_phys_ptr(addr, len));
  if (img == nullptr) return -18;
  zazez_dcache_inval_region(addr, len);
  zazez_ssd_ctx *ctx = nullptr;
  const zazez_ssd_parse_result r = zazez_ssd_parse_metadata(&ctx, img, len, addr);
  // An image without metadata counts as plain: success, with address and length unchanged.
  if (r.status == ZAZEZ_SSD_NO_METADATA) return 0;
  if (r.status != ZAZEZ_SSD_KEY_LOADED && r.status != ZAZEZ_SSD_NOT_ENCRYPTED) return -1;
  const uint64_t skip = r.address - addr;
  // Rounding up can put the payload past the end of the image. If the declaration starts an image
  // of 2001 bytes that is all metadata, skip is 2004 and the payload is empty.
  const uint32_t payload_len = skip >= len ? 0 : static_cast<uint32_t>(len - skip);
  int32_t rc = 0;
  if (r.status == ZAZEZ_SSD_KEY_LOADED) {
    // The whole payload is one fragment of segment 0. An encrypted image with no payload counts as
    // a failure.
    if (payload_len == 0 || zazez_ssd_decrypt_fragment(ctx, 0, 1, 1, payload_len, img + skip) != 0) rc = 1;
    zazez_dcache_flush_region(r.address, payload_len);
    free_ctx(&ctx);
  }
  *addr_io = r.address;
  *len_io = payload_len;
  return rc;
}

// The normal world names the image through two words of its own memory:
// they are read into kernel copies and written back.
int32_t zazez_smc_ssd_decrypt_img(uint64_t addr_ptr, uint64_t len_ptr, zazez_smc_result *) {
  if (!zazez_is_ns_range(addr_ptr, 8) || !zazez_is_ns_range(len_ptr, 4)) return -18;
  auto *pa = static_cast<uint8_t *>(zazez_port_phys_ptr(addr_ptr, 8));
  auto *pl = static_cast<uint8_t *>(zazez_port_phys_ptr(len_ptr, 4));
  if (pa == nullptr || pl == nullptr) return -18;
  uint64_t addr = 0;
  uint32_t len = 0;
  std::memcpy(&addr, pa, 8);
  std::memcpy(&len, pl, 4);
  // The range checks inside work on these kernel copies, so the values checked are the ones used.
  // With -1, -16 or -18 they come back as they were read; with 1 they already describe the
  // payload.
  const int32_t rc = zazez_ssd_decrypt_img(&addr, &len);
  std::memcpy(pa, &addr, 8);
  std::memcpy(pl, &len, 4);
  return rc;
}

int32_t zazez_smc_ssd_load_keystore(uint64_t buf, uint64_t size, zazez_smc_result *res) {
  if (res == nullptr) return -18;
  auto answer = [res](uint32_t status) {
    res->word[0] = status;
    return 0;
  };
  if (size < kStoreMin || buf + size < buf) return answer(2);
  // A larger buffer is accepted, but only its first 8192 bytes are considered, and the range test
  // below covers just those.
  if (size > kRegionSize) size = kRegionSize;
  if (buf == 0 || !zazez_is_ns_range(buf, size)) return answer(1);
  if ((buf & 3) != 0) return answer(3);
  // The store is loaded once: with a valid one in place the call reports success without reading
  // the buffer.
  if (zazez_ks_ssd_store()->valid != 0) return answer(0);
  const uint8_t *p = static_cast<const uint8_t *>(zazez_port_phys_ptr(buf, size));
  if (p == nullptr) return answer(1);
  // Ends any context of an earlier parse before the store changes.
  free_ctx(&g_ctx);
  zazez_dcache_inval_region(buf, size);
  // Into the key stores' region, ahead of the storage-key store.
  const int32_t rc = zazez_ks_region_put_ssd(p, static_cast<uint32_t>(size));
  if (rc == 0) return answer(0);
  if (rc == -19) return answer(5);
  if (rc == -17) return answer(2);
  return answer(6);
}

int32_t zazez_ssd_parse_image_md(const uint8_t *buf, uint32_t length, zazez_ssd_ctx **ctx) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(buf);
  if (ctx == nullptr || buf == nullptr || length == 0 || (a & 3) != 0 || a + length < a) {
    log_code(0x0800028A);
    return -1;
  }
  // The buffer's own address is passed as the caller's, so result addresses would be kernel
  // pointers.
  const zazez_ssd_parse_result r = zazez_ssd_parse_metadata(ctx, buf, length, a);
  // Lets through 0, 1 and 3: key loaded, not encrypted, no metadata. The caller tells them apart
  // by *ctx, which is non-null only for the first. With status 4 the context that was already
  // there is freed.
  if (r.status == 2 || r.status > 3) {
    free_ctx(ctx);
    return -1;
  }
  return 0;
}

int32_t zazez_ssd_decrypt_segment(zazez_ssd_ctx **ctx, uint32_t segment, uint32_t last_segment, uint32_t length,
                                  uint8_t *data) {
  if (data == nullptr || length == 0) {
    log_code(0x08000280);
    return -1;
  }
  // An unencrypted image leaves no context, so this call is only for images whose parse filled
  // *ctx.
  if (ctx == nullptr || *ctx == nullptr || (*ctx)->ready != 1) {
    log_code(0x08000281);
    return -1;
  }
  // The segment is handed over whole, as its own last fragment, so its length need not be a
  // multiple of 16. After success the context stays open for the next segment, and the caller
  // frees it at the end.
  if (zazez_ssd_decrypt_fragment(*ctx, segment, last_segment, 1, length, data) != 0) {
    log_code(0x08000282);
    free_ctx(ctx);
    return -1;
  }
  return 0;
}
