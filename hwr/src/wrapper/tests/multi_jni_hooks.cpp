// Test-only natives for the Java multi-recognizer test: they write the
// multi-recognizer package and hand over a UNIPEN line written out of order.
#include <jni.h>

#include <string>
#include <vector>

#include "hwr/src/hwr/tests/multi_package.h"
#include "hwr/src/hwr/tests/multi_unipen_lines.h"

namespace {

// The second out-of-order line of three UNIPEN words (the package reads
// every word of it; the first holds one it reads in no block).
const varnel::hwr::multi_testing::OutOfOrderLine* MultiHookLine() {
  static const std::vector<varnel::hwr::multi_testing::OutOfOrderLine> lines =
      varnel::hwr::multi_testing::MultiOutOfOrderLines(3, 2);
  return lines.size() < 2 ? nullptr : &lines[1];
}

jintArray MultiHookInts(JNIEnv* env, const std::vector<jint>& values) {
  jintArray array = env->NewIntArray(static_cast<jsize>(values.size()));
  if (array != nullptr && !values.empty()) {
    env->SetIntArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
  }
  return array;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_varnel_inkora_MultiProbe_writePackage(JNIEnv* env, jclass,
                                                                          jstring dir) {
  const char* chars = env->GetStringUTFChars(dir, nullptr);
  if (chars == nullptr) return JNI_FALSE;
  const std::string path(chars);
  env->ReleaseStringUTFChars(dir, chars);
  return varnel::hwr::multi_testing::WriteMultiPackage(path) ? JNI_TRUE : JNI_FALSE;
}

// The line's points as x, y pairs, each stroke followed by (-1, -1).
JNIEXPORT jintArray JNICALL Java_com_varnel_inkora_MultiProbe_linePoints(JNIEnv* env, jclass) {
  std::vector<jint> values;
  if (const auto* line = MultiHookLine()) {
    for (const auto& stroke : line->strokes) {
      for (const auto& [x, y] : stroke) {
        values.push_back(x);
        values.push_back(y);
      }
      values.push_back(-1);
      values.push_back(-1);
    }
  }
  return MultiHookInts(env, values);
}

// The placed word of every stroke of the line.
JNIEXPORT jintArray JNICALL Java_com_varnel_inkora_MultiProbe_wordOfStroke(JNIEnv* env, jclass) {
  std::vector<jint> values;
  if (const auto* line = MultiHookLine()) {
    for (size_t w : line->word_of_stroke) values.push_back(static_cast<jint>(w));
  }
  return MultiHookInts(env, values);
}

}  // extern "C"
