// Receive path shared by the sled and e-payment JNI bridges: the Java service
// object recorded by the natives, and the delivery of each read-loop chunk to
// its method "ReceivedLoopData" ([B)V.
#ifndef PERIPHERALS_SERIAL_JNI_LOOP_BRIDGE_H
#define PERIPHERALS_SERIAL_JNI_LOOP_BRIDGE_H

#include <jni.h>

#include <atomic>
#include <mutex>

namespace serialjni {

constexpr jint kJniVersion = JNI_VERSION_1_6;

class LoopBridge {
 public:
  explicit LoopBridge(const char* tag) : tag_(tag) {}

  const char* tag() const { return tag_; }
  void SetVm(JavaVM* vm) { vm_.store(vm); }
  // Records the calling thread's environment and a new global reference to
  // obj, releasing the one recorded before. A read loop that is delivering a
  // chunk holds its own local reference, so the release never pulls the
  // object from under it.
  void Record(JNIEnv* env, jobject obj);
  // Deletes the recorded reference (library unload).
  void Release(JNIEnv* env);
  // Hands one chunk to Java on the calling thread (attached when needed).
  void Deliver(const unsigned char* data, int count);
  // Registers the first row of table on className; the JNI version or -1.
  jint Load(JavaVM* vm, const char* className, const JNINativeMethod* table);
  // Library unload: releases the recorded reference.
  void Unload(JavaVM* vm);
  // A HAL result for Java: negative results log `failure` and become -1.
  int Checked(int result, const char* failure) const;
  // Records env and obj, then runs hal; its result as by Checked.
  int RecordThen(JNIEnv* env, jobject obj, int (*hal)(), const char* failure);

 private:
  const char* tag_;
  std::atomic<JavaVM*> vm_{nullptr};
  std::atomic<JNIEnv*> env_{nullptr};
  std::mutex object_mutex_;     // guards object_ against a release while Deliver takes it
  jobject object_ = nullptr;
};

// Converts a Java byte array into a malloc copy (freed on scope exit).
class ByteCopy {
 public:
  ByteCopy(JNIEnv* env, jbyteArray arr);
  ~ByteCopy();
  ByteCopy(const ByteCopy&) = delete;
  ByteCopy& operator=(const ByteCopy&) = delete;
  bool ok() const { return data_ != nullptr; }
  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(data_); }
  int size() const { return size_; }

 private:
  char* data_ = nullptr;
  int size_ = 0;
};

// New Java array of the first count bytes of buf when count is positive, else null.
jbyteArray ResultArray(JNIEnv* env, const unsigned char* buf, int count);
// Runs a single read into a cleared buffer of `size` bytes; its bytes, or null.
jbyteArray ReadInto(JNIEnv* env, int size, int (*read)(unsigned char* dest));

}  // namespace serialjni

#endif  // PERIPHERALS_SERIAL_JNI_LOOP_BRIDGE_H
