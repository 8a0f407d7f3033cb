// App context access, system calls and the kernel objects the library uses.
#include "secure/appbase/runtime/app_ctx.h"

#include <cstring>

#include "secure/appbase/port/port.h"

// Serves the library's basic needs by forwarding them: time and abort become system calls, while
// memory, random bytes, listener requests and object 11 go through the context of the calling
// thread. The object wrappers share one path: get the context, ask it for the object by id, check
// that invoke is not null, then pass an array of buffers with a count word. Bounded copying and
// comparison stand alone and need no context.
sekra_app_ctx_t* sekra_get_app_ctx() { return sekra_port_thread_ctx(); }

uint64_t sekra_syscall(int32_t number, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                       uint64_t a4, uint64_t a5) {
  const uint64_t args[6] = {a0, a1, a2, a3, a4, a5};
  return sekra_port_svc(number, args);
}

uint32_t sekra_get_time_ms() {
  return static_cast<uint32_t>(sekra_syscall(SEKRA_SYSCALL_GET_TIME_MS));
}

void sekra_abort() { (void)sekra_syscall(SEKRA_SYSCALL_ABORT); }

void sekra_fatal() {
  sekra_abort();
  for (;;) {
    // The kernel never resumes an aborted application; should it, stay here.
    __asm__ volatile("" ::: "memory");
  }
}

uint32_t sekra_random_bytes(void* buffer, uint32_t length) {
  sekra_app_ctx_t* ctx = sekra_get_app_ctx();
  sekra_object_ref_t obj = ctx->get_object(SEKRA_OBJ_PRNG);
  if (obj.invoke == nullptr) {
    return 0;
  }
  // The count word 0x10 means no inputs and one output, so this single buffer is the output, and
  // its length afterwards is the answer.
  sekra_obj_buf_t out = {buffer, length};
  (void)obj.invoke(obj.ctx, 0, &out, 0x10);
  return static_cast<uint32_t>(out.len);
}

int32_t sekra_random_fill(void* buffer, uint32_t length) {
  if (sekra_random_bytes(buffer, length) == length) {
    return 1;
  }
  // A short delivery must not reach the caller as if the buffer were full, so the application ends
  // here.
  sekra_abort();
  return 0;
}

int32_t sekra_request_service(uint32_t listener_id, void* request, uint32_t request_length,
                              void* response, uint32_t response_length) {
  sekra_app_ctx_t* ctx = sekra_get_app_ctx();
  sekra_object_ref_t obj = ctx->get_object(SEKRA_OBJ_REQUEST_SERVICE);
  if (obj.invoke == nullptr) {
    return 1;
  }
  // The id travels as a 4-byte input buffer, so it needs an address that lasts through the call.
  uint32_t id = listener_id;
  sekra_obj_buf_t bufs[3] = {{&id, 4}, {request, request_length}, {response, response_length}};
  return obj.invoke(obj.ctx, 0, bufs, 0x12) == 0 ? 0 : 1;
}

int32_t sekra_object11_call(const void* in1, uint32_t len1, const void* in2, uint32_t len2,
                            const void* in3, uint32_t len3, void* out, uint32_t out_length) {
  sekra_app_ctx_t* ctx = sekra_get_app_ctx();
  sekra_object_ref_t obj = ctx->get_object(SEKRA_OBJ_11);
  if (obj.invoke == nullptr) {
    return -1;
  }
  // Inputs come first and the output last, matching 0x13: three inputs, one output. A null in1
  // goes out with length 0 whatever len1 says.
  sekra_obj_buf_t bufs[4] = {{const_cast<void*>(in1), in1 == nullptr ? 0u : len1},
                             {const_cast<void*>(in2), len2},
                             {const_cast<void*>(in3), len3},
                             {out, out_length}};
  int32_t result = obj.invoke(obj.ctx, 1, bufs, 0x13);
  if (result == 0) {
    return 0;
  }
  return result == 2 ? -1 : -3;
}

void* sekra_malloc(size_t size) { return sekra_get_app_ctx()->malloc_fn(size); }

void sekra_free(void* ptr) { sekra_get_app_ctx()->free_fn(ptr); }

size_t sekra_copy_bounded(void* dst, size_t dst_size, const void* src, size_t src_size) {
  size_t n = dst_size < src_size ? dst_size : src_size;
  // memcpy may not be given null pointers even for 0 bytes, so an empty copy skips it.
  if (n != 0) {
    std::memcpy(dst, src, n);
  }
  return n;
}

int32_t sekra_mem_differ(const void* a, const void* b, size_t length) {
  // Volatile reads keep the compiler from ending the loop early once a difference is known.
  const volatile uint8_t* pa = static_cast<const volatile uint8_t*>(a);
  const volatile uint8_t* pb = static_cast<const volatile uint8_t*>(b);
  uint8_t acc = 0;
  for (size_t i = 0; i < length; ++i) {
    acc = static_cast<uint8_t>(acc | (pa[i] ^ pb[i]));
  }
  // Fold to one bit without a data-dependent branch.
  uint32_t v = acc;
  // Each shift spreads set bits downwards until bit 0 holds the OR of all eight: 0x40 becomes
  // 0x44, 0x55, then 0x7f, giving 1.
  v |= v >> 4;
  v |= v >> 2;
  v |= v >> 1;
  return static_cast<int32_t>(v & 1u);
}
