/*
 * Replaces the global operator new and delete and two allocators of the base library, so that a
 * test can make chosen requests fail. Each request first asks Refuse, which counts it and applies
 * the rule in force on the calling thread; a request let through goes to malloc or to the
 * library's own definition. The state is thread-local, so a rule must be started, read and stopped
 * on the same thread.
 */
#include "hwr/src/wrapper/tests/allocation_failures.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "hwr/src/base/common/result.h"
#include "hwr/src/base/port/memory.h"

namespace inkora_test {
namespace {

struct State {
  bool armed = false;
  RefusedAllocations::Rule rule = RefusedAllocations::Rule::kFrom;
  unsigned long long parameter = 0;
  unsigned long asked = 0;
  unsigned long refused = 0;
  unsigned long long handed_out = 0;
  // Above 0 inside the base library's own allocators, whose inner calls are
  // part of the allocation already counted.
  int depth = 0;
};

// Constant-initialised: usable from operator new at any time.
constinit thread_local State state;
// Sizes of the allocations asked for under the last rule in force.
constinit thread_local std::size_t recorded[RefusedAllocations::kRecorded] = {};

bool Refuse(std::size_t bytes) {
  State& s = state;
  if (!s.armed || s.depth > 0) return false;
  // Refused requests take a number too, so numbering follows what was asked for, not what was
  // granted.
  const unsigned long index = ++s.asked;
  if (index <= RefusedAllocations::kRecorded) recorded[index - 1] = bytes;
  bool refuse = false;
  switch (s.rule) {
    case RefusedAllocations::Rule::kFrom:
      refuse = index >= s.parameter;
      break;
    case RefusedAllocations::Rule::kOnly:
      refuse = index == s.parameter;
      break;
    case RefusedAllocations::Rule::kBudget:
      // Only granted bytes are added, so handed_out never exceeds parameter and the unsigned
      // subtraction cannot wrap. With a budget of 100 and 60 granted, a request for 50 is refused,
      // but a later one for 40 still fits.
      refuse = bytes > s.parameter - s.handed_out;
      if (!refuse) s.handed_out += bytes;
      break;
  }
  if (refuse) ++s.refused;
  return refuse;
}

// The base library's own definition of an allocator this file stands in for.
void* (*Original(const char* name))(std::size_t) {
  // RTLD_NEXT finds the next definition after this one in the search order; an ordinary lookup
  // could return the replacement itself and recurse without end.
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "allocation_failures: %s not found\n", name);
    std::abort();
  }
  return reinterpret_cast<void* (*)(std::size_t)>(symbol);
}

// Raises the depth for the length of a scope, and lowers it again even when the wrapped allocator
// throws.
struct Inside {
  Inside() { ++state.depth; }
  ~Inside() { --state.depth; }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
};

// malloc may answer a request for 0 bytes with null, which operator new would take for exhausted
// memory, so at least 1 byte is requested.
void* Malloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

}  // namespace

void StartRefusing(RefusedAllocations::Rule rule, unsigned long long parameter) {
  if (state.armed) {
    std::fprintf(stderr, "allocation_failures: refusals do not nest\n");
    std::abort();
  }
  state = State{};
  state.rule = rule;
  state.parameter = parameter;
  state.armed = true;
}

// Only disarms; the counts stay readable until the next start resets them.
unsigned long StopRefusing() {
  state.armed = false;
  return state.refused;
}

RefusedAllocations::RefusedAllocations(Rule rule, unsigned long long parameter) {
  StartRefusing(rule, parameter);
}

RefusedAllocations::~RefusedAllocations() { StopRefusing(); }

unsigned long RefusedAllocations::asked() const { return state.asked; }
unsigned long RefusedAllocations::refused() const { return state.refused; }
std::size_t RefusedAllocations::bytes_of(unsigned long index) const {
  // The sizes are not cleared between rules, so the check against asked keeps an earlier rule's
  // entries from showing.
  return index >= 1 && index <= kRecorded && index <= state.asked ? recorded[index - 1] : 0;
}

}  // namespace inkora_test

// The base library's allocators: a refused request is reported as the
// library reports exhausted memory, and gives null.
namespace varnel {

void* Memory::Allocate(size_t size) {
  // Looked up once, on first use, by mangled name; the string must change whenever the function's
  // signature does.
  static void* (*const original)(std::size_t) =
      inkora_test::Original("_ZN6varnel6Memory8AllocateEm");
  // Requests for 0 bytes are neither counted nor refused here, unlike those to operator new.
  if (size != 0 && inkora_test::Refuse(size)) {
    VARNEL_REPORT(kOutOfMemory);
    return nullptr;
  }
  inkora_test::Inside inside;
  return original(size);
}

void* Memory::AllocateSized(size_t size) {
  static void* (*const original)(std::size_t) =
      inkora_test::Original("_ZN6varnel6Memory13AllocateSizedEm");
  if (size != 0 && inkora_test::Refuse(size)) {
    VARNEL_REPORT(kOutOfMemory);
    return nullptr;
  }
  inkora_test::Inside inside;
  return original(size);
}

}  // namespace varnel

// The global allocation functions, over malloc and free throughout.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (inkora_test::Refuse(size)) throw std::bad_alloc();
  if (void* p = inkora_test::Malloc(size)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so an array request is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return inkora_test::Refuse(size) ? nullptr : inkora_test::Malloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Every form of delete ends in free, because every form of new above takes its memory from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
