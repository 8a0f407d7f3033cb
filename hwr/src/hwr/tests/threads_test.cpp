// Exported objects used from several threads at once: each object's own lock
// must keep its members consistent (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/api/v1/impl/lexical_unit_impl.h"
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/test_modules.h"

namespace varnel::hwr {
namespace {

using testing::MakeTrace;

constexpr int kThreads = 4;
constexpr int kRounds = 20;

TEST(ObjectsAcrossThreads, SharedObjectsKeepConsistentState) {
  // The manifest below names modules by these registered names, so registration comes before
  // anything loads or compiles the package.
  testing::RegisterTestModules();
  varnel::testing::TempDir tmp;
  tmp.Write("en_US/manifest.json",
            "{\"Version\": \"1.9.6\", \"LineSegmenter\": {\"TestLineSegmenter\": \"\"}, "
            "\"Preprocessor\": {\"TestPreprocessor\": \"\"}, \"FeatureExtractor\": "
            "{\"TestFeature\": \"\"}, \"Recognizer\": {\"TestRecognizer\": \"\"}}");
  const std::string package = tmp / "en_US";

  Engine* engine = Engine::Create();
  ResourceContext* context = ResourceContext::Create(engine);
  ASSERT_TRUE(context->Load(package));
  InkContext* ink = InkContext::Create(engine);
  ASSERT_TRUE(ink->SetType(InkContext::kType2));
  // Two strokes 2000 units apart give the numbers checked in the threads: two entries in each
  // result document, two strokes in each ink copy and a lower bound of 2010. The threads add no
  // stroke, so these values hold in every round.
  ASSERT_TRUE(ink->AddTrace(MakeTrace({{{0, 0}, {10, 10}}, {{0, 2000}, {10, 2010}}})));
  LexicalUnit* unit = LexicalUnit::Create(engine);
  TextRecognizer* shared = TextRecognizer::Create(engine);
  ASSERT_TRUE(shared->Attach(context));
  // Compiled once before the threads start; they only run and copy this recognizer, so each copy
  // must report itself compiled.
  ASSERT_TRUE(shared->Compile());

  // Threads count failures instead of asserting, since a failed ASSERT would only return from the
  // lambda; the sum is checked after the joins.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it. The other captures are
    // references to locals, which stay alive because every thread is joined before the function
    // ends.
    threads.emplace_back([&, t] {
      TextRecognizer* own = TextRecognizer::Create(engine);
      RecognitionResult* result = RecognitionResult::Create(engine);
      ResourceContext* local = ResourceContext::Create(engine);
      for (int round = 0; round < kRounds; ++round) {
        // Loads through the library-wide manager, one at a time.
        if (!local->Load(package)) ++failures;
        local->SetLocaleOption(round);
        // Thread 0 writes "a" and thread 3 writes "d" into the same unit. Whichever came last, the
        // unit holds a symbol, so the Empty() check at the end of the round must never catch it
        // between two definitions.
        unit->DefineSymbolList(std::wstring(1, static_cast<wchar_t>(L'a' + t)));
        if (!own->Attach(unit) || !own->Attach(context) || !own->Compile()) ++failures;
        if (!own->Run(ink, result) || result->GetDocument().size() != 2) ++failures;
        // One recognizer shared by every thread, each with its own result.
        if (!shared->Run(ink, result) || result->GetDocument().size() != 2) ++failures;
        // Copies taken while others run and add ink.
        TextRecognizerImpl copy(*static_cast<TextRecognizerImpl*>(shared));
        if (!copy.IsCompiled()) ++failures;
        InkContextImpl ink_copy(*static_cast<InkContextImpl*>(ink));
        if (ink_copy.GetStrokeSize() != 2) ++failures;
        Rect box;
        if (!ink->GetBound({0, 1}, &box) || box.bottom != 2010) ++failures;
        if (unit->Empty()) ++failures;
      }
      ResourceContext::Destroy(local);
      RecognitionResult::Destroy(result);
      TextRecognizer::Destroy(own);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, failures.load());

  // With the threads joined, nothing runs on the engine any more. It goes before the objects
  // created from it, so their Destroy calls must work without it.
  Engine::Destroy(engine);
  TextRecognizer::Destroy(shared);
  LexicalUnit::Destroy(unit);
  InkContext::Destroy(ink);
  ResourceContext::Destroy(context);
}

}  // namespace
}  // namespace varnel::hwr
