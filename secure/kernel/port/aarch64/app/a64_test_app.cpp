// The test app of the arm64 board, built freestanding on the secure-app
// library for AArch64 and for AArch32 (pointer-width words in the call
// frame and argument entries, 8-byte words in the start record): its
// start record and exit call, the entry-object exchange (metadata object
// kept, service object handed out), the service object handing out the
// command object, and the command object answering the rich OS's requests.
// Every kernel entry goes through the library's system call.
//
// Requests (the command record's request starts with a u32 command):
//   1  answers the rest of the request reversed;
//   2  {u32 2, u32 0, u64 address, u32 size}: maps the range as a shared
//      buffer (allowed only when the request's shared-memory list covers
//      it), answers {u32 result, u32 sum of its bytes, u32 unmap result}
//      and writes 0xA64A0001 into its first word;
//   3  answers {u32 milliseconds of the secure timer, u32 certificate-id
//      call result} through the library's time call;
//   4  answers {u32 result, the SHA-256 digest of the rest of the request}
//      from the kernel's hash service (class 40) opened through the
//      metadata object (result 11: not opened, else the failing call's;
//      the metadata grants privilege 0x28, i.e. class 40: the list is hex);
//   5  answers {u64 the common library's entry (0: none loaded), u32 the
//      random-bytes call into the library's data (read-only to apps), u32
//      the same call into the app's own data};
//   6  answers {u32 result} of an AES-256-CBC encryption of 16 bytes by the
//      kernel's cipher service (class 36, privilege 0x24);
//   7  {u32 7, u32 release, u32 with calls}: loops until the release word
//      turns non-zero (with a time system call each round when asked) and
//      answers {u32 rounds}: an app that does not return until the normal
//      world, which only the normal world's interrupts interrupt, lets it;
//   8  answers {u64 the address of one of its routines};
//   9  calls the common library image through its entry and table of
//      function tables, with the app's context (its allocator the library
//      heap's, the random-number object the kernel's random system call)
//      in the thread register, and answers {i32 the entry's result, u32
//      check bits, the SHA-256 digest of the rest of the request by the
//      hash table, u32 the time the library's own time system call
//      stored, the x coordinate (32 bytes, big-endian) of the P-256 key
//      agreement of kEcdhScalar with the curve's generator by the
//      elliptic-curve table}; the check bits (all five set when the library
//      works): 1 the top table's version word and null core slots 0 and 1,
//      2 a block from the core table's allocator usable and freed, 4 the
//      time the library stored lies between two readings of the app's own,
//      8 the table freed and its heap released, 16 the key agreement
//      succeeded.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "secure/appbase/ecc/ecc.h"
#include "secure/appbase/rsa/rsa.h"
#include "secure/appbase/runtime/app_ctx.h"
#include "secure/appbase/runtime/lib_table.h"
#include "secure/appbase/symmetric/crypto_tables.h"

extern "C" {
// The compiler may emit calls of these for copies; there is no C library.
void *memcpy(void *d, const void *s, size_t n) {
  auto *o = static_cast<uint8_t *>(d);
  const auto *i = static_cast<const uint8_t *>(s);
  for (size_t k = 0; k < n; ++k) o[k] = i[k];
  return d;
}
void *memset(void *d, int v, size_t n) {
  auto *o = static_cast<uint8_t *>(d);
  for (size_t k = 0; k < n; ++k) o[k] = static_cast<uint8_t>(v);
  return d;
}
}

namespace {

constexpr int32_t kSysExit = -256, kSysInvoke = -243, kSysThreadExit = -242, kSysMapShared = -252,
                  kSysUnmapShared = -251, kSysCertId = -97, kSysRandom = -30;
// The data segment's link address (app.ld, app32.ld): the same in the
// common library when it is a build of this image.
constexpr uintptr_t kDataLink = 0x2000;
constexpr uint32_t kRetain = 0xFFFE;

#if defined(__aarch64__)
constexpr char kMetadata[] = "n=a64app;u=a6400000000000000000000000000001;o=8;p=28,24";
#else
constexpr char kMetadata[] = "n=a32app;u=a3200000000000000000000000000002;o=8;p=28,24";
#endif

// Start record, thread stack, arena (the call frame at its start), app
// context and the seed the kernel fills.
uint64_t g_start[14];
alignas(16) uint8_t g_stack[0x2000];
alignas(16) uint8_t g_arena[0x2000];
alignas(16) uint8_t g_ctx[0x100];
uint8_t g_seed[32];
uint64_t g_md_slot;
uint64_t g_lib_entry;

// Call frame: u32 operation, u32 counts, i32 status, u32 hold, then
// pointer-width words: self entry (2), target entry (2), 12 argument
// entries (2 each).
using word = uintptr_t;
constexpr uintptr_t W = sizeof(word);
constexpr uintptr_t kOp = 0, kStatus = 8, kSelfValue = 16 + W, kTarget = 16 + 2 * W, kTargetCtx = 16 + 3 * W,
                    kArgs = 16 + 4 * W;

uint64_t ld64(uintptr_t a) {
  uint64_t v;
  memcpy(&v, reinterpret_cast<const void *>(a), 8);
  return v;
}
uint32_t ld32(uintptr_t a) {
  uint32_t v;
  memcpy(&v, reinterpret_cast<const void *>(a), 4);
  return v;
}
word ldw(uintptr_t a) {
  word v;
  memcpy(&v, reinterpret_cast<const void *>(a), W);
  return v;
}
void st32(uintptr_t a, uint32_t v) { memcpy(reinterpret_cast<void *>(a), &v, 4); }
void stw(uintptr_t a, word v) { memcpy(reinterpret_cast<void *>(a), &v, W); }
word arg(uintptr_t frame, uint32_t i, uint32_t half) { return ldw(frame + kArgs + 2 * W * i + W * half); }
void set_arg(uintptr_t frame, uint32_t i, word a, word b) {
  stw(frame + kArgs + 2 * W * i, a);
  stw(frame + kArgs + 2 * W * i + W, b);
}

using object_fn = int32_t (*)(uintptr_t frame, word ctx, uint32_t op, uint32_t counts);

int32_t command_object(uintptr_t frame, word, uint32_t op, uint32_t counts);

int32_t service_object(uintptr_t frame, word, uint32_t op, uint32_t counts) {
  if (op != 0 || counts != 0x1101) return 2;
  set_arg(frame, 2, reinterpret_cast<uintptr_t>(&command_object), 0);
  return 0;
}

int32_t entry_object(uintptr_t frame, word, uint32_t op, uint32_t counts) {
  if (op != 0 || counts != 0x1101) return 2;
  // The metadata object: kept (the kernel drops its own reference after
  // the call). The common library's entry comes as the 8-byte input.
  const uint64_t md = arg(frame, 1, 1);
  if (sekra_syscall(kSysInvoke, md, kRetain, 0, 0) != 0) return 2;
  g_md_slot = md;
  if (arg(frame, 0, 1) == 8) g_lib_entry = ld64(arg(frame, 0, 0));
  set_arg(frame, 2, reinterpret_cast<uintptr_t>(&service_object), 0);
  return 0;
}

int32_t own_object(uintptr_t, word, uint32_t, uint32_t) { return 2; }

// An object call from the app: the argument array holds {address, length}
// entries of pointer width.
word g_call_args[8];
uint32_t g_class_id;

uint64_t invoke(word slot, uint32_t op, uint32_t counts) {
  return sekra_syscall(kSysInvoke, slot, op, reinterpret_cast<uintptr_t>(g_call_args), counts);
}

// Opens kernel service class `cls` through the metadata object: its slot,
// or -1.
int64_t open_service(uint32_t cls) {
  g_class_id = cls;
  g_call_args[0] = reinterpret_cast<uintptr_t>(&g_class_id);
  g_call_args[1] = 4;
  g_call_args[2] = g_call_args[3] = 0;
  if (invoke(static_cast<word>(g_md_slot), 0, 0x1001) != 0) return -1;
  return static_cast<int64_t>(g_call_args[3]);
}

// AES-256-CBC of 16 bytes by the kernel's cipher service: 0, or the
// failing call's result.
uint8_t g_cipher_in[16], g_cipher_out[16], g_cipher_key[32], g_cipher_iv[16];
uint32_t g_cipher_words[2];

uint64_t kernel_aes_cbc() {
  const int64_t c = open_service(36);
  if (c < 0) return 11;
  const word slot = static_cast<word>(c);
  g_cipher_words[0] = 2;  // mode: CBC
  g_cipher_words[1] = 1;
  g_call_args[0] = reinterpret_cast<uintptr_t>(g_cipher_words);
  g_call_args[1] = 8;
  uint64_t rc = invoke(slot, 0, 0x01);
  const struct {
    uint32_t which;
    uint8_t *value;
    uint32_t len;
  } params[2] = {{0, g_cipher_key, 32}, {1, g_cipher_iv, 16}};
  for (const auto &p : params) {
    if (rc != 0) break;
    g_cipher_words[0] = p.which;
    g_call_args[0] = reinterpret_cast<uintptr_t>(g_cipher_words);
    g_call_args[1] = 4;
    g_call_args[2] = reinterpret_cast<uintptr_t>(p.value);
    g_call_args[3] = p.len;
    rc = invoke(slot, 2, 0x02);
  }
  if (rc == 0) {
    g_call_args[0] = reinterpret_cast<uintptr_t>(g_cipher_in);
    g_call_args[1] = 16;
    g_call_args[2] = reinterpret_cast<uintptr_t>(g_cipher_out);
    g_call_args[3] = 16;
    rc = invoke(slot, 4, 0x11);
  }
  sekra_syscall(kSysInvoke, slot, 0xFFFF, 0, 0);
  return rc;
}

// SHA-256 of [data, data + n) into out (32 bytes) by the kernel's hash
// service: 0, or the failing call's result.
uint64_t kernel_sha256(uintptr_t data, uint64_t n, uintptr_t out) {
  const int64_t h = open_service(40);
  if (h < 0) return 11;
  g_call_args[0] = data;
  g_call_args[1] = static_cast<word>(n);
  uint64_t rc = invoke(static_cast<word>(h), 0, 0x01);
  if (rc == 0) {
    g_call_args[0] = out;
    g_call_args[1] = 32;
    rc = invoke(static_cast<word>(h), 1, 0x10);
  }
  sekra_syscall(kSysInvoke, static_cast<word>(h), 0xFFFF, 0, 0);
  return rc;
}

// The common library, reached only through the address the kernel handed
// over in the entry exchange. Its heap (record, pool of five indices,
// region) is the app's; the app's context allocates from it too.
sekra_heap_t g_lib_heap;
uint32_t g_lib_cookies[5];
uint16_t g_lib_indices[5];
sekra_heap_pool_t g_lib_pool;
alignas(16) uint8_t g_lib_region[0x3000];
const sekra_core_ops_t *g_lib_core;

void *lib_malloc(size_t n) {
  return g_lib_core->heap_malloc(&g_lib_heap, &g_lib_pool, static_cast<uint32_t>(n));
}
void lib_free(void *p) { g_lib_core->heap_free(&g_lib_heap, &g_lib_pool, p); }

// Object 17, random bytes: the kernel's random system call fills the
// buffer; the output length tells how many it wrote.
int32_t prng_invoke(void *, uint32_t op, sekra_obj_buf_t *args, uint32_t counts) {
  if (op != 0 || counts != 0x10) return 2;
  const uint64_t r = sekra_syscall(kSysRandom, reinterpret_cast<uintptr_t>(args[0].ptr), args[0].len);
  args[0].len = r == args[0].len ? static_cast<uintptr_t>(r) : 0;
  return args[0].len != 0 ? 0 : 1;
}
sekra_object_ref_t get_object(uint32_t id) {
  if (id == SEKRA_OBJ_PRNG) return {&prng_invoke, nullptr};
  return {nullptr, nullptr};
}
void no_log(const char *, va_list) {}

using lib_entry_fn = int32_t (*)(sekra_lib_table_t **, const sekra_heap_desc_t *);
using p256_load_fn = void (*)(sekra_p256_num_t *, const uint8_t *, uint32_t);
using p256_ecdh_fn = int32_t (*)(sekra_p256_point_t *, const sekra_p256_num_t *, const sekra_p256_point_t *);

// The P-256 generator, and the private key of RFC 6979's P-256 examples.
constexpr uint8_t kGx[32] = {0x6B, 0x17, 0xD1, 0xF2, 0xE1, 0x2C, 0x42, 0x47, 0xF8, 0xBC, 0xE6,
                             0xE5, 0x63, 0xA4, 0x40, 0xF2, 0x77, 0x03, 0x7D, 0x81, 0x2D, 0xEB,
                             0x33, 0xA0, 0xF4, 0xA1, 0x39, 0x45, 0xD8, 0x98, 0xC2, 0x96};
constexpr uint8_t kGy[32] = {0x4F, 0xE3, 0x42, 0xE2, 0xFE, 0x1A, 0x7F, 0x9B, 0x8E, 0xE7, 0xEB,
                             0x4A, 0x7C, 0x0F, 0x9E, 0x16, 0x2B, 0xCE, 0x33, 0x57, 0x6B, 0x31,
                             0x5E, 0xCE, 0xCB, 0xB6, 0x40, 0x68, 0x37, 0xBF, 0x51, 0xF5};
constexpr uint8_t kEcdhScalar[32] = {0xC9, 0xAF, 0xA9, 0xD8, 0x45, 0xBA, 0x75, 0x16, 0x6B, 0x5C, 0x21,
                                     0x57, 0x67, 0xB1, 0xD6, 0x93, 0x4E, 0x50, 0xC3, 0xDB, 0x36, 0xE8,
                                     0x9B, 0x12, 0x7B, 0x8A, 0x62, 0x2B, 0x12, 0x0F, 0x67, 0x21};

// The key agreement of kEcdhScalar with the generator through the
// elliptic-curve table (slots 5 and 2); its x coordinate big-endian into
// `x`; 1 when it succeeded.
uint32_t library_ecdh(const void *ecc_table, uint8_t x[32]) {
  const auto *ecc = static_cast<const sekra_ecc_ops_t *>(ecc_table);
  const auto load = reinterpret_cast<p256_load_fn>(ecc->slot[4]);
  const auto ecdh = reinterpret_cast<p256_ecdh_fn>(ecc->slot[1]);
  sekra_p256_num_t d;
  sekra_p256_point_t g, shared;
  memset(&g, 0, sizeof(g));
  memset(&shared, 0, sizeof(shared));
  load(&d, kEcdhScalar, 32);
  load(&g.x, kGx, 32);
  load(&g.y, kGy, 32);
  if (ecdh(&shared, &d, &g) != 0) return 0;
  for (uint32_t i = 0; i < 32; ++i) x[31 - i] = static_cast<uint8_t>(shared.x.w[i / 4] >> (8 * (i % 4)));
  return 1;
}

// Command 9 (see the top of this file); `rsp` holds at least 76 bytes.
void library_checks(const uint8_t *msg, uint32_t n, uintptr_t rsp) {
  static_assert(sizeof(sekra_app_ctx_t) <= sizeof(g_ctx), "the context fits its area");
  auto *ctx = reinterpret_cast<sekra_app_ctx_t *>(g_ctx);
  memset(g_ctx, 0, sizeof(g_ctx));
  ctx->malloc_fn = &lib_malloc;
  ctx->free_fn = &lib_free;
  ctx->name = "libcheck";
  ctx->get_object = &get_object;
  ctx->vlog = &no_log;
  ctx->log_mask = 0x40;  // no log levels; the wait throttle on (it marks the time)
  ctx->wait_threshold = 0xFFFFFFFFu;
  memset(&g_lib_heap, 0, sizeof(g_lib_heap));
  for (uint16_t i = 0; i < 5; ++i) g_lib_indices[i] = i;
  g_lib_pool = {g_lib_cookies, g_lib_indices, 0};
  const sekra_heap_desc_t desc = {&g_lib_heap, &g_lib_pool, g_lib_region, sizeof(g_lib_region)};
  sekra_lib_table_t *top = nullptr;
  const int32_t entered = reinterpret_cast<lib_entry_fn>(static_cast<uintptr_t>(g_lib_entry))(&top, &desc);
  st32(rsp, static_cast<uint32_t>(entered));
  uint32_t bits = 0;
  uint32_t stored = 0;
  uint8_t digest[32] = {};
  if (entered == 0 && top != nullptr) {
    g_lib_core = static_cast<const sekra_core_ops_t *>(top->core);
    if (top->version == SEKRA_LIB_VERSION && g_lib_core->slot0 == nullptr && g_lib_core->slot1 == nullptr) bits |= 1;
    auto *block = static_cast<uint8_t *>(g_lib_core->heap_malloc(&g_lib_heap, &g_lib_pool, 100));
    if (block != nullptr && g_lib_core->heap_block_size(block) >= 100) {
      memset(block, 0xA5, 100);
      if (g_lib_core->heap_free(&g_lib_heap, &g_lib_pool, block) == 1) bits |= 2;
    }
    const auto *hash = static_cast<const sekra_hash_ops_t *>(top->hash);
    sekra_hash_ctx_t *h = nullptr;
    sekra_crypto_buf_t in = {const_cast<uint8_t *>(msg), n};
    sekra_crypto_buf_t out = {digest, sizeof(digest)};
    sekra_crypto_buf_list_t outs = {&out, 1};
    if (hash->init(&h, SEKRA_HASH_SHA256) == 0 && hash->update(h, &in, 1) == 0) hash->final(h, &outs);
    hash->free(&h);
    // Key generation marks the time first (the throttle is on), through the
    // library's own time system call, into a cell from the app's allocator;
    // without a key it then refuses.
    const auto *rsa = static_cast<const sekra_rsa_ops_t *>(top->rsa);
    const uint32_t t0 = sekra_get_time_ms();
    rsa->generate_key(nullptr, 0, nullptr, 0);
    const uint32_t t1 = sekra_get_time_ms();
    if (ctx->time_cell != nullptr) {
      stored = static_cast<uint32_t>(*ctx->time_cell);
      if (stored != 0 && stored >= t0 && stored <= t1) bits |= 4;
      lib_free(ctx->time_cell);
      ctx->time_cell = nullptr;
    }
    uint8_t x[32] = {};
    if (library_ecdh(top->ecc, x) != 0) bits |= 16;
    memcpy(reinterpret_cast<void *>(rsp + 44), x, sizeof(x));
    g_lib_core->lib_table_free(top, &g_lib_heap, &g_lib_pool);
    if (g_lib_heap.cookie == 0 && g_lib_pool.count == 0) bits |= 8;
  }
  st32(rsp + 4, bits);
  memcpy(reinterpret_cast<void *>(rsp + 8), digest, sizeof(digest));
  st32(rsp + 40, stored);
}

// The command record: {u32 kind, u64 request, u64 length, u64 response,
// u64 length} in both widths.
int32_t serve_request(uintptr_t frame) {
  if (arg(frame, 0, 1) != 36) return 2;
  const uintptr_t rec = arg(frame, 0, 0);
  const uint32_t kind = ld32(rec);
  const uintptr_t req = static_cast<uintptr_t>(ld64(rec + 4)), rsp = static_cast<uintptr_t>(ld64(rec + 20));
  const uint64_t req_len = ld64(rec + 12), rsp_len = ld64(rec + 28);
  if (kind != 0 || req_len < 4) return 2;
  auto *in = reinterpret_cast<const uint8_t *>(req);
  auto *out = reinterpret_cast<uint8_t *>(rsp);
  switch (ld32(req)) {
    case 1: {
      const uint64_t n = req_len - 4 < rsp_len ? req_len - 4 : rsp_len;
      for (uint64_t i = 0; i < n; ++i) out[i] = in[4 + n - 1 - i];
      return 0;
    }
    case 2: {
      if (req_len < 20 || rsp_len < 12) return 2;
      const uintptr_t addr = static_cast<uintptr_t>(ld64(req + 8));
      const uint32_t size = ld32(req + 16);
      const uint64_t r = sekra_syscall(kSysMapShared, addr, size);
      st32(rsp, static_cast<uint32_t>(r));
      uint32_t sum = 0, unmapped = 0xFFFFFFFFu;
      if (r == 0) {
        const auto *s = reinterpret_cast<const uint8_t *>(addr);
        for (uint32_t i = 0; i < size; ++i) sum += s[i];
        if (size >= 4) st32(addr, 0xA64A0001u);
        unmapped = static_cast<uint32_t>(sekra_syscall(kSysUnmapShared, addr));
      }
      st32(rsp + 4, sum);
      st32(rsp + 8, unmapped);
      return 0;
    }
    case 3: {
      if (rsp_len < 16) return 2;
      st32(rsp, sekra_get_time_ms());
      st32(rsp + 4, static_cast<uint32_t>(sekra_syscall(kSysCertId, rsp + 8, 8)));
      return 0;
    }
    case 4:
      if (rsp_len < 36) return 2;
      st32(rsp, static_cast<uint32_t>(kernel_sha256(req + 4, req_len - 4, rsp + 4)));
      return 0;
    case 5: {
      if (rsp_len < 16) return 2;
      memcpy(out, &g_lib_entry, 8);
      const uint32_t into_lib =
          g_lib_entry != 0 ? static_cast<uint32_t>(sekra_syscall(kSysRandom, static_cast<uintptr_t>(g_lib_entry) + kDataLink, 8))
                           : 0;
      st32(rsp + 8, into_lib);
      st32(rsp + 12, static_cast<uint32_t>(sekra_syscall(kSysRandom, reinterpret_cast<uintptr_t>(g_seed), 8)));
      return 0;
    }
    case 6:
      if (rsp_len < 4) return 2;
      st32(rsp, static_cast<uint32_t>(kernel_aes_cbc()));
      return 0;
    case 7: {
      if (req_len < 12 || rsp_len < 4) return 2;
      const bool calls = ld32(req + 8) != 0;
      uint32_t rounds = 0;
      while (*reinterpret_cast<const volatile uint32_t *>(req + 4) == 0) {
        if (calls) sekra_get_time_ms();
        ++rounds;
      }
      st32(rsp, rounds);
      return 0;
    }
    case 8: {  // where the app's code runs: one of its routines' addresses
      if (rsp_len < 8) return 2;
      const uint64_t at = reinterpret_cast<uintptr_t>(&serve_request);
      memcpy(out, &at, 8);
      return 0;
    }
    case 9:
      if (rsp_len < 76 || g_lib_entry == 0) return 2;
      library_checks(in + 4, static_cast<uint32_t>(req_len - 4), rsp);
      return 0;
    default:
      return 2;
  }
}

// Operation 0 with one input: a request from the rich OS; operation 7 with
// one input and one output: the input reversed.
int32_t command_object(uintptr_t frame, word, uint32_t op, uint32_t counts) {
  if (op == 0 && counts == 1) return serve_request(frame);
  if (op != 7 || counts != 0x11) return 2;
  const auto *in = reinterpret_cast<const uint8_t *>(arg(frame, 0, 0));
  auto *out = reinterpret_cast<uint8_t *>(arg(frame, 1, 0));
  const uint64_t in_len = arg(frame, 0, 1), out_len = arg(frame, 1, 1);
  const uint64_t n = in_len < out_len ? in_len : out_len;
  for (uint64_t i = 0; i < n; ++i) out[i] = in[n - 1 - i];
  set_arg(frame, 1, arg(frame, 1, 0), n);
  return 0;
}

// The kernel calls only the routines the app handed out.
object_fn routine_at(word target) {
  const object_fn known[] = {entry_object, service_object, command_object, own_object};
  for (object_fn f : known) {
    if (reinterpret_cast<uintptr_t>(f) == target) return f;
  }
  return nullptr;
}

}  // namespace

// The metadata text's address as a word the loader relocates.
extern "C" const char *a64_app_metadata_word;
const char *a64_app_metadata_word = kMetadata;

// The app thread: waits for invocations and serves them until the kernel
// ends its wait.
extern "C" [[noreturn]] void app_thread(uintptr_t frame) {
  const word self = ldw(frame + kSelfValue);
  while (sekra_syscall(kSysInvoke, self, 0, 0, 0) == 0) {
    const uint32_t op = ld32(frame + kOp), counts = ld32(frame + kOp + 4);
    const object_fn f = routine_at(ldw(frame + kTarget));
    const int32_t status = f != nullptr ? f(frame, ldw(frame + kTargetCtx), op, counts) : 2;
    st32(frame + kStatus, static_cast<uint32_t>(status));
  }
  sekra_syscall(kSysThreadExit);
  sekra_fatal();
}

// Start-up: the start record, then the exit call (which does not return).
extern "C" [[noreturn]] void app_startup(word x0, word x1) {
  g_start[1] = reinterpret_cast<uintptr_t>(&entry_object);
  g_start[2] = reinterpret_cast<uintptr_t>(&app_thread);
  g_start[3] = sizeof(g_stack);
  g_start[4] = reinterpret_cast<uintptr_t>(g_stack);
  g_start[5] = reinterpret_cast<uintptr_t>(g_arena);
  g_start[6] = sizeof(g_arena);
  g_start[7] = reinterpret_cast<uintptr_t>(&own_object);
  g_start[8] = reinterpret_cast<uintptr_t>(a64_app_metadata_word);
  g_start[9] = sizeof(kMetadata) - 1;
  g_start[10] = reinterpret_cast<uintptr_t>(g_ctx);
  g_start[11] = sizeof(g_ctx);
  g_start[12] = reinterpret_cast<uintptr_t>(g_seed);
  g_start[13] = sizeof(g_seed);
  sekra_syscall(kSysExit, x0 == 2 && x1 == 1 ? 0 : 99, reinterpret_cast<uintptr_t>(g_start));
  sekra_fatal();
}
