// Faults that the sanitizer build must stop on, compiled with the flags of
// the code under test (see canary_test.cpp). Each takes its values from the
// caller, so that no compiler can see the fault while compiling.
#ifndef CMAKE_CANARY_FAULTS_H
#define CMAKE_CANARY_FAULTS_H

namespace canary {

struct RequestStep {
  unsigned long request;
  long arg;
};

// Reads a copy of steps[i] through a pointer kept past the copy's scope.
long StructUsedAfterScope(const RequestStep* steps, int i);
// Reads a local int through a pointer kept past its scope.
long IntUsedAfterScope(int value);
// Stores `value` in an int on the heap and reads it as an enum of three
// names in a switch.
int EnumLoadedFromInt(int value);
// Writes the byte just past a heap block of `size` bytes.
void HeapWrittenPastEnd(int size);
// a + b in int arithmetic.
int SignedSum(int a, int b);

}  // namespace canary

#endif  // CMAKE_CANARY_FAULTS_H
