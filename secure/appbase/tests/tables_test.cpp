// The operation tables: version word, slot order and empty slots.
#include <gtest/gtest.h>

#include "secure/appbase/runtime/fs_client.h"
#include "secure/appbase/runtime/fs_table.h"
#include "secure/appbase/runtime/log.h"
#include "secure/appbase/runtime/time_client.h"
#include "secure/appbase/symmetric/crypto_tables.h"

namespace {

// Reads the operation tables as plain arrays of pointer-sized words and compares chosen slots with
// the addresses of library functions. Because a slot is found by position alone, a member added,
// dropped or moved ahead of a checked slot makes a comparison fail.
const void* TableSlot(const void* table, size_t slot) {
  return static_cast<const void* const*>(table)[slot];
}

TEST(Tables, VersionsSlotsAndEmptySlots) {
  for (const void* t : {static_cast<const void*>(&sekra_fs_ops_table),
                        static_cast<const void*>(&sekra_hash_ops_table),
                        static_cast<const void*>(&sekra_cipher_ops_table),
                        static_cast<const void*>(&sekra_des_ops_table)}) {
    // The whole pointer-sized word is compared, so on a 64-bit build the upper half of slot 0 must
    // be zero too.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(TableSlot(t, 0)), 0x00010000u);
  }
  EXPECT_EQ(TableSlot(&sekra_fs_ops_table, 2), reinterpret_cast<const void*>(&sekra_log));
  EXPECT_EQ(TableSlot(&sekra_fs_ops_table, 3), reinterpret_cast<const void*>(&sekra::open));
  EXPECT_EQ(TableSlot(&sekra_fs_ops_table, 21), reinterpret_cast<const void*>(&sekra_time_get_time64));
  EXPECT_EQ(TableSlot(&sekra_fs_ops_table, 34), reinterpret_cast<const void*>(&sekra_log_get_mask));
  // An unused slot has to stay in place as null; removing slot 12 would move sekra_time_get_time64
  // from 21 to 20.
  for (size_t empty : {12u, 16u, 22u}) EXPECT_EQ(TableSlot(&sekra_fs_ops_table, empty), nullptr);
  EXPECT_EQ(TableSlot(&sekra_cipher_ops_table, 6), nullptr);
  EXPECT_EQ(TableSlot(&sekra_cipher_ops_table, 9), reinterpret_cast<const void*>(&sekra_cipher_final));
  EXPECT_EQ(TableSlot(&sekra_hash_ops_table, 11), reinterpret_cast<const void*>(&sekra_hmac));
  EXPECT_EQ(TableSlot(&sekra_des_ops_table, 4), reinterpret_cast<const void*>(&sekra_des_set_param));
}

}  // namespace
