// Pipeline modules for the framework tests, registered under names of their
// own ("Test...") in the module registry.
#ifndef HWR_SRC_HWR_TESTS_TEST_MODULES_H
#define HWR_SRC_HWR_TESTS_TEST_MODULES_H

#include <gtest/gtest.h>

#include <boost/functional/factory.hpp>
#include <new>
#include <string>
#include <vector>

#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"
#include "hwr/src/hwr/line_segmenter/line_segmenter.h"

namespace varnel::hwr::testing {

// Lines by the y of each stroke's first point: below 1000 -> line 0, else
// line 1 (a line without strokes is left out).
class TestLineSegmenter : public LineSegmenter {
 public:
  Result Run(const TraceBase<Point>& ink, std::vector<TraceLine>* lines) override {
    MutableArray<MutableArray<int>> groups;
    groups.Resize(2);
    const StrokeSegments strokes(ink, 1);
    int number = 0;
    for (const auto& r : strokes) {
      groups[r.first->y < 1000 ? 0 : 1].PushBack(number++);
    }
    MutableArray<MutableArray<int>> used;
    for (const auto& g : groups) {
      if (!g.Empty()) used.PushBack(g);
    }
    return BuildTraceLines(used, ink, lines) ? kSuccess : kFailure;
  }
};

// Publishes the number of entries of the line under "TestPreprocessor".
class TestPreprocessor : public Preprocessor {
 public:
  struct DataType {
    size_t entries = 0;
  };
  Result Run(TraceBase<Point>* trace, DataMap* data) override {
    data->SetModuleData("TestPreprocessor", DataType{trace->Size()});
    return kSuccess;
  }
};

// Fails on lines whose first entry lies at y 5000 or below.
class TestFailingPreprocessor : public Preprocessor {
 public:
  Result Run(TraceBase<Point>* trace, DataMap*) override {
    return !trace->Empty() && (*trace)[0].y >= 5000 ? kFailure : kSuccess;
  }
};

// Reads the preprocessor's value back and publishes the stroke count.
class TestFeature : public FeatureExtractor {
 public:
  struct DataType {
    size_t entries = 0;
    size_t strokes = 0;
  };
  Result Run(TraceBase<Point>* trace, StrokeSegments* strokes, DataMap* data) override {
    const TestPreprocessor::DataType* pre = data->FindModuleData<TestPreprocessor::DataType>("TestPreprocessor");
    if (pre == nullptr || pre->entries != trace->Size()) return kFailure;
    data->SetModuleData("TestFeature", DataType{pre->entries, strokes->Size()});
    return kSuccess;
  }
};

// Reads "TestFeature" as the wrong type: boost::bad_any_cast.
class TestWrongTypeFeature : public FeatureExtractor {
 public:
  Result Run(TraceBase<Point>*, StrokeSegments*, DataMap* data) override {
    data->SetModuleData("TestWrongTypeFeature", 1);
    return data->FindModuleData<double>("TestWrongTypeFeature") != nullptr ? kSuccess : kFailure;
  }
};

// One block per stroke k of the line, with the candidates "a<k>" (score
// 0.5), "b<k>" (0.25) and "c<k>" (0.125), each covering stroke k. The
// default sentence search turns them into three sentences: all "a", then the
// "a" sentence ending in "b<last>", then the one ending in "c<last>". Fails
// when the line box top is at or below `kFailTop` (from the shared settings
// record).
class TestRecognizer : public Recognizer {
 public:
  static constexpr int kFailTop = 5000;
  Result Run(TraceBase<Point>* line, DataMap* data, Readings* readings) override {
    if (setting_ == nullptr || setting_->line_box.top >= kFailTop) return kFailure;
    const TestFeature::DataType* feature = data->FindModuleData<TestFeature::DataType>("TestFeature");
    const StrokeSegments strokes(*line, 1);
    const size_t n = feature != nullptr ? feature->strokes : strokes.Size();
    for (size_t k = 0; k < n; ++k) {
      std::vector<Candidate> block;
      double score = 0.5;
      for (const wchar_t* prefix : {L"a", L"b", L"c"}) {
        Candidate c;
        c.text = prefix + std::to_wstring(k);
        c.score = score;
        c.stroke_count = 1;
        c.strokes = {static_cast<unsigned int>(k)};
        block.push_back(c);
        score /= 2;
      }
      readings->push_back(block);
    }
    return kSuccess;
  }
};

// Gives a stroke index past the line's strokes.
class TestBadIndexRecognizer : public Recognizer {
 public:
  Result Run(TraceBase<Point>*, DataMap*, Readings* readings) override {
    Candidate c;
    c.text = L"z";
    c.strokes = {99};
    readings->push_back({c});
    return kSuccess;
  }
};

// Whose Initialize fails.
class TestFailingInitRecognizer : public TestRecognizer {
 public:
  Result Initialize(const SettingPtr&, const ResourceData&) override { return kFailure; }
};

// Whose Initialize throws, as a module that runs out of memory would.
class TestThrowingInitRecognizer : public TestRecognizer {
 public:
  Result Initialize(const SettingPtr&, const ResourceData&) override { throw std::bad_alloc(); }
};

inline void RegisterTestModules() {
  HwrModuleFactory& f = TextRecognizerImpl::kHwrModuleFactory;
  f.Register("LineSegmenter", "TestLineSegmenter", boost::factory<TestLineSegmenter*>());
  f.Register("Preprocessor", "TestPreprocessor", boost::factory<TestPreprocessor*>());
  f.Register("Preprocessor", "TestFailingPreprocessor",
             boost::factory<TestFailingPreprocessor*>());
  f.Register("FeatureExtractor", "TestFeature", boost::factory<TestFeature*>());
  f.Register("FeatureExtractor", "TestWrongTypeFeature", boost::factory<TestWrongTypeFeature*>());
  f.Register("Recognizer", "TestRecognizer", boost::factory<TestRecognizer*>());
  f.Register("Recognizer", "TestBadIndexRecognizer", boost::factory<TestBadIndexRecognizer*>());
  f.Register("Recognizer", "TestThrowingInitRecognizer",
             boost::factory<TestThrowingInitRecognizer*>());
  f.Register("Recognizer", "TestFailingInitRecognizer",
             boost::factory<TestFailingInitRecognizer*>());
}

// An engine with a resource context, a text recognizer, an ink context and a
// recognition result made through the function API, the test modules
// registered and a temporary folder for packages.
class TextRecognizerFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterTestModules(); }
  void SetUp() override {
    engine_ = Engine::Create();
    context_ = static_cast<ResourceContextImpl*>(ResourceContext::Create(engine_));
    recognizer_ = static_cast<TextRecognizerImpl*>(TextRecognizer::Create(engine_));
    ink_ = static_cast<InkContextImpl*>(InkContext::Create(engine_));
    result_ = static_cast<RecognitionResultImpl*>(RecognitionResult::Create(engine_));
  }
  void TearDown() override {
    // The engine goes first, as the function API does it.
    Engine::Destroy(engine_);
    RecognitionResult::Destroy(result_);
    InkContext::Destroy(ink_);
    TextRecognizer::Destroy(recognizer_);
    ResourceContext::Destroy(context_);
  }

  varnel::testing::TempDir tmp_;
  Engine* engine_ = nullptr;
  ResourceContextImpl* context_ = nullptr;
  TextRecognizerImpl* recognizer_ = nullptr;
  InkContextImpl* ink_ = nullptr;
  RecognitionResultImpl* result_ = nullptr;
};

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_HWR_TESTS_TEST_MODULES_H
