// Hangul syllables drawn from jamo stroke paths with distortions the test
// model was not built from (other seeds), recognised against the Korean
// template model of tests/data: the vowel hypotheses, the component matching
// and the composition of the syllable recognizer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hwr/src/dnn/tests/dnn_log_capture.h"
#include "hwr/src/hwr/load_time_tables.h"
#include "hwr/src/tarvo/common/hangul.h"
#include "hwr/src/tarvo/common/korean_blocks.h"
#include "hwr/src/tarvo/common/model_reader.h"
#include "hwr/src/tarvo/common/seg_paths.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/src/tarvo/wrapper/converter.h"
#include "hwr/src/tarvo/wrapper/tarvo.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/tools/hangul_ink.h"

namespace tarvo {
namespace tarvo_hangul_syllable_test {

class KoreanModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    model_ = new std::string(testing::ReadFile(std::string(INKORA_TEST_DATA_DIR) + "/ko.mod"));
  }
  static void TearDownTestSuite() {
    delete model_;
    model_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(model_->empty());
    TPL_FreeKoreanModel();
    ASSERT_TRUE(TPL_LoadKoreanModel(reinterpret_cast<const uint8_t*>(model_->data()), model_->size()));
  }
  void TearDown() override { TPL_FreeKoreanModel(); }

  static std::string* model_;
};

std::string* KoreanModel::model_ = nullptr;

// The Unicode syllable of the three indices (final 0: none).
uint16_t Unicode(int i, int v, int f) {
  return HANGUL_ToUnicode(static_cast<HangulJamoCode>(0x8000 | (i << 10) | (v << 5) | f));
}

TarvoResultList RecognizeDrawn(int i, int v, int f, hangul_ink::Rng& rng) {
  const hangul_ink::Syllable s = hangul_ink::Draw(i, v, f, rng);
  TarvoWorkInk ink = testing::InkOf<TarvoWorkInk>(s.strokes);
  TarvoContext context{};
  context.candidateLimit = 10;
  context.modeFlags = RECOG_MODE_HANGUL | RECOG_MODE_CODE_UNICODE;
  TarvoResultList result{};
  HANGUL_RecognizeSyllable(&context, &ink, &result, nullptr);
  return result;
}

// Syllables of KS X 1001 drawn with seeds the model was not built from.
TEST_F(KoreanModel, DrawnSyllablesRankFirst) {
  hangul_ink::Rng rng(20261214);
  int first = 0, top5 = 0, total = 0;
  for (int k = 0; k < 400; ++k) {
    const HangulJamoCode h = kHangulKscSyllables[rng.Int(0, kHangulKscSyllableCount - 1)];
    const TarvoResultList r = RecognizeDrawn(static_cast<int>(HANGUL_Initial(h)), static_cast<int>(HANGUL_Medial(h)),
                                             static_cast<int>(HANGUL_Final(h)), rng);
    ++total;
    for (int c = 0; c < r.count && c < 5; ++c) {
      if (r.entries[c].code != HANGUL_ToUnicode(h)) continue;
      first += c == 0;
      ++top5;
      break;
    }
  }
  std::printf("drawn syllables ranked first: %d of %d, among five: %d\n", first, total, top5);
  // Measured 355 of 400 (88.8 %).
  EXPECT_GE(first * 100, 85 * total);
}

// The engine configured for Korean through its entry layer, with the test
// model: ko_KR with syllables (option 0x8000), consonant letters (0x4) and
// vowel letters (0x8), one character per ink.
struct KoreanEngine : testing::Engine {
  explicit KoreanEngine(int options = 0x8000 | 0x4 | 0x8) {
    AddModel("Tarvo/ko.mod", testing::ReadFile(std::string(INKORA_TEST_DATA_DIR) + "/ko.mod"));
    settings->locale = varnel::LocaleCode::ko_KR;
    settings->line_box = varnel::hwr::Rect{0, 0, 400, 300};
    TPL_FreeKoreanModel();
    Configure(options);
  }
};

TEST(TarvoHangulEntry, DrawnSyllablesThroughTheEntryLayer) {
  KoreanEngine engine;
  ASSERT_TRUE(TPL_IsKoreanModelLoaded());
  hangul_ink::Rng rng(4404);
  int first = 0, total = 0;
  for (int k = 0; k < 200; ++k) {
    const HangulJamoCode h = kHangulKscSyllables[rng.Int(0, kHangulKscSyllableCount - 1)];
    const hangul_ink::Syllable s = hangul_ink::Draw(static_cast<int>(HANGUL_Initial(h)),
                                                    static_cast<int>(HANGUL_Medial(h)),
                                                    static_cast<int>(HANGUL_Final(h)), rng, 40, 30);
    const std::vector<std::wstring> texts = testing::EntryCandidates(s.strokes);
    ++total;
    if (!texts.empty() && texts[0] == std::wstring(1, static_cast<wchar_t>(HANGUL_ToUnicode(h)))) ++first;
  }
  std::printf("entry layer: drawn syllables ranked first: %d of %d\n", first, total);
  // Measured 173 of 200 (86.5 %).
  EXPECT_GE(first * 100, 82 * total);
}

TEST(TarvoHangulEntry, SingleLettersAreReadAsLetters) {
  KoreanEngine engine;
  hangul_ink::Rng rng(4405);
  int letters = 0, right = 0, total = 0;
  auto check = [&](const hangul_ink::Strokes& jamo, uint16_t code) {
    const std::vector<std::wstring> texts = testing::EntryCandidates(hangul_ink::DrawLetter(jamo, rng, 40, 30));
    ++total;
    if (texts.empty()) return;
    const wchar_t c = texts[0][0];
    if (c >= 0x3131 && c <= 0x3163) ++letters;
    if (c == code) ++right;
  };
  for (int k = 0; k < 2; ++k) {
    for (int i : hangul_ink::Initials()) check(hangul_ink::Consonant(i), static_cast<uint16_t>(0x3130 + i));
    for (int v : hangul_ink::Vowels()) {
      check(hangul_ink::VowelLetter(v), HANGUL_ToUnicode(static_cast<HangulJamoCode>(v << 5)));
    }
  }
  std::printf("entry layer: letters read as letters %d of %d, the letter itself %d\n", letters, total, right);
  // Measured 77 and 66 of 80.
  EXPECT_GE(letters * 100, 90 * total);
  EXPECT_GE(right * 100, 75 * total);
}

// ---- Single letters ------------------------------------------------------------

TEST(TarvoHangulJamo, JohabCodesCandidatesAndAspect) {
  // ㄸ ㅃ ㅉ keep their initial bits; other consonants move to the final bits.
  EXPECT_EQ(HANGUL_GetJohabJamoCode(0x2000), 0x2000);
  EXPECT_EQ(HANGUL_GetJohabJamoCode(0x4C00), 0x4C00);
  EXPECT_EQ(HANGUL_GetJohabJamoCode(0x6400), 0x6400);
  EXPECT_EQ(HANGUL_GetJohabJamoCode(0x0400), 1);
  EXPECT_EQ(HANGUL_GetJohabJamoCode(0x7800), 30);
  EXPECT_EQ(HANGUL_GetJohabJamoCode(64), 0);
  // A code already held is replaced only by a lower score; a full list
  // gives its last place to a better entry; the list stays sorted.
  TarvoResultList list{};
  auto add = [&](uint16_t code, int16_t score) {
    TarvoCandidate c{};
    c.code = code;
    c.score = score;
    HANGUL_InsertJamoCandidate(&list, c, 2);
  };
  add(64, 50);
  add(96, 40);
  add(64, 60);
  add(192, 45);
  add(64, 30);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.entries[0].code, 64);
  EXPECT_EQ(list.entries[0].score, 30);
  EXPECT_EQ(list.entries[1].code, 96);
  // Points of a square ink fitted to a box twice as wide as high.
  Point8 pts[2] = {{0, 0}, {71, 71}};
  HANGUL_FitToInkAspect(pts, 2, testing::Box(0, 0, 199, 99));
  EXPECT_EQ(pts[1].x, 70);  // 71 * 200 / 72 * 72 / 200, truncated step by step
  EXPECT_EQ(pts[1].y, 35);
}


// ---- Korean block segmentation and the lattice path -----------------------------

using varnel::hwr::korean::BlockSegmentation;

BlockSegmentation::BlockGroup Group(int index, varnel::hwr::Point center, varnel::hwr::Rect box) {
  BlockSegmentation::BlockGroup g;
  g.bound = box;
  BlockSegmentation::UnitBlock u;
  u.index = index;
  u.center = center;
  u.bound = box;
  g.units.PushBack(u);
  return g;
}

TEST(TarvoKoreanBlocks, WorkedMergeCostsAndSizeEstimate) {
  BlockSegmentation s(30);
  const auto a = Group(0, {10, 10, 0}, {0, 0, 20, 20});
  EXPECT_EQ(s.GetMergeCost(a, Group(1, {40, 10, 0}, {30, 0, 50, 20})), 349);
  auto left = a;
  const auto below = Group(1, {12, 30, 0}, {0, 28, 24, 32});
  EXPECT_EQ(s.GetMergeCost(left, below), -74);
  EXPECT_TRUE(s.MergeGroup(&left, below));
  EXPECT_EQ(left.units.Size(), 2u);
  EXPECT_EQ(left.bound, (varnel::hwr::Rect{0, 0, 24, 32}));
  // Three 20 x 20 strokes and no block size: 16 before any merging.
  BlockSegmentation estimate(0);
  varnel::MutableArray<BlockSegmentation::BlockGroup> groups;
  for (int k = 0; k < 3; ++k) groups.PushBack(Group(k, {10 + 100 * k, 10, 0}, {100 * k, 0, 100 * k + 20, 20}));
  estimate.EstimateBlockSize(groups);
  EXPECT_EQ(estimate.block_size(), 16);
  // A union wider than three block sizes is refused and changes nothing.
  auto far = a;
  EXPECT_FALSE(s.MergeGroup(&far, Group(1, {200, 10, 0}, {190, 0, 210, 20})));
  EXPECT_EQ(far.units.Size(), 1u);
}

TraceBase<varnel::hwr::Point> TraceOf(const hangul_ink::Strokes& strokes) {
  TraceBase<varnel::hwr::Point> trace;
  for (const auto& stroke : strokes) {
    for (const auto& [x, y] : stroke) trace.PushBack(varnel::hwr::Point{x, y, 0});
    trace.PushBackAttrib(1);
  }
  return trace;
}

TEST(TarvoKoreanBlocks, SegmentListsOfTraces) {
  int16_t count = -1;
  // One stroke: one node with its box.
  SEG_NODE* list = SEG_SegmentKoreanBlocks(nullptr, TraceOf({{{5, 6}, {25, 40}}}), 0, &count);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(list->nFirst, 0);
  EXPECT_EQ(list->nEnd, 1);
  EXPECT_EQ(list->udBox.nLeft, 5);
  EXPECT_EQ(list->udBox.nBottom, 40);
  EXPECT_EQ(list->pNext, nullptr);
  SEG_FreeNodeList(list);
  // No stroke: no node.
  EXPECT_EQ(SEG_SegmentKoreanBlocks(nullptr, TraceOf({}), 0, &count), nullptr);
  EXPECT_EQ(count, 0);
  // Seventeen strokes on top of each other never make one block.
  hangul_ink::Strokes pile(17, hangul_ink::Stroke{{0, 0}, {30, 30}});
  list = SEG_SegmentKoreanBlocks(nullptr, TraceOf(pile), 30, &count);
  ASSERT_NE(list, nullptr);
  EXPECT_GE(count, 2);
  for (const SEG_NODE* n = list; n != nullptr; n = n->pNext) EXPECT_LE(n->nEnd - n->nFirst, 16);
  SEG_FreeNodeList(list);
}

// Korean ink of syllables written left to right with the given gaps.
struct Line {
  TarvoInk ink{};
  std::vector<uint16_t> syllables;
};

void AddStrokes(Line* line, const hangul_ink::Strokes& strokes) {
  for (const auto& stroke : strokes) {
    for (const auto& [x, y] : stroke) {
      line->ink.points[line->ink.pointCount].x = static_cast<int16_t>(x);
      line->ink.points[line->ink.pointCount].y = static_cast<int16_t>(y);
      ++line->ink.pointCount;
    }
    ++line->ink.strokeCount;
    line->ink.strokeEnd[line->ink.strokeCount] = line->ink.pointCount;
  }
}

Line Syllables(const std::vector<uint16_t>& codes, int gap, uint64_t seed) {
  Line line;
  hangul_ink::Rng rng(seed);
  int x = 20;
  for (uint16_t c : codes) {
    const HangulJamoCode h = HANGUL_FromUnicode(c);
    AddStrokes(&line, hangul_ink::Draw(static_cast<int>(HANGUL_Initial(h)), static_cast<int>(HANGUL_Medial(h)),
                                       static_cast<int>(HANGUL_Final(h)), rng, x, 40, 120)
                          .strokes);
    line.syllables.push_back(c);
    x += 120 + gap;
  }
  return line;
}

TarvoContext KoreanContext() {
  TarvoContext c{};
  c.candidateLimit = 10;
  c.modeFlags = RECOG_MODE_HANGUL | RECOG_MODE_CODE_UNICODE;
  return c;
}

// The first candidate of the cell that spans the whole word.
std::wstring WholeWord(const varnel::TriangularMatrix<varnel::hwr::RecoBlock>& m) {
  if (m.Dimension() == 0) return L"";
  const auto& cell = m.At(0, m.Dimension() - 1);
  return cell.candidates.empty() ? L"" : cell.candidates[0].text;
}

TEST(TarvoKoreanLattices, TwoWordsGiveTwoLattices) {
  KoreanEngine engine;
  Line line = Syllables({0xAC00, 0xB098}, 300, 17);  // 가 ... 나
  TarvoContext context = KoreanContext();
  ASSERT_EQ(TarvoBuildKoreanLattices(&context, &line.ink), 0);
  ASSERT_EQ(gTarvoBlockLattices.size(), 2u);
  EXPECT_EQ(gTarvoState.latticesReady, 1);
  EXPECT_EQ(WholeWord(gTarvoBlockLattices[0]), L"\xAC00");
  EXPECT_EQ(WholeWord(gTarvoBlockLattices[1]), L"\xB098");
}

// The same line through the exported entry with the sentence ink type: the
// Korean line path leaves one lattice per word for the module's word
// searcher, pushes no block and leaves no flag behind.
TEST(TarvoKoreanLattices, LineThroughTheEntryLeavesLattices) {
  KoreanEngine engine;
  engine.Configure(0x8000 | 0x4 | 0x8, varnel::hwr::InkContext::kType1);
  Line line = Syllables({0xAC00, 0xB098}, 300, 17);  // 가 ... 나
  varnel::hwr::TraceBase<varnel::hwr::Point> trace;
  for (int16_t s = 0; s < line.ink.strokeCount; ++s) {
    for (int16_t k = line.ink.strokeEnd[s]; k < line.ink.strokeEnd[s + 1]; ++k) {
      trace.PushBack(varnel::hwr::Point{line.ink.points[k].x, line.ink.points[k].y, 0});
    }
    trace.PushBackAttrib(1);
  }
  varnel::hwr::RecognitionResultImpl result;
  ASSERT_EQ(0, TarvoRecognize(&trace, &result));
  EXPECT_TRUE(result.Empty());
  ASSERT_EQ(gTarvoBlockLattices.size(), 2u);
  EXPECT_EQ(WholeWord(gTarvoBlockLattices[0]), L"\xAC00");
  EXPECT_EQ(WholeWord(gTarvoBlockLattices[1]), L"\xB098");
  EXPECT_EQ(gTarvoState.latticesReady, 0);
  // The same line above and left of the origin, beyond 32,767 and far out
  // towards either end of the 32-bit range is read alike, its blocks' boxes
  // in the coordinates it was given.
  const auto there = gTarvoBlockLattices;
  const varnel::hwr::Rect box = varnel::hwr::PointBound(trace);
  const std::pair<int32_t, int32_t> moves[] = {
      {-(box.right + 1000), -(box.bottom + 1000)},
      {40000, 40000},
      {-1000000, 1000000},
      {INT32_MAX - 1 - box.right, INT32_MIN + 1000},
  };
  for (const auto& [dx, dy] : moves) {
    SCOPED_TRACE(::testing::Message() << dx << ", " << dy);
    varnel::hwr::TraceBase<varnel::hwr::Point> movedTrace = tarvo::testing::Moved(trace, dx, dy);
    varnel::hwr::RecognitionResultImpl moved;
    ASSERT_EQ(0, TarvoRecognize(&movedTrace, &moved));
    ASSERT_EQ(gTarvoBlockLattices.size(), 2u);
    for (size_t w = 0; w < 2; ++w) {
      ASSERT_EQ(there[w].cells.size(), gTarvoBlockLattices[w].cells.size());
      EXPECT_EQ(WholeWord(there[w]), WholeWord(gTarvoBlockLattices[w]));
      for (size_t c = 0; c < there[w].cells.size(); ++c) {
        const varnel::hwr::Rect& a = there[w].cells[c].box;
        EXPECT_EQ((varnel::hwr::Rect{a.left + dx, a.top + dy, a.right + dx, a.bottom + dy}),
                  gTarvoBlockLattices[w].cells[c].box);
      }
    }
  }
}

// A line with a word that no lattice path reads whole (a scribble of more
// strokes than a span may hold) is an error, not a success that leaves the
// caller no reading; the lattices of that line are not left behind.
TEST(TarvoKoreanLattices, LineWithoutACompletePathIsAnError) {
  KoreanEngine engine;
  engine.Configure(0x8000 | 0x4 | 0x8, varnel::hwr::InkContext::kType1);
  varnel::hwr::TraceBase<varnel::hwr::Point> trace;
  for (int s = 0; s < 40; ++s) {
    for (int i = 0; i < 6; ++i) {
      trace.PushBack(varnel::hwr::Point{100 + (s * 7) % 13 + i * ((s & 1) != 0 ? 3 : -3), 100 + (s * 5) % 11 + 4 * i, 0});
    }
    trace.PushBackAttrib(1);
  }
  varnel::hwr::RecognitionResultImpl result;
  EXPECT_NE(0, TarvoRecognize(&trace, &result));
  EXPECT_TRUE(result.Empty());
  EXPECT_TRUE(gTarvoBlockLattices.empty());
  EXPECT_EQ(gTarvoState.latticesReady, 0);
}

TEST(TarvoKoreanLattices, ConfidentSingleCharacterIsNotSplit) {
  KoreanEngine engine;
  // 마 with its vowel written far to the right of its consonant.
  hangul_ink::Rng rng(5);
  Line line;
  hangul_ink::Syllable s = hangul_ink::Draw(17, 2, 0, rng, 20, 40, 120);
  for (size_t k = static_cast<size_t>(s.vowelFirst); k < s.strokes.size(); ++k) {
    for (auto& p : s.strokes[k]) p.first += 30;
  }
  AddStrokes(&line, s.strokes);
  ASSERT_TRUE(HANGUL_IsSingleCharacter(&gTarvoState.activeContext, &line.ink));
  TarvoContext context = KoreanContext();
  ASSERT_EQ(TarvoBuildKoreanLattices(&context, &line.ink), 0);
  ASSERT_EQ(gTarvoBlockLattices.size(), 1u);
  EXPECT_EQ(WholeWord(gTarvoBlockLattices[0]), L"\xB9C8");
}

TEST(TarvoKoreanLattices, TwentyOneWordsAreCutToTwenty) {
  KoreanEngine engine;
  std::vector<uint16_t> codes(21, 0xAC00);
  Line line = Syllables(codes, 300, 23);
  TarvoContext context = KoreanContext();
  ASSERT_EQ(TarvoBuildKoreanLattices(&context, &line.ink), 0);
  EXPECT_EQ(gTarvoBlockLattices.size(), 20u);
}

TEST_F(KoreanModel, LetterSpansOfTooManyStrokes) {
  static TarvoInk ink;
  ink = TarvoInk{};
  for (int s = 0; s < 9; ++s) {
    for (int i = 0; i < 4; ++i) {
      ink.points[ink.pointCount].x = static_cast<int16_t>(10 + 10 * s + i);
      ink.points[ink.pointCount].y = static_cast<int16_t>(10 + 20 * i);
      ++ink.pointCount;
    }
    ink.strokeEnd[++ink.strokeCount] = ink.pointCount;
  }
  static TarvoWorkInk working;
  TarvoContext context = KoreanContext();
  context.modeFlags = RECOG_MODE_HANGUL_WHOLE | RECOG_MODE_HANGUL_SHORT | RECOG_MODE_CODE_UNICODE;
  TarvoResultList list{};
  EXPECT_FALSE(HANGUL_RecognizeConsonantJamo(&context, &ink, 0, 9, &working, &list));
  EXPECT_FALSE(HANGUL_RecognizeVowelJamo(&context, &ink, 0, 6, &working, &list));
  EXPECT_EQ(HANGUL_RecognizeJamo(&context, &ink, 3, 3, &working, &list), 0);
}

// Through the function interface a Korean "Tarvo" package is refused when
// the setting is applied (the module takes no Korean setting); the Korean
// recognition is reached through the exported entry above.
TEST(TarvoHangulEntry, KoreanPackageIsRefusedThroughTheFunctionInterface) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "tarvo_ko_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string model = testing::ReadFile(std::string(INKORA_TEST_DATA_DIR) + "/ko.mod");
  for (const char* name : {"ko_KR.hdb", "ko_KR_sp.hdb"}) {
    const fs::path package = fs::path(pattern) / name;
    fs::create_directories(package / "Tarvo");
    std::ofstream(package / "manifest.json") << "{\"Version\": \"1.9.6\", \"Recognizer\": [{\"Module\": \"Tarvo\"}]}";
    std::ofstream(package / "Tarvo" / "ko.mod", std::ios::binary).write(model.data(), static_cast<std::streamsize>(model.size()));
  }
  ASSERT_EQ(INKORASetUseDownloadResourcePath(false), 0);
  ASSERT_EQ(INKORASetExternalResourcePath(pattern.c_str()), 0);
  ASSERT_EQ(INKORACreate(""), 0);
  SettingContext* setting = INKORACreateSettingObject();
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(INKORASetRecognitionMode(setting, 0), 0);
  EXPECT_EQ(INKORAAddLanguage(setting, INKORA_LANG_KO_KR, INKORA_TYPE_0x4), 0);
  {
    // The package was found and its module refused the setting.
    varnel::dnn::testing::HwrLines log;
    EXPECT_NE(INKORASetAttribute(setting), 0);
    EXPECT_TRUE(log.Contains("no more support for hangul in tarvo engine."));
  }
  INKORADestroySettingObject(setting);
  INKORAClose();
  std::error_code ignored;
  fs::remove_all(pattern, ignored);
}

// The "Tarvo" module refuses a Korean setting, but only once it has set the
// engine up for it: a caller that holds the refused module reads Korean
// characters through the exported TarvoRecognize, until the module goes.
TEST(TarvoHangulEntry, RefusedKoreanModuleLeavesTheEngineReadingKorean) {
  TarvoReleaseState();
  TPL_FreeKoreanModel();
  auto settings = boost::make_shared<varnel::hwr::InternalSettingBase>();
  settings->locale = varnel::LocaleCode::ko_KR;
  settings->locale_option = 0x8000 | 0x4 | 0x8;
  settings->candidate_count = 30;
  settings->symbol_list = L"0";
  settings->line_box = varnel::hwr::Rect{0, 0, 400, 300};
  auto resources = boost::make_shared<varnel::DataBlockMap>();
  (*resources)["Tarvo/ko.mod"] =
      testing::Block(testing::ReadFile(std::string(INKORA_TEST_DATA_DIR) + "/ko.mod"));
  hangul_ink::Rng rng(4406);
  std::vector<std::pair<HangulJamoCode, hangul_ink::Syllable>> drawn;
  for (int k = 0; k < 20; ++k) {
    const HangulJamoCode h = kHangulKscSyllables[rng.Int(0, kHangulKscSyllableCount - 1)];
    drawn.emplace_back(
        h, hangul_ink::Draw(static_cast<int>(HANGUL_Initial(h)), static_cast<int>(HANGUL_Medial(h)),
                            static_cast<int>(HANGUL_Final(h)), rng, 40, 30));
  }
  {
    varnel::hwr::Tarvo module;
    {
      varnel::dnn::testing::HwrLines log;
      EXPECT_EQ(varnel::kFailure, module.Initialize(settings, resources));
      EXPECT_TRUE(log.Contains("no more support for hangul in tarvo engine."));
    }
    EXPECT_TRUE(TPL_IsKoreanModelLoaded());
    int read = 0, first = 0;
    for (const auto& [h, syllable] : drawn) {
      const std::vector<std::wstring> texts = testing::EntryCandidates(syllable.strokes);
      if (texts.empty() || texts[0].size() != 1) continue;
      const wchar_t c = texts[0][0];
      read += c >= 0xAC00 && c <= 0xD7A3 ? 1 : 0;
      first += c == static_cast<wchar_t>(HANGUL_ToUnicode(h)) ? 1 : 0;
    }
    std::printf("refused Korean module, entry layer: %d of 20 read as syllables, %d as drawn\n",
                read, first);
    // Korean is read: most drawings as a syllable first, and most as the one
    // drawn (measured: 18 and 18 of 20; the entry layer's rate is 86 %).
    EXPECT_GE(read, 16);
    EXPECT_GE(first, 14);
  }
  // The module is gone, and the engine's settings with it.
  EXPECT_FALSE(TPL_IsKoreanModelLoaded());
  const varnel::hwr::TraceBase<varnel::hwr::Point> trace =
      testing::TraceOf(drawn[0].second.strokes);
  varnel::hwr::TraceBase<varnel::hwr::Point> copy = trace;
  varnel::hwr::RecognitionResultImpl result;
  EXPECT_EQ(kTarvoNotConfigured, TarvoRecognize(&copy, &result));
}

// Seeded random inks of 1 to 12 strokes through the syllable, letter and line
// paths: every index the hypotheses, cuts and checks take stays inside its
// record (the sanitizers watch), and whatever is answered is a Korean code.
TEST_F(KoreanModel, RandomInksThroughTheKoreanPaths) {
  hangul_ink::Rng rng(4444);
  static TarvoInk ink;
  static TarvoWorkInk working;
  for (int k = 0; k < 300; ++k) {
    ink = TarvoInk{};
    const int strokes = rng.Int(1, 12);
    for (int s = 0; s < strokes; ++s) {
      const int points = rng.Int(1, 30);
      int x = rng.Int(0, 300), y = rng.Int(0, 300);
      for (int i = 0; i < points; ++i) {
        x = std::clamp(x + rng.Int(-25, 25), -50, 400);
        y = std::clamp(y + rng.Int(-25, 25), -50, 400);
        ink.points[ink.pointCount].x = static_cast<int16_t>(x);
        ink.points[ink.pointCount].y = static_cast<int16_t>(y);
        ++ink.pointCount;
      }
      ink.strokeEnd[++ink.strokeCount] = ink.pointCount;
    }
    TarvoContext context = KoreanContext();
    context.modeFlags |= RECOG_MODE_HANGUL_STROKES | RECOG_MODE_HANGUL_WHOLE | RECOG_MODE_HANGUL_SHORT;
    context.optionFlags = (k % 2) != 0 ? 0x3F8 : 0;
    TarvoResultList list{};
    if (INK_CopyInk(&working, &ink) && HANGUL_RecognizeSyllable(&context, &working, &list, nullptr) == 1) {
      for (int i = 0; i < list.count; ++i) EXPECT_GE(list.entries[i].code, 0xAC00);
    }
    list = TarvoResultList{};
    if (HANGUL_RecognizeJamo(&context, &ink, 0, std::min(strokes, 8), &working, &list) == 1) {
      for (int i = 0; i < list.count; ++i) {
        EXPECT_TRUE(list.entries[i].code >= 0x3131 && list.entries[i].code <= 0x3163) << list.entries[i].code;
      }
    }
    if (k % 10 == 0) {
      context = KoreanContext();
      EXPECT_EQ(TarvoBuildKoreanLattices(&context, &ink), 0);
    }
  }
  gTarvoBlockLattices.clear();
  gTarvoState.latticesReady = 0;
}

// Syllables whose initial consonant runs into the vowel in one pen stroke:
// the hypotheses cut the joined stroke and the split record divides it.
TEST_F(KoreanModel, JoinedConsonantAndVowel) {
  hangul_ink::Rng rng(9090);
  int first = 0, total = 0;
  for (int k = 0; k < 200; ++k) {
    const HangulJamoCode h = kHangulKscSyllables[rng.Int(0, kHangulKscSyllableCount - 1)];
    hangul_ink::Syllable s = hangul_ink::Draw(static_cast<int>(HANGUL_Initial(h)), static_cast<int>(HANGUL_Medial(h)),
                                              static_cast<int>(HANGUL_Final(h)), rng);
    // The consonant's last stroke and the vowel's first become one stroke.
    const size_t join = static_cast<size_t>(s.vowelFirst);
    s.strokes[join - 1].insert(s.strokes[join - 1].end(), s.strokes[join].begin(), s.strokes[join].end());
    s.strokes.erase(s.strokes.begin() + static_cast<std::ptrdiff_t>(join));
    TarvoWorkInk ink = testing::InkOf<TarvoWorkInk>(s.strokes);
    TarvoContext context{};
    context.candidateLimit = 10;
    context.modeFlags = RECOG_MODE_HANGUL | RECOG_MODE_CODE_UNICODE;
    TarvoResultList result{};
    ++total;
    if (HANGUL_RecognizeSyllable(&context, &ink, &result, nullptr) == 1 && result.entries[0].code == HANGUL_ToUnicode(h)) {
      ++first;
    }
  }
  std::printf("joined consonant and vowel: ranked first %d of %d\n", first, total);
  // Measured 102 of 200 (the model holds no joined templates).
  EXPECT_GE(first * 100, 45 * total);
}


// ---- The Korean string recognizer --------------------------------------------------

// The text of the lists of a string recognition (first candidates).
std::u16string ReadLists(const RECOG_RESULT* lists, int n) {
  std::u16string s;
  for (int k = 0; k < n; ++k) s += lists[k].nCand > 0 ? static_cast<char16_t>(lists[k].udCandList[0].unCode) : u'?';
  return s;
}

// Two words of drawn syllables at wide gaps: the recognised strings, the
// space between them, and the output code page.
TEST(TarvoKoreanWords, LinesOfSyllablesReadAsStrings) {
  KoreanEngine engine;
  struct Case {
    std::vector<uint16_t> first, second;
  };
  const Case cases[] = {
      {{0xAC00, 0xB098}, {0xB2E4, 0xB77C}},  // 가나 다라
      {{0xD55C}, {0xAE00, 0xC790}},          // 한 글자
      {{0xC0AC, 0xB78C, 0xC774}, {0xB9C8}},  // 사람이 마
  };
  int exact = 0, syllables = 0, right = 0;
  uint64_t seed = 100;
  for (const Case& c : cases) {
    for (int round = 0; round < 4; ++round) {
      Line line = Syllables(c.first, 40, seed);
      const int shift = 20 + static_cast<int>(c.first.size()) * 160 + 320;
      Line second = Syllables(c.second, 40, seed + 1);
      seed += 2;
      for (int16_t k = 0; k < second.ink.nPoints; ++k) second.ink.udPoint[k].nX = static_cast<int16_t>(second.ink.udPoint[k].nX + shift);
      for (int16_t s = 0; s < second.ink.nStrokes; ++s) {
        const int16_t begin = second.ink.nStrokeEnd[s];
        const int16_t end = second.ink.nStrokeEnd[s + 1];
        std::vector<std::pair<int, int>> stroke;
        for (int16_t k = begin; k < end; ++k) stroke.push_back({second.ink.udPoint[k].nX, second.ink.udPoint[k].nY});
        AddStrokes(&line, hangul_ink::Strokes{stroke});
      }
      std::u16string expected(c.first.begin(), c.first.end());
      expected += u' ';
      expected += std::u16string(c.second.begin(), c.second.end());
      TarvoContext context = KoreanContext();
      context.modeFlags |= RECOG_MODE_HANGUL_WHOLE | RECOG_MODE_HANGUL_SHORT;
      RECOG_RESULT out[40] = {};
      const int16_t n = SEG_RecognizeWords(&context, &line.ink, out, 40);
      const std::u16string read = ReadLists(out, n);
      exact += read == expected;
      for (size_t k = 0; k < expected.size(); ++k) {
        if (expected[k] == u' ') continue;
        ++syllables;
        right += k < read.size() && read[k] == expected[k];
      }
    }
  }
  std::printf("Korean strings read exactly: %d of %d; syllables in place: %d of %d\n", exact, 12, right, syllables);
  // Measured 7 of 12 exactly and 33 of 44 syllables in place.
  EXPECT_GE(exact, 6);
  EXPECT_GE(right, 30);
}

TEST(TarvoKoreanWords, SegmentsWordsAndCodePages) {
  KoreanEngine engine;
  // Two syllables far apart are two words with a space list between them,
  // one unit right of the first word's box.
  Line line = Syllables({0xAC00, 0xB098}, 300, 17);
  TarvoContext context = KoreanContext();
  RECOG_RESULT out[10] = {};
  ASSERT_EQ(3, SEG_RecognizeWords(&context, &line.ink, out, 10));
  EXPECT_EQ(u"\xAC00 \xB098", ReadLists(out, 3));
  EXPECT_EQ(out[0].udCandList[0].udBox.right + 1, out[1].udCandList[0].udBox.left);
  EXPECT_EQ(2, _nKoreanWords);
  // Without the Unicode bit the codes come out in the context's code page;
  // the space stays.
  context.modeFlags &= ~static_cast<uint32_t>(RECOG_MODE_CODE_UNICODE);
  RECOG_RESULT paged[10] = {};
  ASSERT_EQ(3, SEG_RecognizeWords(&context, &line.ink, paged, 10));
  EXPECT_NE(0xAC00, paged[0].udCandList[0].unCode);
  EXPECT_EQ(HANGUL_UnicodeToOutputCode(0xAC00, context.modeFlags), paged[0].udCandList[0].unCode);
  EXPECT_EQ(0x20, paged[1].udCandList[0].unCode);
  EXPECT_EQ(HANGUL_UnicodeToOutputCode(0xB098, context.modeFlags), paged[2].udCandList[0].unCode);
  // A confident single character is never split.
  hangul_ink::Rng rng(5);
  Line ma;
  hangul_ink::Syllable s = hangul_ink::Draw(17, 2, 0, rng, 20, 40, 120);
  for (size_t k = static_cast<size_t>(s.vowelFirst); k < s.strokes.size(); ++k) {
    for (auto& p : s.strokes[k]) p.first += 30;
  }
  AddStrokes(&ma, s.strokes);
  context = KoreanContext();
  RECOG_RESULT one[10] = {};
  ASSERT_EQ(1, SEG_RecognizeWords(&context, &ma.ink, one, 10));
  EXPECT_EQ(0xB9C8, one[0].udCandList[0].unCode);
  // 21 words: the first 20 are read.
  Line many = Syllables(std::vector<uint16_t>(21, 0xAC00), 300, 23);
  RECOG_RESULT lists[60] = {};
  EXPECT_EQ(39, SEG_RecognizeWords(&context, &many.ink, lists, 60));
  EXPECT_EQ(20, _nKoreanWords);
  // An ink of more than 99 strokes is not read.
  INK_DATA big{};
  big.nStrokes = 100;
  EXPECT_EQ(0, SEG_RecognizeWords(&context, &big, lists, 60));
}

TEST(TarvoKoreanWords, StrokeGroupingRules) {
  RECOG_CONTEXT context{};
  // Shape classes count both end pixels.
  EXPECT_EQ(1, SEG_ShapeClass(INK_BOX{0, 0, 29, 7}));  // 30 x 8
  EXPECT_EQ(0, SEG_ShapeClass(INK_BOX{0, 0, 29, 8}));  // 30 x 9
  EXPECT_EQ(2, SEG_ShapeClass(INK_BOX{0, 0, 7, 29}));
  // A stroke wholly below and offset belongs; a tall stroke reaching into a
  // segment's upper part does not.
  EXPECT_TRUE(SEG_BelongsBelow(&context, INK_BOX{0, 0, 50, 40}, INK_BOX{45, -5, 40, 60}));
  EXPECT_FALSE(SEG_BelongsBelow(&context, INK_BOX{0, 0, 50, 40}, INK_BOX{10, 55, 58, 100}));
  EXPECT_TRUE(SEG_BelongsBelow(&context, INK_BOX{0, 0, 50, 40}, INK_BOX{10, 10, 58, 20}));
  // A large horizontal overlap belongs; a small one does not.
  EXPECT_TRUE(SEG_BelongsBelow(&context, INK_BOX{0, 0, 50, 40}, INK_BOX{0, 5, 60, 30}));
  EXPECT_FALSE(SEG_BelongsBelow(&context, INK_BOX{0, 0, 50, 40}, INK_BOX{0, 45, 100, 30}));
  // With the script bits a tiny stroke never belongs.
  context.nClassMask = 0x1;
  EXPECT_FALSE(SEG_BelongsBelow(&context, INK_BOX{0, 0, 50, 40}, INK_BOX{10, 45, 50, 15}));
}

}  // namespace tarvo_hangul_syllable_test
}  // namespace tarvo
