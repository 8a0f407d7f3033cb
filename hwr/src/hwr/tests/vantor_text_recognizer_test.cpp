// A package naming "LatinVantor" run end to end through the text recognizer,
// with the stand-in engine library found through the resource context's
// external library path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/hwr/api/v1/impl/engine_impl.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/test_modules.h"
#include "hwr/src/hwr/tests/vantor_test_util.h"

namespace varnel::hwr {
namespace {

using vantor_test::Cand;
using vantor_test::StrokeCount;

class VantorTextRecognizerTest : public testing::TextRecognizerFixture {
 protected:
  bool Compile(const std::string& recognizer, const std::string& library_dir) {
    // The features the real segmenters and the rescoring read.
    std::string features;
    for (const std::string& name : vantor_test::LineFeatureNames()) {
      features += (features.empty() ? "" : ", ") + ("\"" + name + "\": \"\"");
    }
    tmp_.Write("en_US/manifest.json", "{\"Version\": \"1.9.6\", \"FeatureExtractor\": {" + features +
                                          "}, \"Recognizer\": {\"" + recognizer + "\": \"\"}}");
    if (!context_->Load(tmp_ / "en_US")) return false;
    context_->SetExternalLibraryPath(library_dir);
    return recognizer_->Attach(context_) && recognizer_->Compile();
  }

  vantor_test::ScriptedEngine engine_script_;
};

TEST_F(VantorTextRecognizerTest, LatinVantorReadsAWord) {
  // Single strokes read as the letters of "cat" by their x; merged cells as
  // an unlikely "#".
  hostsub::EngineScript().run = [](const TraceBase<Point>& trace, DataMap*, Readings* readings) {
    if (StrokeCount(trace) != 1) {
      readings->push_back({Cand(L"#", 0.01)});
      return kSuccess;
    }
    const wchar_t* letters[] = {L"c", L"a", L"t"};
    readings->push_back({Cand(letters[trace[0].x / 10], 0.9), Cand(L"o", 0.2)});
    return kSuccess;
  };
  ASSERT_TRUE(Compile("LatinVantor", vantor_test::EngineDir()));
  ink_->SetType(InkContext::kType1);
  ink_->AddTrace(testing::MakeTrace({{{0, 0}, {3, 10}}, {{10, 0}, {13, 10}}, {{20, 0}, {23, 10}}}));
  ASSERT_TRUE(recognizer_->Run(ink_, result_));
  const auto& doc = result_->GetDocument();
  ASSERT_EQ(1u, doc.size());
  ASSERT_FALSE(doc[0].empty());
  ASSERT_FALSE(doc[0][0].candidates.empty());
  EXPECT_EQ(L"cat", doc[0][0].candidates[0].text);
  // One three-stroke block; the run of all three is more than twice as wide
  // as tall, so five cells went to the engine.
  EXPECT_EQ(5u, hostsub::EngineScript().traces.size());
}

TEST_F(VantorTextRecognizerTest, MissingEngineLibraryFailsTheCompile) {
  EXPECT_FALSE(Compile("LatinVantor", "/nonexistent/"));
  EXPECT_EQ(0, hostsub::EngineScript().created);
}

}  // namespace
}  // namespace varnel::hwr
