// Hardened heap: lifecycle, next-fit search and joining, and every
// corruption check (abort paths watched through the port's abort hook, and
// as real deaths for double free, a flipped header byte and a sixth heap).
#include <gtest/gtest.h>

#include <cstring>

#include "hostsub/app_host.h"
#include "hostsub/appbase_port.h"
#include "secure/appbase/runtime/heap.h"

namespace {

// Runs the hardened heap over a private region and a pool of five cookie slots, checking return
// values, counters in the heap record and raw header bytes. The constructor fills the index stack
// and installs a hook that counts aborts and returns, so a refused call comes back to the test,
// which reads both its result and aborts_. HeapDeathTest derives from this fixture and takes the
// hook out again, so the same kinds of misuse end a child process instead. A heap must be
// initialised before it can serve allocations.
class HeapTest : public ::testing::Test {
 protected:
  HeapTest() {
    // Each index appears once, so heaps in service together get separate cookie slots.
    for (uint16_t i = 0; i < 5; ++i) stack_[i] = i;
    hostsub::SetAbortHook([this](int32_t) { ++aborts_; });
  }
  // The hook captures this, so it is removed before the fixture goes; a later abort would
  // otherwise write to a dead counter.
  ~HeapTest() override { hostsub::SetAbortHook({}); }

 public:  // the table of abuse cases below reaches into the fixture

  // The offset 3 forces init to align: 13 bytes of padding bring reserved to region_ + 16, and the
  // first block to region_ + 144.
  uint8_t* Region() { return region_ + 3; }  // deliberately not 16-aligned
  void Init(sekra_heap_t* heap, uint32_t size = 4096) {
    ASSERT_EQ(sekra_heap_init(heap, &pool_, Region(), size), 1);
  }
  static sekra_block_hdr_t Hdr(const void* payload) {
    sekra_block_hdr_t h;
    std::memcpy(&h, static_cast<const uint8_t*>(payload) - 8, 8);
    return h;
  }

  hostsub::HostApp app_;
  uint32_t cookies_[5] = {};
  uint16_t stack_[5] = {};
  sekra_heap_pool_t pool_{cookies_, stack_, 0};
  alignas(16) uint8_t region_[4096 + 64] = {};
  sekra_heap_t heap_{};
  int aborts_ = 0;
};

TEST_F(HeapTest, InitLaysOutTheRegionAndIsIdempotent) {
  Init(&heap_);
  EXPECT_EQ(pool_.count, 1);
  EXPECT_NE(heap_.cookie, 0u);
  EXPECT_EQ(heap_.cookie, cookies_[heap_.index]);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(heap_.reserved) % 16, 0u);
  EXPECT_EQ(heap_.first, heap_.reserved + 128);
  EXPECT_EQ(heap_.capacity % 16, 0u);
  EXPECT_LE(heap_.first + heap_.capacity, Region() + 4096);
  EXPECT_EQ(heap_.block_count, 1u);
  const uint32_t draws = app_.random_calls();
  Init(&heap_);  // already in service: no new cookie
  EXPECT_EQ(app_.random_calls(), draws);
  EXPECT_EQ(pool_.count, 1);
  EXPECT_EQ(aborts_, 0);
}

TEST_F(HeapTest, AllocationSizesSlackAndWholeBlock) {
  Init(&heap_);
  void* p = sekra_heap_malloc(&heap_, &pool_, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 8u);
  // 1 byte plus the 8-byte header rounds up to a 16-byte block, whose payload is 8 bytes with 7
  // unused.
  EXPECT_EQ(sekra_heap_block_size(p), 8u);
  EXPECT_EQ(Hdr(p).slack, 7);
  EXPECT_EQ(Hdr(p).size, 16u);
  EXPECT_EQ(sekra_heap_block_size(nullptr), 0u);
  EXPECT_EQ(sekra_heap_malloc(&heap_, &pool_, 0), nullptr);
  EXPECT_EQ(sekra_heap_malloc(&heap_, &pool_, heap_.capacity + 1), nullptr);
  ASSERT_EQ(sekra_heap_free(&heap_, &pool_, p), 1);
  // After every allocation is freed: one free block, rover at the first.
  EXPECT_EQ(heap_.block_count, 1u);
  EXPECT_EQ(heap_.rover, heap_.first);
  EXPECT_EQ(heap_.in_use, 0u);
  // Exactly the capacity minus 8 takes the single block without a split.
  void* all = sekra_heap_malloc(&heap_, &pool_, heap_.capacity - 8);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(heap_.block_count, 1u);
  EXPECT_EQ(sekra_heap_malloc(&heap_, &pool_, 1), nullptr);  // out of memory, no abort
  EXPECT_EQ(sekra_heap_free(&heap_, &pool_, all), 1);
  EXPECT_EQ(sekra_heap_free(&heap_, &pool_, nullptr), 1);
  EXPECT_EQ(heap_.peak_in_use, heap_.capacity - 8);
  // The refused request for capacity + 1 was larger, yet must not count here.
  EXPECT_EQ(heap_.largest_request, heap_.capacity - 8);
  EXPECT_EQ(aborts_, 0);
}

TEST_F(HeapTest, NextFitJoinsLowerFreeNeighbours) {
  Init(&heap_);
  void* a = sekra_heap_malloc(&heap_, &pool_, 24);  // 32-byte blocks
  void* b = sekra_heap_malloc(&heap_, &pool_, 24);
  void* c = sekra_heap_malloc(&heap_, &pool_, 24);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(heap_.block_count, 4u);
  // b goes first so that freeing a leaves the rover on the lower block of the pair, where the next
  // search starts.
  ASSERT_EQ(sekra_heap_free(&heap_, &pool_, b), 1);
  ASSERT_EQ(sekra_heap_free(&heap_, &pool_, a), 1);
  EXPECT_EQ(heap_.rover, static_cast<uint8_t*>(a) - 8);
  // 40 bytes need 48: neither freed block alone; the search joins them.
  void* d = sekra_heap_malloc(&heap_, &pool_, 40);
  EXPECT_EQ(d, a);
  EXPECT_EQ(Hdr(d).size, 48u);
  EXPECT_EQ(heap_.block_count, 4u);  // joined to 64, split to 48 + 16
  sekra_heap_free(&heap_, &pool_, c);
  sekra_heap_free(&heap_, &pool_, d);
  EXPECT_EQ(heap_.block_count, 1u);
  EXPECT_EQ(aborts_, 0);
}

TEST_F(HeapTest, Realloc) {
  Init(&heap_);
  uint8_t* p = static_cast<uint8_t*>(sekra_heap_realloc(&heap_, &pool_, nullptr, 40));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 40; ++i) p[i] = static_cast<uint8_t>(i);
  uint8_t* q = static_cast<uint8_t*>(sekra_heap_realloc(&heap_, &pool_, p, 100));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(q[i], i);
  uint8_t* r = static_cast<uint8_t*>(sekra_heap_realloc(&heap_, &pool_, q, 10));
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(r[i], i);
  EXPECT_EQ(heap_.in_use, 10u);
  EXPECT_EQ(sekra_heap_realloc(&heap_, &pool_, r, heap_.capacity), nullptr);  // old kept
  EXPECT_EQ(heap_.in_use, 10u);
  // Size 0 frees r and also returns null, so only in_use tells this apart from the failed growth
  // above.
  EXPECT_EQ(sekra_heap_realloc(&heap_, &pool_, r, 0), nullptr);
  EXPECT_EQ(heap_.in_use, 0u);
  EXPECT_EQ(aborts_, 0);
}

TEST_F(HeapTest, ReleaseGivesTheIndexBackOnce) {
  Init(&heap_);
  const uint16_t index = heap_.index;
  ASSERT_EQ(sekra_heap_release(&heap_, &pool_), 1);
  EXPECT_EQ(pool_.count, 0);
  EXPECT_EQ(stack_[0], index);
  EXPECT_EQ(heap_.cookie, 0u);
  // 13 padding bytes lead to reserved, so these are the 128 bytes ahead of the first block, which
  // release must wipe.
  for (int i = 0; i < 128; ++i) ASSERT_EQ(Region()[13 + i], 0);
  // A second release of the same record is refused.
  EXPECT_EQ(sekra_heap_release(&heap_, &pool_), 0);
  EXPECT_EQ(aborts_, 1);
  // Lowering the count twice would offer one index two times and could let two heaps share a
  // cookie slot.
  EXPECT_EQ(pool_.count, 0);
}

// Each case: an action that must raise the abort system call.
TEST_F(HeapTest, CorruptionAndMisuseAbort) {
  struct Case {
    const char* aim;
    // The fixture is passed as a HeapTest reference, through which a derived test body may not
    // reach protected members; hence the public section.
    std::function<void(HeapTest&, sekra_heap_t&, void*)> act;
  };
  const Case cases[] = {
      {"double free", [](HeapTest& t, sekra_heap_t& h, void* p) {
         sekra_heap_malloc(&h, &t.pool_, 8);  // keep the area from resetting
         sekra_heap_free(&h, &t.pool_, p);
         sekra_heap_free(&h, &t.pool_, p);
       }},
      {"flipped size byte", [](HeapTest& t, sekra_heap_t& h, void* p) {
         // On a little-endian host this turns the block size from 32 (20 + 8, rounded up) into 48,
         // still a multiple of 16, so rounding alone cannot expose it.
         static_cast<uint8_t*>(p)[-4] ^= 0x10;
         sekra_heap_free(&h, &t.pool_, p);
       }},
      {"flipped slack byte", [](HeapTest& t, sekra_heap_t& h, void* p) {
         static_cast<uint8_t*>(p)[-6] ^= 0x01;
         sekra_heap_free(&h, &t.pool_, p);
       }},
      {"flipped flags byte seen by the search", [](HeapTest& t, sekra_heap_t& h, void* p) {
         static_cast<uint8_t*>(p)[-5] ^= 0x10;
         h.rover = static_cast<uint8_t*>(p) - 8;
         sekra_heap_malloc(&h, &t.pool_, 8);
       }},
      {"misaligned pointer", [](HeapTest& t, sekra_heap_t& h, void* p) {
         // p is 8 modulo 16, so p + 20 is 12 modulo 16, which no payload can be.
         sekra_heap_free(&h, &t.pool_, static_cast<uint8_t*>(p) + 16 + 4);
       }},
      {"pointer outside the area", [](HeapTest& t, sekra_heap_t& h, void*) {
         // This address is 8 modulo 16 like a real payload, so its range has to give it away, not
         // its alignment.
         sekra_heap_free(&h, &t.pool_, h.first + h.capacity + 8);
       }},
      {"cookie mismatch", [](HeapTest& t, sekra_heap_t& h, void*) {
         // Only the pool's copy changes; the heap record keeps its own cookie, and the two must
         // agree.
         t.cookies_[h.index] ^= 1;
         sekra_heap_malloc(&h, &t.pool_, 8);
       }},
      {"release with a live allocation", [](HeapTest& t, sekra_heap_t& h, void*) {
         sekra_heap_release(&h, &t.pool_);
       }},
      {"null pool", [](HeapTest&, sekra_heap_t& h, void*) { sekra_heap_malloc(&h, nullptr, 8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    sekra_heap_t heap{};
    // Nine cases share five slots and leave their heaps unreleased, so without this reset the
    // sixth Init would be refused.
    pool_.count = 0;
    Init(&heap);
    void* p = sekra_heap_malloc(&heap, &pool_, 20);
    ASSERT_NE(p, nullptr);
    aborts_ = 0;
    c.act(*this, heap, p);
    // The hook returns, so a call that goes on after one fault may raise further aborts; hence at
    // least 1.
    EXPECT_GE(aborts_, 1);
  }
}

TEST_F(HeapTest, InitRefusals) {
  sekra_heap_t heaps[6] = {};
  alignas(16) static uint8_t regions[6][512];
  for (int i = 0; i < 5; ++i) ASSERT_EQ(sekra_heap_init(&heaps[i], &pool_, regions[i], 512), 1);
  EXPECT_EQ(aborts_, 0);
  EXPECT_EQ(sekra_heap_init(&heaps[5], &pool_, regions[5], 512), 0);  // a sixth heap
  EXPECT_EQ(aborts_, 1);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(sekra_heap_release(&heaps[i], &pool_), 1);
  aborts_ = 0;
  sekra_heap_t h{};
  EXPECT_EQ(sekra_heap_init(&h, &pool_, regions[0], 30), 0);
  EXPECT_EQ(sekra_heap_init(&h, &pool_, nullptr, 512), 0);
  // From offset 1, alignment takes 15 bytes and the reserved part 128; 150 - 143 leaves 7, less
  // than a 16-byte block.
  EXPECT_EQ(sekra_heap_init(&h, &pool_, regions[0] + 1, 150), 0);  // no room for one block
  EXPECT_EQ(aborts_, 3);
  // A random source that delivers too little ends the application.
  aborts_ = 0;
  app_.SetRandomLimit(2);
  EXPECT_EQ(sekra_heap_init(&h, &pool_, regions[0], 512), 0);
  EXPECT_GE(aborts_, 1);
  app_.SetRandomLimit(UINT32_MAX);
  app_.SetObjectMissing(SEKRA_OBJ_PRNG, true);
  aborts_ = 0;
  sekra_heap_t h2{};
  EXPECT_EQ(sekra_heap_init(&h2, &pool_, regions[1], 512), 0);
  EXPECT_GE(aborts_, 1);
}

// The same faults without the hook: the application really ends.
class HeapDeathTest : public HeapTest {
 protected:
  // The base constructor has already installed the counting hook, so it is cleared here. The
  // threadsafe style starts the test binary anew for a death check and runs the test from its top,
  // so the set-up lines execute in the child too.
  HeapDeathTest() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    hostsub::SetAbortHook({});
  }
};

TEST_F(HeapDeathTest, DoubleFreeEndsTheApplication) {
  Init(&heap_);
  // While keep is live, freeing p cannot reset the area, so p's header is still there to be found
  // free.
  void* keep = sekra_heap_malloc(&heap_, &pool_, 8);
  void* p = sekra_heap_malloc(&heap_, &pool_, 8);
  ASSERT_TRUE(keep && p);
  ASSERT_EQ(sekra_heap_free(&heap_, &pool_, p), 1);
  EXPECT_DEATH(sekra_heap_free(&heap_, &pool_, p), "sekra_abort");
}

TEST_F(HeapDeathTest, FlippedHeaderByteEndsTheApplication) {
  Init(&heap_);
  uint8_t* p = static_cast<uint8_t*>(sekra_heap_malloc(&heap_, &pool_, 8));
  ASSERT_NE(p, nullptr);
  // On a little-endian host the size goes from 16 to 272.
  p[-3] ^= 0x01;  // a size byte
  EXPECT_DEATH(sekra_heap_free(&heap_, &pool_, p), "sekra_abort");
}

TEST_F(HeapDeathTest, SixthHeapEndsTheApplication) {
  sekra_heap_t heaps[6] = {};
  alignas(16) static uint8_t regions[6][256];
  for (int i = 0; i < 5; ++i) ASSERT_EQ(sekra_heap_init(&heaps[i], &pool_, regions[i], 256), 1);
  EXPECT_DEATH(sekra_heap_init(&heaps[5], &pool_, regions[5], 256), "sekra_abort");
}

}  // namespace
