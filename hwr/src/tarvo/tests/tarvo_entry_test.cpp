// The entry layer and the "Tarvo" module: recognition modes by locale and
// options, the character set, model look-up, trace conversion, the answer of a
// recognition call, the module's life cycle, and recognition through a text
// recognizer built from a package and through the function interface.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hwr/src/hwr/load_time_tables.h"
#include "hwr/src/hwr/module/hwr_module_factory.h"
#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/common/model_reader.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/src/tarvo/wrapper/converter.h"
#include "hwr/src/tarvo/wrapper/tarvo.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/src/setting_context.h"

namespace {

namespace fs = std::filesystem;
using tarvo::testing::Engine;
using varnel::LocaleCode;
using varnel::hwr::Point;
using varnel::hwr::RecognitionResultImpl;
using varnel::hwr::TraceBase;

std::string U16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string U32(uint32_t v) { return U16(static_cast<uint16_t>(v)) + U16(static_cast<uint16_t>(v >> 16)); }

std::string KoreanModel() {
  std::string r = U16(7) + U16(1) + U16(2) + U16(0) + U16(0) + U16(0x8841) + U32(0) + U32(0) + U16(0) +
                  std::string(1, '\0') + std::string{0, 2} + std::string{10, 10, 20, 20};
  return U32(static_cast<uint32_t>(r.size())) + r;
}

TEST(TarvoEntry, ModeFlagsByLocaleAndOptions) {
  const struct {
    const char* name;
    LocaleCode::IsoCode locale;
    int options;
    bool koreanModel;
    uint32_t mode;
    uint32_t optionFlags;
    uint32_t localeFlags;
  } rows[] = {
      {"English letters", LocaleCode::en_US, 0x1 | 0x2, false, 0xC8, 0, 0},
      {"English digits and symbols", LocaleCode::en_US, 0x20 | 0x40, false, 0x308, 0, 0},
      {"Arabic", LocaleCode::ar_AE, 0x400, false, 0x208008, 0x400, 0},
      {"Arabic without 0x400", LocaleCode::ar_AE, 0x20, false, 0x108, 0, 0},
      {"Persian", LocaleCode::fa_IR, 0x400, false, 0x88008, 0x400, 0},
      {"Urdu with digits", LocaleCode::ur_PK, 0x400 | 0x20, false, 0xC108, 0x400, 0},
      {"Vietnamese", LocaleCode::vi_VN, 0x2, false, 0x88, 0, 0x20000000},
      {"Japanese kana", LocaleCode::ja_JP, 0x2000 | 0x4000, false, 0x84000008, 0, 0},
      {"Korean with its model", LocaleCode::ko_KR, 0x4 | 0x8, true, 0x10000009, 0, 0},
      {"Korean 0x8000", LocaleCode::ko_KR, 0x8000, true, 0x18, 0, 0},
      {"Korean without its model", LocaleCode::ko_KR, 0x4 | 0x8 | 0x1, false, 0x48, 0, 0},
  };
  for (const auto& row : rows) {
    tarvo::TPL_FreeKoreanModel();
    Engine engine;
    if (row.koreanModel) engine.AddModel("Tarvo/ko.mod", KoreanModel());
    engine.settings->locale = row.locale;
    engine.settings->candidate_count = 70000;  // cut to 16 bits
    engine.Configure(row.options);
    const tarvo::TarvoContext& c = gTarvoState.activeContext;
    EXPECT_EQ(row.mode, c.modeFlags) << row.name;
    EXPECT_EQ(row.optionFlags, c.optionFlags) << row.name;
    EXPECT_EQ(row.localeFlags, c.localeFlags) << row.name;
    EXPECT_EQ(static_cast<int16_t>(70000), c.candidateLimit) << row.name;
    EXPECT_EQ(row.mode, tarvo::CHAR_GetRecogMode()) << row.name;
  }
  tarvo::TPL_FreeKoreanModel();
}

TEST(TarvoEntry, CharacterSetMapping) {
  Engine engine;
  ASSERT_EQ(0, TarvoSetCharacterSet(L"a \u20AC\u2122"));
  EXPECT_EQ(4, gTarvoCharacterSetLength);
  EXPECT_EQ((std::wstring{L'a', 143, 128, 153}), gTarvoCharacterSet);
  EXPECT_EQ(4, TarvoSetCharacterSet(std::wstring(51, L'x')));
  EXPECT_EQ(4, TarvoSetCharacterSet(L""));
  EXPECT_EQ(4, gTarvoCharacterSetLength);  // the previous set stays
  EXPECT_EQ(0, TarvoSetCharacterSet(std::wstring(50, L'x')));
  TarvoResetState();
  EXPECT_EQ(0, gTarvoCharacterSetLength);
}

TEST(TarvoEntry, ModelLookUp) {
  TarvoReleaseState();
  size_t size = 99;
  EXPECT_EQ(nullptr, GetTempletModel(0, &size));  // no settings yet
  EXPECT_EQ(0u, size);
  Engine engine;
  engine.AddModel("Tarvo/ar.mod", "arabic");
  engine.AddModel("Tarvo/latin_1.mod", "latin");
  engine.Configure(0x1);
  const uint8_t* three = GetTempletModel(3, &size);
  ASSERT_NE(nullptr, three);
  EXPECT_EQ(6u, size);
  EXPECT_EQ(three, GetTempletModel(4));
  EXPECT_NE(nullptr, GetTempletModel(0));
  EXPECT_EQ(nullptr, GetTempletModel(1));
  EXPECT_EQ(nullptr, GetTempletModel(9));
}

TEST(TarvoEntry, WritingAreaFollowsTheSettings) {
  TarvoReleaseState();
  tarvo::INK_BOX box = TarvoGetWritingArea();
  EXPECT_EQ(0, box.top);
  EXPECT_EQ(0, box.right);
  Engine engine;
  engine.settings->line_box = varnel::hwr::Rect{5, 6, 700, 80000};
  engine.Configure(0x1);
  box = TarvoGetWritingArea();
  EXPECT_EQ(6, box.top);
  EXPECT_EQ(5, box.left);
  EXPECT_EQ(700, box.right);
  EXPECT_EQ(static_cast<int16_t>(80000), box.bottom);
  EXPECT_EQ(40, TarvoGetAreaRatio());
  // An ink above and left of the origin is moved to begin at 0, and the
  // area with it (held within 16 bits then); an ink at non-negative
  // coordinates leaves both where they are.
  static tarvo::TarvoInk ink;
  engine.settings->line_box = varnel::hwr::Rect{-300, -200, 700, 32700};
  TraceBase<Point> above = tarvo::testing::Trace({{{-250, -150}, {-200, -100}}});
  ASSERT_EQ(0, TarvoConvertTrace(&above, &ink));
  EXPECT_EQ(0, ink.points[0].x);
  EXPECT_EQ(0, ink.points[0].y);
  EXPECT_EQ(50, ink.points[1].x);
  EXPECT_EQ(50, ink.points[1].y);
  box = TarvoGetWritingArea();
  EXPECT_EQ(-50, box.top);
  EXPECT_EQ(-50, box.left);
  EXPECT_EQ(950, box.right);
  EXPECT_EQ(32767, box.bottom);
  TraceBase<Point> below = tarvo::testing::Trace({{{10, 20}, {30, 40}}});
  ASSERT_EQ(0, TarvoConvertTrace(&below, &ink));
  EXPECT_EQ(10, ink.points[0].x);
  EXPECT_EQ(20, ink.points[0].y);
  box = TarvoGetWritingArea();
  EXPECT_EQ(-200, box.top);
  EXPECT_EQ(-300, box.left);
}

TEST(TarvoEntry, TraceConversion) {
  static tarvo::TarvoInk ink;
  EXPECT_EQ(2, TarvoConvertTrace(nullptr, &ink));
  TraceBase<Point> empty;
  EXPECT_EQ(2, TarvoConvertTrace(&empty, &ink));
  // The last point is kept when no mark follows it.
  TraceBase<Point> open = tarvo::testing::Trace({{{1, 2}, {3, 4}}});
  open.PushBack(Point{5, 6, 0});
  open.PushBack(Point{7, 8, 0});
  ASSERT_EQ(0, TarvoConvertTrace(&open, &ink));
  EXPECT_EQ(2, ink.strokeCount);
  EXPECT_EQ(4, ink.pointCount);
  EXPECT_EQ(2, ink.strokeEnd[1]);
  EXPECT_EQ(4, ink.strokeEnd[2]);
  EXPECT_EQ(7, ink.points[3].x);
  // A single point is a stroke.
  TraceBase<Point> single;
  single.PushBack(Point{9, 9, 0});
  ASSERT_EQ(0, TarvoConvertTrace(&single, &ink));
  EXPECT_EQ(1, ink.strokeCount);
  // An ink wider than 32,767 is refused, not cut to 16 bits.
  TraceBase<Point> wide = tarvo::testing::Trace({{{1, 2}, {40000, 4}}});
  EXPECT_EQ(3, TarvoConvertTrace(&wide, &ink));
  EXPECT_EQ(0, ink.strokeCount);
  // A small ink beyond 16 bits on an axis is moved along it to begin at 0,
  // up to the ends of the 32-bit range a direct caller may pass (x
  // INT32_MAX marks an attribute entry).
  const struct {
    int x0, y0;
    int16_t x, y;  // where the first point lands
  } far[] = {{40000, 7, 0, 7},
             {7, -40000, 7, 0},
             {INT32_MAX - 11, INT32_MIN, 0, 0},
             {INT32_MIN, INT32_MAX - 10, 0, 0}};
  for (const auto& f : far) {
    TraceBase<Point> moved = tarvo::testing::Trace({{{f.x0, f.y0}, {f.x0 + 10, f.y0 + 10}}});
    ASSERT_EQ(0, TarvoConvertTrace(&moved, &ink)) << f.x0 << ", " << f.y0;
    EXPECT_EQ(f.x, ink.points[0].x);
    EXPECT_EQ(f.y, ink.points[0].y);
    EXPECT_EQ(f.x + 10, ink.points[1].x);
    EXPECT_EQ(f.y + 10, ink.points[1].y);
  }
  TraceBase<Point> acrossTheRange = tarvo::testing::Trace({{{INT32_MIN, 0}, {INT32_MAX - 1, 0}}});
  EXPECT_EQ(3, TarvoConvertTrace(&acrossTheRange, &ink));
  // 120 strokes keep their first 99; 3000 points their first 2500.
  TraceBase<Point> many;
  for (int s = 0; s < 120; ++s) {
    many.PushBack(Point{s, s, 0});
    many.PushBackAttrib(1);
  }
  ASSERT_EQ(0, TarvoConvertTrace(&many, &ink));
  EXPECT_EQ(99, ink.strokeCount);
  EXPECT_EQ(99, ink.pointCount);
  TraceBase<Point> dense;
  for (int s = 0; s < 3; ++s) {
    for (int i = 0; i < 1000; ++i) dense.PushBack(Point{i, s, 0});
    dense.PushBackAttrib(1);
  }
  ASSERT_EQ(0, TarvoConvertTrace(&dense, &ink));
  EXPECT_EQ(3, ink.strokeCount);
  EXPECT_EQ(2500, ink.pointCount);
  EXPECT_EQ(2500, ink.strokeEnd[3]);
}

TraceBase<Point> Zero() {
  TraceBase<Point> trace;
  for (int i = 0; i <= 24; ++i) {
    const double a = 2 * 3.14159265 * i / 24;
    trace.PushBack(Point{200 - static_cast<int>(60 * std::sin(a)), 150 - static_cast<int>(90 * std::cos(a)), 0});
  }
  trace.PushBackAttrib(1);
  return trace;
}

TEST(TarvoEntry, RecognitionAnswers) {
  TarvoReleaseState();
  TraceBase<Point> trace = Zero();
  RecognitionResultImpl result;
  EXPECT_EQ(kTarvoNotConfigured, TarvoRecognize(&trace, &result));
  {
    Engine engine;
    engine.AddModel("Tarvo/latin_1.mod", tarvo::testing::LatinModel());
    engine.Configure(0x20 | 0x1 | 0x2);
    EXPECT_EQ(kTarvoBadTrace, TarvoRecognize(nullptr, &result));
    // Lattices of an earlier call do not survive the next one.
    gTarvoBlockLattices.resize(3);
    ASSERT_EQ(kTarvoRecognized, TarvoRecognize(&trace, &result));
    EXPECT_TRUE(gTarvoBlockLattices.empty());
    ASSERT_FALSE(result.Empty());
    const auto& block = result.GetDocument().front().front();
    ASSERT_FALSE(block.candidates.empty());
    EXPECT_LE(block.candidates.size(), 20u);
    EXPECT_EQ(std::vector<unsigned int>{0}, block.stroke_indices);
    const std::wstring first = block.candidates.front().text;
    EXPECT_TRUE(first == L"0" || first == L"O" || first == L"o") << static_cast<int>(first[0]);
    // Scores are positive and do not grow down the list.
    for (size_t i = 0; i < block.candidates.size(); ++i) {
      EXPECT_GT(block.candidates[i].score, 0.0f);
      if (i > 0) {
        EXPECT_LE(block.candidates[i].score, block.candidates[i - 1].score);
      }
    }
    // A candidate count of 0 pushes nothing: the matcher hands out no
    // candidate, so the character path answers that it found nothing.
    engine.settings->candidate_count = 0;
    engine.Configure(0x20);
    RecognitionResultImpl none;
    EXPECT_EQ(kTarvoNothing, TarvoRecognize(&trace, &none));
    EXPECT_TRUE(none.Empty());
    // Sentences are refused for right-to-left and Vietnamese modes.
    engine.settings->candidate_count = 30;
    engine.settings->locale = LocaleCode::vi_VN;
    engine.Configure(0x2, varnel::hwr::InkContext::kType1);
    EXPECT_EQ(kTarvoNothing, TarvoRecognize(&trace, &none));
  }
  // After the owner is gone the engine refuses.
  EXPECT_EQ(kTarvoNotConfigured, TarvoRecognize(&trace, &result));
  EXPECT_EQ(5000.0f, TarvoCandidateScore(0));
  EXPECT_EQ(25.0f, TarvoCandidateScore(5000));
  EXPECT_EQ(25.0f, TarvoCandidateScore(199));
}

// The lattice flag belongs to the lattices it announces: lattices left by the
// Korean lattice path outside a recognition call (or a failed later call of
// it) must not make the next sentence recognition drop its own answer.
TEST(TarvoEntry, LeftOverLatticeFlagDoesNotSwallowTheNextSentence) {
  TarvoReleaseState();
  TraceBase<Point> trace = Zero();
  Engine engine;
  engine.AddModel("Tarvo/latin_1.mod", tarvo::testing::LatinModel());
  engine.Configure(0x20 | 0x1 | 0x2, varnel::hwr::InkContext::kType1);
  tarvo::TarvoInk strokes{};
  tarvo::testing::FillInk(&strokes, {{{100, 100}, {100, 200}}, {{400, 100}, {400, 200}}});
  tarvo::TarvoContext korean = gTarvoState.activeContext;
  korean.modeFlags |= tarvo::RECOG_MODE_HANGUL;

  RecognitionResultImpl plain;
  ASSERT_EQ(kTarvoRecognized, TarvoRecognize(&trace, &plain));
  ASSERT_FALSE(plain.Empty());
  const std::wstring expected = plain.GetDocument().front().front().candidates.front().text;

  ASSERT_EQ(0, TarvoBuildKoreanLattices(&korean, &strokes));
  ASSERT_EQ(1, gTarvoState.latticesReady);
  RecognitionResultImpl after;
  ASSERT_EQ(kTarvoRecognized, TarvoRecognize(&trace, &after));
  ASSERT_FALSE(after.Empty());
  EXPECT_EQ(expected, after.GetDocument().front().front().candidates.front().text);
  EXPECT_EQ(0, gTarvoState.latticesReady);

  // A lattice call that fails leaves no lattice and no flag.
  ASSERT_EQ(0, TarvoBuildKoreanLattices(&korean, &strokes));
  const tarvo::TarvoInk empty{};
  EXPECT_NE(0, TarvoBuildKoreanLattices(&korean, &empty));
  EXPECT_TRUE(gTarvoBlockLattices.empty());
  EXPECT_EQ(0, gTarvoState.latticesReady);
  // Resetting the engine drops both as well.
  ASSERT_EQ(0, TarvoBuildKoreanLattices(&korean, &strokes));
  TarvoResetState();
  EXPECT_TRUE(gTarvoBlockLattices.empty());
  EXPECT_EQ(0, gTarvoState.latticesReady);
}

varnel::hwr::SettingPtr Settings(LocaleCode::IsoCode locale, const std::wstring& symbols) {
  varnel::hwr::SettingPtr s(new varnel::hwr::InternalSettingBase());
  s->locale = locale;
  s->locale_option = 0x20;
  s->candidate_count = 5;
  s->symbol_list = symbols;
  return s;
}

TEST(TarvoModule, InitializeRefusalsAndOwnership) {
  auto resources = boost::make_shared<varnel::DataBlockMap>();
  (*resources)["Tarvo/latin_1.mod"] = tarvo::testing::Block(tarvo::testing::LatinModel());
  (*resources)["Tarvo/ko.mod"] = tarvo::testing::Block(KoreanModel());
  tarvo::TPL_FreeKoreanModel();
  auto first = std::make_unique<varnel::hwr::Tarvo>();
  ASSERT_EQ(varnel::kSuccess, first->Initialize(Settings(LocaleCode::en_US, L"0123456789"), resources));
  EXPECT_EQ(10, gTarvoCharacterSetLength);
  TraceBase<Point> trace = Zero();
  varnel::hwr::Readings readings;
  {
    // Korean is refused once the engine is set up for it (the Korean model
    // loaded, the module's character set in place); the first module sets
    // the engine up again with its own settings before it reads.
    varnel::hwr::Tarvo korean;
    EXPECT_EQ(varnel::kFailure, korean.Initialize(Settings(LocaleCode::ko_KR, L"0"), resources));
    EXPECT_TRUE(tarvo::TPL_IsKoreanModelLoaded());
    EXPECT_EQ(1, gTarvoCharacterSetLength);
    ASSERT_EQ(varnel::kSuccess, first->Run(&trace, nullptr, &readings));
    ASSERT_EQ(1u, readings.size());
    ASSERT_FALSE(readings[0].empty());
    EXPECT_EQ(L"0", readings[0][0].text);
    EXPECT_EQ(10, gTarvoCharacterSetLength);
    readings.clear();
    varnel::hwr::Tarvo longSet;
    EXPECT_EQ(varnel::kFailure, longSet.Initialize(Settings(LocaleCode::en_US, std::wstring(51, L'1')), resources));
  }
  // The refused modules are gone: the first module's settings still serve.
  ASSERT_EQ(varnel::kSuccess, first->Initialize(Settings(LocaleCode::en_US, L"0123456789"), resources));
  auto second = std::make_unique<varnel::hwr::Tarvo>();
  ASSERT_EQ(varnel::kSuccess, second->Initialize(Settings(LocaleCode::en_US, L"0123456789"), resources));
  first.reset();  // not the owner any more: releases nothing of the second
  ASSERT_EQ(varnel::kSuccess, second->Run(&trace, nullptr, &readings));
  ASSERT_EQ(1u, readings.size());
  ASSERT_FALSE(readings[0].empty());
  EXPECT_LE(readings[0].size(), 5u);
  EXPECT_EQ(L"0", readings[0][0].text);
  EXPECT_EQ(1, readings[0][0].stroke_count);
  EXPECT_EQ(std::vector<unsigned int>{0}, readings[0][0].strokes);
  EXPECT_GT(readings[0][0].score, 0.0);
  second.reset();
  EXPECT_EQ(kTarvoNotConfigured, TarvoRecognize(&trace, nullptr));
}

TEST(TarvoModule, RegisteredAndAnEmptyAnswerFails) {
  varnel::hwr::HwrModuleFactory factory;
  std::unique_ptr<varnel::ModuleBase> module(factory.CreateModule("Recognizer", "Tarvo"));
  ASSERT_NE(nullptr, module);
  auto* tarvo = dynamic_cast<varnel::hwr::Tarvo*>(module.get());
  ASSERT_NE(nullptr, tarvo);
  auto resources = boost::make_shared<varnel::DataBlockMap>();  // no model
  ASSERT_EQ(varnel::kSuccess, tarvo->Initialize(Settings(LocaleCode::en_US, L"0123456789"), resources));
  TraceBase<Point> trace = Zero();
  varnel::hwr::Readings readings(1);
  EXPECT_EQ(varnel::kFailure, tarvo->Run(&trace, nullptr, &readings));
  EXPECT_EQ(1u, readings.size());
}

// ---- Through the function interface, with a package on disk ----

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarvo_test_XXXXXX").string();
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(TarvoInterface, UnseenDigitsThroughTheFunctionInterface) {
  TempDir res;
  const fs::path package = fs::path(res.path()) / "en_US_sp.hdb";
  fs::create_directories(package / "Tarvo");
  std::ofstream(package / "manifest.json")
      << "{\"Version\": \"1.9.6\", \"Recognizer\": [{\"Module\": \"Tarvo\"}]}";
  {
    std::ofstream model(package / "Tarvo" / "latin_1.mod", std::ios::binary);
    const std::string bytes = tarvo::testing::LatinModel();
    model.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_EQ(0, INKORASetUseDownloadResourcePath(false));
  ASSERT_EQ(0, INKORASetExternalResourcePath(res.path().c_str()));
  ASSERT_EQ(0, INKORACreate(""));
  SettingContext* setting = INKORACreateSettingObject();
  INKORAInk* ink = INKORACreateInkObject();
  INKORAResult* result = INKORACreateResultObject();
  ASSERT_EQ(0, INKORASetRecognitionMode(setting, 0));
  ASSERT_EQ(0, INKORAAddLanguage(setting, INKORA_LANG_EN_US, INKORA_TYPE_0x40));
  ASSERT_EQ(0, INKORASetAttribute(setting));

  std::vector<varnel::hwr::testing::UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(INKORA_UNIPEN_DIR);
  std::string error;
  for (const char* file : {"data/1a/apb/apb02/app0237.dat", "data/1a/apb/apb05/app0562.dat",
                           "data/1a/apb/apb08/app0802.dat"}) {
    ASSERT_TRUE(reader.Read(file, &samples, &error)) << error;
  }
  int total = 0;
  int correct = 0;
  for (const auto& sample : samples) {
    ASSERT_EQ(0, INKORAInkClear(ink));
    const auto& trace = sample.trace;
    for (size_t i = 0; i < trace.Size(); ++i) {
      if (TraceBase<Point>::IsAttrib(trace[i])) {
        ASSERT_EQ(0, INKORAEndStroke(ink));
      } else {
        ASSERT_EQ(0, INKORAAddPoint(ink, trace[i].x, trace[i].y));
      }
    }
    ++total;
    if (INKORAecognize(ink, result) != 0 || INKORAGetLineSize(result) == 0) continue;
    void* line = INKORAGetLine(result, 0);
    if (INKORAGetBlockSize(line) == 0) continue;
    void* block = INKORAGetBlock(line, 0);
    int length = 0;
    const wchar_t* text = INKORAGetCandidate(block, 0, &length);
    if (text != nullptr && length == 1 && text[0] == static_cast<wchar_t>(sample.label[0])) ++correct;
  }
  INKORADestroyResultObject(result);
  INKORADestroyInkObject(ink);
  INKORADestroySettingObject(setting);
  INKORAClose();
  ASSERT_GT(total, 10);
  EXPECT_GE(static_cast<double>(correct) / total, 0.5) << correct << " of " << total;
}

}  // namespace
