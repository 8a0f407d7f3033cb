// The feature modules made by the registry run exactly as directly
// constructed ones; names of modules not built yet still create nothing.
#include <gtest/gtest.h>

#include <boost/function.hpp>
#include <boost/functional/factory.hpp>

#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/hwr/api/v1/impl/engine_impl.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/feature_extractor/closedshape.h"
#include "hwr/src/hwr/feature_extractor/crosspoint.h"
#include "hwr/src/hwr/feature_extractor/normalizevalue.h"
#include "hwr/src/hwr/feature_extractor/overlap.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/feature_extractor/slope.h"
#include "hwr/src/hwr/feature_extractor/tracelength.h"
#include "hwr/src/hwr/geometry/geometry.h"
#include "hwr/src/hwr/tests/feature_test_util.h"
#include "hwr/src/hwr/tests/test_modules.h"

namespace varnel::hwr {
namespace {

using testing::MakeTrace;

// Each name is passed to the registry and the dynamic type of the result is tested, so two names
// swapped in the registration would fail here although both create a module.
TEST(FeatureRegistryTest, EveryBuiltNameCreatesItsClass) {
  struct Case {
    const char* name;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer and
    // each row can carry its own dynamic_cast.
    bool (*is)(FeatureExtractor*);
  };
  const Case cases[] = {
      {"SegmentBound",
       [](FeatureExtractor* m) { return dynamic_cast<SegmentBound*>(m) != nullptr; }},
      {"NormalizeValue",
       [](FeatureExtractor* m) { return dynamic_cast<NormalizeValue*>(m) != nullptr; }},
      {"Slope", [](FeatureExtractor* m) { return dynamic_cast<Slope*>(m) != nullptr; }},
      {"ClosedShape", [](FeatureExtractor* m) { return dynamic_cast<ClosedShape*>(m) != nullptr; }},
      {"TraceLength", [](FeatureExtractor* m) { return dynamic_cast<TraceLength*>(m) != nullptr; }},
      {"CrossPoint", [](FeatureExtractor* m) { return dynamic_cast<CrossPoint*>(m) != nullptr; }},
      {"OverLap", [](FeatureExtractor* m) { return dynamic_cast<OverLap*>(m) != nullptr; }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<FeatureExtractor> m = testing::CreateFeature(c.name);
    // Stops at a name that creates nothing. Without it, dynamic_cast on null would also give null,
    // and a missing module would look like one of the wrong class.
    ASSERT_TRUE(m) << c.name;
    EXPECT_TRUE(c.is(m.get())) << c.name;
  }
  // A name of another section creates nothing here.
  EXPECT_THROW(TextRecognizerImpl::kHwrModuleFactory.CreateModule("FeatureExtractor", "MakePart"),
               boost::bad_function_call);
}

// Runs the seven modules on one trace twice, once by name and once constructed directly, and
// compares what the two data maps hold.
TEST(FeatureRegistryTest, RegistryAndDirectModulesPublishTheSame) {
  TraceBase<Point> trace = MakeTrace(
      {{{0, 10}, {20, 10}, {20, 0}, {10, 0}, {10, 30}, {4, 31}}, {{15, -5}, {15, 40}, {16, 41}}});
  DataMap by_name;
  testing::ExpectRun(&trace,
                     {"SegmentBound", "CrossPoint", "OverLap", "TraceLength", "NormalizeValue",
                      "ClosedShape", "Slope"},
                     &by_name);
  DataMap direct;
  // Built once from the trace and handed to each direct module, so all seven work on the same
  // strokes.
  StrokeSegments strokes(trace, 1);
  // SegmentBound must come before OverLap: with more than one stroke, OverLap returns
  // kInvalidArgument when the map has no boxes, and this trace has two strokes.
  EXPECT_EQ(kSuccess, SegmentBound().Run(&trace, &strokes, &direct));
  EXPECT_EQ(kSuccess, CrossPoint().Run(&trace, &strokes, &direct));
  EXPECT_EQ(kSuccess, OverLap().Run(&trace, &strokes, &direct));
  EXPECT_EQ(kSuccess, TraceLength().Run(&trace, &strokes, &direct));
  EXPECT_EQ(kSuccess, NormalizeValue().Run(&trace, &strokes, &direct));
  EXPECT_EQ(kSuccess, ClosedShape().Run(&trace, &strokes, &direct));
  EXPECT_EQ(kSuccess, Slope().Run(&trace, &strokes, &direct));
  // One entry per module. A module that published nothing, or wrote under the name of another,
  // would lower the count.
  EXPECT_EQ(7u, by_name.size());
  EXPECT_EQ(testing::Elements<int>(direct.FindModuleData<ClosedShape::DataType>("ClosedShape")),
            testing::Elements<int>(by_name.FindModuleData<ClosedShape::DataType>("ClosedShape")));
  EXPECT_EQ(testing::Elements<int>(direct.FindModuleData<Slope::DataType>("Slope")),
            testing::Elements<int>(by_name.FindModuleData<Slope::DataType>("Slope")));
  EXPECT_EQ(testing::Elements<int>(direct.FindModuleData<TraceLength::DataType>("TraceLength")),
            testing::Elements<int>(by_name.FindModuleData<TraceLength::DataType>("TraceLength")));
  EXPECT_EQ(direct.FindModuleData<CrossPoint::DataType>("CrossPoint")->Size(),
            by_name.FindModuleData<CrossPoint::DataType>("CrossPoint")->Size());
  EXPECT_EQ(direct.FindModuleData<NormalizeValue::DataType>("NormalizeValue")->core_height,
            by_name.FindModuleData<NormalizeValue::DataType>("NormalizeValue")->core_height);
  // The loop of the first stroke is marked, and so is the crossing count.
  EXPECT_EQ(1, by_name.FindModuleData<ClosedShape::DataType>("ClosedShape")->At(0));
  // The first stroke crosses itself at (10, 10). The second runs down x = 15 and meets the first
  // at (15, 0) and (15, 10), which makes three.
  EXPECT_EQ(3u, by_name.FindModuleData<CrossPoint::DataType>("CrossPoint")->Size());
}

// What the recognizer of each line found in the line's data map: the number
// of crossings and the closed-shape marks.
struct LineFeatures {
  // Stays 0 when the map holds no CrossPoint record.
  size_t crossings = 0;
  std::vector<int> marks;
};
// The pipeline creates the recorder itself, so the test has no pointer to it. This static list,
// built on first use, is how the two share results.
std::vector<LineFeatures>& Recorded() {
  static std::vector<LineFeatures> lines;
  return lines;
}

// Takes the recognizer's place at the end of the pipeline, copies the features of the line and
// returns one fixed reading.
class FeatureRecorder : public Recognizer {
 public:
  Result Run(TraceBase<Point>* trace, DataMap* data, Readings* readings) override {
    LineFeatures line;
    if (const auto* c = data->FindModuleData<CrossPoint::DataType>("CrossPoint")) line.crossings = c->Size();
    line.marks = testing::Elements<int>(data->FindModuleData<ClosedShape::DataType>("ClosedShape"));
    // One entry per call, so the index in the list is the order in which the lines were
    // recognized.
    Recorded().push_back(line);
    Candidate candidate;
    candidate.text = L"x";
    // One block holding every stroke of the line.
    const size_t strokes = StrokeRanges(*trace, 1).Size();
    for (unsigned int s = 0; s < strokes; ++s) candidate.strokes.push_back(s);
    readings->push_back({candidate});
    return kSuccess;
  }
};

TEST(FeatureRegistryTest, PackagePipelineRunsTheModulesPerLine) {
  testing::RegisterTestModules();
  // Must happen before the manifest's names are turned into modules, since the factory throws for
  // a name it does not know.
  TextRecognizerImpl::kHwrModuleFactory.Register("Recognizer", "TestFeatureRecorder",
                                                 boost::factory<FeatureRecorder*>());
  // The list lives as long as the process, so entries from an earlier run would spoil the count of
  // two below.
  Recorded().clear();
  varnel::testing::TempDir tmp;
  tmp.Write("en_US/manifest.json",
            "{\"Version\": \"1.9.6\", \"LineSegmenter\": {\"TestLineSegmenter\": \"\"}, "
            "\"FeatureExtractor\": {\"SegmentBound\": \"\", \"CrossPoint\": \"\", "
            "\"OverLap\": \"\", \"TraceLength\": \"\", \"NormalizeValue\": \"\", "
            "\"ClosedShape\": \"\", \"Slope\": \"\"}, "
            "\"Recognizer\": {\"TestFeatureRecorder\": \"\"}}");
  Engine* engine = Engine::Create();
  auto* context = static_cast<ResourceContextImpl*>(ResourceContext::Create(engine));
  auto* recognizer = static_cast<TextRecognizerImpl*>(TextRecognizer::Create(engine));
  auto* ink = static_cast<InkContextImpl*>(InkContext::Create(engine));
  auto* result = static_cast<RecognitionResultImpl*>(RecognitionResult::Create(engine));
  ASSERT_TRUE(context->Load(tmp / "en_US"));
  ASSERT_TRUE(recognizer->Attach(context));
  ASSERT_TRUE(recognizer->Compile());
  // Line 0: a loop closed by crossing itself; line 1: a plus of two strokes.
  ink->SetType(InkContext::kType2);
  // The strokes span y 0 to 30 and 2000 to 2020; this wide gap separates the two lines.
  ink->AddTrace(MakeTrace({{{0, 10}, {20, 10}, {20, 0}, {10, 0}, {10, 30}},
                           {{0, 2010}, {20, 2010}},
                           {{10, 2000}, {10, 2020}}}));
  EXPECT_TRUE(recognizer->Run(ink, result));
  ASSERT_EQ(2u, Recorded().size());
  EXPECT_EQ(1u, Recorded()[0].crossings);
  // The loop leaves the crossing at (10, 10) on the piece that starts at point 0 and returns on
  // the piece that starts at point 3, so points 0 to 3 are marked. Point 4 at (10, 30) lies on the
  // tail.
  EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 0}), Recorded()[0].marks);
  EXPECT_EQ(1u, Recorded()[1].crossings);
  // The strokes meet at (10, 2010), but a crossing of two different strokes closes no loop, so all
  // four points stay 0.
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), Recorded()[1].marks);
  // The engine goes first, so the Destroy calls of the objects created from it must work without
  // it.
  Engine::Destroy(engine);
  RecognitionResult::Destroy(result);
  InkContext::Destroy(ink);
  TextRecognizer::Destroy(recognizer);
  ResourceContext::Destroy(context);
}

}  // namespace
}  // namespace varnel::hwr
