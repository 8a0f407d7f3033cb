// Per-thread application context, system calls and kernel objects.
//
// The library has two ways out of itself: system calls into the secure
// kernel (time and abort only) and the per-thread context that the hosting
// secure application builds. The context is found through the read-only
// thread register on every use; the library never caches its address.
#ifndef SECURE_APPBASE_RUNTIME_APP_CTX_H
#define SECURE_APPBASE_RUNTIME_APP_CTX_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// One buffer of an object call: first the inputs, then the outputs. The
// callee may lower an output buffer's length to the bytes it wrote.
struct sekra_obj_buf_t {
  void* ptr;
  uintptr_t len;
};

// counts = inputs + 16 * outputs (0x12: two inputs and one output).
using sekra_object_invoke_fn = int32_t (*)(void* ctx, uint32_t op, sekra_obj_buf_t* args,
                                           uint32_t counts);

// A kernel object as the host hands it out; a null invoke means the object
// is not available.
struct sekra_object_ref_t {
  sekra_object_invoke_fn invoke;
  void* ctx;
};

// The per-thread application context. The host fills every field before the
// library is entered; the library writes only err_no and time_cell.
struct sekra_app_ctx_t {
  void* (*malloc_fn)(size_t size);
  void (*free_fn)(void* ptr);
  const char* name;
  sekra_object_ref_t (*get_object)(uint32_t id);
  int32_t (*open_object)(uint32_t uid, sekra_object_ref_t* holder);
  void (*vlog)(const char* format, va_list args);
  void* reserved;
  int32_t err_no;
  uint8_t log_mask;  // bits 0-5 log levels, bits 6-7 wait throttle
  uint8_t log_mask_pad[3];
  uint64_t* time_cell;
  uint32_t wait_threshold;  // milliseconds
  uint32_t wait_threshold_pad;
  uint32_t wait_duration;
};

// System-call numbers of the secure kernel.
constexpr int32_t SEKRA_SYSCALL_GET_TIME_MS = -1;
constexpr int32_t SEKRA_SYSCALL_ABORT = -244;

// Object ids asked for through get_object.
constexpr uint32_t SEKRA_OBJ_REQUEST_SERVICE = 0x30;
constexpr uint32_t SEKRA_OBJ_PRNG = 17;
constexpr uint32_t SEKRA_OBJ_11 = 11;

// Context of the calling thread (read from the thread register every time).
sekra_app_ctx_t* sekra_get_app_ctx();

// Enters the kernel: number (negative) and up to six arguments; returns x0.
uint64_t sekra_syscall(int32_t number, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0,
                       uint64_t a3 = 0, uint64_t a4 = 0, uint64_t a5 = 0);

// Milliseconds of the secure timer, wrapping at 2^32.
uint32_t sekra_get_time_ms();
// Ends the calling application; does not return.
void sekra_abort();
// sekra_abort, and should that ever return, loops forever.
[[noreturn]] void sekra_fatal();

// Random bytes from object 17: the number of bytes written (0 if missing).
uint32_t sekra_random_bytes(void* buffer, uint32_t length);
// 1 when exactly length bytes were delivered; aborts otherwise.
int32_t sekra_random_fill(void* buffer, uint32_t length);

// One exchange with a rich-OS listener over object 0x30: 0 answered, 1 failed.
int32_t sekra_request_service(uint32_t listener_id, void* request, uint32_t request_length,
                              void* response, uint32_t response_length);

// Operation 1 of object 11: 0 success, -1 missing or result 2, -3 other.
int32_t sekra_object11_call(const void* in1, uint32_t len1, const void* in2, uint32_t len2,
                            const void* in3, uint32_t len3, void* out, uint32_t out_length);

void* sekra_malloc(size_t size);
void sekra_free(void* ptr);

// Copies min(dst_size, src_size) bytes; returns that count.
size_t sekra_copy_bounded(void* dst, size_t dst_size, const void* src, size_t src_size);
// 0 when equal, 1 otherwise; reads every byte whatever it finds.
int32_t sekra_mem_differ(const void* a, const void* b, size_t length);

#endif  // SECURE_APPBASE_RUNTIME_APP_CTX_H
