// The cursive recognizer module: initialisation from a package, the dot
// lattice, extractor failures, the word-block spaces and a whole run on real
// handwriting.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/cursive/features/con_feature_extractor.h"
#include "hwr/src/cursive/features/cursive_feature_extractor.h"
#include "hwr/src/cursive/features/l7/l7_feature_extractor.h"
#include "hwr/src/cursive/features/offline_feature_extractor.h"
#include "hwr/src/cursive/features/slice/slice_feature_extractor.h"
#include "hwr/src/cursive/main/man_recognizer.h"
#include "hwr/src/cursive/searcher/multi_searcher.h"
#include "hwr/src/cursive/tests/features_test_util.h"
#include "hwr/src/cursive/tests/recognizer_test_util.h"
#include "hwr/src/dnn/tests/dnn_log_capture.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel::hwr::cursive {
namespace man_recognizer_test {
namespace {

using testing::Line;
using testing::MakeTrace;
using testing::RecPackage;
using testing::RecPosteriors;
using testing::RecSetting;
using Trace = TraceBase<Point>;

// The directory part of this path matters as much as the file name: values inside the
// configuration are looked up as entries under "Cursive/", so it has to agree with the default
// prefix of ManPackage.
constexpr char kManConfig[] = "Cursive/cursive.ini";

// A three-stroke word-like trace.
Trace ManWordTrace() {
  // The strokes span x 0 to 220 and y 100 to 180. That is far larger than the few-unit boxes of
  // the dot tests, so a Run on this trace goes on to the feature extractor instead of ending in
  // the punctuation lattice.
  return MakeTrace({Line(0, 100, 60, 180, 30), Line(80, 100, 140, 180, 30),
                    Line(160, 180, 220, 100, 30)});
}

// The frame width of the Con extractor with default options.
uint32_t ManConWidth() {
  // The width is measured from a real extraction instead of being written down, so the test
  // network keeps fitting when the extractor's feature count changes.
  ConFeatureExtractor extractor{testing::Param("extractor = conn\n")};
  std::vector<std::vector<float>> frames;
  FeatureInfo info;
  EXPECT_EQ(extractor.Extract(ManWordTrace(), &frames, &info), kSuccess);
  EXPECT_FALSE(frames.empty());
  // EXPECT_FALSE does not stop the function, so the empty case still needs a return value that
  // avoids reading frames[0].
  return frames.empty() ? 1u : static_cast<uint32_t>(frames[0].size());
}

// "Cursive/" package: configuration, Con feature configuration and network.
RecPackage ManPackage(const std::string& config, const std::string& prefix = "Cursive/") {
  // All three entries share one prefix because the configuration names the other two by bare file
  // name. Tests that need a broken or different entry overwrite it after this call, since a later
  // Put under the same name replaces the content.
  RecPackage package;
  package.Put(prefix + "cursive.ini", config);
  package.Put(prefix + "feature.ini", "extractor = conn\n");
  package.Put(prefix + "model.dnn", testing::RecModelBytes(ManConWidth(), testing::RecLabels()));
  return package;
}

// Only the two required keys are present, so optional ones such as disable_using_search_block and
// delaystroke can be appended by a test.
constexpr char kManPlainConfig[] = "feature = feature.ini\ndnn_path = model.dnn\n";

TEST(ManRecognizerTest, InitializeBuildsTheNamedComponents) {
  RecPackage package = ManPackage(kManPlainConfig);
  ManRecognizer recognizer;
  EXPECT_EQ(recognizer.Reserved(), kSuccess);
  ASSERT_EQ(recognizer.Initialize(RecSetting(testing::kRecAllOptions), package.data(), kManConfig),
            kSuccess);
  // These two checks are ASSERTs because the type check below dereferences the extractor.
  ASSERT_NE(recognizer.network(), nullptr);
  ASSERT_NE(recognizer.extractor(), nullptr);
  EXPECT_EQ(recognizer.extractor()->GetType(), FeatureParam::kConn);
  EXPECT_EQ(recognizer.config_path(), kManConfig);
  // The count is 1 after the first Initialize. SecondInitializeReplacesTheComponents expects the
  // same number after a repeat, which rules out appending.
  EXPECT_EQ(recognizer.searcher().searchers.Size(), 1u);
  EXPECT_EQ(recognizer.searcher().search_block_mode, MultiSearcher::kUseSearchBlock);
  EXPECT_EQ(recognizer.searcher().separator_class, 0);  // the " " class
  EXPECT_EQ(recognizer.searcher().encoding.offset, -1);
}

struct ManConfigCase {
  const char* name;
  std::string config;
  std::string feature;  // the feature entry's text
  // For rows expecting kFailure the mode field below is a filler 0 and is not compared.
  Result result;
  int search_block_mode;  // checked on success
};

TEST(ManRecognizerTest, ConfigurationRules) {
  const std::string base = kManPlainConfig;
  // Several rows work by contrast. The colon keys name entries that do not exist, so reading them
  // would fail. The repeated INI key has the same value both times, so only the repetition can
  // cause the failure. The network row points dnn_path at feature.ini, an entry that is found but
  // whose text is no network, which separates a failed build from a failed lookup.
  const ManConfigCase cases[] = {
      {"exact true disables search blocks", base + "disable_using_search_block = true\n",
       "extractor = conn\n", kSuccess, MultiSearcher::kNoSearchBlock},
      {"True differs in case", base + "disable_using_search_block = True\n", "extractor = conn\n",
       kSuccess, MultiSearcher::kUseSearchBlock},
      {"TRUE differs in case", base + "disable_using_search_block = TRUE\n", "extractor = conn\n",
       kSuccess, MultiSearcher::kUseSearchBlock},
      {"colon keys are skipped", base + ":dnn_path = missing.dnn\n:feature = none\n",
       "extractor = conn\n", kSuccess, MultiSearcher::kUseSearchBlock},
      {"unknown keys are ignored", base + "colour = blue\n", "extractor = conn\n", kSuccess,
       MultiSearcher::kUseSearchBlock},
      // The configuration reader keeps one value per key; for JSON the later
      // entry replaces the earlier one, INI refuses a repeated key.
      {"json repeated key", R"({"feature": "none.ini", "dnn_path": "model.dnn", "feature": "feature.ini"})",
       "extractor = conn\n", kSuccess, MultiSearcher::kUseSearchBlock},
      {"json repeated key, missing entry last",
       R"({"feature": "feature.ini", "dnn_path": "model.dnn", "feature": "none.ini"})",
       "extractor = conn\n", kFailure, 0},
      {"ini repeated key", base + "feature = feature.ini\n", "extractor = conn\n", kFailure, 0},
      {"feature without extractor", base, "radius = 3\n", kFailure, 0},
      {"unknown extractor", base, "extractor = cnn\n", kFailure, 0},
      {"no feature", "dnn_path = model.dnn\n", "extractor = conn\n", kFailure, 0},
      {"no dnn_path", "feature = feature.ini\n", "extractor = conn\n", kFailure, 0},
      {"missing network entry", "feature = feature.ini\ndnn_path = none.dnn\n",
       "extractor = conn\n", kFailure, 0},
      {"network that does not build", "feature = feature.ini\ndnn_path = feature.ini\n",
       "extractor = conn\n", kFailure, 0},
      {"missing delay-stroke entry", base + "delaystroke = none.model\n", "extractor = conn\n",
       kFailure, 0},
      {"unreadable configuration", "= = =\n[[[\n", "extractor = conn\n", kFailure, 0},
  };
  for (const ManConfigCase& c : cases) {
    // The package is rebuilt for each row, so a replaced feature entry cannot carry over into the
    // next case.
    RecPackage package = ManPackage(c.config);
    package.Put("Cursive/feature.ini", c.feature);
    // The capture has to exist before Initialize runs, and its scope is one row, so a message
    // logged for an earlier case cannot satisfy a later check.
    dnn::testing::HwrLines log;
    ManRecognizer recognizer;
    EXPECT_EQ(recognizer.Initialize(RecSetting(testing::kRecAllOptions), package.data(), kManConfig),
              c.result)
        << c.name;
    if (c.result == kSuccess) {
      EXPECT_EQ(recognizer.searcher().search_block_mode, c.search_block_mode) << c.name;
      // The separator class follows the mode: with search blocks it is the index of the " " label,
      // 0, and without them it is -1, meaning that no class separates blocks.
      EXPECT_EQ(recognizer.searcher().separator_class,
                c.search_block_mode == MultiSearcher::kNoSearchBlock ? -1 : 0)
          << c.name;
    } else {
      // The message is matched in two pieces, which leaves whatever stands between the opening
      // bracket and "->Initialize" unchecked.
      EXPECT_TRUE(log.Contains("manrecognizer(")) << c.name;
      EXPECT_TRUE(log.Contains("->Initialize: Error Code:0x00000001")) << c.name;
    }
  }
}

TEST(ManRecognizerTest, DelayStrokeModelReachesTheExtractor) {
  // A linear two-class LIBSVM model over the 74 stroke features.
  const std::string svm_model =
      "svm_type c_svc\nkernel_type linear\nnr_class 2\ntotal_sv 2\nrho 0\nlabel 1 0\n"
      "nr_sv 1 1\nSV\n1 73:1\n-1 73:-1\n";
  // The model's two support vectors make the decision value 1 * x73 + (-1) * (-x73) = 2 * x73. A
  // feature 73 of 0.5 gives 1, which is positive and selects the first label, 1.
  RecPackage package = ManPackage(std::string(kManPlainConfig) + "delaystroke = ds.model\n");
  package.Put("Cursive/ds.model", svm_model);
  ManRecognizer recognizer;
  ASSERT_EQ(recognizer.Initialize(RecSetting(testing::kRecAllOptions), package.data(), kManConfig),
            kSuccess);
  ASSERT_NE(recognizer.extractor(), nullptr);
  EXPECT_NE(recognizer.extractor()->delay_stroke_classifier(), nullptr);
  LineLattice lattice;
  const Trace ink = ManWordTrace();
  // Loading the classifier is not enough. This run also shows that extraction and search complete
  // with it in place.
  EXPECT_EQ(recognizer.Run(&ink, nullptr, &lattice), kSuccess);

  RecPackage plain = ManPackage(kManPlainConfig);
  ManRecognizer without;
  ASSERT_EQ(without.Initialize(RecSetting(testing::kRecAllOptions), plain.data(), kManConfig),
            kSuccess);
  // Without the delaystroke key the classifier is absent and Initialize still succeeds, so callers
  // must expect a null pointer here.
  EXPECT_EQ(without.extractor()->delay_stroke_classifier(), nullptr);

  package.Put("Cursive/ds.model", "svm_type c_svc\nkernel_type bent\n");
  // A delay-stroke model that is named but does not parse fails the whole Initialize. It is not
  // treated like the optional key being absent.
  ManRecognizer broken;
  EXPECT_EQ(broken.Initialize(RecSetting(testing::kRecAllOptions), package.data(), kManConfig),
            kFailure);
}

TEST(ManRecognizerTest, FeatureConfigurationWithoutExtractorLeavesNoExtractor) {
  RecPackage package = ManPackage(kManPlainConfig);
  package.Put("Cursive/feature.ini", "radius = 3\n");
  ManRecognizer recognizer;
  EXPECT_EQ(recognizer.Initialize(RecSetting(testing::kRecAllOptions), package.data(), kManConfig),
            kFailure);
  // The failed Initialize leaves a null extractor, so code that reads extractor() after a failure
  // has to check it.
  EXPECT_EQ(recognizer.extractor(), nullptr);
  // And a later Run refuses instead of reaching for the missing parts.
  LineLattice lattice;
  const Trace ink = ManWordTrace();
  // Run has to detect the unfinished state by itself, because nothing stops a caller from ignoring
  // the result of Initialize.
  EXPECT_EQ(recognizer.Run(&ink, nullptr, &lattice), kFailure);
  EXPECT_TRUE(lattice.empty());
}

TEST(ManRecognizerTest, MissingOrNullEntriesFail) {
  // Three entries times two kinds of damage give six cases. Each starts from a complete package,
  // so exactly one entry is wrong at a time.
  for (const char* entry : {"Cursive/cursive.ini", "Cursive/feature.ini", "Cursive/model.dnn"}) {
    for (bool null_block : {false, true}) {
      RecPackage package = ManPackage(kManPlainConfig);
      // A null entry is present under its name but has no data block, so a lookup that only tests
      // for the name would let it through.
      if (null_block) {
        package.PutNull(entry);
      } else {
        package.Remove(entry);
      }
      ManRecognizer recognizer;
      EXPECT_EQ(
          recognizer.Initialize(RecSetting(testing::kRecAllOptions), package.data(), kManConfig),
          kFailure)
          << entry << (null_block ? " null" : " absent");
    }
  }
  // Here there is no package at all, so even the configuration itself cannot be found.
  ManRecognizer without_package;
  EXPECT_EQ(without_package.Initialize(RecSetting(0), ResourceData(), kManConfig), kFailure);
}

TEST(ManRecognizerTest, EntriesAreNamedFromTheLastDirectory) {
  // "MultiRecognizer/sub/cursive.ini": values name entries "sub/<value>".
  const std::string config = "MultiRecognizer/sub/cursive.ini";
  // The helper fills "sub/", where the values are resolved, while the configuration is stored
  // separately under its full path. Both places are needed: with value feature.ini the lookup is
  // for "sub/feature.ini".
  RecPackage good = ManPackage(kManPlainConfig, "sub/");
  good.Put(config, kManPlainConfig);
  ManRecognizer recognizer;
  EXPECT_EQ(recognizer.Initialize(RecSetting(testing::kRecAllOptions), good.data(), config),
            kSuccess);

  // Everything now lies under the full directory. The configuration is found, but
  // "sub/feature.ini" is not, so Initialize fails. This proves there is no fallback to the full
  // path.
  RecPackage full = ManPackage(kManPlainConfig, "MultiRecognizer/sub/");
  ManRecognizer other;
  EXPECT_EQ(other.Initialize(RecSetting(testing::kRecAllOptions), full.data(), config), kFailure);
}

TEST(ManRecognizerTest, SecondInitializeReplacesTheComponents) {
  // The first configuration deliberately sets a non-default mode, so that a leftover from it would
  // be visible after the second Initialize.
  RecPackage package =
      ManPackage(std::string(kManPlainConfig) + "disable_using_search_block = true\n");
  ManRecognizer recognizer;
  ASSERT_EQ(recognizer.Initialize(RecSetting(testing::kRecAllOptions), package.data(), kManConfig),
            kSuccess);
  EXPECT_EQ(recognizer.searcher().search_block_mode, MultiSearcher::kNoSearchBlock);
  package.Put(kManConfig, kManPlainConfig);
  ASSERT_EQ(recognizer.Initialize(RecSetting(testing::kRecAllOptions), package.data(), kManConfig),
            kSuccess);
  // A size of 2 here would mean that the second Initialize had added a searcher to the old list.
  EXPECT_EQ(recognizer.searcher().searchers.Size(), 1u);
  // The second configuration does not mention the key, so the mode must return to its default and
  // not keep the earlier kNoSearchBlock.
  EXPECT_EQ(recognizer.searcher().search_block_mode, MultiSearcher::kUseSearchBlock);
}

class ManDotTest : public ::testing::Test {
 protected:
  // The options vary per test, so this is a call and not SetUp. A failing ASSERT_EQ in here leaves
  // only this helper; the test body would still go on.
  void Init(int options) {
    package_ = ManPackage(kManPlainConfig);
    ASSERT_EQ(recognizer_.Initialize(RecSetting(options), package_.data(), kManConfig), kSuccess);
  }
  // Declared before the recognizer, the package is destroyed after it, so its entries outlive
  // every Run of the fixture.
  RecPackage package_;
  ManRecognizer recognizer_;
};

TEST_F(ManDotTest, DotWithSymbolsGivesThePunctuationLattice) {
  Init(testing::kRecAllOptions);
  // Three strokes inside a 5 x 4 box.
  const Trace dot = MakeTrace({Line(10, 20, 12, 21, 3), Line(13, 22, 14, 23, 2),
                               Line(11, 24, 15, 24, 2)});
  LineLattice lattice;
  // The dot is answered with one ready-made block of dimension 1, so the checks below can expect
  // exact scores instead of ranges.
  ASSERT_EQ(recognizer_.Run(&dot, nullptr, &lattice), kSuccess);
  ASSERT_EQ(lattice.size(), 1u);
  ASSERT_EQ(lattice[0].Dimension(), 1u);
  const RecoBlock& block = lattice[0].At(0, 0);
  // The box is the smallest and largest coordinate over all three strokes: x from 10 to 15, y from
  // 20 to 24.
  EXPECT_EQ(block.box, (Rect{10, 20, 15, 24}));
  EXPECT_EQ(block.flag, 0);
  // The block's own stroke list stays empty; the strokes are carried by the candidates, as in the
  // lattices that ManCheckLattice examines.
  EXPECT_TRUE(block.strokes.empty());
  EXPECT_EQ(block.weight, 1.0);
  ASSERT_EQ(block.candidates.size(), 2u);
  EXPECT_EQ(block.candidates[0].text, L".");
  EXPECT_EQ(block.candidates[0].score, 4000.0);
  EXPECT_EQ(block.candidates[1].text, L",");
  EXPECT_EQ(block.candidates[1].score, 1000.0);
  // Both candidates explain the whole ink, so each must list all three strokes and not only the
  // first.
  for (const hwr::Candidate& c : block.candidates) {
    EXPECT_EQ(c.stroke_count, 3);
    EXPECT_EQ(c.strokes, (std::vector<unsigned int>{0, 1, 2}));
    EXPECT_EQ(c.value, 0);
    EXPECT_TRUE(c.sub_strokes.empty());
  }
}

TEST_F(ManDotTest, DotWithoutSymbolsGivesNothing) {
  // With only these two options the dot has no symbol to offer. Run still reports success and
  // appends nothing, so callers cannot take success to mean that a block was added.
  Init(0x1 | 0x2);
  const Trace dot = MakeTrace({Line(10, 20, 12, 21, 3)});
  LineLattice lattice(1);  // the caller's earlier entry stays as it is
  EXPECT_EQ(recognizer_.Run(&dot, nullptr, &lattice), kSuccess);
  ASSERT_EQ(lattice.size(), 1u);
  EXPECT_EQ(lattice[0].Dimension(), 0u);
}

TEST_F(ManDotTest, EmptyTraceCountsAsADot) {
  Init(testing::kRecAllOptions);
  const Trace empty;
  LineLattice lattice;
  ASSERT_EQ(recognizer_.Run(&empty, nullptr, &lattice), kSuccess);
  ASSERT_EQ(lattice.size(), 1u);
  const RecoBlock& block = lattice[0].At(0, 0);
  // With no points to measure, the box must be all zeros and not the extreme start values of a
  // minimum and maximum search.
  EXPECT_EQ(block.box, (Rect{0, 0, 0, 0}));
  ASSERT_EQ(block.candidates.size(), 2u);
  // The punctuation candidates are produced even without ink, so a consumer must cope with
  // candidates that own no strokes.
  EXPECT_EQ(block.candidates[0].stroke_count, 0);
  EXPECT_TRUE(block.candidates[0].strokes.empty());
}

TEST_F(ManDotTest, LastStrokeWithoutEndMarkCounts) {
  Init(testing::kRecAllOptions);
  // The false argument leaves the second stroke without its end mark. Counting end marks alone
  // would give only stroke 0, while the expected list is 0 and 1.
  const Trace dot = MakeTrace({Line(1, 1, 2, 2, 2), Line(3, 3, 4, 4, 2)}, false);
  LineLattice lattice;
  ASSERT_EQ(recognizer_.Run(&dot, nullptr, &lattice), kSuccess);
  EXPECT_EQ(lattice[0].At(0, 0).candidates[0].strokes, (std::vector<unsigned int>{0, 1}));
}

TEST(ManRecognizerTest, ExtractorFailureIsLoggedAndLeavesTheLattice) {
  RecPackage package;
  package.Put("Cursive/cursive.ini", kManPlainConfig);
  // L7 with a radius of 0 cannot build frames.
  package.Put("Cursive/feature.ini", "extractor = l7\nradius = 0\n");
  package.Put("Cursive/model.dnn", testing::RecModelBytes(6, testing::RecLabels()));
  ManRecognizer recognizer;
  // The radius of 0 is not rejected here; it only shows up when frames are built in Run. The
  // network width of 6 plays no part, because extraction fails first.
  ASSERT_EQ(recognizer.Initialize(RecSetting(testing::kRecAllOptions), package.data(), kManConfig),
            kSuccess);
  dnn::testing::HwrLines log;
  // Starting with two entries makes it visible if a failed Run clears the caller's lattice or
  // appends to it.
  LineLattice lattice(2);
  const Trace ink = ManWordTrace();
  EXPECT_EQ(recognizer.Run(&ink, nullptr, &lattice), kFailure);
  EXPECT_EQ(lattice.size(), 2u);
  EXPECT_TRUE(log.Contains("manrecognizer("));
  EXPECT_TRUE(log.Contains("->Run: FeatureExtracter Failed"));
}

TEST(ManRecognizerTest, WrongFrameWidthIsACalculationFailure) {
  RecPackage package = ManPackage(kManPlainConfig);
  package.Put("Cursive/model.dnn", testing::RecModelBytes(ManConWidth() + 1, testing::RecLabels()));
  ManRecognizer recognizer;
  // Initialize does not compare the network's input width with the extractor's. A network one
  // value too wide loads and is refused only when Run calculates.
  ASSERT_EQ(recognizer.Initialize(RecSetting(testing::kRecAllOptions), package.data(), kManConfig),
            kSuccess);
  dnn::testing::HwrLines log;
  LineLattice lattice;
  const Trace ink = ManWordTrace();
  EXPECT_EQ(recognizer.Run(&ink, nullptr, &lattice), kFailure);
  EXPECT_TRUE(log.Contains("->Run: calculation failed"));
  EXPECT_TRUE(lattice.empty());
}

// --- Word-block spaces -----------------------------------------------------

constexpr uint64_t kManSpace = 0;

// A record with these stroke ranges and no stroke map (the line's strokes
// in the extractor's order).
FeatureInfo ManRanges(const std::vector<TimeRange>& ranges) {
  FeatureInfo info;
  // Only the ranges are filled in. With stroke_index left empty, range i belongs to line stroke i.
  for (const TimeRange& r : ranges) info.ranges.PushBack(r);
  return info;
}

// 20 frames x 3 classes; strokes 0 and 1 have midpoints 4 and 15.
struct ManSpaceCase {
  const char* name;
  WordGrouping groups;
  std::vector<std::pair<uint64_t, float>> space;  // (frame, space probability)
  int64_t forced;                                 // frame forced to space, or -1
};

TEST(ManWordSpacesTest, GapFrameRules) {
  // Midpoints use whole frames: (2 + 7) / 2 = 4 and (12 + 19) / 2 = 15. The gap searched for a
  // space therefore runs from frame 4 to frame 15, both included. The third stroke has no frames
  // and so no midpoint.
  const FeatureInfo ranges = ManRanges({{2, 7}, {12, 19}, TimeRange::NoFrame()});
  // The rows place the threshold between 0.0009, which is left alone, and 0.002, which is forced.
  // Where a bad or empty block ends the collection, only the first span remains, and one span has
  // no gap. In the last row the index 9 cuts the first block down to stroke 0, and the next block
  // still supplies stroke 1, so the gap is intact.
  const ManSpaceCase cases[] = {
      {"below the threshold", {{0}, {1}}, {{10, 0.0005f}, {11, 0.0009f}}, -1},
      {"highest frame of the gap", {{0}, {1}}, {{10, 0.002f}, {11, 0.3f}}, 11},
      {"tie takes the earlier frame", {{0}, {1}}, {{9, 0.3f}, {12, 0.3f}}, 9},
      {"gap ends are included", {{0}, {1}}, {{4, 0.5f}, {10, 0.1f}}, 4},
      {"outside the gap is not looked at", {{0}, {1}}, {{3, 0.9f}, {16, 0.9f}}, -1},
      {"one word block", {{0, 1}}, {{10, 0.5f}}, -1},
      {"negative first index ends collection", {{0}, {static_cast<unsigned>(-1)}, {1}},
       {{10, 0.5f}}, -1},
      {"index beyond the strokes ends collection", {{0}, {7}, {1}}, {{10, 0.5f}}, -1},
      {"empty block ends collection", {{0}, {}, {1}}, {{10, 0.5f}}, -1},
      {"a stroke without frames takes no part", {{0}, {2, 1}}, {{10, 0.5f}}, 10},
      {"a block of frameless strokes has no span", {{0}, {2}, {1}}, {{10, 0.5f}}, 10},
      {"invalid index inside a block ends that block", {{0, 9, 1}, {1}}, {{10, 0.5f}}, 10},
  };
  for (const ManSpaceCase& c : cases) {
    // Space starts at probability 0 in every frame, so only the frames listed in a row can be
    // chosen.
    RecPosteriors post(20, 3, 0.0f);
    for (uint64_t t = 0; t < 20; ++t) post.Set(t, 1, 0.6f);
    for (const auto& [t, p] : c.space) post.Set(t, kManSpace, p);
    const std::vector<Prob> before = post.cells;
    // The 3 is the line's stroke count and bounds the indices in the groups: 7 and 9 are beyond
    // it, while 2 is valid although it has no frames.
    ForceWordBlockSpaces(c.groups, ranges, 3, static_cast<int32_t>(kManSpace), &post.view);
    for (uint64_t t = 0; t < 20; ++t) {
      for (uint64_t k = 0; k < 3; ++k) {
        const Prob& got = post.cells[t * 3 + k];
        // A forced frame becomes certain: space gets 1 with logarithm 0, the other classes get 0
        // with kLogZero. Both fields of each cell have to be rewritten together, or readers of the
        // two forms would disagree.
        if (static_cast<int64_t>(t) == c.forced) {
          EXPECT_EQ(got.value, k == kManSpace ? 1.0f : 0.0f) << c.name << " frame " << t;
          EXPECT_EQ(got.log_value, k == kManSpace ? 0.0f : Prob::kLogZero) << c.name;
        } else {
          EXPECT_EQ(got.log_value, before[t * 3 + k].log_value) << c.name << " frame " << t;
        }
      }
    }
  }
}

TEST(ManWordSpacesTest, EarlierSpansStillTakePart) {
  // Spans 0 and 1 take part; the third block starts with a bad index, so
  // block 3 after it is never reached.
  const FeatureInfo ranges = ManRanges({{0, 2}, {6, 8}, {12, 14}});
  // The uniform 0.01 is above the threshold, so every frame of a gap ties and the earliest one
  // wins.
  RecPosteriors post(16, 2, 0.01f);
  const WordGrouping groups = {{0}, {1}, {5}, {2}};
  ForceWordBlockSpaces(groups, ranges, 3, 0, &post.view);
  // Cells are stored frame by frame, so frame 1 of two classes begins at 1 * 2, and class 0 is the
  // space.
  EXPECT_EQ(post.cells[1 * 2].log_value, 0.0f);  // first frame of the gap 1..7
  for (uint64_t t = 8; t < 16; ++t) EXPECT_EQ(post.cells[t * 2].value, 0.01f) << t;
}

TEST(ManWordSpacesTest, FramesBeyondTheOutputAreNeverRead) {
  // Ranges past the view (an extractor whose ranges do not fit the network's
  // output) and the point mapper's no-point value must not index the view.
  const FeatureInfo ranges =
      ManRanges({{0, 2}, {2147483647u, 2147483647u}, {40, 60}, {4, 6}});
  RecPosteriors post(8, 2, 0.5f);
  // The middle two spans lie beyond the 8 frames and drop out without ending the collection.
  // Blocks 0 and 3 then become neighbours with midpoints 1 and 5.
  ForceWordBlockSpaces({{0}, {1}, {2}, {3}}, ranges, 4, 0, &post.view);
  EXPECT_EQ(post.cells[1 * 2].log_value, 0.0f);  // gap 1..5 between spans 0 and 3
  // The copy is taken after the first call, so the two calls below must leave every cell as it is
  // now.
  const std::vector<Prob> before = post.cells;
  ForceWordBlockSpaces({{0}, {1}}, ranges, 4, 2, &post.view);  // class outside the view
  ForceWordBlockSpaces({{0}, {3}}, ranges, 4, -1, &post.view);  // no space class
  for (size_t k = 0; k < before.size(); ++k) EXPECT_EQ(post.cells[k].log_value, before[k].log_value);
}

TEST(ManWordSpacesTest, StrokesAreFoundThroughTheExtractorsOrder) {
  // The extractor measured line stroke 1 first and line stroke 0 second;
  // line stroke 2 it did not measure.
  FeatureInfo info = ManRanges({{12, 19}, {2, 7}});
  // Entry i names the line stroke that range i was measured from. Range 0, frames 12 to 19, is
  // line stroke 1, and range 1, frames 2 to 7, is line stroke 0. Reading the ranges in line order
  // would swap the two.
  info.stroke_index = {1, 0};
  RecPosteriors post(20, 2, 0.1f);
  post.Set(11, 0, 0.3f);
  ForceWordBlockSpaces({{0}, {1}}, info, 3, 0, &post.view);
  EXPECT_EQ(post.cells[11 * 2].log_value, 0.0f);  // gap 4..15 between line strokes 0 and 1

  // A second view is needed because the call above has already rewritten frame 11.
  RecPosteriors unmeasured(20, 2, 0.1f);
  unmeasured.Set(11, 0, 0.3f);
  // Line stroke 2 has no frames: its block has no span, and stroke 3 does
  // not exist, which ends the collection.
  ForceWordBlockSpaces({{1}, {2}, {3}, {0}}, info, 3, 0, &unmeasured.view);
  for (uint64_t t = 0; t < 20; ++t) EXPECT_EQ(unmeasured.Get(t, 0), t == 11 ? 0.3f : 0.1f) << t;
}

// Gaps left to the reading: the frame of the gap is given the entry's word
// end probability (only raised, never lowered), the other classes share the
// rest in their proportions, and the gap is listed for the searcher with
// what a certain break would have made of it.
TEST(ManWordSpacesTest, UncertainGapsAreOpenedNotCut) {
  // Strokes 0 and 1 again give the gap 4 to 15. Stroke 3 has no frames and serves the row with a
  // spanless block between the two.
  const FeatureInfo ranges = ManRanges({{2, 7}, {12, 19}, {30, 31}, TimeRange::NoFrame()});
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    WordGrouping groups;
    // Entry i belongs to the boundary between blocks i and i + 1. It is the logarithm of the odds
    // for a word end, so its probability is 1 / (1 + exp(-entry)).
    WordBreaks breaks;
    float gap_space;     // space probability of frame 11, the gap's best
    float space_after;   // frame 11's space probability afterwards
    bool listed;         // the gap is handed to the searcher
    bool split, forced;  // its verdict, and whether a certain break would cut it
  };
  // Entry 2 gives 0.880797 and entry 1 gives 0.731059. Entry -1 gives about 0.269, below the
  // network's 0.3, so 0.3 stays. The split verdict is true from 0 upwards; forced also needs the
  // original space to pass the threshold, which 0.0005 does not. An infinite or missing entry
  // settles the gap at once, so it is not listed. With -2 and 0 around a spanless block, 0 counts.
  const Case cases[] = {
      {"even odds raise the space to one half", {{0}, {1}}, {0.0f}, 0.3f, 0.5f, true, true, true},
      {"odds of 2", {{0}, {1}}, {2.0f}, 0.3f, 0.880797f, true, true, true},
      {"against a word end, the network's higher space stays", {{0}, {1}}, {-1.0f}, 0.3f, 0.3f,
       true, false, false},
      {"a verdict to break on a frame of almost no space is no cut", {{0}, {1}}, {1.0f}, 0.0005f,
       0.731059f, true, true, false},
      {"certain: forced as without entries", {{0}, {1}}, {inf}, 0.3f, 1.0f, false, false, false},
      {"no word end: left alone", {{0}, {1}}, {-inf}, 0.3f, 0.3f, false, false, false},
      {"an entry missing is a certain break", {{0}, {1}}, {}, 0.3f, 1.0f, false, false, false},
      {"a block without frames between: the larger entry", {{0}, {3}, {1}}, {-2.0f, 0.0f}, 0.3f,
       0.5f, true, true, true},
  };
  for (const Case& c : cases) {
    RecPosteriors post(32, 3, 0.0f);
    for (uint64_t t = 0; t < 32; ++t) post.Set(t, 1, 0.6f);
    post.Set(11, kManSpace, c.gap_space);
    const std::vector<Prob> before = post.cells;
    std::vector<UncertainGapFrame> uncertain;
    // The last two arguments are optional. The earlier tests omit them, and there every gap is
    // treated as a certain break.
    ForceWordBlockSpaces(c.groups, ranges, 4, static_cast<int32_t>(kManSpace), &post.view,
                         &c.breaks, &uncertain);
    EXPECT_NEAR(ProbabilityOf(&post.cells[11 * 3 + kManSpace]), c.space_after, 1e-5) << c.name;
    if (c.space_after < 1.0f) {
      // The letter keeps its share of what the space leaves; the class of
      // probability zero stays zero.
      const float letter = 0.6f * (1.0f - c.space_after) / (1.0f - c.gap_space);
      EXPECT_NEAR(ProbabilityOf(&post.cells[11 * 3 + 1]), letter, 1e-5) << c.name;
      EXPECT_EQ(post.cells[11 * 3 + 2].log_value, Prob::kLogZero) << c.name;
    }
    for (uint64_t t = 0; t < 32; ++t) {
      // Only the gap's best frame may change, whether the gap is forced, raised or left alone.
      if (t == 11) continue;
      for (uint64_t k = 0; k < 3; ++k) {
        EXPECT_EQ(post.cells[t * 3 + k].log_value, before[t * 3 + k].log_value) << c.name << t;
      }
    }
    ASSERT_EQ(uncertain.size(), c.listed ? 1u : 0u) << c.name;
    if (!c.listed) continue;
    EXPECT_EQ(uncertain[0].frame, 11u) << c.name;
    EXPECT_EQ(uncertain[0].split, c.split) << c.name;
    EXPECT_EQ(uncertain[0].forced, c.forced) << c.name;
    ASSERT_EQ(uncertain[0].original.size(), 3u) << c.name;
    for (uint64_t k = 0; k < 3; ++k) {
      // The listed row must be the one from before the space was raised, so it has to be copied
      // before the frame is changed.
      EXPECT_EQ(uncertain[0].original[k].log_value, before[11 * 3 + k].log_value) << c.name;
    }
  }
}

// --- A whole run on real handwriting -----------------------------------------

const std::string kManUnipenRoot =
    std::filesystem::path(std::string(INKORA_TEST_DATA_DIR) + "/../../../hwr/tests/data/unipen")
        .lexically_normal()
        .string();

// The first text line of the category-8 set with `min_strokes` to twice as
// many strokes.
bool ManUnipenLine(size_t min_strokes, hwr::testing::UnipenSample* out) {
  std::vector<std::string> files;
  // The iterator throws if the data directory does not exist, so missing data appears as an
  // exception and not as a false return.
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(kManUnipenRoot + "/data/8")) {
    if (entry.is_regular_file() && entry.path().extension() == ".dat") {
      // The reader is given the root and takes file names relative to it.
      files.push_back(std::filesystem::relative(entry.path(), kManUnipenRoot).string());
    }
  }
  // Directory order is unspecified. Sorting makes every run and machine choose the same sample.
  std::sort(files.begin(), files.end());
  hwr::testing::UnipenReader reader(kManUnipenRoot);
  std::string error;
  for (const std::string& file : files) {
    std::vector<hwr::testing::UnipenSample> read;
    if (!reader.Read(file, &read, &error)) continue;
    for (auto& sample : read) {
      size_t strokes = 0;
      // A stroke ends at an attribute point whose y is odd. Only these marks are counted here, so
      // a last stroke without a mark is missed, unlike in ManStrokeCount.
      for (const Point& p : sample.trace) strokes += Trace::IsAttrib(p) && (p.y & 1) ? 1 : 0;
      if (sample.level == "TEXT" && strokes >= min_strokes && strokes <= 2 * min_strokes) {
        *out = std::move(sample);
        // Returning directly after the move keeps the moved-from sample from being looked at
        // again.
        return true;
      }
    }
  }
  return false;
}

size_t ManStrokeCount(const Trace& trace) {
  size_t count = 0;
  for (size_t i = 0; i < trace.Size(); ++i) {
    const bool ends = Trace::IsAttrib(trace[i]) && (trace[i].y & 1) != 0;
    // The last point closes an open stroke. Joining both conditions keeps a final end mark from
    // counting twice: two points, a mark and two more points give 2 strokes. An empty trace gives
    // 0.
    if (ends || i + 1 == trace.Size()) ++count;
  }
  return count;
}

void ManCheckLattice(const LineLattice& lattice, size_t strokes, const std::string& label) {
  // A multiset keeps repeats, so a stroke claimed by two blocks is seen. A plain set would hide
  // it.
  std::multiset<unsigned int> covered;
  for (const TriangularMatrix<RecoBlock>& block : lattice) {
    const unsigned long n = block.Dimension();
    // The test must stop at dimension 0, because n - 1 below is unsigned and would wrap to a huge
    // index.
    ASSERT_GE(n, 1u) << label;
    for (unsigned long i = 0; i < n; ++i) {
      // Only cells with j at or after i exist in the triangle; cell (i, j) covers the segments
      // from i to j.
      for (unsigned long j = i; j < n; ++j) {
        const RecoBlock& cell = block.At(i, j);
        // The lattice's blocks carry their strokes in their candidates.
        EXPECT_TRUE(cell.strokes.empty()) << label;
        for (const hwr::Candidate& c : cell.candidates) {
          EXPECT_FALSE(c.text.empty()) << label;
          EXPECT_GE(c.score, 0.0) << label;
          // The upper limit of 5000 is widened by one part in ten thousand, to 5000.5, to absorb
          // rounding.
          EXPECT_LE(c.score, 5000.0 * 1.0001) << label;
          EXPECT_TRUE(std::is_sorted(c.strokes.begin(), c.strokes.end())) << label;
          // Candidates of one cell are different readings of the same ink, so their stroke lists
          // must be equal.
          EXPECT_EQ(c.strokes, cell.candidates[0].strokes) << label;
          EXPECT_EQ(c.stroke_count, static_cast<int64_t>(c.strokes.size())) << label;
          for (unsigned int s : c.strokes) EXPECT_LT(s, strokes) << label;
          // Spaces separate blocks and must not turn up inside a reading.
          EXPECT_EQ(c.text.find(L' '), std::wstring::npos) << label;
        }
        for (size_t k = 1; k < cell.candidates.size(); ++k) {
          // Candidates are ordered best first, and equal scores are allowed.
          EXPECT_GE(cell.candidates[k - 1].score, cell.candidates[k].score) << label;
        }
      }
    }
    const RecoBlock& whole = block.At(0, n - 1);
    // The cell spanning the whole block supplies its stroke list through the first candidate, so
    // an empty cell would leave nothing to read.
    ASSERT_FALSE(whole.candidates.empty()) << label;
    covered.insert(whole.candidates[0].strokes.begin(), whole.candidates[0].strokes.end());
  }
  // Every stroke of the line belongs to exactly one block.
  EXPECT_EQ(covered.size(), strokes) << label;
  // The total alone is not proof: strokes 0, 0 and 2 also number three. Counting each index finds
  // both the repeat and the gap.
  for (unsigned int s = 0; s < strokes; ++s) EXPECT_EQ(covered.count(s), 1u) << label << " " << s;
}

TEST(ManRecognizerUnipenTest, RunGivesConsistentLattices) {
  hwr::testing::UnipenSample sample;
  // The limits accept 12 to 24 end marks, enough strokes to fill three word blocks later.
  ASSERT_TRUE(ManUnipenLine(12, &sample));
  const size_t strokes = ManStrokeCount(sample.trace);
  // The network is sized on the synthetic trace but runs on real ink, which relies on the Con
  // frame width not depending on the ink.
  RecPackage package = ManPackage(kManPlainConfig);
  ManRecognizer recognizer;
  ASSERT_EQ(recognizer.Initialize(RecSetting(testing::kRecAllOptions), package.data(), kManConfig),
            kSuccess);

  // Without word blocks: the line is one search block.
  LineLattice lattice;
  ASSERT_EQ(recognizer.Run(&sample.trace, nullptr, &lattice), kSuccess);
  ASSERT_EQ(lattice.size(), 1u);
  ManCheckLattice(lattice, strokes, "no word blocks");
  // Running again gives the same lattice.
  LineLattice again;
  // The same recognizer is used again, so anything kept from the first run would show up as a
  // difference.
  ASSERT_EQ(recognizer.Run(&sample.trace, nullptr, &again), kSuccess);
  ASSERT_EQ(again.size(), lattice.size());
  for (unsigned long i = 0; i < lattice[0].cells.size(); ++i) {
    ASSERT_EQ(again[0].cells[i].candidates.size(), lattice[0].cells[i].candidates.size());
    for (size_t k = 0; k < lattice[0].cells[i].candidates.size(); ++k) {
      EXPECT_EQ(again[0].cells[i].candidates[k].text, lattice[0].cells[i].candidates[k].text);
      // Scores are compared exactly, because the same input through the same network has to repeat
      // to the last bit.
      EXPECT_EQ(again[0].cells[i].candidates[k].score, lattice[0].cells[i].candidates[k].score);
    }
  }

  // Three word blocks: the forced spaces cut the line into three blocks.
  WordGrouping groups(3);
  // The division deals out consecutive strokes evenly. With 12 strokes, 0 to 3 go to block 0, 4 to
  // 7 to block 1 and 8 to 11 to block 2.
  for (unsigned int s = 0; s < strokes; ++s) groups[s * 3 / strokes].push_back(s);
  // The recognizer receives a pointer to the local groups, which must stay alive for the Run
  // below.
  recognizer.set_word_grouping(&groups);
  LineLattice words;
  ASSERT_EQ(recognizer.Run(&sample.trace, nullptr, &words), kSuccess);
  EXPECT_EQ(words.size(), 3u);
  ManCheckLattice(words, strokes, "three word blocks");
  // The groups are destroyed before the recognizer, so the pointer is withdrawn while it is still
  // valid.
  recognizer.set_word_grouping(nullptr);
}

std::unique_ptr<FeatureExtractor> ManMakeExtractor(const FeatureParam& param) {
  switch (param.type) {
    case FeatureParam::kSlice:
      return std::make_unique<SliceFeatureExtractor>(param);
    case FeatureParam::kL7:
      return std::make_unique<L7FeatureExtractor>(param);
    case FeatureParam::kOffline:
      return std::make_unique<OfflineFeatureExtractor>(param);
    // Conn has no case of its own and shares the default with any other type.
    default:
      return std::make_unique<ConFeatureExtractor>(param);
  }
}

TEST(ManRecognizerUnipenTest, EveryExtractorRuns) {
  hwr::testing::UnipenSample sample;
  ASSERT_TRUE(ManUnipenLine(12, &sample));
  const size_t strokes = ManStrokeCount(sample.trace);
  // Con is not in the list because the test above already runs it on the same kind of sample.
  for (const char* feature : {"extractor = slice\n", "extractor = l7\n", "extractor = offline\n"}) {
    // The helper's Con feature entry and Con-sized network are both replaced before Initialize.
    RecPackage probe = ManPackage(kManPlainConfig);
    probe.Put("Cursive/feature.ini", feature);
    // The network's width comes from a first extraction with the same
    // configuration.
    std::unique_ptr<FeatureExtractor> sizing = ManMakeExtractor(testing::Param(feature));
    std::vector<std::vector<float>> frames;
    FeatureInfo info;
    ASSERT_EQ(sizing->Extract(sample.trace, &frames, &info), kSuccess) << feature;
    // An empty result would make the width below read past the vector, so the test stops here.
    ASSERT_FALSE(frames.empty()) << feature;
    const uint32_t width = static_cast<uint32_t>(frames[0].size());
    ManRecognizer recognizer;
    // The network can be stored only after the sizing extraction has given its width, and it must
    // be in the package before Initialize reads it.
    probe.Put("Cursive/model.dnn", testing::RecModelBytes(width, testing::RecLabels()));
    ASSERT_EQ(recognizer.Initialize(RecSetting(testing::kRecAllOptions), probe.data(), kManConfig),
              kSuccess)
        << feature;
    LineLattice lattice;
    ASSERT_EQ(recognizer.Run(&sample.trace, nullptr, &lattice), kSuccess) << feature;
    // No word grouping is set, so the line stays one search block whichever extractor made the
    // frames.
    ASSERT_EQ(lattice.size(), 1u) << feature;
    ManCheckLattice(lattice, strokes, feature);
  }
}

}  // namespace
}  // namespace man_recognizer_test
}  // namespace varnel::hwr::cursive
