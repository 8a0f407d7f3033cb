// The library entry: heap set-up and the table of function tables.
#include "secure/appbase/runtime/lib_table.h"

#include <cstring>
#include <initializer_list>

#include "secure/appbase/ecc/ecc.h"
#include "secure/appbase/rsa/rsa.h"
#include "secure/appbase/runtime/fs_table.h"
#include "secure/appbase/symmetric/crypto_tables.h"

namespace {

const sekra_bn_import_ops_t kBnImport = {SEKRA_LIB_VERSION, &sekra_bn_from_bytes,
                                         &sekra_bn_from_hex};

const sekra_rsa_ops_t kRsa = {SEKRA_LIB_VERSION,  &sekra_rsa_parse_private_key,
                              &sekra_rsa_generate_key, &sekra_rsa_sign,
                              &sekra_rsa_verify,  &sekra_rsa_encrypt,
                              &sekra_rsa_decrypt, &sekra_bn_alloc,
                              &sekra_bn_free,     &sekra_bn_num_bytes,
                              &sekra_rsa_raw};

// Slots 0 and 1 are null; the heap functions start at slot 2.
const sekra_core_ops_t kCore = {nullptr,
                                nullptr,
                                &sekra_heap_init,
                                &sekra_heap_release,
                                &sekra_heap_malloc,
                                &sekra_heap_block_size,
                                &sekra_heap_realloc,
                                &sekra_heap_free,
                                &sekra_lib_table_free};

// Each sub-table: its source and its size in slots.
struct SubTable {
  size_t slot;  // index in the top table
  const void* source;
  // Sets both the allocation and the copy length, so it must equal the number of pointer-sized
  // fields in the source.
  size_t slots;
};

}  // namespace

// Takes down the heap along with the tables. The order matters: sub-tables first, while the top
// table still holds their addresses, then the top table, and the release last, because it aborts
// while anything is allocated.
void sekra_lib_table_free(sekra_lib_table_t* table, sekra_heap_t* heap, sekra_heap_pool_t* pool) {
  if (table == nullptr) return;
  void** slots = reinterpret_cast<void**>(table);
  // Slot 1 is left out: it holds the version number, not a heap address.
  for (size_t i : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    if (slots[i] != nullptr) {
      sekra_heap_free(heap, pool, slots[i]);
      slots[i] = nullptr;
    }
  }
  sekra_heap_free(heap, pool, table);
  sekra_heap_release(heap, pool);
}

extern "C" int32_t appbaselib_entry(sekra_lib_table_t** cell, const sekra_heap_desc_t* desc) {
  if (desc == nullptr) return 1;
  // Init also returns nonzero for a heap already in service, and the tables are then built in that
  // heap.
  if (sekra_heap_init(desc->heap, desc->pool, desc->region, desc->size) == 0) return -1;
  // The cell must hold null on entry, so the address of an existing table is not overwritten.
  if (cell == nullptr || *cell != nullptr) return -1;
  sekra_heap_t* heap = desc->heap;
  sekra_heap_pool_t* pool = desc->pool;
  auto* top = static_cast<sekra_lib_table_t*>(
      sekra_heap_malloc(heap, pool, sizeof(sekra_lib_table_t)));
  *cell = top;
  if (top == nullptr) {
    sekra_lib_table_free(nullptr, heap, pool);
    return -1;
  }
  // Slots not yet filled must read as null, since the clean-up after a failed allocation frees
  // those that are not.
  std::memset(top, 0, sizeof *top);
  const SubTable subs[] = {
      {0, &kCore, 9},
      {2, &kBnImport, 3},
      {3, &kRsa, 11},
      {4, &sekra_fs_ops_table, 35},
      {5, &sekra_ecc_ops_table, 24},
      {6, &sekra_cipher_ops_table, 10},
      {7, &sekra_hash_ops_table, 12},
      {8, &sekra_des_ops_table, 5},
  };
  void** slots = reinterpret_cast<void**>(top);
  for (const SubTable& s : subs) {
    const uint32_t bytes = static_cast<uint32_t>(s.slots * sizeof(void*));
    void* block = sekra_heap_malloc(heap, pool, bytes);
    if (block == nullptr) {
      sekra_lib_table_free(top, heap, pool);
      return -1;
    }
    std::memset(block, 0, bytes);
    // Stored at once, so that a later failure in this loop finds the block and frees it.
    slots[s.slot] = block;
  }
  top->version = SEKRA_LIB_VERSION;
  // Copying starts only when all eight blocks exist.
  for (const SubTable& s : subs) std::memcpy(slots[s.slot], s.source, s.slots * sizeof(void*));
  return 0;
}
