// Test-only JNI library of the bridge's memory test: preloaded into the JVM
// (ahead of the libraries whose allocations it stands in for, see
// allocation_failures.h), it lets the Java test refuse the allocations of
// the native calls it makes on its own thread.
#include <jni.h>
#include <log4cpp/Category.hh>

#include "hwr/src/wrapper/tests/allocation_failures.h"

using inkora_test::RefusedAllocations;

extern "C" {

// rule 0: from allocation `parameter` on; 1: that allocation alone.
JNIEXPORT void JNICALL Java_com_varnel_inkora_MemoryProbe_refuse(JNIEnv*, jclass, jint rule,
                                                                 jlong parameter) {
  inkora_test::StartRefusing(rule == 0 ? RefusedAllocations::Rule::kFrom
                                       : RefusedAllocations::Rule::kOnly,
                             static_cast<unsigned long long>(parameter));
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_MemoryProbe_stop(JNIEnv*, jclass) {
  return static_cast<jint>(inkora_test::StopRefusing());
}

// The engine's and the interface's log channels write nothing: log4cpp ends
// the process when it cannot allocate while it writes a line.
JNIEXPORT void JNICALL Java_com_varnel_inkora_MemoryProbe_silenceLogs(JNIEnv*, jclass) {
  log4cpp::Category::getInstance("hwr").setPriority(log4cpp::Priority::FATAL);
  log4cpp::Category::getInstance("sdk").setPriority(log4cpp::Priority::FATAL);
}

}  // extern "C"
