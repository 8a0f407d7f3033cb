// Kernel crypto wrappers over the engine contexts, block-cipher padding and
// the crypto service table.
#include <cstring>

#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"

namespace {

// Relies on records holding just SHA-1 or SHA-256, which the two init functions ensure.
uint32_t ckw_digest_len(const zazez_hash_ctx *c) { return c->algorithm == CE_HASH_SHA1 ? 20 : 32; }

// A buffer the wrapper itself reads or writes whose end does not fit below
// 2^64: refused with -1, the answer the engine's own refusal of such a range
// gives.
bool ckw_wraps(const void *p, uint64_t n) {
  // Unsigned addition wraps to a smaller value. An address of 0xFFFFFFFFFFFFFFF0 with 0x10 bytes
  // sums to 0 and is refused; with 0x0F bytes it passes.
  const uint64_t a = ce_addr(p);
  return a + n < a;
}

// Opens a record for both hash and HMAC. An open record holds one engine acquire until it is
// closed, so every successful open needs one matching close. Each failure undoes the earlier steps
// in reverse, and the caller's pointer is set only at the end.
int32_t ckw_open_hash(uint8_t algorithm, zazez_hash_ctx **out, bool hmac) {
  auto *rec = static_cast<zazez_hash_ctx *>(zazez_malloc(sizeof(zazez_hash_ctx)));
  if (rec == nullptr) return -1;
  std::memset(rec, 0, sizeof(*rec));
  rec->algorithm = algorithm;
  if (zazez_crypto_engine_acquire() != 0) {
    zazez_free(rec);
    return -1;
  }
  const uint32_t rc = hmac ? ce_hmac_init(&rec->handle, algorithm) : ce_hash_init(&rec->handle, algorithm);
  if (rc != 0) {
    zazez_crypto_engine_release();
    zazez_free(rec);
    return -1;
  }
  *out = rec;
  return 0;
}

int32_t ckw_close_hash(zazez_hash_ctx *ctx) {
  if (ctx == nullptr) return -16;
  // A null handle means there is no engine context left to close and no acquire to give back here;
  // zazez_hmac_update depends on this.
  if (ctx->handle != nullptr) {
    ce_hash_deinit(&ctx->handle);
    zazez_crypto_engine_release();
  }
  // The record is wiped before it returns to the heap, so the handle does not linger in freed
  // memory.
  ce_wipe(ctx, sizeof(*ctx));
  zazez_free(ctx);
  return 0;
}

}  // namespace

// ---- Hash -------------------------------------------------------------------

int32_t zazez_hash_init(uint32_t type, zazez_hash_ctx **out) {
  // Hash types use the kernel numbering, where 2 is SHA-1 and 3 is SHA-256. The HMAC functions
  // below number them 1 and 2, so the value 2 means a different algorithm there.
  if ((type != 2 && type != 3) || out == nullptr) return -16;
  *out = nullptr;
  return ckw_open_hash(type == 2 ? CE_HASH_SHA1 : CE_HASH_SHA256, out, false);
}

// A failure leaves the record open, and the caller still has to free it. This differs from
// zazez_hmac_update.
int32_t zazez_hash_update(zazez_hash_ctx *ctx, const void *data, uint32_t length) {
  if (ctx == nullptr || data == nullptr) return -16;
  ce_iovec in{ce_addr(data), length};
  return ce_hash_update(ctx->handle, &in, 1) == 0 ? 0 : -1;
}

int32_t zazez_hash_final(zazez_hash_ctx *ctx, void *digest, uint32_t capacity) {
  if (ctx == nullptr || digest == nullptr) return -16;
  // A short buffer is refused before the engine is called, so the caller can retry with a larger
  // one. Finishing does not close the record; zazez_hash_free_ctx must still follow.
  if (capacity < ckw_digest_len(ctx)) return -1;
  ce_iovec out{ce_addr(digest), capacity};
  ce_iovec_list ol{&out, 1};
  return ce_hash_final(ctx->handle, &ol) == 0 ? 0 : -1;
}

int32_t zazez_hash_free_ctx(zazez_hash_ctx *ctx) { return ckw_close_hash(ctx); }

int32_t zazez_hash(uint32_t type, const void *data, uint32_t length, void *digest, uint32_t capacity) {
  zazez_hash_ctx *ctx = nullptr;
  // The one-shot form folds all errors into -1, including the -16 that the step functions give for
  // a bad type or a null pointer. Once init succeeds, the record is freed on success and failure
  // alike.
  if (zazez_hash_init(type, &ctx) != 0) return -1;
  int32_t rc = zazez_hash_update(ctx, data, length);
  if (rc == 0) rc = zazez_hash_final(ctx, digest, capacity);
  zazez_hash_free_ctx(ctx);
  return rc == 0 ? 0 : -1;
}

int32_t zazez_hash_reset(zazez_hash_ctx *ctx) {
  if (ctx == nullptr) return -16;
  return ce_hash_reset(ctx->handle) == 0 ? 0 : -1;
}

int32_t zazez_hash_set_param(zazez_hash_ctx *ctx, uint32_t id, const void *value, uint32_t length) {
  if (ctx == nullptr || value == nullptr) return -16;
  if (ckw_wraps(value, length)) return -1;
  uint32_t v = 0;
  // Ids 0 and 2 are 0-or-1 flags, copied out so the caller's pointer need not be aligned. A value
  // of 2 gives -4, the same answer as an unknown id.
  if (id == 0 || id == 2) {
    if (length < 4) return -16;
    std::memcpy(&v, value, 4);
    if (v > 1) return -4;
  }
  uint32_t rc;
  // Ids 0, 1 and 2 become engine ids 1, 2 and 4. Id 1 is passed through with the caller's own
  // buffer and length.
  switch (id) {
    case 0: rc = ce_hash_set_param(ctx->handle, 1, &v, 4, ctx->algorithm); break;
    case 1: rc = ce_hash_set_param(ctx->handle, 2, value, length, ctx->algorithm); break;
    case 2: rc = ce_hash_set_param(ctx->handle, 4, &v, 4, ctx->algorithm); break;
    default: return -4;
  }
  return rc == 0 ? 0 : -1;
}

// ---- HMAC -------------------------------------------------------------------

int32_t zazez_hmac(uint32_t type, const void *msg, uint32_t msg_len, const void *key, uint32_t key_len,
                   void *digest) {
  const uint32_t klen = key_len & 0xFFFF;
  if ((type != 1 && type != 2) || key == nullptr || klen == 0 || digest == nullptr) return -16;
  // The digest has no capacity argument: the caller must provide 20 bytes for type 1 and 32 for
  // type 2.
  if (ckw_wraps(digest, type == 1 ? 20 : 32)) return -1;
  if (zazez_crypto_engine_acquire() != 0) return -1;
  // A null message counts as an empty one, whatever length came with it.
  ce_iovec m{ce_addr(msg), msg == nullptr ? 0 : msg_len};
  uint8_t out[32];
  ce_iovec o{ce_addr(out), 32};
  ce_iovec_list ol{&o, 1};
  const uint32_t rc = ce_hmac(static_cast<const uint8_t *>(key), klen, &m, 1, &ol, type);
  zazez_crypto_engine_release();
  // The engine writes to a 32-byte local buffer, and only the bytes the algorithm defines are
  // copied out. On failure the caller's digest stays untouched.
  if (rc == 0) std::memcpy(digest, out, type == 1 ? 20 : 32);
  ce_wipe(out, sizeof(out));
  return rc == 0 ? 0 : -1;
}

int32_t zazez_hmac_init(uint32_t type, zazez_hash_ctx **out) {
  if ((type != 1 && type != 2) || out == nullptr) return -16;
  *out = nullptr;
  // The HMAC type already equals the engine's algorithm number, so no mapping is needed.
  return ckw_open_hash(static_cast<uint8_t>(type), out, true);
}

// A -1 from this call means the record has been freed, and the caller must neither use it nor free
// it again. After -16 a non-null record is still open.
int32_t zazez_hmac_update(zazez_hash_ctx *ctx, const void *data, uint32_t length) {
  if (ctx == nullptr || data == nullptr) return -16;
  ce_iovec in{ce_addr(data), length};
  // The handle goes by address, so the engine can set it to null when it frees its context. In
  // that case the acquire is released here, because the close skips it; otherwise the close does
  // both. Either way it is released exactly once.
  if (ce_hmac_update(&ctx->handle, &in, 1) != 0) {
    // A failed update frees the context.
    if (ctx->handle == nullptr) zazez_crypto_engine_release();
    ckw_close_hash(ctx);
    return -1;
  }
  return 0;
}

// Like the plain hash, this leaves the record open for zazez_hmac_free_ctx.
int32_t zazez_hmac_final(zazez_hash_ctx *ctx, void *digest, uint32_t capacity) {
  if (ctx == nullptr || digest == nullptr) return -16;
  if (capacity < ckw_digest_len(ctx)) return -1;
  ce_iovec out{ce_addr(digest), capacity};
  ce_iovec_list ol{&out, 1};
  return ce_hmac_final(ctx->handle, &ol) == 0 ? 0 : -1;
}

int32_t zazez_hmac_free_ctx(zazez_hash_ctx *ctx) { return ckw_close_hash(ctx); }

// ---- Cipher -----------------------------------------------------------------

int32_t zazez_cipher_init(uint32_t selector, zazez_cipher_ctx **out) {
  if (out == nullptr || selector > 2) return -16;
  *out = nullptr;
  auto *rec = static_cast<zazez_cipher_ctx *>(zazez_malloc(sizeof(zazez_cipher_ctx)));
  if (rec == nullptr) return -1;
  std::memset(rec, 0, sizeof(*rec));
  rec->algorithm = selector;
  // Padding starts as none, so a caller who wants padding must set parameter 3 before encrypting.
  rec->padding = 2;
  if (zazez_crypto_engine_acquire() != 0) {
    zazez_free(rec);
    return -1;
  }
  if (ce_cipher_init(&rec->handle, selector) != 0) {
    zazez_crypto_engine_release();
    zazez_free(rec);
    return -1;
  }
  *out = rec;
  return 0;
}

// None of the other cipher functions frees the record, so the caller must call this even after
// they fail.
int32_t zazez_cipher_free_ctx(zazez_cipher_ctx *ctx) {
  if (ctx == nullptr) return -16;
  if (ctx->handle != nullptr) {
    ce_cipher_deinit(&ctx->handle);
    zazez_crypto_engine_release();
  }
  ce_wipe(ctx, sizeof(*ctx));
  zazez_free(ctx);
  return 0;
}

// Resets only the engine context; the padding choice in the record stays as set.
int32_t zazez_cipher_reset(zazez_cipher_ctx *ctx) {
  if (ctx == nullptr) return -16;
  return ce_cipher_reset(ctx->handle) == 0 ? 0 : -1;
}

int32_t zazez_cipher_set_param(zazez_cipher_ctx *ctx, uint32_t id, const void *value, uint32_t length) {
  if (ctx == nullptr) return -16;
  if (value == nullptr) {
    if (id == 0) zazez_log(3, "(%x)", 0x0E000001u);
    return -16;
  }
  if (id > 10) return -4;
  if (ckw_wraps(value, length)) return -1;
  uint32_t v = 0;
  if (length >= 4) std::memcpy(&v, value, 4);
  // Maps the public ids 0 to 10 to engine ids. The 0 at index 3 is never used, because padding
  // lives in the record. Engine id 1, the direction, is missing since each encrypt or decrypt call
  // sets it itself.
  static const uint32_t kEngineIds[11] = {2, 3, 4, 0, 5, 6, 7, 8, 9, 16, 10};
  if (id == 2) {
    if (length < 4) return -16;
    if (v > 5) return -4;
  } else if (id == 3) {
    if (length < 4) return -16;
    // Stored without a range check; zazez_cipher_encrypt refuses a value other than 0, 1 or 2.
    ctx->padding = v;
    return 0;
  } else if (id == 10) {
    if (length < 4) return -16;
    if (v != 1 && v != 2) return -1;
    // The public values 1 and 2 become the engine's 0 and 1.
    const uint32_t sel = v == 2 ? 1 : 0;
    return ce_cipher_set_param(ctx->handle, 10, &sel, 4) == 0 ? 0 : -1;
  }
  return ce_cipher_set_param(ctx->handle, kEngineIds[id], value, length) == 0 ? 0 : -1;
}

int32_t zazez_cipher_get_param(zazez_cipher_ctx *ctx, uint32_t id, void *out, uint32_t *length) {
  if (ctx == nullptr || out == nullptr || length == nullptr) return -16;
  if (id > 7) return -4;
  if (id == 0) return -1;  // keys are never readable
  // Answered from the record without the engine. On input *length is the room in out; on return it
  // is the 4 bytes written.
  if (id == 3) {
    if (*length < 4 || ckw_wraps(out, *length)) return -1;
    std::memcpy(out, &ctx->padding, 4);
    *length = 4;
    return 0;
  }
  // The same mapping as in zazez_cipher_set_param, cut to the ids that can be read.
  static const uint32_t kEngineIds[8] = {2, 3, 4, 0, 5, 6, 7, 8};
  if (ce_cipher_get_param(ctx->handle, kEngineIds[id], out, length) != 0) return -1;
  if (id == 2) {
    uint32_t m = 0;
    std::memcpy(&m, out, 4);
    if (m > 5) return -4;
  }
  return 0;
}

int32_t zazez_cipher_encrypt(zazez_cipher_ctx *ctx, const void *in, uint32_t length, void *out,
                             uint32_t *out_length) {
  if (ctx == nullptr || in == nullptr || length == 0 || out == nullptr || out_length == nullptr) return -16;
  // Padding adds between 1 and 16 bytes, so 16 spare bytes are demanded even if fewer get used: 20
  // input bytes need room for 36. The sum is 64-bit so a length near 4 GB cannot wrap.
  const uint64_t need = ctx->padding == 2 ? uint64_t{length} : uint64_t{length} + 16;
  if (*out_length < need) return -1;
  // The input is copied and padded here, before the engine sees the ranges.
  if (ckw_wraps(in, length) || ckw_wraps(out, *out_length)) return -1;
  // The data is padded and encrypted inside out, which leaves the input unmodified when the
  // buffers are separate. memmove allows them to overlap.
  if (in != out) std::memmove(out, in, length);
  const uint32_t dir = 0;
  if (ce_cipher_set_param(ctx->handle, 1, &dir, 4) != 0) return -1;
  uint32_t total = length;
  if (ctx->padding == 0 || ctx->padding == 1) {
    // Already aligned data still gets a full block, so that decryption always finds a count byte.
    // Length 20 gives p = 12 and a total of 32; length 32 gives p = 16 and a total of 48.
    const uint32_t p = 16 - (length % 16);
    uint8_t *tail = static_cast<uint8_t *>(out) + length;
    if (ctx->padding == 1) {
      std::memset(tail, static_cast<int>(p), p);
    } else {
      // ISO 10126 puts p - 1 random bytes before the count: p = 12 means 11 random bytes, then
      // 0x0C. With p = 1 there is only the count, and no buffer is requested.
      if (p > 1) {
        auto *rnd = static_cast<uint8_t *>(zazez_malloc(p - 1));
        if (rnd == nullptr) return -1;
        const uint32_t got = zazez_prng_getdata(rnd, p - 1);
        // A short read from the generator fails the call, so the pad never contains bytes the
        // generator did not supply.
        if (got != p - 1) {
          zazez_free(rnd);
          return -1;
        }
        std::memcpy(tail, rnd, p - 1);
        ce_wipe(rnd, p - 1);
        zazez_free(rnd);
      }
      tail[p - 1] = static_cast<uint8_t>(p);
    }
    total = length + p;
  } else if (ctx->padding != 2) {
    return -1;
  }
  ce_iovec iv{ce_addr(out), total};
  // *out_length enters as the capacity of out and is replaced below by the length the engine
  // reports.
  ce_iovec ov{ce_addr(out), *out_length};
  ce_iovec_list ol{&ov, 1};
  if (ce_cipher_data(ctx->handle, &iv, 1, &ol) != 0) return -1;
  *out_length = ov.length;
  return 0;
}

int32_t zazez_cipher_decrypt(zazez_cipher_ctx *ctx, const void *in, uint32_t length, void *out,
                             uint32_t *out_length) {
  if (ctx == nullptr || in == nullptr || length == 0 || out == nullptr || out_length == nullptr) return -16;
  const uint32_t dir = 1;
  if (ce_cipher_set_param(ctx->handle, 1, &dir, 4) != 0) return -1;
  ce_iovec iv{ce_addr(in), length};
  ce_iovec ov{ce_addr(out), *out_length};
  ce_iovec_list ol{&ov, 1};
  if (ce_cipher_data(ctx->handle, &iv, 1, &ol) != 0) return -1;
  *out_length = ov.length;
  if (ctx->padding != 2) {
    // An empty result has no last byte to read. With 32 bytes out and a last byte of 0x0C, the
    // length returned is 20.
    if (*out_length == 0) return -1;
    const uint8_t *o = static_cast<const uint8_t *>(out);
    const uint8_t v = o[*out_length - 1];
    // Only the count byte is read, for both paddings: the pad bytes before
    // it are not compared (ISO 10126 pads are random, and a PKCS#7 peer's
    // data is taken as its count byte says).
    if (v < 1 || v > 16 || v > *out_length) return -1;
    *out_length -= v;
  }
  return 0;
}

namespace {
// Shared by both directions: dir is 0 to encrypt and 1 to decrypt. One engine call ciphers and
// hashes the data. The record's padding setting is not consulted, so the caller must supply
// lengths that suit the cipher mode, and the output length is not reported back.
int32_t ckw_cipher_hash(zazez_cipher_ctx *cipher, zazez_hash_ctx *hash, const void *in, uint32_t in_length,
                        void *out, uint32_t out_length, void *digest, uint32_t digest_capacity, uint32_t dir) {
  if (cipher == nullptr || hash == nullptr || in == nullptr || out == nullptr || digest == nullptr ||
      in_length == 0 || out_length == 0) {
    return -16;
  }
  const bool sha1 = hash->algorithm == CE_HASH_SHA1;
  // A digest buffer that is too small gives -16 here, while zazez_hash_final answers -1 for it.
  if ((sha1 && digest_capacity < 20) || (!sha1 && (hash->algorithm != CE_HASH_SHA256 || digest_capacity < 32))) {
    return -16;
  }
  if (ce_cipher_set_param(cipher->handle, 1, &dir, 4) != 0) return -1;
  ce_iovec iv{ce_addr(in), in_length};
  ce_iovec ov{ce_addr(out), out_length};
  ce_iovec_list ol{&ov, 1};
  return ce_cipher_hash_data(cipher->handle, hash->handle, &iv, 1, &ol, static_cast<uint8_t *>(digest),
                             sha1 ? 20 : 32) == 0
             ? 0
             : -1;
}
}  // namespace

int32_t zazez_cipher_hash_encrypt(zazez_cipher_ctx *cipher, zazez_hash_ctx *hash, const void *in,
                                  uint32_t in_length, void *out, uint32_t out_length, void *digest,
                                  uint32_t digest_capacity) {
  return ckw_cipher_hash(cipher, hash, in, in_length, out, out_length, digest, digest_capacity, 0);
}

int32_t zazez_cipher_hash_decrypt(zazez_cipher_ctx *cipher, zazez_hash_ctx *hash, const void *in,
                                  uint32_t in_length, void *out, uint32_t out_length, void *digest,
                                  uint32_t digest_capacity) {
  return ckw_cipher_hash(cipher, hash, in, in_length, out, out_length, digest, digest_capacity, 1);
}

int32_t zazez_cipher_random_iv(void *iv16) {
  if (iv16 == nullptr) return -16;
  // Exactly 16 bytes must arrive; a short read gives -3, not the usual -1.
  return zazez_prng_getdata(iv16, 16) == 16 ? 0 : -3;
}

uint8_t zazez_crypto_query_31(uint8_t) { return 1; }

// ---- The crypto service table ------------------------------------------------

namespace {
template <typename F>
uint64_t ckw_fn(F f) {
  // The signature is lost in the conversion, so whoever calls through a row must cast the handler
  // back to its exact type.
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(f));
}
}  // namespace

// The ids and the handler signatures form the interface to the table's users, so changing either
// breaks callers. The rows are static and the pointer stays valid. Readers stop at id 0xFFFFFFFF,
// which must remain last. The incremental HMAC and the two reset functions have no row and are
// reachable only by direct calls.
const zazez_service_row *zazez_crypto_service_table() {
  static const zazez_service_row kRows[] = {
      {1, ckw_fn(&zazez_hash)},
      {2, ckw_fn(&zazez_hash_init)},
      {3, ckw_fn(&zazez_hash_update)},
      {4, ckw_fn(&zazez_hash_final)},
      {5, ckw_fn(&zazez_hash_free_ctx)},
      {6, ckw_fn(&zazez_cipher_init)},
      {7, ckw_fn(&zazez_cipher_free_ctx)},
      {8, ckw_fn(&zazez_cipher_set_param)},
      {9, ckw_fn(&zazez_cipher_get_param)},
      {10, ckw_fn(&zazez_cipher_encrypt)},
      {11, ckw_fn(&zazez_cipher_decrypt)},
      {12, ckw_fn(&zazez_hmac)},
      {13, ckw_fn(&zazez_prng_getdata)},
      {14, ckw_fn(&zazez_crypto_query_31)},
      {15, ckw_fn(&zazez_kdf)},
      {16, ckw_fn(&zazez_cmac)},
      {17, ckw_fn(&zazez_cipher_hash_encrypt)},
      {18, ckw_fn(&zazez_cipher_hash_decrypt)},
      {19, ckw_fn(&zazez_hash_set_param)},
      {0xFFFFFFFFu, 0},
  };
  return kRows;
}
