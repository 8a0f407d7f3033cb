// The library as an application sees it: entered once over a heap of its
// own, then reached only through the table of function tables.
#ifndef SECURE_APPBASE_TESTS_LIB_FIXTURE_H
#define SECURE_APPBASE_TESTS_LIB_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "hostsub/app_host.h"
#include "secure/appbase/ecc/ecc.h"
#include "secure/appbase/rsa/rsa.h"
#include "secure/appbase/runtime/lib_table.h"
#include "secure/appbase/tests/test_support.h"

// Enters the library for each test and closes it again, checking on the way out that nothing stays
// behind. The constructor describes the fixture's own heap record, pool and region to the entry
// call, which hands back table_; the typed table pointers are taken from it. Record notes its
// allocations in records_, so tests need not free them.
class LibTest : public ::testing::Test {
 protected:
  LibTest() {
    for (uint16_t i = 0; i < 5; ++i) stack_[i] = i;
    desc_ = {&heap_, &pool_, region_.data(), static_cast<uint32_t>(region_.size())};
    EXPECT_EQ(appbaselib_entry(&table_, &desc_), 0);
    rsa_ = static_cast<const sekra_rsa_ops_t*>(table_->rsa);
    bn_ = static_cast<const sekra_bn_import_ops_t*>(table_->bn_import);
    ecc_ = static_cast<const sekra_ecc_ops_t*>(table_->ecc);
  }
  ~LibTest() override {
    // Records go first, as bn_free is reached through the table that lib_table_free gives up.
    for (sekra_bn_t* b : records_) rsa_->bn_free(b);
    auto* core = static_cast<const sekra_core_ops_t*>(table_->core);
    core->lib_table_free(table_, &heap_, &pool_);
    // A zero cookie and an empty pool show that the heap was released along with the table.
    EXPECT_EQ(heap_.cookie, 0u);
    EXPECT_EQ(pool_.count, 0);
    EXPECT_EQ(app_.live_blocks(), 0u);
  }

  // A record filled from big-endian bytes through the import table.
  sekra_bn_t* Record(const uint8_t* data, size_t n) {
    sekra_bn_t* b = nullptr;
    EXPECT_EQ(rsa_->bn_alloc(&b), 0);
    records_.push_back(b);
    if (n != 0) {
      EXPECT_EQ(bn_->from_bytes(b, data, static_cast<uint32_t>(n)), 0);
    }
    return b;
  }
  sekra_bn_t* Record(const Bytes& b) { return Record(b.data(), b.size()); }
  sekra_bn_t* Record(const sekra_der_slice_t& s) { return Record(s.data, s.length); }

  template <typename F>
  F Ecc(size_t slot) {
    // Callers count slots from 1, so slot 11 reads entry 10 and 0 is not allowed. F must match the
    // entry's real signature, as the cast checks nothing.
    return reinterpret_cast<F>(ecc_->slot[slot - 1]);
  }

  hostsub::HostApp app_;
  std::vector<uint8_t> region_ = std::vector<uint8_t>(8192);
  uint32_t cookies_[5] = {};
  uint16_t stack_[5] = {};
  sekra_heap_pool_t pool_{cookies_, stack_, 0};
  sekra_heap_t heap_{};
  sekra_heap_desc_t desc_{};
  sekra_lib_table_t* table_ = nullptr;
  const sekra_rsa_ops_t* rsa_ = nullptr;
  const sekra_bn_import_ops_t* bn_ = nullptr;
  const sekra_ecc_ops_t* ecc_ = nullptr;
  std::vector<sekra_bn_t*> records_;
};

#endif  // SECURE_APPBASE_TESTS_LIB_FIXTURE_H
