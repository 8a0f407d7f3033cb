// Test-only natives for the Java test of the trained cursive package: where
// the package lies, and the isolated characters of the engine's UNIPEN
// sample (writers the package's network was not trained on).
#include <jni.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/wrapper/tests/small_pages.h"

namespace {

const std::string kCursiveHookData = INKORA_TEST_DATA_DIR;

// The CHARACTER samples of a category folder ("data/1a"), in file order.
std::vector<varnel::hwr::testing::UnipenSample> CursiveHookSamples(const std::string& folder) {
  const std::string root = kCursiveHookData + "/unipen";
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root + "/" + folder, error)) {
    if (entry.path().extension() == ".dat") {
      files.push_back(std::filesystem::relative(entry.path(), root).string());
    }
  }
  std::sort(files.begin(), files.end());
  varnel::hwr::testing::UnipenReader reader(root);
  std::vector<varnel::hwr::testing::UnipenSample> all, out;
  std::string message;
  for (const std::string& file : files) reader.Read(file, &all, &message);
  for (auto& s : all) {
    if (s.level == "CHARACTER" && !s.label.empty()) out.push_back(std::move(s));
  }
  return out;
}

std::string CursiveHookString(JNIEnv* env, jstring text) {
  const char* chars = env->GetStringUTFChars(text, nullptr);
  if (chars == nullptr) return std::string();
  std::string out(chars);
  env->ReleaseStringUTFChars(text, chars);
  return out;
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_varnel_inkora_CursiveProbe_packageRoot(JNIEnv* env, jclass) {
  return env->NewStringUTF((kCursiveHookData + "/cursive").c_str());
}

// Every sample's points as x, y pairs moved to start at (0, 0), each stroke
// followed by (-1, -1) and each sample by (-2, -2).
JNIEXPORT jintArray JNICALL Java_com_varnel_inkora_CursiveProbe_samplePoints(JNIEnv* env, jclass,
                                                                           jstring folder) {
  using Trace = varnel::hwr::TraceBase<varnel::hwr::Point>;
  std::vector<jint> values;
  for (const auto& sample : CursiveHookSamples(CursiveHookString(env, folder))) {
    int left = INT_MAX, top = INT_MAX;
    for (const auto& p : sample.trace) {
      if (Trace::IsAttrib(p)) continue;
      left = std::min(left, static_cast<int>(p.x));
      top = std::min(top, static_cast<int>(p.y));
    }
    bool open = false;
    for (const auto& p : sample.trace) {
      if (Trace::IsAttrib(p)) {
        if (open) values.insert(values.end(), {-1, -1});
        open = false;
      } else {
        values.insert(values.end(), {p.x - left, p.y - top});
        open = true;
      }
    }
    if (open) values.insert(values.end(), {-1, -1});
    values.insert(values.end(), {-2, -2});
  }
  jintArray array = env->NewIntArray(static_cast<jsize>(values.size()));
  if (array != nullptr && !values.empty()) {
    env->SetIntArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
  }
  return array;
}

// The samples' labels, one character each, in the order of samplePoints.
JNIEXPORT jstring JNICALL Java_com_varnel_inkora_CursiveProbe_sampleLabels(JNIEnv* env, jclass,
                                                                         jstring folder) {
  std::string labels;
  for (const auto& sample : CursiveHookSamples(CursiveHookString(env, folder))) {
    labels.push_back(sample.label[0]);
  }
  return env->NewStringUTF(labels.c_str());
}

// The points of small page `seed` (small_pages.h) as x, y pairs, each
// stroke followed by (-1, -1).
JNIEXPORT jintArray JNICALL Java_com_varnel_inkora_CursiveProbe_smallPagePoints(JNIEnv* env, jclass,
                                                                                jint seed) {
  using Trace = varnel::hwr::TraceBase<varnel::hwr::Point>;
  static const std::vector<Trace> words =
      varnel::hwr::testing::SmallPageWords(kCursiveHookData + "/unipen");
  const varnel::hwr::testing::SmallPage page =
      varnel::hwr::testing::MakeSmallPage(words, static_cast<uint32_t>(seed));
  std::vector<jint> values;
  bool open = false;
  for (const auto& p : page.ink) {
    if (Trace::IsAttrib(p)) {
      if (open) values.insert(values.end(), {-1, -1});
      open = false;
    } else {
      values.insert(values.end(), {p.x, p.y});
      open = true;
    }
  }
  if (open) values.insert(values.end(), {-1, -1});
  jintArray array = env->NewIntArray(static_cast<jsize>(values.size()));
  if (array != nullptr && !values.empty()) {
    env->SetIntArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
  }
  return array;
}

}  // extern "C"
