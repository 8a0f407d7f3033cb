// Library entry and table of function tables: the entry builds, in the
// application's hardened heap, a top table of nine slots (core table,
// version word, and the seven sub-tables) and hands its address back.
#ifndef SECURE_APPBASE_RUNTIME_LIB_TABLE_H
#define SECURE_APPBASE_RUNTIME_LIB_TABLE_H

#include <cstddef>
#include <cstdint>

#include "secure/appbase/runtime/heap.h"

constexpr uint32_t SEKRA_LIB_VERSION = 0x00010000;

struct sekra_heap_desc_t {
  sekra_heap_t* heap;
  sekra_heap_pool_t* pool;
  void* region;
  uint32_t size;
};

struct sekra_lib_table_t {
  void* core;
  uintptr_t version;
  void* bn_import;
  void* rsa;
  void* fs;
  void* ecc;
  void* aes;
  void* hash;
  void* des;
};
static_assert(sizeof(sekra_lib_table_t) == 9 * sizeof(void*), "nine slots");

struct sekra_core_ops_t {
  void* slot0;
  void* slot1;
  int32_t (*heap_init)(sekra_heap_t*, sekra_heap_pool_t*, void*, uint32_t);
  int32_t (*heap_release)(sekra_heap_t*, sekra_heap_pool_t*);
  void* (*heap_malloc)(sekra_heap_t*, sekra_heap_pool_t*, uint32_t);
  uint32_t (*heap_block_size)(const void*);
  void* (*heap_realloc)(sekra_heap_t*, sekra_heap_pool_t*, void*, uint32_t);
  int32_t (*heap_free)(sekra_heap_t*, sekra_heap_pool_t*, void*);
  void (*lib_table_free)(sekra_lib_table_t*, sekra_heap_t*, sekra_heap_pool_t*);
};
static_assert(sizeof(sekra_core_ops_t) == 9 * sizeof(void*), "nine slots");

// 0 success, -1 failure, 1 for a null descriptor (nothing done).
extern "C" int32_t appbaselib_entry(sekra_lib_table_t** cell, const sekra_heap_desc_t* desc);
void sekra_lib_table_free(sekra_lib_table_t* table, sekra_heap_t* heap, sekra_heap_pool_t* pool);

#endif  // SECURE_APPBASE_RUNTIME_LIB_TABLE_H
