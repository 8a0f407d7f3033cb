// Objects and invocation: the object convention, the per-app object
// table, app-to-kernel and kernel-to-app invocation.
#pragma once

#include <cstdint>

struct zazez_thread;

// One argument: a buffer {pointer, length} or an object {routine, context}.
struct sekra_arg {
  uint64_t a;
  uint64_t b;
};

using sekra_invoke_fn = int32_t (*)(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts);

struct sekra_object {
  sekra_invoke_fn invoke;
  void *ctx;
};

constexpr uint32_t SEKRA_OP_RETAIN = 0xFFFE;
constexpr uint32_t SEKRA_OP_RELEASE = 0xFFFF;
constexpr uint32_t SEKRA_OP_FROM_APP = 0x10000;

// The retain and release operations of a kernel service object that keeps a
// plain use count: retain adds one; release takes one away and, when none are
// left, calls destroy. Returns true when op was one of the two (the caller then
// returns 0), false for any other op.
template <typename Destroy>
inline bool sekra_count_op(uint32_t op, uint32_t *count, Destroy destroy) {
  if (op == SEKRA_OP_RETAIN) {
    ++*count;
    return true;
  }
  if (op == SEKRA_OP_RELEASE) {
    if (--*count == 0) destroy();
    return true;
  }
  return false;
}

inline uint32_t sekra_counts_bi(uint32_t c) { return c & 0xF; }
inline uint32_t sekra_counts_bo(uint32_t c) { return (c >> 4) & 0xF; }
inline uint32_t sekra_counts_oi(uint32_t c) { return (c >> 8) & 0xF; }
inline uint32_t sekra_counts_oo(uint32_t c) { return (c >> 12) & 0xF; }
inline uint32_t sekra_counts_total(uint32_t c) {
  return sekra_counts_bi(c) + sekra_counts_bo(c) + sekra_counts_oi(c) + sekra_counts_oo(c);
}

int32_t sekra_object_invoke(sekra_object o, uint32_t op, sekra_arg *args, uint32_t counts);
void sekra_object_retain(sekra_object o);
void sekra_object_release(sekra_object o);

struct sekra_object_table;

struct sekra_thread_params {
  const char *name;
  uint64_t entry;
  uint64_t stack_base, stack_size;
  int32_t app_key;
  const uint8_t *app_id;
};

sekra_object_table *sekra_object_table_create(uint32_t slots, uint64_t own_routine, uint64_t thread_entry,
                                              uint32_t ptr_width);
int32_t sekra_object_table_attach_thread(sekra_object_table *t, uint64_t arena, uint64_t arena_size,
                                         zazez_thread *block, const sekra_thread_params &p);
int32_t sekra_object_table_shutdown(sekra_object_table *t, int32_t wake);
void sekra_object_table_release(sekra_object_table *t);
zazez_thread *sekra_object_table_thread(sekra_object_table *t);
// An object the app exported: {routine, value} as the app names it.
sekra_object sekra_object_ref_create(sekra_object_table *t, uint64_t routine, uint64_t ctx, int32_t needs_app);

// The built-in service table and the normal world's invocation.
struct zazez_smc_result;
int32_t sekra_load_builtin_metadata();
int32_t sekra_builtin_metadata_bind(int32_t (*notify)(void *ctx, uint32_t value), void *ctx);
void sekra_builtin_metadata_free();
int32_t sekra_object_invoke_dispatch(const uint64_t *args, zazez_smc_result *res);
