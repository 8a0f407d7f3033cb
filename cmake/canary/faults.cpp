#include "cmake/canary/faults.h"

namespace canary {
namespace {

// Where the values go: a call through a table, as a device call goes, so
// that nothing is optimised away.
long Pass(unsigned long request, long arg) { return static_cast<long>(request) + arg; }
long (*volatile g_sink)(unsigned long, long) = Pass;

enum E { EA, EB, EC };

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

long StructUsedAfterScope(const RequestStep* steps, int i) {
  const RequestStep* step;
  { RequestStep copy = steps[i]; step = &copy; }
  return g_sink(step->request, step->arg);
}

long IntUsedAfterScope(int value) {
  const int* p;
  { int local = value; p = &local; }
  return g_sink(0, *p);
}

int EnumLoadedFromInt(int value) {
  int* stored = new int(value);
  const E* e = reinterpret_cast<const E*>(stored);
  int named;
  switch (*e) {
    case EA: named = 10; break;
    case EB: named = 11; break;
    case EC: named = 12; break;
    default: named = -1; break;
  }
  delete stored;
  return named;
}

void HeapWrittenPastEnd(int size) {
  char* block = new char[size];
  block[size] = 1;
  g_sink(0, block[0]);
  delete[] block;
}

int SignedSum(int a, int b) { return a + b; }

}  // namespace canary
