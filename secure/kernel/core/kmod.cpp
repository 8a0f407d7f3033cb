// The kernel's service module "kmod": apps open its service classes
// through their metadata object and call numbered methods on the objects
// it builds.
#include <cstring>

#include "secure/kernel/core/heap.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/port/port.h"
#include "secure/kernel/crypto/attest/brevane.h"
#include "secure/kernel/crypto/ce/ce_api.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/core/metadata.h"
#include "secure/kernel/core/object.h"
#include "secure/kernel/core/pending_services.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/service_tables.h"
#include "secure/kernel/core/timer.h"

// Opens service objects for apps and runs the numbered methods called on them. sekra_kmod_register
// must run first, since it parses the module's metadata and installs sekra_kmod_open as its entry.
// That routine reads a class number and fills an output argument with an invoke function and a
// context; later calls go straight to that function. Simple classes have a null context, while
// hash, cipher and app-key objects own a counted heap record that the last release tears down.
// Classes not handled here go to sekra_kmod_open_class. The normal world's key derivation at the
// end is separate from these objects.
int32_t sekra_kmod_i2c_open(sekra_arg &out);
int32_t sekra_kmod_open_class(int32_t cls, sekra_arg &out);
int32_t sekra_kmod_app_call_open(const sekra_arg &credentials, sekra_arg &out);
int32_t sekra_listener_request(uint64_t id, const void *req, uint64_t req_len, void *rsp, uint64_t rsp_len);

namespace {

// Service id 0x32 (50) answers the image loader's authentication notice,
// which the module opens for itself (its privileges hold 50).
const char kKmodMetadata[] =
    "n=kmod;p=0:ffffffff,32;s=0,1,5,B,C,D,E,F,10,11,12,13,14,15,17,19,1A,1C,20,23,24,25,26,27,28,29,2A,2B,2C,2D,30,"
    "31,32,33,34,35,36,FF;o=0;";

// Null until sekra_kmod_register succeeds; sekra_kmod_object answers with an empty object while it
// is.
sekra_metadata *g_kmod = nullptr;

// For a buffer argument, a holds the address and b the length in bytes; an object argument uses
// the same two fields for its invoke function and context.
void *buf(const sekra_arg &a) { return reinterpret_cast<void *>(a.a); }

// Objects without a record have nothing to count, so their invoke functions answer retain and
// release with success and do no work.
bool is_special(uint32_t op) { return op == SEKRA_OP_RETAIN || op == SEKRA_OP_RELEASE; }

// Random bytes (class 17).
int32_t random_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  // Only the low 16 bits choose the method, so 0x10000 and 0 name the same one.
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if (op != 0 || counts != 0x10) return 2;
  const uint32_t n = zazez_prng_getdata(buf(args[0]), static_cast<uint32_t>(args[0].b));
  // The length becomes the number of bytes the generator delivered, so a short fill shows up there
  // and not as an error code.
  args[0].b = n;
  return 0;
}

// Time (class 18).
int32_t time_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if (op != 0 || counts != 0x10 || args[0].b != 8) return 2;
  const uint64_t ms = zazez_get_time_ms();
  std::memcpy(buf(args[0]), &ms, 8);
  return 0;
}

// Listener request (class 48).
int32_t listener_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  // Counts 0x12 means two inputs and one output: the 4-byte listener id, the request and the
  // response buffer. Whatever non-zero code the listener path gives is folded into 1.
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if (op != 0 || counts != 0x12 || args[0].b != 4) return 2;
  uint32_t id = 0;
  std::memcpy(&id, buf(args[0]), 4);
  return sekra_listener_request(id, buf(args[1]), args[1].b, buf(args[2]), args[2].b) != 0 ? 1 : 0;
}

// Hash (classes 39, 40) and cipher (35, 36, 37) services hold the crypto
// engine and a context in a record of their own.
struct hash_record {
  uint32_t count;
  uint8_t engine_held;
  ce_hash_handle ctx;
  uint32_t algorithm;
};

// Per-object cipher state. The count starts at 1 for the opener, and engine_held tells the
// teardown whether the crypto engine has to be given back.
struct cipher_record {
  uint32_t count;
  uint8_t engine_held;
  ce_cipher_handle ctx;
  // 0 fills with random bytes and ends with the pad length, 1 repeats the pad length in each pad
  // byte, 2 adds nothing. Other values can be stored but make cipher_run fail.
  uint32_t padding;
  uint32_t block;
};

// hash_open picks either SHA-1 or SHA-256, so the answer is 20 or 32 bytes.
uint32_t digest_size(uint32_t algorithm) { return algorithm == CE_HASH_SHA1 ? 20 : 32; }

int32_t hash_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  auto *r = static_cast<hash_record *>(ctx);
  op &= 0xFFFF;
  // The teardown ends the hash context while the engine is still held, then gives the engine back,
  // and frees the record last because both earlier steps read it.
  if (sekra_count_op(op, &r->count, [r] {
        ce_hash_deinit(&r->ctx);
        if (r->engine_held != 0) zazez_crypto_engine_release();
        zazez_free(r);
      }))
    return 0;
  switch (op) {
    case 0: {
      if (counts != 0x01) return 2;
      ce_iovec in{args[0].a, static_cast<uint32_t>(args[0].b)};
      return ce_hash_update(r->ctx, &in, 1) == 0 ? 0 : 1;
    }
    case 1: {
      if (counts != 0x10) return 2;
      const uint32_t n = digest_size(r->algorithm);
      // A buffer that is too short is refused before ce_hash_final runs, so the caller can try
      // again with a larger one and the running hash is untouched.
      if (args[0].b < n) return 1;
      ce_iovec out{args[0].a, static_cast<uint32_t>(args[0].b)};
      ce_iovec_list ol{&out, 1};
      const uint32_t rc = ce_hash_final(r->ctx, &ol);
      // On success the length is cut to the digest size, 20 or 32; on failure it becomes 0 so that
      // nothing in the buffer passes for a digest.
      args[0].b = rc == 0 ? n : 0;
      return rc == 0 ? 0 : 1;
    }
    case 6:
      return ce_hash_reset(r->ctx) == 0 ? 0 : 1;
    default:
      return 2;
  }
}

// Class 39 gives SHA-1 and class 40 SHA-256, while class 38 is turned down before anything is
// allocated. Each failure undoes the earlier steps in reverse, so no record and no engine hold
// stay behind.
int32_t hash_open(int32_t cls, sekra_arg &out) {
  if (cls == 38) return 1;
  auto *r = static_cast<hash_record *>(zazez_malloc(sizeof(hash_record)));
  if (r == nullptr) return 1;
  std::memset(r, 0, sizeof(*r));
  r->count = 1;
  r->algorithm = cls == 39 ? CE_HASH_SHA1 : CE_HASH_SHA256;
  if (zazez_crypto_engine_acquire() != 0) {
    zazez_free(r);
    return 1;
  }
  // Set only once the engine is really held, because the teardown in hash_invoke relies on it to
  // balance the acquire.
  r->engine_held = 1;
  if (ce_hash_init(&r->ctx, r->algorithm) != 0) {
    zazez_crypto_engine_release();
    zazez_free(r);
    return 1;
  }
  out = {reinterpret_cast<uintptr_t>(hash_invoke), reinterpret_cast<uintptr_t>(r)};
  return 0;
}

// App parameter ids to the engine's.
uint32_t engine_param(uint32_t id) {
  // The index is the app's id and the entry the engine's: 2 becomes 4 and 9 becomes 16. Id 3 and
  // ids of 10 and above all give 17.
  static const uint32_t map[10] = {2, 3, 4, 17, 5, 6, 7, 8, 9, 16};
  return id < 10 ? map[id] : 17;
}

// Runs one encryption (direction 0) or decryption (direction 1) and leaves the resulting length in
// args[1].b. Padding is done here in software, and the engine sees whole padded data.
int32_t cipher_run(cipher_record *r, sekra_arg *args, uint32_t direction) {
  const uint32_t dir = direction;
  if (ce_cipher_set_param(r->ctx, 1, &dir, 4) != 0) return 1;
  const uint64_t n = args[0].b;
  if (r->padding != 2 && direction == 0) {
    // The pad is 1 to a full block and never 0, so decryption always has a length byte to read.
    // With 16-byte blocks, 20 bytes get 12 more, and 32 bytes get another 16.
    const uint64_t pad = r->block - (n % r->block);
    // The padded size is checked before the first write to the output: 20 input bytes with 16-byte
    // blocks need room for 32.
    if (args[1].b < n + pad) return 1;
    auto *o = reinterpret_cast<uint8_t *>(args[1].a);
    // The input is const to the caller, so the padded text is built in the output buffer and
    // encrypted there in place. memmove copes with buffers that overlap, and equal addresses need
    // no copy.
    if (o != reinterpret_cast<uint8_t *>(args[0].a)) std::memmove(o, reinterpret_cast<const void *>(args[0].a), n);
    if (r->padding == 1) {
      // For 20 bytes and a 16-byte block this writes twelve bytes of value 12.
      std::memset(o + n, static_cast<int>(pad), pad);
    } else if (r->padding == 0) {
      // A pad of 12 takes 11 random bytes and then the value 12. A pad of 1 has no random part, so
      // the generator is not asked, and a short answer from it fails the call.
      if (pad > 1 && zazez_prng_getdata(o + n, static_cast<uint32_t>(pad - 1)) != pad - 1) return 1;
      o[n + pad - 1] = static_cast<uint8_t>(pad);
    } else {
      return 1;
    }
    ce_iovec in{args[1].a, static_cast<uint32_t>(n + pad)};
    ce_iovec out{args[1].a, static_cast<uint32_t>(args[1].b)};
    ce_iovec_list ol{&out, 1};
    if (ce_cipher_data(r->ctx, &in, 1, &ol) != 0) return 1;
    args[1].b = out.length;
    return 0;
  }
  // Encryption with padding has returned by now, so this refuses decryption under a padding value
  // above 2.
  if (r->padding != 2 && r->padding > 1) return 1;
  ce_iovec in{args[0].a, static_cast<uint32_t>(n)};
  ce_iovec out{args[1].a, static_cast<uint32_t>(args[1].b)};
  ce_iovec_list ol{&out, 1};
  if (ce_cipher_data(r->ctx, &in, 1, &ol) != 0) return 1;
  if (r->padding == 2 || direction == 0) {
    args[1].b = out.length;
    return 0;
  }
  // Padding removed on decryption: the last byte is its length.
  const uint32_t len = out.length;
  // An empty result yields 0, which the next test refuses. A valid value lies between 1 and the
  // block size and does not exceed the data: 32 bytes ending in 12 leave 20.
  const uint8_t t = len != 0 ? reinterpret_cast<const uint8_t *>(args[1].a)[len - 1] : 0;
  if (t == 0 || t > r->block || t > len) return 1;
  args[1].b = len - t;
  return 0;
}

// Methods 0 and 2 set parameters, 4 encrypts, 5 decrypts and 6 resets the context. The padding
// choice lives in the record and not in the engine, so method 6 leaves it as it was.
int32_t cipher_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  auto *r = static_cast<cipher_record *>(ctx);
  op &= 0xFFFF;
  if (sekra_count_op(op, &r->count, [r] {
        ce_cipher_deinit(&r->ctx);
        if (r->engine_held != 0) zazez_crypto_engine_release();
        zazez_free(r);
      }))
    return 0;
  switch (op) {
    case 0: {  // {id, value}
      if (counts != 0x01 || args[0].b != 8) return 2;
      uint32_t w[2];
      std::memcpy(w, reinterpret_cast<const void *>(args[0].a), 8);
      // Id 3 is answered from the record and never reaches the engine. The value is stored as
      // given; cipher_run judges it when data is processed.
      if (w[0] == 3) {
        r->padding = w[1];
        return 0;
      }
      uint32_t v = w[1];
      // Values above 6 for this id are lowered to 6 and not refused, so 9 acts as 6.
      if (w[0] == 2 && v > 6) v = 6;
      return ce_cipher_set_param(r->ctx, engine_param(w[0]), &v, 4) == 0 ? 0 : 1;
    }
    case 2: {  // {id}, value buffer
      if (counts != 0x02 || args[0].b != 4) return 2;
      uint32_t id = 0;
      std::memcpy(&id, reinterpret_cast<const void *>(args[0].a), 4);
      const uint32_t e = engine_param(id);
      // An empty value is let through only for engine parameter 5, which is app id 4, and even
      // then the address must not be null.
      if (args[1].a == 0 || (args[1].b == 0 && e != 5)) return 1;
      return ce_cipher_set_param(r->ctx, e, reinterpret_cast<const void *>(args[1].a),
                                 static_cast<uint32_t>(args[1].b)) == 0
                 ? 0
                 : 1;
    }
    case 4:
    case 5:
      if (counts != 0x11) return 2;
      return cipher_run(r, args, op == 4 ? 0 : 1);
    case 6:
      return ce_cipher_reset(r->ctx) == 0 ? 0 : 1;
    default:
      return 2;
  }
}

// The object starts with padding 2, so data passes unpadded until method 0 chooses otherwise.
// Failures are undone in reverse order, as in hash_open.
int32_t cipher_open(int32_t cls, sekra_arg &out) {
  auto *r = static_cast<cipher_record *>(zazez_malloc(sizeof(cipher_record)));
  if (r == nullptr) return 1;
  std::memset(r, 0, sizeof(*r));
  r->count = 1;
  r->padding = 2;
  r->block = cls == 37 ? 8 : 16;
  if (zazez_crypto_engine_acquire() != 0) {
    zazez_free(r);
    return 1;
  }
  r->engine_held = 1;
  // Classes 35, 36 and 37 become engine algorithms 0, 1 and 2; the last one is the class with the
  // 8-byte block.
  if (ce_cipher_init(&r->ctx, static_cast<uint32_t>(cls - 35)) != 0) {
    zazez_crypto_engine_release();
    zazez_free(r);
    return 1;
  }
  out = {reinterpret_cast<uintptr_t>(cipher_invoke), reinterpret_cast<uintptr_t>(r)};
  return 0;
}

// App key derivation (class 11).
const char kAppKeyLabel[] = "Secure application key derived from device key";  // 46 characters
const char kDirectPrefix[] = "Direct application key derivation prefix:";   // 41 + 1 characters
// Both texts are inputs of key derivations, so changing one changes the keys that come out. This
// label is used without its terminating zero, the prefix below with it.
static_assert(sizeof(kAppKeyLabel) - 1 == 46, "app-key label is 46 characters");
static_assert(sizeof(kDirectPrefix) == 42, "direct prefix with its zero is 42 bytes");

// keyed turns 1 only after key has been derived, and client is the 8-byte id that separates one
// app's keys from another's. The record holds key material, so it is wiped before it is freed.
struct appkey_record {
  uint32_t count;
  uint32_t keyed;
  uint8_t key[32];
  uint8_t client[8];
};

// The volatile access keeps the compiler from dropping these stores, which it could otherwise do
// for memory that is about to be freed or go out of scope.
void wipe(void *p, size_t n) {
  volatile uint8_t *b = static_cast<volatile uint8_t *>(p);
  while (n-- > 0) *b++ = 0;
}

// Codes 0 and 2 pass through and the rest become 1, so a 5 from the derivation reaches the app as
// 1.
int32_t kdf_result(uint32_t rc) { return rc == 0 ? 0 : rc == 2 ? 2 : 1; }

int32_t sekra_kmod_appkey_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  auto *r = static_cast<appkey_record *>(ctx);
  if (r == nullptr) return 1;
  op &= 0xFFFF;
  if (sekra_count_op(op, &r->count, [r] {
        wipe(r, sizeof(*r));
        zazez_free(r);
      }))
    return 0;
  if (op == 1 && counts == 0x13) {
    const sekra_arg &k = args[0], &l = args[1], &c = args[2], &o = args[3];
    const uint32_t ol = static_cast<uint32_t>(o.b);
    // Both address and length must be set for the caller's key to count. Otherwise the app key is
    // used, so a null key pointer, which selects the hardware key elsewhere, is not passed on from
    // here.
    if (k.a != 0 && k.b != 0) {
      return kdf_result(zazez_kdf_prehash(buf(k), static_cast<uint32_t>(k.b), buf(l), static_cast<uint32_t>(l.b),
                                          buf(c), static_cast<uint32_t>(c.b), buf(o), ol));
    }
    // Without a key of its own an app derives only from its app key: the
    // hardware key is never reached with labels the app chooses.
    if (r->keyed == 0) return 1;
    return kdf_result(zazez_kdf_prehash(r->key, 32, buf(l), static_cast<uint32_t>(l.b), buf(c),
                                        static_cast<uint32_t>(c.b), buf(o), ol));
  }
  if (op == 2 && counts == 0x11) {
    // The label is 50 bytes: the 42-byte prefix with its zero, then the 8-byte client id. The app
    // chooses the context but not the label, which ties the result to its own id.
    uint8_t label[sizeof(kDirectPrefix) + 8];
    std::memcpy(label, kDirectPrefix, sizeof(kDirectPrefix));
    std::memcpy(label + sizeof(kDirectPrefix), r->client, 8);
    const uint32_t rc = zazez_kdf_prehash(nullptr, 32, label, sizeof(label), buf(args[0]),
                                          static_cast<uint32_t>(args[0].b), buf(args[1]),
                                          static_cast<uint32_t>(args[1].b));
    wipe(label, sizeof(label));
    // A failed derivation reports length 0, so the caller cannot take the buffer's contents for a
    // key.
    if (rc != 0) args[1].b = 0;
    return kdf_result(rc);
  }
  return 2;
}

int32_t sekra_kmod_appkey_open(sekra_arg &creds, sekra_arg &out) {
  auto *r = static_cast<appkey_record *>(zazez_malloc(sizeof(appkey_record)));
  if (r == nullptr) return 1;
  std::memset(r, 0, sizeof(*r));
  r->count = 1;
  // The credentials object is borrowed for the length of this call: it is asked for its values but
  // neither retained nor stored.
  sekra_object cred{reinterpret_cast<sekra_invoke_fn>(creds.a), reinterpret_cast<void *>(creds.b)};
  char cid_key[] = "cid";
  sekra_arg q[2] = {{reinterpret_cast<uintptr_t>(cid_key), 3}, {reinterpret_cast<uintptr_t>(r->client), 8}};
  // The answer has to be exactly 8 bytes, because a shorter one would leave part of the client id
  // at zero.
  if (sekra_object_invoke(cred, 1, q, 0x11) != 0 || q[1].b != 8) {
    zazez_free(r);
    return 1;
  }
  static const uint8_t zero[8] = {};
  if (std::memcmp(r->client, zero, 8) == 0) {
    // No certificate id: the app is told apart by its app id, the digest
    // of the name in its signed metadata, so that no two loaded apps share
    // a client id.
    char name[32] = {};
    char n_key[] = "n";
    // Offering 31 of the 32 zeroed bytes keeps the name terminated however long the answer is.
    sekra_arg nq[2] = {{reinterpret_cast<uintptr_t>(n_key), 1}, {reinterpret_cast<uintptr_t>(name), 31}};
    if (sekra_object_invoke(cred, 1, nq, 0x11) != 0 || sekra_app_name_to_id(name, r->client, 8) != 0) {
      zazez_free(r);
      return 1;
    }
  }
  if (zazez_kdf_ext(nullptr, 32, kAppKeyLabel, sizeof(kAppKeyLabel) - 1, r->client, 8, r->key, 32) != 0) {
    // Earlier failures free the record directly since no key is in it yet; from here on the key
    // field may have been written, so it is wiped first.
    wipe(r, sizeof(*r));
    zazez_free(r);
    return 1;
  }
  r->keyed = 1;
  out = {reinterpret_cast<uintptr_t>(sekra_kmod_appkey_invoke), reinterpret_cast<uintptr_t>(r)};
  return 0;
}

// Device identity (class 12).
const char kDevIdLabelText[] = "9C41E07B5A3D2F68B1C4E9075D3A8F21E6B0C95A7D43F18E2B60A9C7D51E3F04";
const char kDevIdContextText[] = "4F1A8C3E70B25D96E1F4A07C3B9D62E85A0F17C4D3B69E28F05A1C7E4B93D60A";
static_assert(sizeof(kDevIdLabelText) == 65 && sizeof(kDevIdContextText) == 65, "64-character texts");

// The region is mapped just for this one 32-bit read and unmapped before the value is returned.
uint32_t fuse_word(uint32_t region, uint64_t pa) {
  zazez_hw_region_map(region);
  const uint32_t v = zazez_port_mmio_read32(pa);
  zazez_hw_region_unmap(region);
  return v;
}

int32_t sekra_kmod_devid_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if (counts != 0x10) return 2;
  switch (op) {
    case 0: {
      if (args[0].b != 4) return 2;
      const uint32_t v = fuse_word(3, 0x000A607C);
      std::memcpy(buf(args[0]), &v, 4);
      return 0;
    }
    case 1: {
      if (args[0].b != 8) return 2;
      // A 32-bit word is read and widened, so the upper four of the eight bytes handed out are
      // zero.
      const uint64_t v = fuse_word(2, 0x000A4128);
      std::memcpy(buf(args[0]), &v, 8);
      return 0;
    }
    case 2: {
      // A larger buffer is accepted and its length cut to 16 below. The caller supplies no input
      // to the derivation, and the working buffer is wiped because it holds more derived bytes
      // than are given out.
      if (args[0].b < 16) return 1;
      uint8_t work[256] = {};
      if (zazez_kdf_core(nullptr, 32, kDevIdLabelText, 32, kDevIdContextText, 32, work, 32) != 0) {
        wipe(work, sizeof(work));
        return 1;
      }
      work[7] = static_cast<uint8_t>((work[7] & 0x0F) | 0x40);
      work[8] = static_cast<uint8_t>((work[8] & 0x3F) | 0x40);
      std::memcpy(buf(args[0]), work, 16);
      wipe(work, sizeof(work));
      args[0].b = 16;
      return 0;
    }
    default:
      return 2;
  }
}

// App interrupts and app timers (class 14): each method forwards to the
// service-table routine of loaded code at its fixed position (group 2:
// interrupts, group 3: the tick timer), which checks the numbers itself.
template <typename F>
F *row(uint32_t group, uint32_t position) {
  // The cast is unchecked, so F must match the signature of the routine at that position. The
  // result can be null, and callers test it before the call.
  return reinterpret_cast<F *>(zazez_service_row(group, position));
}

int32_t app_interrupt_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  uint32_t w[3] = {};
  switch (op) {
    case 0:  // set an interrupt pending
    case 1:  // the security control block's mask
    case 3:  // remove the app's handler
    case 4: {  // a software-generated interrupt to the calling CPU itself
      if (counts != 0x01 || args[0].b != 4) return 2;
      std::memcpy(w, buf(args[0]), 4);
      // Handled here directly, as the one method of this group that does not go through a
      // service-table row.
      if (op == 1) {
        zazez_sec_ctrl_set_mask(w[0]);
        return 0;
      }
      if (op == 3) {
        auto *unregister = row<int64_t(uint32_t, uint32_t)>(2, 2);
        // 0x8000 equals ZAZEZ_ISR_MATCH in interrupt.h. Method 2 adds the same bit when it
        // registers, so the two calls have to keep using the same value.
        if (unregister != nullptr) unregister(w[0], 0x8000);
        return 0;
      }
      // Method 0 uses position 7 and method 4 position 8. A missing routine and a non-zero result
      // both come back as 1.
      auto *fn = row<int64_t(uint32_t)>(2, op == 0 ? 7 : 8);
      return fn != nullptr && fn(w[0]) == 0 ? 0 : 1;
    }
    case 2: {  // {interrupt, flags, value}: register the app's handler
      if (counts != 0x11 || args[0].b != 12 || args[1].b != 4) return 2;
      std::memcpy(w, buf(args[0]), 12);
      auto *reg = row<int64_t(uint32_t, uint32_t, uint8_t)>(2, 1);
      // A missing routine counts as slot -1 and so takes the same path as a refused registration.
      // Slot 0 is valid, and the app's flags always gain 0x8000.
      const int64_t slot = reg != nullptr ? reg(w[0], w[1] | 0x8000, static_cast<uint8_t>(w[2])) : -1;
      if (slot < 0) return 1;
      const uint32_t out = static_cast<uint32_t>(slot);
      std::memcpy(buf(args[1]), &out, 4);
      return 0;
    }
    case 5: {  // {period, periodic flag}: start the app timer
      if (counts != 0x11 || args[0].b != 8 || args[1].b != 4) return 2;
      std::memcpy(w, buf(args[0]), 8);
      auto *start = row<int64_t(uint32_t, uint8_t)>(3, 1);
      const int64_t slot = start != nullptr ? start(w[0], w[1] != 0 ? 1 : 0) : -1;
      if (slot < 0) return 1;
      const uint32_t out = static_cast<uint32_t>(slot);
      std::memcpy(buf(args[1]), &out, 4);
      return 0;
    }
    case 6: {  // cancel the app timer
      auto *stop = row<int64_t()>(3, 2);
      if (stop != nullptr) stop();
      return 0;
    }
    default:
      return 2;
  }
}

// The image loader's notice that a peripheral image passed authentication
// (class 50), with the certificate chain it was signed with. The kernel
// keeps nothing of it.
int32_t auth_notice_invoke(void *, uint32_t op, sekra_arg *, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  return op == 0 && counts == 0x01 ? 0 : 2;
}

int32_t sekra_kmod_open(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op) || op == 1) return 0;
  // Counts holds one digit per kind of argument: 0x1101 is one input buffer, no output buffer, one
  // input object and one output object. The class number is therefore args[0], the credentials
  // args[1] and the new object args[2].
  if (op != 0 || counts != 0x1101 || args == nullptr || args[0].b != 4) return 2;
  int32_t cls = 0;
  std::memcpy(&cls, buf(args[0]), 4);
  sekra_arg &out = args[2];
  // Cleared before the class is looked at, so a failed open leaves an empty object in place of
  // stale values.
  out = {};
  switch (cls) {
    case 11:
      return sekra_kmod_appkey_open(args[1], out);
    case 43:
      return sekra_kmod_i2c_open(out);
    case 32:
      return sekra_kmod_app_call_open(args[1], out);
    case 12:
      out = {reinterpret_cast<uintptr_t>(sekra_kmod_devid_invoke), 0};
      return 0;
    case 14:
      out = {reinterpret_cast<uintptr_t>(app_interrupt_invoke), 0};
      return 0;
    case 50:
      out = {reinterpret_cast<uintptr_t>(auth_notice_invoke), 0};
      return 0;
    case 17:
      out = {reinterpret_cast<uintptr_t>(random_invoke), 0};
      return 0;
    case 18:
      out = {reinterpret_cast<uintptr_t>(time_invoke), 0};
      return 0;
    case 48:
      out = {reinterpret_cast<uintptr_t>(listener_invoke), 0};
      return 0;
    case 49:
      return brevane_service_open(out);
    case 35:
    case 36:
    case 37:
      return cipher_open(cls, out);
    case 38:
    case 39:
    case 40:
      return hash_open(cls, out);
    default: {
      const int32_t rc = sekra_kmod_open_class(cls, out);
      // The -1 for an unknown class becomes 10, while 1, meaning the object could not be made,
      // passes through.
      return rc < 0 ? 10 : rc;
    }
  }
}

}  // namespace

// The normal world's hardware-derived key.
namespace {
const char kNsKeyLabel[] = "6B3A90E4D21C5F78A0B49C3D7E2F1058";
const char kNsKeyContext[] = "F04C18B7295DE63A4B0C97E15D28A6F3";
static_assert(sizeof(kNsKeyLabel) == 33 && sizeof(kNsKeyContext) == 33, "32-character texts");
}  // namespace

// Derives 1 to 32 bytes for the normal world. The arguments, the presence of image 21 and the
// buffer's location are all checked before any key is made, and each refusal has its own negative
// code.
int32_t zazez_smc_derive_hw_key(uint64_t buffer, uint64_t size, zazez_smc_result *) {
  if (size == 0 || size > 32 || buffer == 0) {
    zazez_log(3, "(%x %lx %lx)", 0x01000001u, static_cast<unsigned long>(buffer), static_cast<unsigned long>(size));
    return -16;
  }
  uint64_t image = 0;
  if (!zazez_boot_image_lookup(21, &image)) {
    zazez_log(3, "(%x)", 0x01000004u);
    return -2;
  }
  if (!zazez_is_ns_area(buffer, size)) {
    zazez_log(3, "(%x %lx %lx)", 0x01000002u, static_cast<unsigned long>(buffer), static_cast<unsigned long>(size));
    return -18;
  }
  // Derived in secure memory and copied out whole: a failed derivation
  // leaves nothing of the key in the normal world's buffer.
  uint8_t key[32];
  const uint32_t rc = zazez_kdf_core(nullptr, 32, kNsKeyLabel, 32, kNsKeyContext, 32, key, static_cast<uint32_t>(size));
  if (rc != 0) {
    wipe(key, sizeof(key));
    zazez_log(3, "(%x %lx)", 0x01000003u, static_cast<unsigned long>(rc));
    return -1;
  }
  void *dst = zazez_port_phys_ptr(buffer, size);
  if (dst != nullptr) std::memcpy(dst, key, size);
  // The secure copy is wiped on the success path as well as after a failed derivation, so the key
  // does not linger on the stack.
  wipe(key, sizeof(key));
  zazez_dcache_flush_region(buffer, size);
  return 0;
}

sekra_object sekra_kmod_object() { return g_kmod != nullptr ? sekra_metadata_get_object(g_kmod) : sekra_object{}; }

int32_t sekra_kmod_register() {
  // The length leaves out the string's terminating zero.
  g_kmod = sekra_parse_metadata(kKmodMetadata, sizeof(kKmodMetadata) - 1);
  if (g_kmod == nullptr) return 1;
  sekra_metadata_set_invoke(g_kmod, {sekra_kmod_open, nullptr});
  return 0;
}
