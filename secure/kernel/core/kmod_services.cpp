// Further service classes of the kernel's service module: thin adapters
// that check the argument shape and call the kernel routine doing the work.
#include <cstring>

#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/secboot/secboot_fuse.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/app.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/metadata.h"
#include "secure/kernel/core/object.h"
#include "secure/kernel/core/syscall.h"
#include "secure/kernel/core/thread.h"
#include "secure/kernel/crypto/ce/ce_api.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/monitor/mon_calls.h"
#include "secure/kernel/port/port.h"

// Carries out further kernel service classes, mostly by checking an argument list and handing its
// values to one kernel routine. sekra_kmod_open_class maps a class number to an invoke function,
// with a null context for stateless classes or a counted heap record for the others. Each invoke
// function first deals with retain and release, then checks the counts word and buffer lengths,
// and only then reads arguments through in32 and in64. A wrong shape or unknown method mostly
// gives 2. Results go back through the output buffers, whose length fields are often rewritten to
// the size produced.
uint32_t sekra_sys_seal_data(const char *receiver_name, const uint8_t *payload, uint32_t n, uint8_t *out,
                             uint32_t *out_len);
uint32_t sekra_sys_unseal_data(uint8_t *sender_out, const uint8_t *sealed, uint32_t len, uint8_t *out,
                               uint32_t *out_len);
uint64_t sekra_ns_int_mask();
int32_t sekra_kmod_open_class(int32_t cls, sekra_arg &out);
int32_t sekra_kmod_spi_open(sekra_arg &out);
sekra_invoke_fn sekra_kmod_gpio_invoke();
sekra_invoke_fn sekra_kmod_periph_invoke();

namespace {

void *buf(const sekra_arg &a) { return reinterpret_cast<void *>(a.a); }

bool is_special(uint32_t op) { return op == SEKRA_OP_RETAIN || op == SEKRA_OP_RELEASE; }

// Copies with memcpy because the app's buffer need not be aligned. There is no bounds check here:
// the caller must already have checked the length, since index 2 reads bytes 8 to 11.
uint32_t in32(const sekra_arg &a, uint32_t index = 0) {
  uint32_t v = 0;
  std::memcpy(&v, static_cast<const uint8_t *>(buf(a)) + 4 * index, 4);
  return v;
}

// The index counts 8-byte units, so index 1 reads bytes 8 to 15. Callers mix it with in32 on one
// buffer, whose index counts 4-byte units.
uint64_t in64(const sekra_arg &a, uint32_t index = 0) {
  uint64_t v = 0;
  std::memcpy(&v, static_cast<const uint8_t *>(buf(a)) + 8 * index, 8);
  return v;
}

// The argument is const, yet the buffer it points to is written; its length field stays as it is.
void out32(const sekra_arg &a, uint32_t v, uint32_t index = 0) {
  std::memcpy(static_cast<uint8_t *>(buf(a)) + 4 * index, &v, 4);
}

// A stateless service object (no context).
sekra_arg stateless(sekra_invoke_fn fn) { return {reinterpret_cast<uintptr_t>(fn), 0}; }

// ---- Unsupported target operation (class 13) ------------------------------------

int32_t unsupported_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if (op != 0 || counts != 0x10 || args[0].b != 12) return 2;
  return zazez_target_op_unsupported(0) != 0 ? 1 : 0;
}

// ---- Data-cache maintenance (class 19) --------------------------------------------

int32_t dcache_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  switch (op) {
    case 0:
    case 1:
      if (counts != 0x10) return 2;
      if (op == 0) {
        zazez_dcache_flush_region(args[0].a, args[0].b);
      } else {
        zazez_dcache_clean_region(args[0].a, args[0].b);
      }
      // Flush and clean name their region as an output buffer, but no data is returned, so the
      // length is set to 0.
      args[0].b = 0;
      return 0;
    case 2:
      if (counts != 0x01) return 2;
      zazez_dcache_inval_region(args[0].a, args[0].b);
      return 0;
    default:
      return 2;
  }
}

// ---- Reset timer (class 20) ---------------------------------------------------------

int32_t reset_timer_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if (op == 0) {
    if (counts != 0x01 || args[0].b != 4) return 2;
    // The 4-byte value is passed on as signed, so 0xFFFFFFFF arrives as -1.
    return zazez_target_timer_start(static_cast<int32_t>(in32(args[0]))) != 0 ? 1 : 0;
  }
  if (op == 1) return zazez_target_timer_stop() != 0 ? 1 : 0;
  return 2;
}

// ---- Sealing (class 21) ---------------------------------------------------------------

int32_t seal_result(uint32_t r) {
  if (r == 0) return 0;
  // Folds 22 consecutive codes into 32 down to 11: 0xFF000FE9 gives 32, 0xFF000FEA gives 31 and
  // the last, 21 higher, gives 11. Other failures become 10, just below that range.
  if (r >= 0xFF000FE9u && r <= 0xFF000FE9u + 21) return static_cast<int32_t>(32 - (r - 0xFF000FE9u));
  return 10;
}

int32_t seal_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if (op == 0) {
    // The receiver's name is a 36-byte area.
    if (counts != 0x12 || args[0].b != 36 || args[1].b > 0xFFFFFFFFu) return 2;
    // One byte longer than the area and zeroed, so a name that fills all 36 bytes is still
    // terminated.
    char name[37] = {};
    std::memcpy(name, buf(args[0]), 36);
    // An oversized output capacity is lowered to the 32-bit maximum, which is harmless because it
    // only understates the room. An oversized input was refused above, since cutting it would seal
    // part of the data.
    uint32_t n = args[2].b > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(args[2].b);
    const uint32_t r = sekra_sys_seal_data(name, static_cast<const uint8_t *>(buf(args[1])),
                                           static_cast<uint32_t>(args[1].b), static_cast<uint8_t *>(buf(args[2])), &n);
    // n went in as the capacity and comes back as the sealed size; on failure the caller's length
    // stays unchanged.
    if (r == 0) args[2].b = n;
    return seal_result(r);
  }
  if (op == 1) {
    // The sender's name comes back in a 36-byte area too (32 bytes of it
    // are written).
    if (counts != 0x21 || args[1].b < 36 || args[0].b > 0xFFFFFFFFu) return 2;
    uint32_t n = args[2].b > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(args[2].b);
    // Unsealing writes the name here first, so a failure leaves the caller's name area untouched.
    uint8_t sender[32] = {};
    const uint32_t r = sekra_sys_unseal_data(sender, static_cast<const uint8_t *>(buf(args[0])),
                                             static_cast<uint32_t>(args[0].b), static_cast<uint8_t *>(buf(args[2])), &n);
    if (r == 0) {
      std::memcpy(buf(args[1]), sender, 32);
      // The reported length includes the terminator: a sender named "abc" gives 4.
      args[1].b = strnlen(reinterpret_cast<const char *>(sender), 32) + 1;
      args[2].b = n;
    }
    return seal_result(r);
  }
  return 2;
}

// ---- Shared buffers (class 23) ----------------------------------------------------------

int32_t shared_buf_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if ((op != 0 && op != 1) || counts != 0x01 || args[0].b != 16) return 2;
  // The 16 bytes are the address and then the size. Method 1 needs the same 16 bytes but uses only
  // the address.
  const uint64_t address = in64(args[0], 0), size = in64(args[0], 1);
  int32_t rc = 0;
  if (op == 0) {
    // Sizes are 32-bit in the registration: a larger one is refused, not cut.
    rc = size > 0xFFFFFFFFu ? -1 : sekra_sys_register_shared_buf(address, static_cast<uint32_t>(size));
  } else {
    rc = sekra_sys_deregister_shared_buf(address);
  }
  // Only negative results count as failure; zero and positive ones are reported as 0.
  return rc < 0 ? 1 : 0;
}

// ---- Content protection (class 15) ----------------------------------------------------

// The record of the classes whose objects keep only a reference count.
struct count_record {
  // Starts at 1 for the opener. The record has no other state, so freeing it is the whole
  // teardown.
  uint32_t count;
};

int32_t cp_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  auto *r = static_cast<count_record *>(ctx);
  op &= 0xFFFF;
  if (sekra_count_op(op, &r->count, [r] { zazez_free(r); })) return 0;
  switch (op) {
    case 0:    // {start, size, VMID}: does the range lie in the VMID's memory class?
    case 3: {  // {start, size, VMID}: tag the range for the VMID's class
      if (counts != 0x01 || args[0].b != 20) return 2;
      const uint64_t start = in64(args[0], 0), size = in64(args[0], 1);
      // Index 4 in 4-byte units is byte 16, right after the two 8-byte values, which makes up the
      // 20 bytes checked above.
      const uint32_t vmid = in32(args[0], 4);
      if (op == 3) return cpz_tag_cp_range(vmid, start, start + size);
      // For method 0 this one test catches both an empty range and one that wraps past 64 bits:
      // size 0 gives an end equal to start, and a wrapped end lies below it.
      if (start + size <= start) return 10;
      return cpz_check_memory_range(vmid, start, start + size) ? 1 : 0;
    }
    case 1: {  // {start, size}: normal-world memory?
      if (counts != 0x01 || args[0].b != 16) return 2;
      const uint64_t start = in64(args[0], 0), size = in64(args[0], 1);
      // The return code is the answer, with 0 for normal-world memory and 10 for anything else,
      // including sizes of 4 GB and above. Method 0 above works the other way round and returns 1
      // when its check holds.
      return size < (uint64_t{1} << 32) && zazez_is_ns_range(start, size) ? 0 : 10;
    }
    case 2: {  // {VMID}: the VMID class's tagged memory in 4 KB pages
      if (counts != 0x11 || args[0].b != 4 || args[1].b != 4) return 2;
      uint32_t pages = 0;
      if (cpz_tz_vm_mem_count(in32(args[0]), &pages) != 0) return 1;
      out32(args[1], pages);
      return 0;
    }
    default:
      return 2;
  }
}

// ---- Content-protection lock state (class 25) ----------------------------------------------

int32_t cp_lock_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  auto *r = static_cast<count_record *>(ctx);
  op &= 0xFFFF;
  if (sekra_count_op(op, &r->count, [r] { zazez_free(r); })) return 0;
  if (op == 0) {
    if (counts != 0x01 || args[0].b != 4) return 2;
    zazez_cp_set_wipe_on_unlock(in32(args[0]));
    return 0;
  }
  if (op == 1) {
    if (counts != 0x10 || args[0].b != 4) return 2;
    out32(args[0], zazez_cp_locked_count());
    return 0;
  }
  return 2;
}

// ---- Secure channel (class 26) -------------------------------------------------------------

int32_t channel_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if ((op != 0 && op != 1) || counts != 0x12 || args[0].b != 8 || args[1].b > 0xFFFFFFFFu) return 2;
  // n carries the capacity in and the produced length out. Capacities above 32 bits are lowered to
  // the maximum, while inputs of that size were refused above.
  uint32_t n = args[2].b > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(args[2].b);
  const auto fn = op == 0 ? zazez_secure_channel_wrap : zazez_secure_channel_unwrap;
  const int32_t rc = fn(in32(args[0], 0), in32(args[0], 1), buf(args[1]), static_cast<uint32_t>(args[1].b),
                        buf(args[2]), &n);
  // A failed wrap or unwrap reports length 0, so partial output is not taken for a result.
  args[2].b = rc == 0 ? n : 0;
  return rc == 0 ? 0 : 1;
}

// ---- Fuse rows (class 28) -------------------------------------------------------------------

int32_t fuse_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if (op == 0) {
    if (counts != 0x11 || args[0].b != 8 || args[1].b != 12) return 2;
    // The 12-byte answer is the two row words followed by the status word. It is written only when
    // the read succeeds.
    uint32_t w[2] = {}, status = 0;
    if (zazez_fuse_read(in32(args[0], 0), in32(args[0], 1), w, &status) != 0) return 1;
    out32(args[1], w[0], 0);
    out32(args[1], w[1], 1);
    out32(args[1], status, 2);
    return 0;
  }
  if (op == 1) {
    if (counts != 0x11 || args[0].b != 12 || args[1].b != 4) return 2;
    // Apps program fuses under the rule of the fuse-write system call: only
    // the RPMB-provisioned bit of its row.
    const uint32_t w[2] = {in32(args[0], 1), in32(args[0], 2)};
    uint32_t status = 0;
    const int32_t rc = sekra_sys_fuse_write_row(in32(args[0], 0), w, 0, &status);
    // The status is handed back before the result is judged, so the app gets it for a refused
    // write too.
    out32(args[1], status);
    return rc != 0 ? 1 : 0;
  }
  return 2;
}

// ---- HMAC (classes 41, 42) ---------------------------------------------------------------------

struct hmac_record {
  uint32_t count;
  uint8_t engine_held;
  ce_hash_handle ctx;
  uint32_t algorithm;
};

// hmac_open chooses only SHA-1 or SHA-256, so tags are 20 or 32 bytes long.
uint32_t tag_size(uint32_t algorithm) {
  return algorithm == CE_HASH_SHA1 ? 20 : algorithm == CE_HASH_SHA256 ? 32 : 255;
}

int32_t hmac_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  auto *r = static_cast<hmac_record *>(ctx);
  op &= 0xFFFF;
  // The context goes first, while the engine is still held, then the engine, and the record last
  // since the other steps read it.
  if (sekra_count_op(op, &r->count, [r] {
        if (r->ctx != nullptr) ce_hash_deinit(&r->ctx);
        if (r->engine_held != 0) zazez_crypto_engine_release();
        zazez_free(r);
      }))
    return 0;
  switch (op) {
    case 0: {
      if (counts != 0x01) return 2;
      if (args[0].a == 0 || args[0].b > 0xFFFFFFFFu) return 1;
      const ce_iovec in{args[0].a, static_cast<uint32_t>(args[0].b)};
      return ce_hmac_update(&r->ctx, &in, 1) == 0 ? 0 : 1;
    }
    case 1: {
      if (counts != 0x10) return 2;
      const uint32_t n = tag_size(r->algorithm);
      // Checked before the final step, so a buffer that is too short does not use up the running
      // computation.
      if (args[0].b < n) return 1;
      uint8_t tag[32];
      // The engine writes into a local 32-byte buffer, and just the tag's own length is copied
      // out, so a SHA-1 caller may pass a 20-byte buffer. The local copy is wiped afterwards.
      ce_iovec out{ce_addr(tag), sizeof(tag)};
      ce_iovec_list ol{&out, 1};
      if (ce_hmac_final(r->ctx, &ol) != 0) return 1;
      std::memcpy(buf(args[0]), tag, n);
      ce_wipe(tag, sizeof(tag));
      args[0].b = n;
      return 0;
    }
    case 2: {
      if (counts != 0x02 || args[0].b != 4) return 2;
      // App parameter id 1 is the only one accepted, and it is set as parameter 2 of the hash
      // context.
      if (in32(args[0]) != 1 || args[1].a == 0 || args[1].b > 0xFFFFFFFFu) return 1;
      return ce_hash_set_param(r->ctx, 2, buf(args[1]), static_cast<uint32_t>(args[1].b), r->algorithm) == 0 ? 0
                                                                                                              : 1;
    }
    default:
      return 2;
  }
}

// Class 41 gives SHA-1 and class 42 SHA-256. The engine is acquired before the context is set up,
// and a failure at either step undoes what came before it.
int32_t hmac_open(int32_t cls, sekra_arg &out) {
  auto *r = static_cast<hmac_record *>(zazez_malloc(sizeof(hmac_record)));
  if (r == nullptr) return 1;
  std::memset(r, 0, sizeof(*r));
  r->count = 1;
  r->algorithm = cls == 41 ? CE_HASH_SHA1 : CE_HASH_SHA256;
  if (zazez_crypto_engine_acquire() != 0) {
    zazez_free(r);
    return 1;
  }
  r->engine_held = 1;
  if (ce_hmac_init(&r->ctx, r->algorithm) != 0) {
    zazez_crypto_engine_release();
    zazez_free(r);
    return 1;
  }
  out = {reinterpret_cast<uintptr_t>(hmac_invoke), reinterpret_cast<uintptr_t>(r)};
  return 0;
}

// ---- Busy wait (class 51) ----------------------------------------------------------------------

int32_t busywait_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if (op != 0 || counts != 0x01 || args[0].b != 4) return 2;
  zazez_busywait_us(in32(args[0]));
  return 0;
}

// ---- Shared internal-memory window (class 52) ---------------------------------------------------

constexpr uint64_t kImemWindow = 0x08601000;
constexpr uint64_t kImemWindowSize = 4096;

int32_t imem_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  switch (op) {
    case 0: {
      if (counts != 0x10 || args[0].b != 8) return 2;
      const uint64_t size = kImemWindowSize;
      std::memcpy(buf(args[0]), &size, 8);
      return 0;
    }
    case 1: {
      if (counts != 0x11 || args[0].b != 8) return 2;
      const uint64_t off = in64(args[0]);
      // Offsets run from 0 to 4095. This also keeps the subtraction two lines down from going
      // below zero.
      if (off >= kImemWindowSize) return 10;
      if (off + args[1].b < off) return 12;
      // A read that runs past the window is shortened: offset 4000 with a 200-byte buffer gives 96
      // bytes, and the length field then says 96.
      const uint64_t n = args[1].b < kImemWindowSize - off ? args[1].b : kImemWindowSize - off;
      const void *w = zazez_port_phys_ptr(kImemWindow + off, n);
      if (w != nullptr && n != 0) std::memcpy(buf(args[1]), w, n);
      args[1].b = n;
      return 0;
    }
    case 2: {
      if (counts != 0x02 || args[0].b != 8) return 2;
      const uint64_t off = in64(args[0]);
      if (off > kImemWindowSize - 1) return 10;
      // Has to come before the next test, because a sum that wrapped past 64 bits would be small
      // and pass it.
      if (off + args[1].b < off) return 12;
      // Unlike a read, a write that does not fit is refused whole: offset 4000 with 200 bytes ends
      // at 4200, beyond 4096, and nothing is written.
      if (off + args[1].b > kImemWindowSize) return 11;
      void *w = zazez_port_phys_ptr(kImemWindow + off, args[1].b);
      if (w != nullptr && args[1].b != 0) std::memcpy(w, buf(args[1]), args[1].b);
      return 0;
    }
    default:
      return 2;
  }
}

// ---- Interrupt mask of the calling thread (class 53) -------------------------------------------------

int32_t int_mask_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  zazez_thread *t = zazez_thread_current();
  if (t == nullptr) return 1;
  // D, A, I, F in bits 6-9 of the saved status; an AArch32 thread (mode
  // field set) has no D bit here.
  const bool a32 = (t->regs.spsr & 0x10) != 0;
  const uint64_t width_mask = a32 ? 0x7 : 0xF;
  const uint64_t current = (t->regs.spsr >> 6) & width_mask;
  switch (op) {
    case 0:
      if (counts != 0x10 || args[0].b != 4) return 2;
      out32(args[0], static_cast<uint32_t>(current));
      // Done after the old mask was taken, so the value returned is the one to restore.
      t->regs.spsr |= width_mask << 6;
      return 0;
    case 1: {
      if (counts != 0x01 || args[0].b != 4) return 2;
      const uint32_t v = in32(args[0]);
      // Refuses bits the thread does not have: 0x8 is valid for an AArch64 thread but gives 10 for
      // an AArch32 one.
      if ((v & ~width_mask) != 0) return 10;
      // IRQs stay masked for an app while the kernel's default masks them.
      if ((v & 0x2) == 0 && (sekra_ns_int_mask() & 0x80) != 0) return 11;
      // Replaces just the mask bits and leaves the thread's mode and flags alone; a value of 0x2
      // sets bit 7.
      t->regs.spsr = (t->regs.spsr & ~(width_mask << 6)) | (uint64_t{v} << 6);
      return 0;
    }
    case 2:
      if (counts != 0x10 || args[0].b != 4) return 2;
      out32(args[0], static_cast<uint32_t>(current));
      return 0;
    default:
      return 2;
  }
}

// ---- Address translation (class 54) ----------------------------------------------------------------

int32_t translate_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if (op != 0 || counts != 0x11 || args[0].b != 12 || args[1].b != 8) return 2;
  const uint64_t address = in64(args[0]);
  // Index 2 is bytes 8 to 11, right after the 8-byte address: 0 asks for read access and 1 for
  // write access.
  const uint32_t kind = in32(args[0], 2);
  if (kind > 1) return 10;
  const uint64_t par =
      zazez_mon_call(kind == 0 ? ZAZEZ_MON_TRANSLATE_READ : ZAZEZ_MON_TRANSLATE_WRITE, address);
  // Bit 0 of the translation result is its failure flag, and the address bits mean nothing when it
  // is set.
  if ((par & 1) != 0) return 11;
  // Keeps bits 12 to 47, so the answer is the start of the page. If address 0x1234 maps into the
  // page at 0x80001000, the caller gets 0x80001000 and has to add 0x234 itself.
  const uint64_t page = par & 0xFFFFFFFFF000ull;
  std::memcpy(buf(args[1]), &page, 8);
  return 0;
}

// ---- Call into a loaded app (class 32) -----------------------------------------------

struct app_call_record {
  uint32_t count;
  // Retained when the object is opened and released with the last reference, so it outlives the
  // opener's own reference.
  sekra_object held;  // the opener's credentials object
};

// Finds a loaded app by name and invokes method 1 of its object, passing the opener's credentials
// along. The app's error code is returned unchanged, and the caller's outputs are filled from it
// only on success.
int32_t app_call_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  auto *r = static_cast<app_call_record *>(ctx);
  op &= 0xFFFF;
  if (sekra_count_op(op, &r->count, [r] {
        sekra_object_release(r->held);
        zazez_free(r);
      }))
    return 0;
  // Inputs {8 bytes, name, four requests}, outputs {8 bytes, four
  // responses}, one output object.
  if (op != 0 || counts != 0x1056 || args[0].b != 8 || args[6].b != 8) return 2;
  // A default answer that stays in the 8-byte output if the lookup or the app's call fails below;
  // it is overwritten only after success.
  const uint32_t preset[2] = {0xFFFF0008u, 3};
  std::memcpy(buf(args[6]), preset, 8);
  args[11] = {};
  if (args[1].b > 0xFFFFFFFFu) return 1;
  // The name up to its terminator, if it has one.
  const auto *name = static_cast<const char *>(buf(args[1]));
  // The scan is bounded by the argument's length, so an unterminated name is not read past its
  // end. A null address gives a length of 0.
  const uint32_t n = static_cast<uint32_t>(args[1].a != 0 ? strnlen(name, args[1].b) : 0);
  sekra_app_entry *e = sekra_app_table_find_by_name(name, n);
  if (e == nullptr || e->metadata == nullptr || e->metadata->invoke.invoke == nullptr) return 1;
  // The app writes its 8 bytes here and not into the caller's buffer, so a failing app cannot
  // disturb the default answer.
  uint8_t result[8] = {};
  // Rearranges the list for the app: the name drops out and the credentials come in as an input
  // object. Counts thus change from 0x1056 to 0x1155, still twelve arguments, with the responses
  // moving from places 7 to 10 down to 6 to 9.
  sekra_arg a[11] = {args[0], args[2], args[3], args[4], args[5],
                     {reinterpret_cast<uintptr_t>(result), 8}, args[7], args[8], args[9], args[10],
                     {reinterpret_cast<uintptr_t>(r->held.invoke), reinterpret_cast<uintptr_t>(r->held.ctx)}};
  // The twelfth entry, the output object, is not covered by the copy and stays zero, so an app
  // that returns none is recognised by its null invoke function.
  sekra_arg all[12] = {};
  std::memcpy(all, a, sizeof(a));
  const int32_t rc = sekra_object_invoke(e->metadata->invoke, 1, all, 0x1155);
  const sekra_object out = {reinterpret_cast<sekra_invoke_fn>(all[11].a), reinterpret_cast<void *>(all[11].b)};
  if (rc != 0) {
    // The caller gets no object on failure, so one the app had already produced is released here
    // or its reference would be lost.
    if (out.invoke != nullptr) sekra_object_release(out);
    return rc;
  }
  std::memcpy(buf(args[6]), result, 8);
  // The app wrote the response data straight into the caller's buffers; only the lengths need
  // copying back, from place 6 + i to 7 + i.
  for (uint32_t i = 0; i < 4; ++i) args[7 + i].b = all[6 + i].b;
  // The reference to the app's object passes to the caller, who has to release it.
  args[11] = all[11];
  return 0;
}

int32_t app_call_open(const sekra_arg &credentials, sekra_arg &out) {
  auto *r = static_cast<app_call_record *>(zazez_malloc(sizeof(app_call_record)));
  if (r == nullptr) return 1;
  // The allocation is not cleared here, unlike in hmac_open, so a field added to this record needs
  // its own initial value.
  r->count = 1;
  r->held = {reinterpret_cast<sekra_invoke_fn>(credentials.a), reinterpret_cast<void *>(credentials.b)};
  // Balanced by the release in app_call_invoke's teardown. Without it the stored object could
  // vanish once the opener let go of its own reference.
  sekra_object_retain(r->held);
  out = {reinterpret_cast<uintptr_t>(app_call_invoke), reinterpret_cast<uintptr_t>(r)};
  return 0;
}

}  // namespace

// The call into a loaded app (class 32), which holds the opener's
// credentials object.
int32_t sekra_kmod_app_call_open(const sekra_arg &credentials, sekra_arg &out) {
  return app_call_open(credentials, out);
}

// Opens one of the classes above: 0 with the object in `out`, 1 when the
// record cannot be made, or -1 when the class is none of them.
int32_t sekra_kmod_open_class(int32_t cls, sekra_arg &out) {
  switch (cls) {
    case 13:
      out = stateless(unsupported_invoke);
      return 0;
    case 16:
      return sekra_kmod_spi_open(out);
    case 45:
      // The getter is called right here to fetch the function pointer; it is the returned function
      // that serves the object's methods.
      out = stateless(sekra_kmod_gpio_invoke());
      return 0;
    case 255:
      out = stateless(sekra_kmod_periph_invoke());
      return 0;
    case 19:
      out = stateless(dcache_invoke);
      return 0;
    case 20:
      out = stateless(reset_timer_invoke);
      return 0;
    case 21:
      out = stateless(seal_invoke);
      return 0;
    case 23:
      out = stateless(shared_buf_invoke);
      return 0;
    case 15:
    case 25: {
      auto *r = static_cast<count_record *>(zazez_malloc(sizeof(count_record)));
      if (r == nullptr) return 1;
      r->count = 1;
      // Both classes share the same count-only record and differ just in the function that answers
      // for them.
      out = {reinterpret_cast<uintptr_t>(cls == 15 ? cp_invoke : cp_lock_invoke), reinterpret_cast<uintptr_t>(r)};
      return 0;
    }
    case 26:
      out = stateless(channel_invoke);
      return 0;
    case 28:
      out = stateless(fuse_invoke);
      return 0;
    case 41:
    case 42:
      return hmac_open(cls, out);
    case 51:
      out = stateless(busywait_invoke);
      return 0;
    case 52:
      out = stateless(imem_invoke);
      return 0;
    case 53:
      out = stateless(int_mask_invoke);
      return 0;
    case 54:
      out = stateless(translate_invoke);
      return 0;
    default:
      // Negative so that it cannot be confused with 1, the failed allocation; sekra_kmod_open
      // turns it into 10 for the app.
      return -1;
  }
}
