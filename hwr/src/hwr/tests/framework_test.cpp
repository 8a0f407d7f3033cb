// Engine objects, module framework, registry, ink context, recognition result
// and the text recognizer end to end with packages written by the tests.
#include <gtest/gtest.h>

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <string>
#include <vector>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/base/tests/zip_writer.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/api/v1/impl/lexical_unit_impl.h"
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"
#include "hwr/src/hwr/load_time_tables.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/test_modules.h"

namespace varnel::hwr {
namespace {

using testing::Attrib;
using testing::MakeTrace;
using testing::P;
using testing::TestPreprocessor;
using varnel::testing::HwrLogCapture;
using varnel::testing::TempDir;

// Gives each test its own engine and temporary directory, while the test modules go into the
// static registry once for the suite. Nothing here takes them out again, which is why the registry
// test below skips names that start with Test.
class EngineFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::RegisterTestModules(); }
  void SetUp() override { engine_ = Engine::Create(); }
  void TearDown() override { Engine::Destroy(engine_); }

  // Writes a package named `name` (directory) with the given sections.
  std::string WritePackage(const std::string& name, const std::string& sections,
                           const std::vector<std::pair<std::string, std::string>>& files = {}) {
    // The comma after Version means that `sections` must not be empty, or the manifest is not
    // valid JSON. The directory name matters too: the tests rely on en_US and nolocale to choose
    // the package's locale.
    tmp_.Write(name + "/manifest.json", "{\"Version\": \"1.9.6\", " + sections + "}");
    for (const auto& [entry, bytes] : files) tmp_.Write(name + "/" + entry, bytes);
    return tmp_ / name;
  }

  Engine* engine_ = nullptr;
  TempDir tmp_;
};

const char kPipeline[] =
    "\"LineSegmenter\": {\"TestLineSegmenter\": \"\"}, \"Preprocessor\": {\"TestPreprocessor\": "
    "\"\"}, \"FeatureExtractor\": {\"TestFeature\": \"\"}, \"Recognizer\": {\"TestRecognizer\": "
    "\"\"}";

// ---------------------------------------------------------------- engine

TEST_F(EngineFixture, VersionTextHasItsForm) {
  const std::string v = Engine::GetVersion();
  // "INKORA-CORE." n "." n "." n "." 8 lower-case hex digits "(" 6 digits ")"
  const std::string head = "INKORA-CORE.";
  ASSERT_EQ(0u, v.rfind(head, 0)) << v;
  size_t i = head.size();
  for (int part = 0; part < 3; ++part) {
    const size_t start = i;
    while (i < v.size() && isdigit(static_cast<unsigned char>(v[i]))) ++i;
    ASSERT_GT(i, start) << v;
    ASSERT_EQ('.', v[i++]) << v;
  }
  for (int k = 0; k < 8; ++k, ++i) ASSERT_TRUE(isdigit(v[i]) || (v[i] >= 'a' && v[i] <= 'f')) << v;
  ASSERT_EQ('(', v[i++]) << v;
  for (int k = 0; k < 6; ++k, ++i) ASSERT_TRUE(isdigit(static_cast<unsigned char>(v[i]))) << v;
  EXPECT_EQ(")", v.substr(i)) << v;
  EXPECT_EQ(v, Engine::GetVersion());
}

TEST_F(EngineFixture, FactoriesNeedAReadyEngineAndDestroyIgnoresNull) {
  EngineImpl not_ready;
  not_ready.ready = false;
  EXPECT_EQ(nullptr, ResourceContext::Create(&not_ready));
  EXPECT_EQ(nullptr, InkContext::Create(&not_ready));
  EXPECT_EQ(nullptr, TextRecognizer::Create(&not_ready));
  EXPECT_EQ(nullptr, RecognitionResult::Create(nullptr));
  ResourceContext::Destroy(nullptr);
  InkContext::Destroy(nullptr);
  TextRecognizer::Destroy(nullptr);
  RecognitionResult::Destroy(nullptr);
  LexicalUnit::Destroy(nullptr);
  LexiconUnit::Destroy(nullptr);
  Engine::Destroy(nullptr);
}

TEST_F(EngineFixture, ResourceContextLoadAndLocaleOption) {
  const std::string path = WritePackage("en_US", kPipeline);
  auto* rc = static_cast<ResourceContextImpl*>(ResourceContext::Create(engine_));
  ASSERT_NE(nullptr, rc);
  EXPECT_TRUE(rc->Empty());
  EXPECT_EQ(0, rc->locale_option());

  rc->SetLocaleOption(0x40);  // before any load: stored as given
  EXPECT_EQ(0x40, rc->locale_option());
  // Loading replaces the stored 0x40 with the default option of the package's locale.
  ASSERT_TRUE(rc->Load(path));
  const int defaults = Locale::GetDefaultOption(LocaleCode::en_US);
  ASSERT_NE(0, defaults);
  EXPECT_EQ(defaults, rc->locale_option());

  // With a locale loaded, an option is cut down to the bits it shares with the defaults, and if
  // none are left the defaults apply. Hence 0 and ~defaults both give the full defaults.
  rc->SetLocaleOption(0);
  EXPECT_EQ(defaults, rc->locale_option());
  // Isolates the lowest set bit: for 12 (1100) it gives 4 (0100). The next call adds 0x40000000,
  // which the test counts on not being among the defaults, so it must be masked away.
  const int lowest = defaults & -defaults;
  rc->SetLocaleOption(lowest | 0x40000000);
  EXPECT_EQ(lowest, rc->locale_option());
  rc->SetLocaleOption(~defaults);  // shares nothing with the defaults
  EXPECT_EQ(defaults, rc->locale_option());

  rc->SetExternalLibraryPath(tmp_.path());
  EXPECT_EQ(tmp_.path() + "/", rc->external_library_path());
  *rc = *rc;  // self-assignment changes nothing
  EXPECT_FALSE(rc->Empty());

  // Set before the failing load so that a reset to the defaults would show, provided the defaults
  // have more than one bit.
  rc->SetLocaleOption(lowest);
  EXPECT_FALSE(rc->Load(tmp_ / "missing"));  // failure empties, keeps the option
  EXPECT_TRUE(rc->Empty());
  EXPECT_EQ(lowest, rc->locale_option());

  ASSERT_TRUE(rc->Load(path));
  // Clear drops the resource and the library path, yet the option still reads as the en_US
  // defaults.
  rc->Clear();
  EXPECT_TRUE(rc->Empty());
  EXPECT_EQ("", rc->external_library_path());
  EXPECT_EQ(defaults, rc->locale_option());
  ResourceContext::Destroy(rc);
}

TEST_F(EngineFixture, PackageWithoutLocaleHasNoDefaultOption) {
  // A package named after no locale has code 74, past the 73-entry tables.
  const std::string path = WritePackage("nolocale", kPipeline);
  auto* rc = static_cast<ResourceContextImpl*>(ResourceContext::Create(engine_));
  ASSERT_TRUE(rc->Load(path));
  EXPECT_EQ(LocaleCode::kNoLocale, rc->resource()->locale);
  EXPECT_EQ(0, rc->locale_option());
  // There are no default bits to share or to fall back on, so 0x3 is reduced to 0.
  rc->SetLocaleOption(0x3);
  EXPECT_EQ(0, rc->locale_option());

  HwrLogCapture log;
  auto* tr = static_cast<TextRecognizerImpl*>(TextRecognizer::Create(engine_));
  // Attach comes before Compile, and a package without a locale must not stop either; its code
  // reaches the recognizer's setting unchanged.
  ASSERT_TRUE(tr->Attach(rc));
  EXPECT_TRUE(tr->Compile());
  EXPECT_EQ(LocaleCode::kNoLocale, tr->setting()->locale);
  TextRecognizer::Destroy(tr);
  ResourceContext::Destroy(rc);
}

// ---------------------------------------------------------------- modules

struct CountingModule : Preprocessor {
  // Counts live instances through the pointer, so a leak or an early delete shows as a wrong
  // number. The counter must outlive the module, whose destructor writes to it.
  explicit CountingModule(int* alive) : alive_(alive) { ++*alive_; }
  ~CountingModule() override { --*alive_; }
  Result Run(TraceBase<Point>*, DataMap*) override { return kSuccess; }
  int* alive_;
};

TEST(ModuleFramework, ManagerKeepsOrderAndSharesModulesWithCopies) {
  int alive = 0;
  PreprocessorManager manager;
  EXPECT_TRUE(manager.Empty());
  EXPECT_EQ(0u, manager.Size());
  std::vector<ModuleBase*> added;
  for (int i = 0; i < 3; ++i) {
    // AddModule takes ownership of the raw pointer. The copies in `added` serve just to compare
    // addresses and must not be deleted.
    added.push_back(new CountingModule(&alive));
    EXPECT_TRUE(manager.AddModule(added.back()));
  }
  EXPECT_EQ(3u, manager.Size());
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(added[i], static_cast<ModuleBase*>(manager.modules[i].get()));
  PreprocessorManager copy;
  copy = manager;
  // Clearing one manager releases its shares; a module is destroyed when the last manager holding
  // it lets go, so the count drops to 0 after the copy is cleared too.
  manager.Clear();
  EXPECT_TRUE(manager.Empty());
  EXPECT_EQ(3, alive);  // the copy keeps them
  copy.Clear();
  EXPECT_EQ(0, alive);
}

TEST(ModuleFramework, DataMapSetAndFindModuleData) {
  DataMap map;
  EXPECT_EQ(nullptr, map.FindModuleData<int>("absent"));
  EXPECT_TRUE(map.SetModuleData("v", 1));
  EXPECT_TRUE(map.SetModuleData("v", 2));
  ASSERT_NE(nullptr, map.FindModuleData<int>("v"));
  EXPECT_EQ(2, *map.FindModuleData<int>("v"));
  // A wrong type throws, whereas an absent name gives null, so readers must ask for exactly the
  // type that was stored.
  EXPECT_THROW(map.FindModuleData<double>("v"), boost::bad_any_cast);
}

TEST(ModuleFramework, FactoryKeepsFirstCreatorAndThrowsForUnknownKeys) {
  FactoryBase<ModuleBase> factory;
  int alive = 0;
  factory.Register("Preprocessor", "A", [&alive] { return new CountingModule(&alive); });
  // This creator would return null; the non-null module below proves that the first registration
  // won.
  factory.Register("Preprocessor", "A", [] { return static_cast<ModuleBase*>(nullptr); });
  ModuleBase* m = factory.CreateModule("Preprocessor", "A");
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(1, alive);
  delete m;
  // Keys are matched exactly: a different case or a trailing space makes an unknown key, and an
  // unknown key throws instead of returning null.
  EXPECT_THROW(factory.CreateModule("preprocessor", "A"), boost::bad_function_call);
  EXPECT_THROW(factory.CreateModule("Preprocessor", "A "), boost::bad_function_call);
}

TEST(ModuleFramework, InitializeReplacesBothMembers) {
  TestPreprocessor module;
  auto s1 = boost::make_shared<InternalSettingBase>();
  auto s2 = boost::make_shared<InternalSettingBase>();
  auto data = boost::make_shared<DataBlockMap>();
  EXPECT_EQ(kSuccess, module.Initialize(s1, data));
  // The second call passes new settings but the same data block. A use count of 1 for s1 means
  // that the module dropped its share of the old settings.
  EXPECT_EQ(kSuccess, module.Initialize(s2, data));
  EXPECT_EQ(s2, module.setting());
  EXPECT_EQ(1, s1.use_count());
  EXPECT_EQ(data, module.resource_data());
}

// Finds the first candidate of a block lattice's cell (0, 0), except one
// with the text "empty"; fails on a lattice of dimension 0.
struct FirstCellSearcher : WordSearcher {
  // Provides the outcomes that the tests of Run need: failure for dimension 0, success without a
  // candidate for a cell that is empty or reads "empty", and success with one candidate otherwise.
  // The dimension is checked first because At(0, 0) needs a cell.
  Result Search(const TriangularMatrix<RecoBlock>& lattice, std::vector<Candidate>* result) override {
    if (lattice.n == 0) return kFailure;
    const RecoBlock& cell = lattice.At(0, 0);
    if (!cell.candidates.empty() && cell.candidates[0].text != L"empty") {
      result->push_back(cell.candidates[0]);
    }
    return kSuccess;
  }
};

TriangularMatrix<RecoBlock> OneCell(const std::wstring& text) {
  TriangularMatrix<RecoBlock> m(1);
  Candidate c;
  c.text = text;
  m.At(0, 0).candidates.push_back(c);
  return m;
}

TEST(ModuleFramework, WordSearcherRunWalksBlockLattices) {
  FirstCellSearcher searcher;
  Readings results;
  EXPECT_EQ(kSuccess, searcher.Run({}, &results));
  EXPECT_TRUE(results.empty());

  EXPECT_EQ(kSuccess, searcher.Run({OneCell(L"a"), OneCell(L"b")}, &results));
  ASSERT_EQ(2u, results.size());
  EXPECT_EQ(L"b", results[1][0].text);

  // A search that finds nothing empties the whole output.
  results.clear();
  // The search of the second lattice itself returns success; Run turns its empty result into a
  // failure and drops the reading of L"a" as well.
  EXPECT_EQ(kFailure, searcher.Run({OneCell(L"a"), OneCell(L"empty"), OneCell(L"c")}, &results));
  EXPECT_TRUE(results.empty());

  // A failing search ends the walk; what was appended stays.
  results.clear();
  EXPECT_EQ(kFailure,
            searcher.Run({OneCell(L"a"), TriangularMatrix<RecoBlock>(0), OneCell(L"c")}, &results));
  // Two entries, not one or three: the failing lattice leaves an empty entry behind, and L"c" adds
  // nothing. A caller that sees kFailure can therefore meet either an empty output or a partial
  // one.
  ASSERT_EQ(2u, results.size());
  EXPECT_EQ(L"a", results[0][0].text);
  EXPECT_TRUE(results[1].empty());
}

// ---------------------------------------------------------------- registry

TEST(ModuleRegistry, KnowsTheFiftyTwoNamesOfSevenSections) {
  const auto& creators = TextRecognizerImpl::kHwrModuleFactory.creators();
  std::map<std::string, int> per_section;
  for (const auto& [key, creator] : creators) {
    // The fixture's suite may have added its modules to this registry before, depending on which
    // tests run, so they must not affect the counts.
    if (key.second.rfind("Test", 0) == 0) continue;  // test modules
    ++per_section[key.first];
  }
  // The counts add up as 6 + 20 + 3 + 8 + 8 + 1 + 6 = 52. Comparing whole maps also catches a
  // section that is new or gone.
  const std::map<std::string, int> expected = {
      {"CharacterSegmenter", 6}, {"FeatureExtractor", 20}, {"LineSegmenter", 3}, {"Preprocessor", 8},
      {"Recognizer", 8},         {"SentenceSearcher", 1},  {"WordSearcher", 6}};
  EXPECT_EQ(expected, per_section);
  const HwrModuleFactory& f = TextRecognizerImpl::kHwrModuleFactory;
  // Lookup goes by exact spelling, and this is the registered one. Packages name modules by such
  // strings, so changing it would break those that use it.
  EXPECT_TRUE(f.Contains("FeatureExtractor", "SpaceWidthThreadhold"));
  EXPECT_FALSE(f.Contains("FeatureExtractor", "SpaceWidthThreshold"));
  EXPECT_TRUE(f.Contains("Preprocessor", "CleanUp"));
  EXPECT_FALSE(f.Contains("FeatureExtractor", "CleanUp"));
  EXPECT_THROW(f.CreateModule("FeatureExtractor", "CleanUp"), boost::bad_function_call);
  EXPECT_THROW(f.CreateModule("preprocessor", "CleanUp"), boost::bad_function_call);
}

// ---------------------------------------------------------------- ink context

TEST_F(EngineFixture, InkContextCountsAndBounds) {
  auto* ink = static_cast<InkContextImpl*>(InkContext::Create(engine_));
  EXPECT_TRUE(ink->Empty());
  EXPECT_EQ(0u, ink->GetStrokeSize());
  EXPECT_EQ(0u, ink->GetPointSize());
  EXPECT_EQ(InkContext::kType3, ink->type());
  EXPECT_FALSE(ink->SetType(static_cast<InkContext::InkType>(3)));
  EXPECT_FALSE(ink->SetType(static_cast<InkContext::InkType>(-1)));
  EXPECT_TRUE(ink->SetType(InkContext::kType2));

  ASSERT_TRUE(ink->AddTrace(MakeTrace({{{0, 0}, {5, 5}}, {{100, 100}, {110, 120}}})));
  EXPECT_EQ(2u, ink->GetStrokeSize());
  EXPECT_EQ(4u, ink->GetPointSize());
  Rect box;
  EXPECT_TRUE(ink->GetBound({1}, &box));
  EXPECT_EQ((Rect{100, 100, 110, 120}), box);
  EXPECT_TRUE(ink->GetBound({0, 1}, &box));
  EXPECT_EQ((Rect{0, 0, 110, 120}), box);
  // A preset box shows what a failed call writes. An empty list or a bad first index leaves it
  // alone, but {0, 2} has already stored the bound of stroke 0 when index 2 fails, so callers must
  // check the return value before they use the box.
  box = Rect{7, 7, 7, 7};
  EXPECT_FALSE(ink->GetBound({}, &box));
  EXPECT_FALSE(ink->GetBound({2}, &box));
  EXPECT_EQ((Rect{7, 7, 7, 7}), box);
  EXPECT_FALSE(ink->GetBound({0, 2}, &box));
  EXPECT_EQ((Rect{0, 0, 5, 5}), box);

  // Starts with more entries than the ink holds, so leftovers would show. The 6 entries expected
  // are four points plus two stroke ends.
  TraceBase<Point> out = MakeTrace({{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}});
  EXPECT_FALSE(ink->GetTrace(nullptr));
  EXPECT_TRUE(ink->GetTrace(&out));
  EXPECT_EQ(6u, out.Size());

  ink->Clear();
  EXPECT_TRUE(ink->Empty());
  EXPECT_EQ(InkContext::kType2, ink->type());
  InkContext::Destroy(ink);
}

TEST_F(EngineFixture, InkContextBoundsOfOpenAndEmptyStrokes) {
  struct Case {
    const char* aim;
    std::vector<Point> entries;
    std::vector<unsigned int> strokes;
    bool ok;
    Rect box;
    size_t stroke_size;
  };
  // An empty stroke has a box of zeros when asked for alone, but it must not enter a union:
  // strokes {0, 1} give (5, 5) on both corners, where including the zeros would stretch the box to
  // (0, 0). An unclosed tail counts as a stroke of its own, which gives the open second stroke
  // case a stroke size of 2.
  const std::vector<Case> cases = {
      {"last stroke without end entry includes its last point",
       {P(1, 1), P(2, 2)}, {0}, true, {1, 1, 2, 2}, 1},
      {"one point without end entry", {P(3, 4)}, {0}, true, {3, 4, 3, 4}, 1},
      {"empty stroke alone gives zeros", {P(5, 5), Attrib(1), Attrib(1)}, {1}, true, {0, 0, 0, 0}, 2},
      {"empty stroke adds nothing to a union",
       {P(5, 5), Attrib(1), Attrib(1)}, {0, 1}, true, {5, 5, 5, 5}, 2},
      {"open second stroke", {P(0, 0), Attrib(1), P(8, 9), P(10, 3)}, {1}, true, {8, 3, 10, 9}, 2},
      {"no entries: every index fails", {}, {0}, false, {}, 0},
  };
  for (const Case& c : cases) {
    InkContextImpl ink;
    TraceBase<Point> t;
    for (const Point& p : c.entries) t.PushBack(p);
    ASSERT_TRUE(ink.AddTrace(t)) << c.aim;
    Rect box;
    EXPECT_EQ(c.ok, ink.GetBound(c.strokes, &box)) << c.aim;
    if (c.ok) {
      EXPECT_EQ(c.box, box) << c.aim;
    }
    EXPECT_EQ(c.stroke_size, ink.GetStrokeSize()) << c.aim;
  }
}

// ---------------------------------------------------------------- result

Candidate Piece(const std::wstring& text, double score, std::vector<unsigned int> strokes) {
  Candidate c;
  c.text = text;
  c.score = score;
  c.strokes = std::move(strokes);
  return c;
}

TEST(RecognitionResultTest, PushBlockAndEmptyLine) {
  RecognitionResultImpl r;
  RecognitionResult::Block empty_text;
  // One candidate with empty text, which is refused just like a block without candidates.
  empty_text.candidates.resize(1);
  EXPECT_FALSE(r.PushBlock(empty_text));
  EXPECT_FALSE(r.PushBlock(RecognitionResult::Block{}));
  EXPECT_TRUE(r.Empty());
  RecognitionResult::Block b;
  b.candidates.push_back({L"x", 1.0f});
  EXPECT_TRUE(r.PushBlock(b));
  EXPECT_TRUE(r.PushBlock(b));
  ASSERT_EQ(1u, r.GetDocument().size());
  EXPECT_EQ(2u, r.GetDocument()[0].size());
  // An empty line is stored as one block without candidates, unlike PushLine({{}}), which stores a
  // line without blocks.
  EXPECT_TRUE(r.PushEmptyLine());
  ASSERT_EQ(2u, r.GetDocument().size());
  ASSERT_EQ(1u, r.GetDocument()[1].size());
  EXPECT_TRUE(r.GetDocument()[1][0].candidates.empty());
  r = r;
  EXPECT_EQ(2u, r.GetDocument().size());
}

TEST(RecognitionResultTest, PushLineDropsReadingsOfOtherLength) {
  RecognitionResultImpl r;
  // The first reading fixes three pieces for the line. The second has two and is dropped whole,
  // since its pieces could not be matched to blocks by position; so block 1 offers L"b" and then
  // L"e".
  const std::vector<std::vector<Candidate>> readings = {
      {Piece(L"a", 0.1, {0}), Piece(L"b", 0.2, {1, 2}), Piece(L"c", 0.3, {3})},
      {Piece(L"x", 0.0, {9}), Piece(L"y", 0.0, {9})},
      {Piece(L"d", 0.4, {7}), Piece(L"e", 0.5, {7}), Piece(L"f", Candidate::kInf, {7})}};
  ASSERT_TRUE(r.PushLine(readings));
  const auto& line = r.GetDocument().at(0);
  ASSERT_EQ(3u, line.size());
  for (size_t k = 0; k < 3; ++k) ASSERT_EQ(2u, line[k].candidates.size());
  EXPECT_EQ(L"b", line[1].candidates[0].text);
  EXPECT_EQ(L"e", line[1].candidates[1].text);
  // The stroke indices come from the first reading, not from the later one, which has {7}.
  EXPECT_EQ((std::vector<unsigned int>{1, 2}), line[1].stroke_indices);
  EXPECT_EQ(0.1f, line[0].candidates[0].score);
  EXPECT_EQ(static_cast<float>(Candidate::kInf), line[2].candidates[1].score);

  // The size is an upper limit: 5 adds nothing to two candidates, and 0 empties the block.
  EXPECT_TRUE(r.FitCandidateSize(5));
  EXPECT_EQ(2u, r.GetDocument()[0][0].candidates.size());
  EXPECT_TRUE(r.FitCandidateSize(0));
  EXPECT_TRUE(r.GetDocument()[0][0].candidates.empty());
}

// Readings that split the strokes differently can agree on a block's text
// (five readings of one block, "to" each): every block offers a string once,
// where it first came.
TEST(RecognitionResultTest, PushLineOffersEachStringOncePerBlock) {
  RecognitionResultImpl r;
  ASSERT_TRUE(r.PushLine({{Piece(L"to", 0.9, {0, 1})},
                          {Piece(L"to", 0.8, {0, 1})},
                          {Piece(L"lo", 0.7, {0, 1})},
                          {Piece(L"to", 0.6, {0, 1})},
                          {Piece(L"To", 0.5, {0, 1})}}));
  // Blocks drop repeats independently. Block 0 gets L"a", L"d" and block 1 gets L"b", L"c", so
  // candidates at the same position in two blocks may stem from different readings: L"d" from the
  // third, L"c" from the second.
  ASSERT_TRUE(r.PushLine({{Piece(L"a", 0.9, {0}), Piece(L"b", 0.9, {1})},
                          {Piece(L"a", 0.8, {0}), Piece(L"c", 0.8, {1})},
                          {Piece(L"d", 0.7, {0}), Piece(L"b", 0.7, {1})}}));
  const auto texts = [](const RecognitionResult::Block& block) {
    std::vector<std::wstring> out;
    for (const auto& c : block.candidates) out.push_back(c.text);
    return out;
  };
  const auto& document = r.GetDocument();
  // L"to" and L"To" both stay because the comparison is case-sensitive; the kept L"to" has the
  // score of its first appearance, 0.9.
  EXPECT_EQ((std::vector<std::wstring>{L"to", L"lo", L"To"}), texts(document.at(0).at(0)));
  EXPECT_EQ(0.9f, document[0][0].candidates[0].score);
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"d"}), texts(document.at(1).at(0)));
  EXPECT_EQ((std::vector<std::wstring>{L"b", L"c"}), texts(document.at(1).at(1)));
}

TEST(RecognitionResultTest, PushLineRefusalsLeaveNoPartialLine) {
  RecognitionResultImpl r;
  // No readings at all is refused, while one reading without pieces is accepted.
  EXPECT_FALSE(r.PushLine({}));
  EXPECT_TRUE(r.Empty());
  EXPECT_TRUE(r.PushLine({{}}));  // no piece: an empty line
  ASSERT_EQ(1u, r.GetDocument().size());
  EXPECT_TRUE(r.GetDocument()[0].empty());
  // The empty text sits in the middle, after L"a" could already have been stored; the unchanged
  // line count shows that nothing of the line remains.
  EXPECT_FALSE(r.PushLine({{Piece(L"a", 0, {0}), Piece(L"", 0, {1}), Piece(L"c", 0, {2})}}));
  EXPECT_EQ(1u, r.GetDocument().size());
  RecognitionResultImpl built({{Piece(L"q", 0, {0})}});
  EXPECT_EQ(1u, built.GetDocument().size());
}

// ---------------------------------------------------------------- units

TEST_F(EngineFixture, LexicalAndLexiconUnits) {
  auto* unit = static_cast<LexicalUnitImpl*>(LexicalUnit::Create(engine_));
  EXPECT_FALSE(unit->Empty());
  EXPECT_EQ(39u, LexicalUnitImpl::kDefaultSymbolSet.size());
  EXPECT_EQ(LexicalUnitImpl::kDefaultSymbolSet, unit->symbol_list());
  EXPECT_EQ(L'[', LexicalUnitImpl::kDefaultSymbolSet[22]);
  EXPECT_EQ(L']', LexicalUnitImpl::kDefaultSymbolSet[23]);
  EXPECT_EQ(L'\u20AB', LexicalUnitImpl::kDefaultSymbolSet[38]);
  EXPECT_EQ(L"?.,!@-", LexicalUnitImpl::kDefaultPuncSet);
  // An empty list is accepted and makes the unit Empty; Clear does not empty it but restores the
  // 39 default symbols.
  unit->DefineSymbolList(L"");
  EXPECT_TRUE(unit->Empty());
  unit->Clear();
  EXPECT_EQ(39u, unit->symbol_list().size());
  unit->DefineSymbolList(L"ab");
  LexicalUnitImpl second;
  second = *unit;
  EXPECT_EQ(L"ab", second.symbol_list());
  unit->DefineRegex();
  LexicalUnit::Destroy(unit);

  // The lexicon unit takes words and keeps none of them.
  LexiconUnit* lexicon = LexiconUnit::Create(engine_);
  ASSERT_NE(nullptr, lexicon);
  EXPECT_TRUE(lexicon->IsCompiled());
  for (const wchar_t* word : {L"one", L"two", L""}) EXPECT_TRUE(lexicon->AddWord(word)) << word;
  EXPECT_EQ(0, lexicon->GetWordCount());
  std::wstring s = L"keep";
  EXPECT_FALSE(lexicon->GetWord(0, &s));
  EXPECT_EQ(L"keep", s);
  EXPECT_TRUE(lexicon->IsCompiled());
  EXPECT_TRUE(lexicon->Compile());
  lexicon->Clear();
  // Empty is false even after Clear and with a word count of 0, so it cannot be used to ask
  // whether words are present.
  EXPECT_FALSE(lexicon->Empty());
  LexiconUnit::Destroy(lexicon);
}

TEST(LoadTimeTables, Contents) {
  EXPECT_TRUE(gTarvoCharacterSet.empty());
  EXPECT_EQ(2147483647.0, gTarvoScoreDefaults[0]);
  EXPECT_EQ(5000.0, gTarvoScoreDefaults[1]);
  ASSERT_EQ(14, kEnglishContractionCount);
  for (int i = 0; i < kEnglishContractionCount; ++i) {
    // Entries 1 and 3 must be empty and the other twelve filled; comparing the two conditions
    // covers both directions.
    EXPECT_EQ(i == 1 || i == 3, gEnglishContractions[i].empty()) << i;
  }
  EXPECT_EQ(3u, gEnglishContractions[2].size());
  EXPECT_EQ(L"would", gEnglishContractions[13]);
}

}  // namespace
}  // namespace varnel::hwr
