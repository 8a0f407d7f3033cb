// Allocations refused to order, for the tests of what a call leaves behind
// when memory runs out.
//
// A program (or a library preloaded into one) that holds allocation_failures.cpp
// routes the global operator new and the base library's Memory::Allocate and
// Memory::AllocateSized (the storage of every engine array and small value
// object) through it. While a RefusedAllocations is in force on a thread, the
// allocations that thread asks for are counted from 1, and those its rule
// picks fail as they would with the memory exhausted: a throwing new throws
// std::bad_alloc, the others give null (the base library's allocators after
// their usual report). Other threads, and every thread while none is in
// force, allocate as usual.
#ifndef HWR_SRC_WRAPPER_TESTS_ALLOCATION_FAILURES_H
#define HWR_SRC_WRAPPER_TESTS_ALLOCATION_FAILURES_H

#include <cstddef>

namespace inkora_test {

class RefusedAllocations {
 public:
  enum class Rule {
    kFrom,    // the allocation numbered `parameter` and every later one
    kOnly,    // the allocation numbered `parameter` alone
    kBudget,  // whatever would take the bytes handed out past `parameter`
              // (memory given back is not counted back: headroom that the
              // call uses up)
  };

  RefusedAllocations(Rule rule, unsigned long long parameter);
  ~RefusedAllocations();
  RefusedAllocations(const RefusedAllocations&) = delete;
  RefusedAllocations& operator=(const RefusedAllocations&) = delete;

  // Allocations asked for on this thread since the rule came into force, and
  // how many of them were refused.
  unsigned long asked() const;
  unsigned long refused() const;
  // Bytes asked for by allocation `index` (from 1; the first kRecorded are
  // kept), 0 for one not recorded.
  static constexpr unsigned long kRecorded = 8192;
  std::size_t bytes_of(unsigned long index) const;
};

// The same without a scope, for a caller that starts and stops in separate
// calls (the Java tests' probe): StopRefusing ends the refusals on this
// thread and answers how many allocations were refused.
void StartRefusing(RefusedAllocations::Rule rule, unsigned long long parameter);
unsigned long StopRefusing();

}  // namespace inkora_test

#endif  // HWR_SRC_WRAPPER_TESTS_ALLOCATION_FAILURES_H
