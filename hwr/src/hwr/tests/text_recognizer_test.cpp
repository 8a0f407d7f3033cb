// The text recognizer end to end: packages written by the tests (directory
// and zip), compilation through the registry, multi-line runs through a test
// line segmenter, failures and the version gesture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/base/tests/zip_writer.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/test_modules.h"

namespace varnel::hwr {
namespace {

using testing::MakeTrace;
using testing::Xy;
using varnel::testing::HwrLogCapture;
using varnel::testing::IsReportLine;

std::string Manifest(const std::string& sections) {
  return "{\"Version\": \"1.9.6\", " + sections + "}";
}

std::string Pipeline(const std::string& recognizer = "TestRecognizer") {
  return "\"LineSegmenter\": {\"TestLineSegmenter\": \"\"}, \"Preprocessor\": "
         "{\"TestPreprocessor\": \"\"}, \"FeatureExtractor\": {\"TestFeature\": \"\"}, "
         "\"Recognizer\": {\"" +
         recognizer + "\": \"\"}";
}

class TextRecognizerTest : public testing::TextRecognizerFixture {
 protected:
  std::string Dir(const std::string& name, const std::string& sections) {
    tmp_.Write(name + "/manifest.json", Manifest(sections));
    return tmp_ / name;
  }
  bool LoadAndCompile(const std::string& path) {
    return context_->Load(path) && recognizer_->Attach(context_) && recognizer_->Compile();
  }
  // Line 0 (y < 1000): strokes 0 and 2; line 1: strokes 1, 3 and 4.
  void AddTwoLineInk() {
    ink_->SetType(InkContext::kType2);
    ink_->AddTrace(MakeTrace({{{0, 0}, {10, 10}},
                              {{0, 2000}, {10, 2010}},
                              {{20, 0}, {30, 10}},
                              {{20, 2000}, {30, 2010}},
                              {{40, 2000}, {50, 2010}}}));
  }
};

// The sentences of the test recognizer's blocks, one block per stroke:
// every block offers "a<k>" first; only the last block varies across the
// sentences ("a", "b", "c" with their raw scores), since the search keeps
// one sentence per candidate of the last block. A block offers each string
// once, so the other blocks keep "a<k>" alone.
void ExpectTwoLineResult(const RecognitionResult::Document& doc, size_t kept) {
  ASSERT_EQ(2u, doc.size());
  ASSERT_EQ(2u, doc[0].size());
  ASSERT_EQ(3u, doc[1].size());
  // Stroke indices are those of the input ink.
  EXPECT_EQ((std::vector<unsigned int>{0}), doc[0][0].stroke_indices);
  EXPECT_EQ((std::vector<unsigned int>{2}), doc[0][1].stroke_indices);
  EXPECT_EQ((std::vector<unsigned int>{1}), doc[1][0].stroke_indices);
  EXPECT_EQ((std::vector<unsigned int>{3}), doc[1][1].stroke_indices);
  EXPECT_EQ((std::vector<unsigned int>{4}), doc[1][2].stroke_indices);
  for (const auto& line : doc) {
    for (size_t k = 0; k < line.size(); ++k) {
      SCOPED_TRACE(k);
      const bool last = k + 1 == line.size();
      ASSERT_EQ(last ? kept : 1u, line[k].candidates.size());
      const std::wstring a = L"a" + std::to_wstring(k);
      EXPECT_EQ(a, line[k].candidates[0].text);
      EXPECT_EQ(0.5f, line[k].candidates[0].score);
      if (last && kept > 2) {
        EXPECT_EQ(L"b" + std::to_wstring(k), line[k].candidates[1].text);
        EXPECT_EQ(0.25f, line[k].candidates[1].score);
        EXPECT_EQ(L"c" + std::to_wstring(k), line[k].candidates[2].text);
        EXPECT_EQ(0.125f, line[k].candidates[2].score);
      }
    }
  }
}

TEST_F(TextRecognizerTest, TwoLinesFromDirectoryAndZipPackages) {
  const std::string dir = Dir("en_US", Pipeline());
  const std::string zip = tmp_ / "en_US.zip";
  ASSERT_TRUE(varnel::testing::WriteZip(zip, {{"manifest.json", Manifest(Pipeline())}}));
  for (const std::string& path : {dir, zip}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(LoadAndCompile(path));
    EXPECT_TRUE(recognizer_->IsCompiled());
    EXPECT_EQ(LocaleCode::en_US, recognizer_->setting()->locale);
    AddTwoLineInk();
    ASSERT_TRUE(recognizer_->Run(ink_, result_));
    ExpectTwoLineResult(result_->GetDocument(), 3);

    recognizer_->SetBlockCandidateSize(1);  // lists trimmed to the candidate count
    ASSERT_TRUE(recognizer_->Run(ink_, result_));
    ExpectTwoLineResult(result_->GetDocument(), 1);
    // The recognizer saw the box of its own (second) line.
    EXPECT_EQ((Rect{0, 2000, 50, 2010}), recognizer_->setting()->line_box);
    EXPECT_EQ(InkContext::kType2, recognizer_->setting()->ink_type);
    recognizer_->Clear();
    ink_->Clear();
  }
}

TEST_F(TextRecognizerTest, SingleLineInkKeepsRecognizerIndices) {
  ASSERT_TRUE(LoadAndCompile(Dir("en_US", Pipeline())));
  ink_->SetType(InkContext::kType1);
  ink_->AddTrace(MakeTrace({{{0, 0}, {1, 1}}, {{0, 3000}, {1, 3001}}, {{5, 5}, {6, 6}}}));
  ASSERT_TRUE(recognizer_->Run(ink_, result_));
  const auto& doc = result_->GetDocument();
  ASSERT_EQ(1u, doc.size());
  ASSERT_EQ(3u, doc[0].size());
  EXPECT_EQ((std::vector<unsigned int>{1}), doc[0][1].stroke_indices);
}

// A line the recognizer cannot read gives an empty line (a warning) and the
// run goes on: the other lines of the page are read and the run succeeds.
// The empty line's one block has no candidate and names that line's strokes,
// so every stroke of the ink is in exactly one block. Ink of one line that
// cannot be read fails the run, its empty line naming the whole ink.
TEST_F(TextRecognizerTest, LineThatCannotBeReadLeavesAnEmptyLine) {
  ASSERT_TRUE(LoadAndCompile(Dir("en_US", Pipeline())));
  HwrLogCapture log;
  LogHelper("hwr").SetLevel(kLogWarning);
  ink_->SetType(InkContext::kType2);
  // Line 1 starts at y 6000: the test recognizer fails on boxes from 5000.
  ink_->AddTrace(MakeTrace({{{0, 0}, {10, 10}}, {{0, 6000}, {10, 6010}}, {{20, 0}, {30, 10}}}));
  ASSERT_TRUE(recognizer_->Run(ink_, result_));
  const auto& doc = result_->GetDocument();
  ASSERT_EQ(2u, doc.size());
  ASSERT_EQ(2u, doc[0].size());
  EXPECT_EQ((std::vector<unsigned int>{0}), doc[0][0].stroke_indices);
  EXPECT_EQ((std::vector<unsigned int>{2}), doc[0][1].stroke_indices);
  ASSERT_EQ(1u, doc[1].size());
  EXPECT_TRUE(doc[1][0].candidates.empty());
  EXPECT_EQ((std::vector<unsigned int>{1}), doc[1][0].stroke_indices);
  const auto lines = log.lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_TRUE(IsReportLine(lines[0], "text_recognizer_impl", "Run",
                           "warning : failed to recognize a line\n"))
      << lines[0];
  EXPECT_EQ(kLogWarning, log.levels()[0]);

  // The only line cannot be read: no answer.
  ink_->Clear();
  ink_->SetType(InkContext::kType2);
  ink_->AddTrace(MakeTrace({{{0, 6000}, {10, 6010}}, {{20, 6000}, {30, 6010}}}));
  EXPECT_FALSE(recognizer_->Run(ink_, result_));
  ASSERT_EQ(1u, doc.size());
  ASSERT_EQ(1u, doc[0].size());
  EXPECT_TRUE(doc[0][0].candidates.empty());
  EXPECT_EQ((std::vector<unsigned int>{0, 1}), doc[0][0].stroke_indices);
  // The same ink read as one line (no segmentation): the line is the ink.
  ink_->SetType(InkContext::kType1);
  EXPECT_FALSE(recognizer_->Run(ink_, result_));
  ASSERT_EQ(1u, doc.size());
  ASSERT_EQ(1u, doc[0].size());
  EXPECT_EQ((std::vector<unsigned int>{0, 1}), doc[0][0].stroke_indices);
}

TEST_F(TextRecognizerTest, FailingPreprocessorEndsRunAfterFirstLine) {
  ASSERT_TRUE(LoadAndCompile(Dir("en_US",
                                 "\"LineSegmenter\": {\"TestLineSegmenter\": \"\"}, \"Preprocessor\": "
                                 "{\"TestFailingPreprocessor\": \"\"}, \"Recognizer\": "
                                 "{\"TestRecognizer\": \"\"}")));
  ink_->SetType(InkContext::kType2);
  ink_->AddTrace(MakeTrace({{{0, 0}, {10, 10}}, {{0, 6000}, {10, 6010}}}));
  EXPECT_FALSE(recognizer_->Run(ink_, result_));
  ASSERT_EQ(1u, result_->GetDocument().size());
  EXPECT_EQ(1u, result_->GetDocument()[0].size());
}

TEST_F(TextRecognizerTest, PipelineWithoutRecognizerGivesEmptyLines) {
  ASSERT_TRUE(LoadAndCompile(Dir("en_US", "\"LineSegmenter\": {\"TestLineSegmenter\": \"\"}")));
  HwrLogCapture log;
  LogHelper("hwr").SetLevel(kLogWarning);
  AddTwoLineInk();
  // No line was read: the run answers false, the empty lines stay.
  EXPECT_FALSE(recognizer_->Run(ink_, result_));
  ASSERT_EQ(2u, result_->GetDocument().size());
  EXPECT_TRUE(result_->GetDocument()[0][0].candidates.empty());
  EXPECT_EQ((std::vector<unsigned int>{0, 2}), result_->GetDocument()[0][0].stroke_indices);
  EXPECT_EQ((std::vector<unsigned int>{1, 3, 4}), result_->GetDocument()[1][0].stroke_indices);
  EXPECT_EQ(2u, log.lines().size());
}

TEST_F(TextRecognizerTest, UnknownOrUnbuiltModuleFailsCompileWithLoggedCode) {
  struct Case {
    const char* aim;
    std::string sections;
  };
  const std::vector<Case> cases = {
      {"name no section knows", "\"Recognizer\": {\"NoSuchRecognizer\": \"\"}"},
      {"name differing in case", "\"Preprocessor\": {\"testpreprocessor\": \"\"}"},
      {"name of another section", "\"FeatureExtractor\": {\"TestPreprocessor\": \"\"}"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    HwrLogCapture log;
    const std::string path = Dir("en_US" + std::string(n++, 'x'), c.sections);
    ASSERT_TRUE(context_->Load(path));
    ASSERT_TRUE(recognizer_->Attach(context_));
    EXPECT_FALSE(recognizer_->Compile());
    EXPECT_FALSE(recognizer_->IsCompiled());
    bool code = false;
    bool compile_error = false;
    for (const std::string& line : log.lines()) {
      code = code || line.find("Error Code:0x00000009") != std::string::npos;
      compile_error = compile_error || IsReportLine(line, "text_recognizer_impl", "Compile",
                                                    "locale = en_US compile error\n");
    }
    EXPECT_TRUE(code);
    EXPECT_TRUE(compile_error);
  }
}

TEST_F(TextRecognizerTest, CompileRulesForSections) {
  struct Case {
    const char* aim;
    std::string sections;
    bool compiles;
  };
  const std::vector<Case> cases = {
      {"unknown section", "\"Postprocessor\": {\"TestPreprocessor\": \"\"}", false},
      {"two recognizers in one section",
       "\"Recognizer\": {\"TestRecognizer\": \"\", \"TestBadIndexRecognizer\": \"\"}", false},
      {"recognizer whose Initialize fails", "\"Recognizer\": {\"TestFailingInitRecognizer\": \"\"}",
       false},
      {"recognizer whose Initialize throws",
       "\"Recognizer\": {\"TestThrowingInitRecognizer\": \"\"}", false},
      {"only preprocessors", "\"Preprocessor\": {\"TestPreprocessor\": \"\"}", true},
      {"two preprocessor sections",
       "\"Preprocessor\": {\"TestPreprocessor\": \"\"}, \"Preprocessor\": {\"TestPreprocessor\": "
       "\"\"}",
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    const std::string path = Dir("en_US" + std::string(n++, 'y'), c.sections);
    ASSERT_TRUE(context_->Load(path));
    ASSERT_TRUE(recognizer_->Attach(context_));
    EXPECT_EQ(c.compiles, recognizer_->Compile());
    EXPECT_EQ(c.compiles, recognizer_->IsCompiled());
  }
}

TEST_F(TextRecognizerTest, EarlyFalseCases) {
  ink_->AddTrace(MakeTrace({{{0, 0}, {1, 1}}}));
  EXPECT_FALSE(recognizer_->Run(ink_, nullptr));
  EXPECT_FALSE(recognizer_->Compile());  // nothing attached
  result_->PushEmptyLine();
  EXPECT_FALSE(recognizer_->Run(ink_, result_));
  EXPECT_TRUE(result_->Empty());
  // Type 3 ink without a line segmenter.
  ASSERT_TRUE(LoadAndCompile(Dir("en_US", "\"Recognizer\": {\"TestRecognizer\": \"\"}")));
  EXPECT_FALSE(recognizer_->Run(ink_, result_));
  EXPECT_TRUE(result_->Empty());
  // Empty ink.
  InkContextImpl empty;
  EXPECT_FALSE(recognizer_->Run(&empty, result_));
}

TEST_F(TextRecognizerTest, ModuleExceptionsAndBadIndicesEndRunWithFalse) {
  HwrLogCapture log;
  ASSERT_TRUE(LoadAndCompile(Dir("en_US", Pipeline("TestBadIndexRecognizer"))));
  AddTwoLineInk();
  EXPECT_FALSE(recognizer_->Run(ink_, result_));
  ASSERT_EQ(1u, log.lines().size());
  EXPECT_TRUE(IsReportLine(log.lines()[0], "text_recognizer_impl", "Run",
                           "error : stroke index out of range\n"))
      << log.lines()[0];

  ASSERT_TRUE(LoadAndCompile(
      Dir("en_USz", "\"FeatureExtractor\": {\"TestWrongTypeFeature\": \"\"}, \"Recognizer\": "
                    "{\"TestRecognizer\": \"\"}")));
  ink_->SetType(InkContext::kType0);
  EXPECT_FALSE(recognizer_->Run(ink_, result_));
  // The recognizer is still usable: its lock was released.
  EXPECT_TRUE(recognizer_->IsCompiled());
}

TEST_F(TextRecognizerTest, SettingsFollowUnitsAndDefaults) {
  LexicalUnit* unit = LexicalUnit::Create(engine_);
  unit->DefineSymbolList(L"#");
  LexiconUnit* lexicon = LexiconUnit::Create(engine_);
  EXPECT_FALSE(recognizer_->Attach(static_cast<const LexicalUnit*>(nullptr)));
  EXPECT_FALSE(recognizer_->Attach(static_cast<const ResourceContext*>(nullptr)));
  ASSERT_TRUE(recognizer_->Attach(unit));
  ASSERT_TRUE(recognizer_->Attach(lexicon));
  ASSERT_TRUE(LoadAndCompile(Dir("en_US", Pipeline())));
  auto setting = recognizer_->setting();
  EXPECT_EQ(L"#", setting->symbol_list);
  EXPECT_FALSE(setting->default_symbols);
  EXPECT_EQ(0, setting->lexicon_state);
  EXPECT_EQ(30, setting->candidate_count);
  EXPECT_EQ(context_->locale_option(), static_cast<int>(setting->locale_option));

  // Detaching reaches the modules at once, without a new Compile.
  ASSERT_TRUE(recognizer_->DetachLexicalUnit());
  EXPECT_EQ(LexicalUnitImpl::kDefaultSymbolSet, setting->symbol_list);
  EXPECT_TRUE(setting->default_symbols);
  ASSERT_TRUE(recognizer_->DetachLexiconUnit());
  EXPECT_EQ(2, setting->lexicon_state);

  recognizer_->SetBlockCandidateSize(3);
  recognizer_->Clear();
  EXPECT_EQ(30u, recognizer_->block_candidate_size());
  EXPECT_TRUE(recognizer_->Empty());
  EXPECT_FALSE(recognizer_->IsCompiled());
  EXPECT_EQ(LocaleCode::kNoLocale, recognizer_->setting()->locale);
  LexicalUnit::Destroy(unit);
  LexiconUnit::Destroy(lexicon);
}

TEST_F(TextRecognizerTest, AssignedRecognizerModulesReadItsOwnSettings) {
  ASSERT_TRUE(LoadAndCompile(Dir("en_US", Pipeline())));
  TextRecognizerImpl copy(*recognizer_);
  ASSERT_TRUE(copy.IsCompiled());
  EXPECT_NE(recognizer_->setting(), copy.setting());
  AddTwoLineInk();
  ASSERT_TRUE(copy.Run(ink_, result_));
  ExpectTwoLineResult(result_->GetDocument(), 3);
  // The copy's run wrote its own settings record, not the source's.
  EXPECT_EQ((Rect{0, 2000, 50, 2010}), copy.setting()->line_box);
  EXPECT_EQ(Rect{}, recognizer_->setting()->line_box);
  // Detaching on the source does not reach the copy's modules.
  ASSERT_TRUE(recognizer_->DetachLexiconUnit());
  EXPECT_EQ(1, copy.setting()->lexicon_state);

  TextRecognizerImpl assigned;
  assigned = *recognizer_;
  EXPECT_TRUE(assigned.IsCompiled());
  assigned = assigned;
  EXPECT_TRUE(assigned.IsCompiled());
}

// Seven taps in the version arrangement: the x order of stroke numbers is
// 3 0 6 1 5 2 4 and the y order 6 2 0 4 1 3 5.
std::vector<std::vector<Xy>> VersionTaps() {
  const int x_rank[7] = {1, 3, 5, 0, 6, 4, 2};  // position of each stroke in x order
  const int y_rank[7] = {2, 4, 1, 5, 3, 6, 0};
  std::vector<std::vector<Xy>> taps;
  for (int s = 0; s < 7; ++s) {
    const int x = 100 + 50 * x_rank[s];
    const int y = 100 + 40 * y_rank[s];
    taps.push_back({{x, y}, {x + 1, y + 1}});
  }
  return taps;
}

TraceBase<Point> ToTrace(const std::vector<std::vector<Xy>>& strokes) {
  TraceBase<Point> t;
  for (const auto& stroke : strokes) {
    for (const auto& [x, y] : stroke) t.PushBack(testing::P(x, y));
    t.PushBack(testing::Attrib(1));
  }
  return t;
}

TEST_F(TextRecognizerTest, VersionGestureGivesVersionText) {
  ASSERT_TRUE(LoadAndCompile(Dir("en_US", Pipeline())));
  ink_->SetType(InkContext::kType0);
  ink_->AddTrace(ToTrace(VersionTaps()));
  ASSERT_TRUE(recognizer_->Run(ink_, result_));
  const auto& doc = result_->GetDocument();
  ASSERT_EQ(1u, doc.size());
  ASSERT_EQ(1u, doc[0].size());
  ASSERT_EQ(1u, doc[0][0].candidates.size());
  const std::string v = Engine::GetVersion();
  EXPECT_EQ(std::wstring(v.begin(), v.end()), doc[0][0].candidates[0].text);
  EXPECT_EQ(9999.0f, doc[0][0].candidates[0].score);
  EXPECT_TRUE(doc[0][0].stroke_indices.empty());
}

TEST(VersionGesture, NearMisses) {
  auto taps = VersionTaps();
  EXPECT_TRUE(TextRecognizerImpl::CheckVersionInfoPattern(ToTrace(taps)));
  auto five_points = taps;
  five_points[2] = {{five_points[2][0]}, five_points[2][0], five_points[2][0], five_points[2][0],
                    five_points[2][0]};
  EXPECT_FALSE(TextRecognizerImpl::CheckVersionInfoPattern(ToTrace(five_points)));
  auto four_points = taps;
  four_points[2] = {four_points[2][0], four_points[2][0], four_points[2][0], four_points[2][0]};
  EXPECT_TRUE(TextRecognizerImpl::CheckVersionInfoPattern(ToTrace(four_points)));
  auto six = taps;
  six.pop_back();
  EXPECT_FALSE(TextRecognizerImpl::CheckVersionInfoPattern(ToTrace(six)));
  auto eight = taps;
  eight.push_back({{0, 0}});
  EXPECT_FALSE(TextRecognizerImpl::CheckVersionInfoPattern(ToTrace(eight)));
  auto swapped = taps;
  std::swap(swapped[0], swapped[1]);
  EXPECT_FALSE(TextRecognizerImpl::CheckVersionInfoPattern(ToTrace(swapped)));
  // Attribute entries without bits are ignored.
  TraceBase<Point> with_zero = ToTrace(taps);
  with_zero.Insert(1, std::vector<Point>{testing::Attrib(0)}.data(), 1);
  EXPECT_TRUE(TextRecognizerImpl::CheckVersionInfoPattern(with_zero));
}

TEST_F(TextRecognizerTest, VersionGestureNotTestedForTwoLines) {
  ASSERT_TRUE(LoadAndCompile(Dir("en_US", Pipeline())));
  auto taps = VersionTaps();
  taps.push_back({{0, 3000}});  // second line
  ink_->SetType(InkContext::kType2);
  ink_->AddTrace(ToTrace(taps));
  ASSERT_TRUE(recognizer_->Run(ink_, result_));
  EXPECT_EQ(2u, result_->GetDocument().size());
}

}  // namespace
}  // namespace varnel::hwr
