// Latin accents and Vietnamese letters with ink: the language filter, a
// diaeresis turned into a double acute, a Vietnamese letter composed from its
// body and its mark (the horn of ơ and Ơ, the dot below of ọ), through the
// character driver and through the function interface with a package.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/common/accent.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/src/tarvo/tests/tarvo_package_session.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/src/setting_context.h"
#include "hwr/tools/tarvo_template_file.h"

namespace tarvo_accent_test {

namespace fs = std::filesystem;
using Stroke = std::vector<std::pair<int, int>>;
using tarvo::RECOG_CONTEXT;
using tarvo::RECOG_RESULT;

// A circle of 20 points from its top, counter-clockwise as letters are
// written.
Stroke Circle(int cx, int cy, int r) {
  Stroke s;
  for (int i = 0; i <= 20; ++i) {
    const double a = M_PI / 2 + 2 * M_PI * i / 20;
    s.emplace_back(cx + static_cast<int>(std::lround(r * std::cos(a))),
                   cy - static_cast<int>(std::lround(r * std::sin(a))));
  }
  return s;
}

// A straight stroke of 8 points.
Stroke Line(int x0, int y0, int x1, int y1) {
  Stroke s;
  for (int i = 0; i <= 7; ++i) s.emplace_back(x0 + (x1 - x0) * i / 7, y0 + (y1 - y0) * i / 7);
  return s;
}

// A dot: a few points within 2 units.
Stroke Dot(int x, int y) { return {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}}; }

const Stroke kBody = Circle(100, 150, 60);
const Stroke kBodyL = Line(100, 90, 100, 210);
const Stroke kAcute = Line(115, 40, 95, 75);    // above the body
const Stroke kHorn = Line(185, 60, 160, 95);     // right of the body's top
const Stroke kGrave = Line(85, 40, 105, 75);

// A template: its code and the ink whose shapes it holds.
struct Template {
  uint16_t code;
  std::vector<Stroke> ink;
};

// A template model (two-byte codes) whose templates are the shapes the
// engine computes for the given inks.
std::string TemplateModel(const std::vector<Template>& templates) {
  std::vector<std::vector<uint8_t>> blocks(tarvo::kMaxShapeStrokes);
  std::vector<uint16_t> counts(tarvo::kMaxShapeStrokes, 0);
  RECOG_CONTEXT context{};
  context.nRecogMode = tarvo::RECOG_MODE_LETTERS;
  uint16_t number = 0;
  for (const Template& t : templates) {
    const tarvo::CHAR_INK_DATA ink = tarvo::testing::InkOf<tarvo::CHAR_INK_DATA>(t.ink);
    tarvo::STROKE_DATA data{};
    tarvo::STROKE_SHAPE shapes[tarvo::kMaxShapeStrokes]{};
    if (!tarvo::STROKE_LoadInk(&context, &ink, &data)) continue;
    tarvo::EFEATURE_ComputeShapes(&data, shapes);
    std::vector<uint8_t>& block = blocks[static_cast<size_t>(ink.nStrokes - 1)];
    tarvo_template_file::PutU16(&block, number++);
    tarvo_template_file::PutU16(&block, t.code);
    tarvo_template_file::PutU16(&block, 0);
    for (int s = 0; s < ink.nStrokes; ++s) tarvo_template_file::PutShape(&block, shapes[s]);
    ++counts[static_cast<size_t>(ink.nStrokes - 1)];
  }
  std::vector<uint8_t> model(4 * tarvo::kMaxShapeStrokes, 0);
  for (size_t s = 0; s < blocks.size(); ++s) {
    const uint32_t offset = static_cast<uint32_t>(model.size());
    for (int b = 0; b < 4; ++b) model[4 * s + static_cast<size_t>(b)] = static_cast<uint8_t>(offset >> (8 * b));
    tarvo_template_file::PutU16(&model, counts[s]);
    model.insert(model.end(), blocks[s].begin(), blocks[s].end());
  }
  return std::string(model.begin(), model.end());
}

// Letters: the round body as o and O, a plain stroke as l, and Ö of a body
// and two dots.
std::string LetterModel() {
  return TemplateModel({{'o', {kBody}},
                        {'O', {kBody}},
                        {'l', {kBodyL}},
                        {0xD6, {kBody, Dot(80, 70), Dot(120, 70)}}});
}

// Marks: acute, grave and a tilde, each from its stroke alone.
std::string MarkModel() {
  return TemplateModel({{0x0301, {Line(20, 0, 0, 30)}},
                        {0x0300, {Line(0, 0, 20, 30)}},
                        {0x0303, {{{0, 20}, {10, 5}, {20, 15}, {30, 25}, {40, 10}}}}});
}

// The engine set up with the letter and mark models, recognising single
// characters under a context of our own.
struct Recognizer {
  tarvo::testing::Engine engine;
  Recognizer() {
    engine.AddModel("Tarvo/latin_ex_a.mod", LetterModel());
    engine.AddModel("Tarvo/vi.mod", MarkModel());
    engine.Configure(0x3);
  }
  uint16_t First(uint32_t mode, uint32_t languages, const std::vector<Stroke>& strokes) {
    RECOG_CONTEXT context{};
    context.nCandidate = 10;
    context.nRecogMode = tarvo::RECOG_MODE_CODE_UNICODE | mode;
    context.nLangMask1 = languages;
    tarvo::INK_DATA ink = tarvo::testing::InkOf<tarvo::INK_DATA>(strokes);
    RECOG_RESULT result{};
    if (tarvo::CHAR_Recognize(&context, &ink, &result) == 0 || result.nCand < 1) return 0;
    return result.udCandList[0].unCode;
  }
};

constexpr uint32_t kHungarian = 0x01000000;  // a language bit of Ö and Ő

TEST(TarvoAccent, LanguageFilter) {
  RECOG_CONTEXT context{};
  context.nRecogMode = tarvo::RECOG_MODE_LETTERS | tarvo::RECOG_MODE_DIGIT;
  const struct {
    uint32_t languages;
    uint16_t code;
    bool allowed;
  } rows[] = {
      {tarvo::kLangVietnamese, 0, false},      {tarvo::kLangVietnamese, 5, false},
      {0, 'q', true},                          {tarvo::kLangVietnamese, 'Z', true},
      {tarvo::kLangVietnamese, 0x0169, true},  {kHungarian, 0x0169, false},
      {tarvo::kLangVietnamese, 0x1EA1, false}, {tarvo::kLangVietnamese, 0x1ECD, true},
      {0x7FFFFFFF, 0x0120, false},             {tarvo::kLangVietnamese, 0x01A1, true},
      {kHungarian, 0x01A1, false},             {kHungarian, 0x0150, true},
      {tarvo::kLangVietnamese, 0x0150, false}, {0, 0x00F6, false},
      {kHungarian, 0x00F6, true},              {tarvo::kLangVietnamese, 0x00F4, true},
      {tarvo::kLangVietnamese, '7', true},
  };
  for (const auto& row : rows) {
    context.nLangMask1 = row.languages;
    EXPECT_EQ(row.allowed, tarvo::CHAR_IsCodeAllowed(&context, row.code))
        << std::hex << row.languages << " U+" << row.code;
  }
  // The mode tables read the same tables.
  context.nLangMask1 = tarvo::kLangVietnamese;
  EXPECT_TRUE(tarvo::CHAR_IsInModeTables(&context, 0x0110));
  EXPECT_FALSE(tarvo::CHAR_IsInModeTables(&context, 0x00E9));
  context.nLangMask1 = 0;
  context.nLangMask2 = 0x00000400;  // a second-mask language of the ASCII letters
  EXPECT_TRUE(tarvo::CHAR_IsInModeTables(&context, 'A'));
  EXPECT_FALSE(tarvo::CHAR_IsInModeTables(&context, 0x00C4));
}

TEST(TarvoAccent, FilteredAccentedFirstComesBackAsAnAllowedVariant) {
  RECOG_CONTEXT context{};
  context.nRecogMode = tarvo::RECOG_MODE_LOWER;
  context.nLangMask1 = tarvo::kLangVietnamese;
  auto fill = [](std::initializer_list<std::pair<uint16_t, uint16_t>> entries) {
    for (int i = 0; i < tarvo::kMaxCandidates; ++i) {
      tarvo::_ucMinModels[i] = tarvo::kRejectCode;
      tarvo::_unMinDist[i] = tarvo::kWorstScore;
      tarvo::_unCandFlags[i] = 0;
    }
    int i = 0;
    for (const auto& [code, score] : entries) {
      tarvo::_ucMinModels[i] = code;
      tarvo::_unMinDist[i++] = score;
    }
  };
  // é is no Vietnamese letter: it leaves the list, and the nearest variant
  // of its row that is (ê, sixth in the acute's order) comes in 90 behind.
  fill({{0xE9, 100}, {'x', 150}});
  tarvo::CHAR_FilterMinLists(&context, tarvo::_ucMinModels, tarvo::_unMinDist, tarvo::_unCandFlags);
  EXPECT_EQ('x', tarvo::_ucMinModels[0]);
  EXPECT_EQ(0xEA, tarvo::_ucMinModels[1]);
  EXPECT_EQ(190, tarvo::_unMinDist[1]);
  // Without a language bit nothing is added; an allowed first stays.
  context.nLangMask1 = 0;
  fill({{0xE9, 100}, {'x', 150}});
  tarvo::CHAR_FilterMinLists(&context, tarvo::_ucMinModels, tarvo::_unMinDist, tarvo::_unCandFlags);
  EXPECT_EQ('x', tarvo::_ucMinModels[0]);
  EXPECT_EQ(tarvo::kRejectCode, tarvo::_ucMinModels[1]);
  context.nLangMask1 = tarvo::kLangVietnamese;
  fill({{0xEA, 100}, {'x', 150}});
  tarvo::CHAR_FilterMinLists(&context, tarvo::_ucMinModels, tarvo::_unMinDist, tarvo::_unCandFlags);
  EXPECT_EQ(0xEA, tarvo::_ucMinModels[0]);
  EXPECT_EQ('x', tarvo::_ucMinModels[1]);
}

TEST(TarvoAccent, LookAlikesAndBaseRows) {
  using tarvo::testing::ShapeAlong;
  RECOG_CONTEXT context{};
  context.nRecogMode = tarvo::RECOG_MODE_LETTERS;
  context.nLangMask1 = tarvo::kLangVietnamese;
  tarvo::STROKE_DATA data{};
  tarvo::_pudStrokeData = &data;
  tarvo::STROKE_SHAPE shapes[tarvo::kMaxShapeStrokes] = {ShapeAlong({{10, 0}, {10, 100}}),
                                                         ShapeAlong({{10, 10}, {80, 30}, {70, 60}})};
  tarvo::STROKE_UpdateShapeBoxes(shapes, 2);
  auto head = [](uint16_t first, uint16_t second, uint16_t flags) {
    tarvo::_ucMinModels[0] = first;
    tarvo::_ucMinModels[1] = second;
    tarvo::_unCandFlags[0] = flags;
  };
  // A thorn in two strokes with var 2 only, whose second stroke is no closed
  // bowl, takes the second candidate; an ASCII letter replacing it keeps
  // only the flags above the lowest seven bits.
  data.ucStrokes = 2;
  head(0xFE, 'p', 0x102);
  tarvo::LATIN_CheckLookAlikes(nullptr, shapes, &context);
  EXPECT_EQ('p', tarvo::_ucMinModels[0]);
  EXPECT_EQ(0x100, tarvo::_unCandFlags[0]);
  // The a/ą rule needs one stroke: a in two strokes is left alone.
  head('a', 'o', 0x4);
  tarvo::LATIN_CheckLookAlikes(nullptr, shapes, &context);
  EXPECT_EQ('a', tarvo::_ucMinModels[0]);
  EXPECT_EQ(0x4, tarvo::_unCandFlags[0]);
  // A base row whose letter with the head's class the languages refuse
  // takes the nearest allowed class: é on row a is ă in Vietnamese.
  head(0xE9, 'e', 0);
  tarvo::LATIN_SetBaseRow(&context, 1);
  EXPECT_EQ(0x103, tarvo::_ucMinModels[0]);
  context.nLangMask1 = kHungarian;
  head(0xE9, 'e', 0);
  tarvo::LATIN_SetBaseRow(&context, 1);
  EXPECT_EQ(0xE1, tarvo::_ucMinModels[0]);
  for (uint16_t c : {0xC7, 0x105, 0x13C, 0x163, 0x122}) EXPECT_TRUE(tarvo::LATIN_HasMarkBelow(c)) << c;
  for (uint16_t c : {uint16_t{'c'}, uint16_t{0x13A}, uint16_t{0xE9}, uint16_t{0x123}}) EXPECT_FALSE(tarvo::LATIN_HasMarkBelow(c)) << c;
  tarvo::_pudStrokeData = &tarvo::_udStrokeData;
}

TEST(TarvoAccent, MarkStrokeMeasures) {
  using tarvo::testing::ShapeAlong;
  // A straight mark has no bulge; a roof bulges to its left side.
  tarvo::STROKE_SHAPE shapes[2] = {ShapeAlong({{80, 0}, {20, 100}}), ShapeAlong({{0, 100}, {50, 0}, {100, 100}})};
  uint16_t d = 0, side = 0, turn = 0;
  uint8_t bulge = 0;
  ASSERT_TRUE(tarvo::LATIN_AnalyzeMarkStroke(&shapes[0], &d, &side, &bulge, &turn));
  EXPECT_EQ(0, bulge);
  EXPECT_FALSE(tarvo::LATIN_AnalyzeMarkStroke(&shapes[0], nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(tarvo::LATIN_AnalyzeMarkStroke(&shapes[1], &d, &side, &bulge, &turn));
  EXPECT_EQ(0, d);  // chord to the right
  EXPECT_GT(bulge, 40);
  EXPECT_EQ(1, side);
  // The acute/circumflex decision follows: straight reads acute, the roof
  // a circumflex.
  tarvo::STROKE_UpdateShapeBoxes(shapes, 2);
  EXPECT_EQ(1, tarvo::LATIN_MarkAcuteOrCircumflex(shapes, 0));
  EXPECT_EQ(2, tarvo::LATIN_MarkAcuteOrCircumflex(shapes, 1));
  EXPECT_EQ(2, tarvo::LATIN_MarkCircumflexOrMacron(shapes, 1));
  EXPECT_EQ(6, tarvo::LATIN_MarkCircumflexOrMacron(shapes, 0));
}

TEST(TarvoAccent, DiaeresisBecomesDoubleAcuteByMarkSize) {
  Recognizer r;
  const uint32_t upper = tarvo::RECOG_MODE_UPPER;
  // Two dots stay a diaeresis.
  EXPECT_EQ(0xD6, r.First(upper, kHungarian, {kBody, Dot(80, 70), Dot(120, 70)}));
  // Two strokes larger than a fifth of the body are a double acute, where
  // the language has one.
  const std::vector<Stroke> strokes = {kBody, Line(95, 40, 80, 75), Line(130, 40, 115, 75)};
  EXPECT_EQ(0x150, r.First(upper, kHungarian, strokes));
  // A language with Ö but without Ő keeps the diaeresis.
  EXPECT_EQ(0xD6, r.First(upper, 0x2, strokes));
}

TEST(TarvoAccent, VietnameseLettersComposedFromBodyAndMark) {
  Recognizer r;
  const uint32_t viet = tarvo::kLangVietnamese;
  const uint32_t lower = tarvo::RECOG_MODE_LOWER;
  const uint32_t upper = tarvo::RECOG_MODE_UPPER;
  const struct {
    const char* name;
    uint32_t mode;
    std::vector<Stroke> ink;
    uint16_t expected;
  } rows[] = {
      {"acute above", lower, {kBody, kAcute}, 0xF3},
      {"grave above", lower, {kBody, kGrave}, 0xF2},
      {"horn", lower, {kBody, kHorn}, 0x1A1},
      // A capital keeps its case with the horn.
      {"capital horn", upper, {kBody, kHorn}, 0x1A0},
      {"capital acute", upper, {kBody, kAcute}, 0xD3},
      {"dot below", lower, {kBody, Dot(100, 240)}, 0x1ECD},
      // The mark written first.
      {"acute first", lower, {kAcute, kBody}, 0xF3},
  };
  for (const auto& row : rows) EXPECT_EQ(row.expected, r.First(row.mode, viet, row.ink)) << row.name;
  // Without the Vietnamese bit nothing is composed.
  EXPECT_NE(0x1A1, r.First(lower, 0, {kBody, kHorn}));
}

TEST(TarvoAccent, DecompositionKeepsTheInkAndNeedsTwoStrokes) {
  Recognizer r;
  RECOG_CONTEXT context{};
  context.nCandidate = 10;
  context.nRecogMode = tarvo::RECOG_MODE_CODE_UNICODE | tarvo::RECOG_MODE_LOWER;
  context.nLangMask1 = tarvo::kLangVietnamese;
  for (const std::vector<Stroke>& strokes : {std::vector<Stroke>{kBody, kHorn}, std::vector<Stroke>{kBody}}) {
    const tarvo::CHAR_INK_DATA ink = tarvo::testing::InkOf<tarvo::CHAR_INK_DATA>(strokes);
    tarvo::STROKE_DATA data{};
    tarvo::STROKE_SHAPE shapes[tarvo::kMaxShapeStrokes]{};
    tarvo::_pudStrokeData = &data;
    ASSERT_TRUE(tarvo::STROKE_LoadInk(&context, &ink, &data));
    tarvo::EFEATURE_ComputeShapes(&data, shapes);
    tarvo::STROKE_UpdateShapeBoxes(shapes, data.ucStrokes);
    const tarvo::CHAR_INK_DATA before = ink;
    RECOG_RESULT out{};
    uint16_t base = 1, mark = 1;
    const bool composed = tarvo::LATIN_RecognizeByDecomposition(&context, &ink, &data, shapes, &out, &base, &mark);
    EXPECT_EQ(0, std::memcmp(&before, &ink, sizeof ink));
    if (strokes.size() == 1) {
      EXPECT_FALSE(composed);
      EXPECT_EQ(0, out.nCand);
      EXPECT_EQ(0, base);
    } else {
      ASSERT_TRUE(composed);
      EXPECT_EQ(0xF3, out.udCandList[0].unCode);
      EXPECT_EQ('o', base);
      EXPECT_EQ(0x0301, mark);
    }
  }
  tarvo::_pudStrokeData = &tarvo::_udStrokeData;
}

// ---- Through the function interface --------------------------------------------------

// A Vietnamese single-character package with the given model files.
class VietnamesePackage : public tarvo_package_session::TarvoPackageSession {
 public:
  VietnamesePackage(const std::map<std::string, std::string>& models, INKORA_TYPE type) {
    const fs::path tarvo = MakePackage("tarvo_vi_XXXXXX", "vi_VN_single.hdb");
    if (tarvo.empty()) return;
    for (const auto& [name, bytes] : models) WriteFile(tarvo / name, bytes);
    Open(0, INKORA_LANG_VI_VN, type, 10);
  }

  // The first candidate of the first block (empty when none).
  std::wstring First(const std::vector<Stroke>& strokes) {
    int rc = -1;
    const std::vector<std::wstring> texts = All(strokes, &rc);
    return rc == 0 && !texts.empty() ? texts.front() : std::wstring();
  }

  // Every candidate of the first block, and the interface's answer in *rc.
  std::vector<std::wstring> All(const std::vector<Stroke>& strokes, int* rc) {
    INKORAInkClear(ink_);
    for (const Stroke& s : strokes) {
      for (const auto& [x, y] : s) {
        if (INKORAAddPoint(ink_, x, y) != 0)
          ADD_FAILURE() << "point (" << x << ", " << y << ") refused";
      }
      INKORAEndStroke(ink_);
    }
    *rc = INKORAecognize(ink_, result_);
    return FirstBlockCandidates();
  }
};

// The one-stroke lower-case letters `label` of a contributor whose ink did
// not build the model, each moved to start at (100, 100).
std::vector<Stroke> RealLetters(const std::string& label) {
  std::vector<varnel::hwr::testing::UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(INKORA_UNIPEN_DIR, true);
  for (const char* file : {"apb02/app0237.dat", "apb05/app0562.dat", "apb08/app0802.dat", "apb08/app0875.dat",
                           "apb14/app1425.dat", "apb15/app1564.dat", "apb17/app1795.dat", "apb22/app2205.dat",
                           "apb23/app2353.dat", "apb32/app3258.dat", "apb38/app3802.dat", "apb40/app4052.dat"}) {
    std::string error;
    EXPECT_TRUE(reader.Read(std::string("data/1c/apb/") + file, &samples, &error)) << error;
  }
  std::vector<Stroke> letters;
  for (const auto& sample : samples) {
    if (sample.label != label) continue;
    std::vector<Stroke> body = {{}};
    int left = 1 << 30, top = 1 << 30;
    for (size_t i = 0; i < sample.trace.Size(); ++i) {
      const auto& p = sample.trace[i];
      if (varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(p)) continue;
      left = std::min(left, p.x);
      top = std::min(top, p.y);
    }
    for (size_t i = 0; i < sample.trace.Size(); ++i) {
      const auto& p = sample.trace[i];
      if (varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(p)) {
        if (!body.back().empty()) body.emplace_back();
        continue;
      }
      body.back().emplace_back(p.x - left + 100, p.y - top + 100);
    }
    if (body.back().empty()) body.pop_back();
    if (body.size() == 1) letters.push_back(std::move(body[0]));
  }
  return letters;
}

// The bounds of some strokes: left, top, right, bottom.
std::array<int, 4> Bounds(const std::vector<Stroke>& strokes) {
  std::array<int, 4> b = {1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  for (const Stroke& s : strokes) {
    for (const auto& [x, y] : s) {
      b[0] = std::min(b[0], x);
      b[1] = std::min(b[1], y);
      b[2] = std::max(b[2], x);
      b[3] = std::max(b[3], y);
    }
  }
  return b;
}

std::vector<Stroke> Moved(const std::vector<Stroke>& strokes, int dx, int dy) {
  std::vector<Stroke> out = strokes;
  for (Stroke& s : out) {
    for (auto& [x, y] : s) {
      x += dx;
      y += dy;
    }
  }
  return out;
}

TEST(TarvoAccent, VietnameseLettersThroughTheInterface) {
  VietnamesePackage package({{"latin_1.mod", tarvo::testing::LatinModel()},
                             {"latin_ex_a.mod", LetterModel()},
                             {"vi.mod", MarkModel()}},
                            static_cast<INKORA_TYPE>(INKORA_TYPE_0x4));
  ASSERT_EQ(0, package.applied());
  EXPECT_EQ(L"\u00F3", package.First({kBody, kAcute}));
  EXPECT_EQ(L"\u01A1", package.First({kBody, kHorn}));
  EXPECT_EQ(L"\u1ECD", package.First({kBody, Dot(100, 240)}));
}

// Real lower-case o and u of a contributor whose ink did not build the model,
// each with a mark written beside it: a dot below, an acute above, a horn at
// the upper right.
TEST(TarvoAccent, VietnameseMarksOnRealLettersThroughTheInterface) {
  VietnamesePackage package(
      {{"latin_1.mod", tarvo::testing::LatinModel()}, {"vi.mod", MarkModel()}},
      static_cast<INKORA_TYPE>(INKORA_TYPE_0x4));
  ASSERT_EQ(0, package.applied());
  struct Tally {
    int read = 0;
    int right = 0;
  };
  std::map<std::wstring, Tally> tally;
  for (const char* label : {"o", "u"}) {
    // The mark is the only other stroke.
    for (const Stroke& body : RealLetters(label)) {
      const auto [left, top, right, bottom] = Bounds({body});
      const int w = right - left;
      const int h = bottom - top;
      const int t = top, r = right, b = bottom, cx = left + w / 2;
      const bool o = std::string(label) == "o";
      const struct {
        std::wstring want;
        Stroke mark;
      } marks[] = {
          {o ? L"\u1ECD" : L"\u1EE5", Dot(cx, b + h / 3)},
          {o ? L"\u00F3" : L"\u00FA", Line(cx + w / 6, t - h / 2, cx - w / 6, t - h / 8)},
          {o ? L"\u01A1" : L"\u01B0", Line(r + w / 3, t - h / 3, r + w / 12, t + h / 12)},
      };
      for (const auto& mark : marks) {
        Tally& c = tally[mark.want];
        ++c.read;
        if (package.First({body, mark.mark}) == mark.want) ++c.right;
      }
    }
  }
  // Measured: ọ 21 of 22, ó 21 of 22, ơ 18 of 22, ụ ú ư 10 of 10 each.
  ASSERT_EQ(6u, tally.size());
  for (const auto& [want, c] : tally) {
    std::printf("U+%04X: %d of %d\n", static_cast<unsigned>(want[0]), c.right, c.read);
    EXPECT_GE(c.read, 8);
    EXPECT_GE(c.right * 100, c.read * 75) << static_cast<unsigned>(want[0]);
  }
}

// A small letter reads alike wherever it lies within the interface's
// coordinates (up to 1,048,575 either way): the entry moves it into the
// engine's 16-bit frame. A real ư (a u of the unseen contributor and its
// horn) at the origin, beyond 32,767, a million below 0, and at the range's
// two ends gives the same answer and candidates; only an ink wider or higher
// than 32,767 is refused.
TEST(TarvoAccent, SmallLetterFarFromTheOriginReadsAsAtTheOrigin) {
  VietnamesePackage package(
      {{"latin_1.mod", tarvo::testing::LatinModel()}, {"vi.mod", MarkModel()}},
      static_cast<INKORA_TYPE>(INKORA_TYPE_0x4));
  ASSERT_EQ(0, package.applied());
  const std::vector<Stroke> letters = RealLetters("u");
  ASSERT_GE(letters.size(), 8u);
  int readAsU = 0;
  for (size_t i = 0; i < letters.size(); ++i) {
    SCOPED_TRACE(i);
    const auto [left, top, right, bottom] = Bounds({letters[i]});
    const int w = right - left, h = bottom - top;
    const std::vector<Stroke> letter = {
        letters[i], Line(right + w / 3, top - h / 3, right + w / 12, top + h / 12)};
    int rc = -1;
    const std::vector<std::wstring> atOrigin = package.All(letter, &rc);
    ASSERT_EQ(0, rc);
    ASSERT_FALSE(atOrigin.empty());
    readAsU += atOrigin.front() == L"\u01B0" ? 1 : 0;
    const auto [l, t, r, b] = Bounds(letter);
    const struct {
      const char* where;
      int dx, dy;
    } places[] = {
        {"beyond 32,767", 40000, 40000},
        {"a million below 0", -1000000, -1000000},
        {"right, above", 40000, -1000000},
        {"at the range's high end", 1048575 - r, 1048575 - b},
        {"at the range's low end", -1048576 - l, -1048576 - t},
    };
    for (const auto& place : places) {
      SCOPED_TRACE(place.where);
      int movedRc = -1;
      EXPECT_EQ(atOrigin, package.All(Moved(letter, place.dx, place.dy), &movedRc));
      EXPECT_EQ(0, movedRc);
    }
    // The horn 40,000 to the right: an ink wider than 32,767.
    std::vector<Stroke> wide = letter;
    wide[1] = Moved({letter[1]}, 40000, 0)[0];
    package.All(wide, &rc);
    EXPECT_EQ(1, rc);
  }
  // Measured: 8 of the 10 read as ư first.
  EXPECT_GE(readAsU * 10, static_cast<int>(letters.size()) * 7);
}

}  // namespace tarvo_accent_test
