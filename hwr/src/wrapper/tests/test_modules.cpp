// Pipeline modules for the interface and bridge tests, registered under names
// of their own ("InkoraTest...") in the engine's module registry.
#include <jni.h>

#include <algorithm>
#include <boost/functional/factory.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "hwr/src/cursive/random_forest.h"
#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"
#include "hwr/src/hwr/line_segmenter/line_segmenter.h"
#include "hwr/src/hwr/line_segmenter/trace_line.h"
#include "hwr/src/wrapper/tests/test_modules.h"

namespace {

using varnel::MutableArray;
using varnel::Result;
using varnel::hwr::Candidate;
using varnel::hwr::Point;
using varnel::hwr::TraceBase;
using varnel::hwr::TraceLine;

// Strokes whose first point lies above y = 1000 form line 0, the others line 1.
class LineSegmenterByY : public varnel::hwr::LineSegmenter {
 public:
  Result Run(const TraceBase<Point>& ink, std::vector<TraceLine>* lines) override {
    // Out of memory: kFailure, as a segmenter of the engine answers.
    MutableArray<MutableArray<int>> groups;
    if (!groups.Resize(2)) return varnel::kFailure;
    const varnel::hwr::StrokeSegments strokes(ink, 1);
    int number = 0;
    for (const auto& range : strokes) {
      if (!groups[range.first->y < 1000 ? 0 : 1].PushBack(number++)) return varnel::kFailure;
    }
    MutableArray<MutableArray<int>> used;
    for (const auto& g : groups) {
      if (g.Empty()) continue;
      // A copy that cannot allocate stays empty.
      if (!used.PushBack(g) || used[used.Size() - 1].Size() != g.Size()) return varnel::kFailure;
    }
    return varnel::hwr::BuildTraceLines(used, ink, lines) ? varnel::kSuccess : varnel::kFailure;
  }
};

// Two readings of the line, one piece per stroke: "<mark>\U0001D11E<k>" (a
// character above U+FFFF) and "<mark>b<k>", where the mark tells the package
// the recognizer came from. Run writes the readings themselves, so the
// sentence search keeps them as they are: these tests are about how results
// travel through the interface, not about the search.
template <wchar_t kMark>
class StrokeRecognizer : public varnel::hwr::Recognizer {
 public:
  Result SearchSentence(varnel::hwr::Readings* readings) override {
    return readings->empty() ? varnel::kFailure : varnel::kSuccess;
  }
  Result Run(TraceBase<Point>* line, varnel::hwr::DataMap*,
             varnel::hwr::Readings* readings) override {
    const varnel::hwr::StrokeSegments strokes(*line, 1);
    for (int variant = 0; variant < 2; ++variant) {
      std::vector<Candidate> reading;
      for (size_t k = 0; k < strokes.Size(); ++k) {
        Candidate c;
        c.text.push_back(kMark);
        c.text.push_back(variant == 0 ? static_cast<wchar_t>(0x1D11E) : L'b');
        c.text += std::to_wstring(k);
        c.score = variant == 0 ? 0.5 : 0.25;
        c.strokes = {static_cast<unsigned int>(k)};
        reading.push_back(c);
      }
      readings->push_back(reading);
    }
    return varnel::kSuccess;
  }
};

// Reads as StrokeRecognizer<'U'> the lines that start above y = 1000 and
// cannot read the others.
class UpperRowRecognizer : public StrokeRecognizer<L'U'> {
 public:
  Result Run(TraceBase<Point>* line, varnel::hwr::DataMap* data,
             varnel::hwr::Readings* readings) override {
    if (line->Empty() || (*line)[0].y >= 1000) return varnel::kFailure;
    return StrokeRecognizer<L'U'>::Run(line, data, readings);
  }
};

// One block whose only candidate holds wide values that are no UTF-16 unit:
// a lone surrogate, a value past U+10FFFF, then "A" and U+10FFFF.
class OddTextRecognizer : public varnel::hwr::Recognizer {
 public:
  Result Run(TraceBase<Point>*, varnel::hwr::DataMap*, varnel::hwr::Readings* readings) override {
    Candidate c;
    c.text = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'A',
              static_cast<wchar_t>(0x10FFFF)};
    c.score = 1.0;
    c.strokes = {0};
    readings->push_back({c});
    return varnel::kSuccess;
  }
};

// Recognitions that must overlap: Run waits, at most 20 seconds, until
// kMeetingSize runs are inside at once, and succeeds ("M") only then.
class MeetingRecognizer : public varnel::hwr::Recognizer {
 public:
  Result SearchSentence(varnel::hwr::Readings* readings) override {
    return readings->empty() ? varnel::kFailure : varnel::kSuccess;
  }
  Result Run(TraceBase<Point>*, varnel::hwr::DataMap*, varnel::hwr::Readings* readings) override {
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned long long meeting = arrivals_++ / kMeetingSize;
    if (arrivals_ % kMeetingSize == 0) {
      met_ = meeting + 1;
      met_changed_.notify_all();
    }
    const bool met = met_changed_.wait_for(lock, std::chrono::seconds(20),
                                           [meeting] { return met_ > meeting; });
    if (!met) return varnel::kFailure;
    Candidate c;
    c.text = L"M";
    c.score = 1.0;
    c.strokes = {0};
    readings->push_back({c});
    return varnel::kSuccess;
  }

 private:
  static std::mutex mutex_;
  static std::condition_variable met_changed_;
  static unsigned long long arrivals_;
  static unsigned long long met_;  // meetings complete
};

std::mutex MeetingRecognizer::mutex_;
std::condition_variable MeetingRecognizer::met_changed_;
unsigned long long MeetingRecognizer::arrivals_ = 0;
unsigned long long MeetingRecognizer::met_ = 0;

}  // namespace

void RegisterInkoraTestModules() {
  auto& factory = varnel::hwr::TextRecognizerImpl::kHwrModuleFactory;
  factory.Register("LineSegmenter", "InkoraTestLineSegmenter", boost::factory<LineSegmenterByY*>());
  factory.Register("Recognizer", "InkoraTestRecognizer", boost::factory<StrokeRecognizer<L'R'>*>());
  factory.Register("Recognizer", "InkoraTestDownloadRecognizer",
                   boost::factory<StrokeRecognizer<L'D'>*>());
  factory.Register("Recognizer", "InkoraTestUpperRowRecognizer",
                   boost::factory<UpperRowRecognizer*>());
  factory.Register("Recognizer", "InkoraTestOddTextRecognizer",
                   boost::factory<OddTextRecognizer*>());
  factory.Register("Recognizer", "InkoraTestMeetingRecognizer",
                   boost::factory<MeetingRecognizer*>());
}

void WritePackage(const std::string& dir, const std::string& name, const std::string& recognizer) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(dir) / name);
  std::ofstream(fs::path(dir) / name / "manifest.json")
      << "{\"Version\": \"1.9.6\", \"LineSegmenter\": [{\"Module\": \"InkoraTestLineSegmenter\"}], "
         "\"Recognizer\": [{\"Module\": \""
      << recognizer << "\"}]}";
}

bool WriteGestureModel(const std::string& directory, int narrow_label, int wide_label) {
  using Node = varnel::hwr::RandomForest::Node;
  // Feature 0 is twice the ink's width: below 50 -> narrow.
  varnel::hwr::RandomForest forest;
  const int classes = std::max(narrow_label, wide_label) + 1;
  if (!forest.Assign(classes, 200,
                     {{Node{0, 50.0f, 1, 2, 0},
                       Node{varnel::hwr::RandomForest::kLeaf, 0.0f, 0, 0, narrow_label},
                       Node{varnel::hwr::RandomForest::kLeaf, 0.0f, 0, 0, wide_label}}})) {
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  std::ofstream manifest(directory + "/manifest.json");
  manifest << "{\"Version\": \"1.9.6\", \"Gesture\": {\"RandomForest\": \"\"}}";
  std::ofstream model(directory + "/gesture_rf.bin", std::ios::binary);
  return manifest.good() && forest.Save(model) && model.good();
}

extern "C" JNIEXPORT void JNICALL Java_com_varnel_inkora_LogProbe_registerTestModules(JNIEnv*,
                                                                                      jclass) {
  RegisterInkoraTestModules();
}

extern "C" JNIEXPORT jboolean JNICALL Java_com_varnel_inkora_LogProbe_writeGestureModel(
    JNIEnv* env, jclass, jstring directory, jint narrow_label, jint wide_label) {
  const char* chars = env->GetStringUTFChars(directory, nullptr);
  if (chars == nullptr) return JNI_FALSE;
  const std::string path(chars);
  env->ReleaseStringUTFChars(directory, chars);
  return WriteGestureModel(path, narrow_label, wide_label) ? JNI_TRUE : JNI_FALSE;
}
