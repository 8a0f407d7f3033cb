// Host substitute of the Android runtime's access to the process VM.
#ifndef HOST_ANDROID_RUNTIME_ANDROIDRUNTIME_H
#define HOST_ANDROID_RUNTIME_ANDROIDRUNTIME_H
#include <jni.h>

namespace android {

class AndroidRuntime {
 public:
  // The process's Java VM (the one that is running), or null.
  static JavaVM* getJavaVM();
  // The calling thread's JNI environment when the thread is attached to the
  // process VM, else null.
  static JNIEnv* getJNIEnv();
};

}  // namespace android

#endif  // HOST_ANDROID_RUNTIME_ANDROIDRUNTIME_H
