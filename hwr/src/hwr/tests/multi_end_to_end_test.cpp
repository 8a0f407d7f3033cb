// Whole lines of real handwriting through a package naming
// "MultiRecognizer": two cursive sub-recognizers, the random-forest word
// extractor, the block aligner, the result combiner and the language-model
// sentence searcher all take part, and the sentences name the strokes of the
// ink that was passed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/cursive/main/man_recognizer.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"
#include "hwr/src/hwr/api/v1/lexical_unit.h"
#include "hwr/src/hwr/api/v1/engine.h"
#include "hwr/src/hwr/sentence_searcher/hwrlm_searcher.h"
#include "hwr/src/hwr/tests/multi_package.h"
#include "hwr/src/hwr/tests/multi_test_support.h"
#include "hwr/src/hwr/tests/multi_unipen_lines.h"
#include "hwr/src/hwr/word_extractor/rf_word_extractor.h"

namespace varnel::hwr {
namespace {

using multi_testing::OutOfOrderLine;
using Trace = TraceBase<Point>;

SettingPtr EndToEndSetting() {
  auto setting = boost::make_shared<InternalSettingBase>();
  setting->ink_type = InkContext::kType3;
  setting->locale = LocaleCode::en_US;
  setting->locale_option = LocaleOption::Option(0x1 | 0x2 | 0x20 | 0x40);
  setting->symbol_list = L".,";
  setting->default_symbols = false;  // a lexical unit is attached
  setting->candidate_count = 10;
  return setting;
}

// The trained test package (network, word-gap forest, language model) as a
// resource map, its configuration naming its cursive recognizer twice. The
// package's word-gap configuration breaks words at a simple majority of the
// forest's votes (threshold 0.5).
ResourceData TrainedPackageResources() {
  const std::filesystem::path root =
      std::filesystem::path(INKORA_TEST_DATA_DIR) / "cursive" / "en_US.hdb";
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    entries[std::filesystem::relative(entry.path(), root).generic_string()] = bytes.str();
  }
  auto& ini = entries["MultiRecognizer/multi.ini"];
  const size_t at = ini.find("libcursive=");
  if (at != std::string::npos) {
    const size_t end = ini.find('\n', at);
    const std::string name = ini.substr(at + 11, end - at - 11);
    ini.replace(at, end - at, "libcursive=" + name + "," + name);
  }
  return testing::MakeResources(entries);
}

// The placed words a stroke list touches, ascending.
std::vector<size_t> PlacedWords(const OutOfOrderLine& line, const std::vector<unsigned int>& strokes) {
  std::vector<size_t> words;
  for (unsigned int s : strokes) {
    if (s < line.word_of_stroke.size()) words.push_back(line.word_of_stroke[s]);
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// Lists in reading order: no placed word of one list lies right of a placed
// word of the next (the ink was entered right word first).
bool InReadingOrder(const OutOfOrderLine& line,
                    const std::vector<std::vector<unsigned int>>& lists) {
  size_t last = 0;
  bool any = false;
  for (const std::vector<unsigned int>& strokes : lists) {
    const std::vector<size_t> words = PlacedWords(line, strokes);
    if (words.empty()) continue;
    if (any && words.front() < last) return false;
    last = words.back();
    any = true;
  }
  return true;
}

// A cursive recognizer may read neighbouring words of the grouping as one
// block, so a candidate may span placed words; groups and sentences keep to
// reading order in the input's stroke numbers.
void ExpectEveryStage(const ResourceData& resources) {
  MultiRecognizer multi;
  ASSERT_EQ(kSuccess, multi.Initialize(EndToEndSetting(), resources));
  // Set-up: two cursive recognizers, the forest word extractor and the
  // language-model searcher.
  ASSERT_EQ(2u, multi.sub_recognizers().size());
  for (const auto& sub : multi.sub_recognizers()) {
    EXPECT_NE(nullptr, dynamic_cast<cursive::ManRecognizer*>(sub.get()));
  }
  EXPECT_NE(nullptr, dynamic_cast<RfWordExtractor*>(multi.word_extractor().get()));
  ASSERT_EQ(1u, multi.sentence_searchers().Size());
  EXPECT_NE(nullptr, dynamic_cast<HwrlmSearcher*>(multi.sentence_searchers().modules[0].get()));

  const std::vector<OutOfOrderLine> lines = multi_testing::MultiOutOfOrderLines(3, 1);
  ASSERT_EQ(1u, lines.size());
  for (const OutOfOrderLine& line : lines) {
    SCOPED_TRACE(line.labels);
    const size_t strokes = line.strokes.size();
    Trace ink = line.trace;
    DataMap data;
    ASSERT_EQ(kSuccess, multi.Run(&ink, &data, nullptr));

    // Word extraction: every stroke in one word, at least one per placed word.
    size_t grouped = 0;
    for (const auto& word : multi.word_grouping()) grouped += word.size();
    EXPECT_EQ(strokes, grouped);
    EXPECT_GE(multi.word_grouping().size(), 3u);

    // Alignment and fusion: chunks of whole words (the aligner joins words
    // where the two readings do not share a gap) in reading order, every
    // candidate naming input strokes, equal texts merged.
    const LineLattice& lattice = multi.line_lattice();
    EXPECT_GE(lattice.size(), 1u);
    EXPECT_LE(lattice.size(), multi.word_grouping().size());
    size_t candidates = 0;
    std::vector<std::vector<unsigned int>> group_strokes;
    for (const TriangularMatrix<RecoBlock>& group : lattice) {
      group_strokes.emplace_back();
      for (const RecoBlock& cell : group.cells) {
        std::set<std::wstring> texts;
        for (const Candidate& c : cell.candidates) {
          ++candidates;
          EXPECT_TRUE(texts.insert(c.text).second);
          group_strokes.back().insert(group_strokes.back().end(), c.strokes.begin(),
                                      c.strokes.end());
          EXPECT_TRUE(std::is_sorted(c.strokes.begin(), c.strokes.end()));
          EXPECT_GE(c.score, 0.0);
          EXPECT_LE(c.score, 5000.0);
        }
      }
    }
    EXPECT_GT(candidates, 0u);
    EXPECT_TRUE(InReadingOrder(line, group_strokes));

    // Sentence search: sentences of words in reading order, no stroke named
    // twice.
    Readings sentences;
    ASSERT_EQ(kSuccess, multi.SearchSentence(&sentences));
    ASSERT_FALSE(sentences.empty());
    for (const std::vector<Candidate>& sentence : sentences) {
      ASSERT_FALSE(sentence.empty());
      std::vector<unsigned int> named;
      std::vector<std::vector<unsigned int>> words;
      for (const Candidate& word : sentence) {
        // The language model scores whole paths: every word of a sentence
        // carries its path's score.
        EXPECT_EQ(sentence.front().score, word.score);
        EXPECT_FALSE(word.text.empty());
        words.push_back(word.strokes);
        named.insert(named.end(), word.strokes.begin(), word.strokes.end());
      }
      EXPECT_TRUE(InReadingOrder(line, words));
      std::sort(named.begin(), named.end());
      EXPECT_EQ(named.end(), std::adjacent_find(named.begin(), named.end()));
      for (unsigned int s : named) EXPECT_LT(s, strokes);
    }
  }
}

TEST(MultiRecognizerEndToEnd, OutOfOrderUnipenLinesThroughEveryStage) {
  ExpectEveryStage(multi_testing::MultiPackageResources());
}

TEST(MultiRecognizerEndToEnd, TrainedPackageWithTwoCursiveRecognizers) {
  ExpectEveryStage(TrainedPackageResources());
}

TEST(MultiRecognizerEndToEnd, CursiveRecognizerThatCannotBeSetUpFailsTheSetUp) {
  const auto resources = multi_testing::MultiPackageResources();
  (*resources)["MultiRecognizer/multi.ini"] = testing::MakeBlock(
      "aligner=whitespace_alignment\ncombiner=simplefusion_combiner\n"
      "libcursive=cursive_a.ini,no_model.ini\n");
  (*resources)["MultiRecognizer/no_model.ini"] = testing::MakeBlock("feature = feature.ini\n");
  varnel::testing::HwrLogCapture log;
  MultiRecognizer multi;
  EXPECT_EQ(kFileOpenError, multi.Initialize(EndToEndSetting(), resources));
  bool logged = false;
  for (const std::string& l : log.lines()) {
    logged = logged || l.find("File not found: no_model.ini") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  // The first recognizer was made; the one that failed was dropped.
  EXPECT_EQ(1u, multi.sub_recognizers().size());
}

// A category-8 text sample with 10 to 24 strokes.
bool EndToEndTextSample(testing::UnipenSample* out) {
  testing::UnipenReader reader(multi_testing::MultiUnipenRoot());
  std::string error;
  for (const std::string& file : multi_testing::MultiUnipenFiles("8")) {
    std::vector<testing::UnipenSample> samples;
    if (!reader.Read(file, &samples, &error)) continue;
    for (testing::UnipenSample& s : samples) {
      const size_t n = multi_testing::MultiStrokePoints(s.trace).size();
      if (s.level == "TEXT" && n >= 10 && n <= 24) {
        *out = std::move(s);
        return true;
      }
    }
  }
  return false;
}

TEST(MultiRecognizerEndToEnd, TextSampleThroughTheTextRecognizer) {
  testing::UnipenSample sample;
  ASSERT_TRUE(EndToEndTextSample(&sample));
  const std::vector<std::vector<testing::Xy>> strokes = multi_testing::MultiStrokePoints(sample.trace);

  varnel::testing::TempDir tmp;
  const std::string package = tmp / "en_US";
  ASSERT_TRUE(multi_testing::WriteMultiPackage(package));

  // The engine's objects, destroyed whatever the test's outcome.
  struct Objects {
    Engine* engine = Engine::Create();
    ResourceContext* context = ResourceContext::Create(engine);
    LexicalUnit* unit = LexicalUnit::Create(engine);
    TextRecognizer* recognizer = TextRecognizer::Create(engine);
    InkContext* ink = InkContext::Create(engine);
    RecognitionResult* result = RecognitionResult::Create(engine);
    ~Objects() {
      RecognitionResult::Destroy(result);
      InkContext::Destroy(ink);
      TextRecognizer::Destroy(recognizer);
      LexicalUnit::Destroy(unit);
      ResourceContext::Destroy(context);
      Engine::Destroy(engine);
    }
  } objects;
  ResourceContext* context = objects.context;
  TextRecognizer* recognizer = objects.recognizer;
  InkContext* ink = objects.ink;
  RecognitionResult* result = objects.result;
  ASSERT_TRUE(context->Load(package));
  ASSERT_TRUE(recognizer->Attach(objects.unit));
  ASSERT_TRUE(recognizer->Attach(context));
  ASSERT_TRUE(recognizer->Compile());
  ASSERT_TRUE(ink->SetType(InkContext::kType2));
  ASSERT_TRUE(ink->AddTrace(multi_testing::MultiStrokesTrace(strokes)));

  ASSERT_TRUE(recognizer->Run(ink, result));
  const RecognitionResult::Document& document = result->GetDocument();
  ASSERT_FALSE(document.empty());
  std::vector<unsigned int> named;
  size_t recognized_lines = 0;
  for (const auto& line : document) {
    if (line.size() == 1 && line[0].candidates.empty()) continue;  // a line that failed
    ++recognized_lines;
    for (const RecognitionResult::Block& block : line) {
      ASSERT_FALSE(block.candidates.empty());
      EXPECT_FALSE(block.candidates[0].text.empty());
      named.insert(named.end(), block.stroke_indices.begin(), block.stroke_indices.end());
    }
  }
  EXPECT_GT(recognized_lines, 0u);
  // The best sentences of the lines name input strokes, none twice.
  std::sort(named.begin(), named.end());
  EXPECT_FALSE(named.empty());
  EXPECT_EQ(named.end(), std::adjacent_find(named.begin(), named.end()));
  for (unsigned int s : named) EXPECT_LT(s, strokes.size());
}

}  // namespace
}  // namespace varnel::hwr
