// The function interface over a real engine: life cycle, ink entry, settings
// and the reading of results, with packages written by the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/hwr/api/v1/impl/lexical_unit_impl.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/src/setting_context.h"
#include "hwr/src/wrapper/tests/test_modules.h"

namespace {

namespace fs = std::filesystem;

using varnel::testing::TempDir;

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInkoraTestModules();
    ASSERT_EQ(0, INKORASetUseDownloadResourcePath(false));
    ASSERT_EQ(0, INKORASetExternalResourcePath(res_.path().c_str()));
    ASSERT_EQ(0, INKORACreate(""));
    setting_ = INKORACreateSettingObject();
    ink_ = INKORACreateInkObject();
    result_ = INKORACreateResultObject();
    ASSERT_NE(nullptr, setting_);
    ASSERT_NE(nullptr, ink_);
    ASSERT_NE(nullptr, result_);
  }
  void TearDown() override {
    INKORADestroyResultObject(result_);
    INKORADestroyInkObject(ink_);
    INKORADestroySettingObject(setting_);
    INKORAClose();
  }
  void Stroke(std::initializer_list<std::pair<int, int>> points, INKORAInk* ink = nullptr) {
    if (ink == nullptr) ink = ink_;
    for (const auto& p : points) ASSERT_EQ(0, INKORAAddPoint(ink, p.first, p.second));
    ASSERT_EQ(0, INKORAEndStroke(ink));
  }

  TempDir res_;
  SettingContext* setting_ = nullptr;
  INKORAInk* ink_ = nullptr;
  INKORAResult* result_ = nullptr;
};

TEST(EngineLife, CreateCloseAndRecreate) {
  SettingContext loose;
  EXPECT_EQ(6, INKORASetAttribute(nullptr));
  EXPECT_EQ(8, INKORASetAttribute(&loose));
  EXPECT_EQ(8, INKORAecognize(nullptr, nullptr));
  ASSERT_EQ(0, INKORASetExternalLibraryPath("/opt/engines"));
  ASSERT_EQ(0, INKORACreate("any text"));
  EXPECT_EQ(12, INKORACreate(""));
  EXPECT_NE(nullptr, inkora::text_recognizer_);
  EXPECT_NE(nullptr, inkora::gesture_recognizer_);
  EXPECT_EQ(0, INKORAClose());
  EXPECT_EQ(nullptr, inkora::text_recognizer_);
  EXPECT_EQ(nullptr, inkora::gesture_recognizer_);
  EXPECT_EQ(8, INKORAClose());
  ASSERT_EQ(0, INKORACreate(""));
  EXPECT_EQ("/opt/engines", inkora::external_library_path_);
  EXPECT_EQ(0, INKORAClose());
}

TEST_F(Engine, InkEntriesCountAndRead) {
  Stroke({{1, 2}, {3, 4}});
  Stroke({{5, 6}});
  unsigned int count = 0;
  ASSERT_EQ(0, INKORAGetInkCount(ink_, &count));
  EXPECT_EQ(5u, count);
  EXPECT_EQ(2, INKORAGetInkCount(ink_, nullptr));
  const struct {
    int index;
    int code;
    int x;
    int y;
  } reads[] = {{0, 0, 1, 2},  {1, 0, 3, 4},   {2, 0, -1, 0},  {3, 0, 5, 6},
               {4, 0, -1, 0}, {5, 4, 77, 77}, {-1, 4, 77, 77}};
  for (const auto& r : reads) {
    int x = 77;
    int y = 77;
    EXPECT_EQ(r.code, INKORAGetInkPoint(ink_, r.index, &x, &y)) << r.index;
    EXPECT_EQ(r.x, x) << r.index;
    EXPECT_EQ(r.y, y) << r.index;
  }
  int x = 0;
  EXPECT_EQ(6, INKORAGetInkPoint(ink_, 0, &x, nullptr));
  // An empty buffer ends no stroke.
  EXPECT_EQ(0, INKORAEndStroke(ink_));
  ASSERT_EQ(0, INKORAGetInkCount(ink_, &count));
  EXPECT_EQ(5u, count);
  EXPECT_EQ(0, INKORAInkClear(ink_));
  ASSERT_EQ(0, INKORAGetInkCount(ink_, &count));
  EXPECT_EQ(0u, count);
}

TEST_F(Engine, ResultReadersAndTheirLimits) {
  WritePackage(res_.path(), "en_US.hdb", "InkoraTestRecognizer");
  ASSERT_EQ(0, INKORAAddLanguage(setting_, INKORA_LANG_EN_US, INKORA_TYPE_0x2));
  EXPECT_EQ(8, INKORAecognize(ink_, result_));  // nothing applied yet
  ASSERT_EQ(0, INKORASetAttribute(setting_));
  EXPECT_EQ(1, INKORAecognize(ink_, result_));  // no strokes
  EXPECT_EQ(0u, INKORAGetLineSize(result_));
  Stroke({{1, 1}, {2, 2}});
  Stroke({{4, 1}, {5, 2}});
  ASSERT_EQ(0, INKORAecognize(ink_, result_));
  EXPECT_EQ(6u, INKORAGetLineSize(nullptr));
  ASSERT_EQ(1u, INKORAGetLineSize(result_));
  void* line = INKORAGetLine(result_, 0);
  EXPECT_EQ(nullptr, INKORAGetLine(result_, 1));
  ASSERT_EQ(2u, INKORAGetBlockSize(line));
  void* block = INKORAGetBlock(line, 1);
  EXPECT_EQ(nullptr, INKORAGetBlock(line, 2));
  ASSERT_EQ(2u, INKORAGetCandidateSize(block));
  int length = -3;
  const wchar_t* text = INKORAGetCandidate(block, 0, &length);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(std::wstring({L'R', static_cast<wchar_t>(0x1D11E), L'1'}), std::wstring(text, length));
  EXPECT_EQ(L'\0', text[length]);
  length = -3;
  EXPECT_EQ(nullptr, INKORAGetCandidate(block, 2, &length));
  EXPECT_EQ(-3, length);
  EXPECT_EQ(nullptr, INKORAGetCandidate(block, 0, nullptr));

  ASSERT_EQ(1u, INKORAGetStrokeSize(block));
  int out[2] = {-9, -9};
  EXPECT_EQ(4, INKORAGetStrokeIndices(block, out, 0));
  EXPECT_EQ(4, INKORAGetStrokeIndices(block, out, 2));
  EXPECT_EQ(-9, out[0]);
  EXPECT_EQ(6, INKORAGetStrokeIndices(block, nullptr, 1));
  EXPECT_EQ(0, INKORAGetStrokeIndices(block, out, 1));
  EXPECT_EQ(1, out[0]);
  EXPECT_EQ(-9, out[1]);

  // A second run replaces the first output.
  ASSERT_EQ(0, INKORAInkClear(ink_));
  Stroke({{1, 1}, {2, 2}});
  ASSERT_EQ(0, INKORAecognize(ink_, result_));
  ASSERT_EQ(1u, INKORAGetLineSize(result_));
  EXPECT_EQ(1u, INKORAGetBlockSize(INKORAGetLine(result_, 0)));
}

// The stroke indices of every block of the result, lines and blocks in
// order, each with its number of candidates.
struct BlockRead {
  unsigned int candidates;
  std::vector<int> strokes;
  bool operator==(const BlockRead& o) const {
    return candidates == o.candidates && strokes == o.strokes;
  }
  friend std::ostream& operator<<(std::ostream& out, const BlockRead& b) {
    out << b.candidates << " candidates, strokes {";
    for (int s : b.strokes) out << " " << s;
    return out << " }";
  }
};
std::vector<std::vector<BlockRead>> ReadBlocks(INKORAResult* result) {
  std::vector<std::vector<BlockRead>> lines;
  for (unsigned int l = 0; l < INKORAGetLineSize(result); ++l) {
    void* line = INKORAGetLine(result, l);
    lines.emplace_back();
    for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
      void* block = INKORAGetBlock(line, b);
      BlockRead read{INKORAGetCandidateSize(block),
                     std::vector<int>(INKORAGetStrokeSize(block), -1)};
      read.strokes.reserve(1);  // a buffer also for no index
      EXPECT_EQ(0, INKORAGetStrokeIndices(block, read.strokes.data(),
                                          static_cast<int>(read.strokes.size())));
      lines.back().push_back(read);
    }
  }
  return lines;
}

// A line of the page that the recognizer cannot read comes back as one block
// without candidates that names the line's strokes; the other line is read
// (0), and every stroke is in exactly one block. With no line read the call
// answers 1 and the empty lines name their strokes; so does ink read as one
// line (mode 1) that cannot be read. Before, the unread line's block named
// no stroke and the call answered 0.
TEST_F(Engine, UnreadLineNamesItsStrokes) {
  WritePackage(res_.path(), "en_US.hdb", "InkoraTestUpperRowRecognizer");
  ASSERT_EQ(0, INKORAAddLanguage(setting_, INKORA_LANG_EN_US, INKORA_TYPE_0x2));
  ASSERT_EQ(0, INKORASetAttribute(setting_));
  Stroke({{1, 1}, {2, 2}});        // 0: upper row
  Stroke({{1, 2000}, {2, 2002}});  // 1: lower row
  Stroke({{5, 1}, {6, 2}});        // 2: upper row
  Stroke({{5, 2000}, {6, 2002}});  // 3: lower row
  ASSERT_EQ(0, INKORAecognize(ink_, result_));
  using Lines = std::vector<std::vector<BlockRead>>;
  EXPECT_EQ((Lines{{{2, {0}}, {2, {2}}}, {{0, {1, 3}}}}), ReadBlocks(result_));

  ASSERT_EQ(0, INKORAInkClear(ink_));
  Stroke({{1, 2000}, {2, 2002}});
  Stroke({{5, 2000}, {6, 2002}});
  EXPECT_EQ(1, INKORAecognize(ink_, result_));
  EXPECT_EQ((Lines{{{0, {0, 1}}}}), ReadBlocks(result_));

  ASSERT_EQ(0, INKORASetRecognitionMode(setting_, 1));
  ASSERT_EQ(0, INKORASetAttribute(setting_));
  EXPECT_EQ(1, INKORAecognize(ink_, result_));
  EXPECT_EQ((Lines{{{0, {0, 1}}}}), ReadBlocks(result_));
}

// Seven taps whose first points stand in the engine's version arrangement,
// read as one line, answer 0 with one block whose one candidate is the
// version text and which names none of the strokes: in free text when the
// taps share a row, and in mode 1 however far apart their rows stand. Taps
// whose rows stand apart are lines of their own in free text, and six taps
// are ink: every stroke is then in one block.
TEST_F(Engine, VersionTapsAnswerTheVersionTextNamingNoStroke) {
  WritePackage(res_.path(), "en_US.hdb", "InkoraTestRecognizer");
  // Rank of each tap's first point from the left and from the top.
  const int x_rank[7] = {1, 3, 5, 0, 6, 4, 2};
  const int y_rank[7] = {2, 4, 1, 5, 3, 6, 0};
  auto taps = [&](int count, int row_step) {
    EXPECT_EQ(0, INKORAInkClear(ink_));
    for (int s = 0; s < count; ++s) {
      const int x = 100 + 50 * x_rank[s];
      const int y = 100 + row_step * y_rank[s];
      Stroke({{x, y}, {x + 1, y + 1}});
    }
  };
  const std::string version = varnel::hwr::Engine::GetVersion();
  using Lines = std::vector<std::vector<BlockRead>>;
  const Lines version_block = {{{1, {}}}};
  const struct {
    const char* what;
    int mode;  // -1: a new setting's free text
    int taps;
    int row_step;
    Lines expected;
  } cases[] = {
      {"free text, one row", -1, 7, 1, version_block},
      {"mode 1, rows apart", 1, 7, 40, version_block},
      {"free text, rows apart", -1, 7, 40,
       {{{2, {6}}}, {{2, {2}}}, {{2, {0}}}, {{2, {4}}}, {{2, {1}}}, {{2, {3}}}, {{2, {5}}}}},
      {"mode 1, six taps", 1, 6, 1,
       {{{2, {0}}, {2, {1}}, {2, {2}}, {2, {3}}, {2, {4}}, {2, {5}}}}},
  };
  for (const auto& c : cases) {
    SettingContext* setting = INKORACreateSettingObject();
    ASSERT_EQ(0, INKORAAddLanguage(setting, INKORA_LANG_EN_US, INKORA_TYPE_0x2));
    if (c.mode >= 0) {
      ASSERT_EQ(0, INKORASetRecognitionMode(setting, c.mode));
    }
    ASSERT_EQ(0, INKORASetAttribute(setting));
    INKORADestroySettingObject(setting);
    taps(c.taps, c.row_step);
    ASSERT_EQ(0, INKORAecognize(ink_, result_)) << c.what;
    EXPECT_EQ(c.expected, ReadBlocks(result_)) << c.what;
    if (c.expected != version_block) continue;
    int length = 0;
    const wchar_t* text =
        INKORAGetCandidate(INKORAGetBlock(INKORAGetLine(result_, 0), 0), 0, &length);
    ASSERT_NE(nullptr, text) << c.what;
    EXPECT_EQ(std::wstring(version.begin(), version.end()), std::wstring(text, length)) << c.what;
  }
}

// A recognised gesture answers 0 with one block of one character (the
// gesture's number, 0 for a number beyond 8) that names no stroke; a
// candidate count of 0 does not take its character away.
TEST_F(Engine, GestureNamesNoStroke) {
  WritePackage(res_.path(), "en_US.hdb", "InkoraTestRecognizer");
  ASSERT_TRUE(WriteGestureModel(res_.path() + "/gesture.hdb", 3, 9));
  ASSERT_EQ(0, INKORAAddLanguage(setting_, INKORA_LANG_EN_US,
                                 static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_GESTURE)));
  ASSERT_EQ(0, INKORASetCandidateSize(setting_, 0));
  ASSERT_EQ(0, INKORASetAttribute(setting_));
  using Lines = std::vector<std::vector<BlockRead>>;
  const struct {
    const char* what;
    std::vector<std::pair<int, int>> points;
    wchar_t character;
  } cases[] = {{"narrow: gesture 3", {{0, 0}, {2, 50}, {0, 100}}, 3},
               {"wide: gesture 9", {{0, 0}, {60, 50}, {120, 0}}, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(0, INKORAInkClear(ink_));
    for (const auto& [x, y] : c.points) ASSERT_EQ(0, INKORAAddPoint(ink_, x, y));
    ASSERT_EQ(0, INKORAEndStroke(ink_));
    ASSERT_EQ(0, INKORAecognize(ink_, result_)) << c.what;
    EXPECT_EQ((Lines{{{1, {}}}}), ReadBlocks(result_)) << c.what;
    int length = 0;
    const wchar_t* text =
        INKORAGetCandidate(INKORAGetBlock(INKORAGetLine(result_, 0), 0), 0, &length);
    ASSERT_NE(nullptr, text) << c.what;
    EXPECT_EQ(std::wstring(1, c.character), std::wstring(text, length)) << c.what;
  }
}

// Stroke indices count the strokes the ink stored: ending a stroke without
// points adds none, and points after the last ended stroke are not read.
TEST_F(Engine, StrokeIndicesCountStoredStrokesOnly) {
  WritePackage(res_.path(), "en_US.hdb", "InkoraTestRecognizer");
  ASSERT_EQ(0, INKORAAddLanguage(setting_, INKORA_LANG_EN_US, INKORA_TYPE_0x2));
  ASSERT_EQ(0, INKORASetAttribute(setting_));
  ASSERT_EQ(0, INKORAEndStroke(ink_));
  Stroke({{1, 1}, {2, 2}});
  ASSERT_EQ(0, INKORAEndStroke(ink_));
  ASSERT_EQ(0, INKORAEndStroke(ink_));
  Stroke({{40, 1}, {41, 2}});
  ASSERT_EQ(0, INKORAAddPoint(ink_, 80, 1));  // pending, not ended
  ASSERT_EQ(0, INKORAecognize(ink_, result_));
  using Lines = std::vector<std::vector<BlockRead>>;
  EXPECT_EQ((Lines{{{2, {0}}, {2, {1}}}}), ReadBlocks(result_));
}

// The candidate count is taken as given: 0 leaves every block of a reading
// without candidates (still naming its strokes) and answers 0; a negative
// count keeps every candidate.
TEST_F(Engine, CandidateCountIsTakenAsGiven) {
  WritePackage(res_.path(), "en_US.hdb", "InkoraTestRecognizer");
  ASSERT_EQ(0, INKORAAddLanguage(setting_, INKORA_LANG_EN_US, INKORA_TYPE_0x2));
  Stroke({{1, 1}, {2, 2}});
  Stroke({{40, 1}, {41, 2}});
  using Lines = std::vector<std::vector<BlockRead>>;
  const struct {
    int count;
    Lines expected;
  } cases[] = {{0, {{{0, {0}}, {0, {1}}}}}, {1, {{{1, {0}}, {1, {1}}}}}, {-1, {{{2, {0}}, {2, {1}}}}}};
  for (const auto& c : cases) {
    ASSERT_EQ(0, INKORASetCandidateSize(setting_, c.count));
    ASSERT_EQ(0, INKORASetAttribute(setting_));
    ASSERT_EQ(0, INKORAecognize(ink_, result_)) << c.count;
    EXPECT_EQ(c.expected, ReadBlocks(result_)) << c.count;
  }
}

TEST_F(Engine, ResourceNamesAndAppliedSetting) {
  struct Case {
    int mode;
    INKORA_LANG language;
    INKORA_TYPE type;
    const char* file;
  };
  const Case cases[] = {
      {1, INKORA_LANG_EN_US, INKORA_TYPE_0x2, "en_US.hdb"},
      {0, INKORA_LANG_EN_US, INKORA_TYPE_0x2, "en_US_sp.hdb"},
      {2, INKORA_LANG_KO_KR, INKORA_TYPE_0x100000, "ko_KR_zh_ol.hdb"},
      {0, INKORA_LANG_VI_VN, INKORA_TYPE_0x2, "vi_VN_single.hdb"},
      {3, INKORA_LANG_ID_ID, INKORA_TYPE_0x2, "id_ID.hdb"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_EQ(0, INKORASetExternalResourcePath(dir.path().c_str()));
    SettingContext* s = INKORACreateSettingObject();
    ASSERT_EQ(0, INKORASetRecognitionMode(s, c.mode));
    ASSERT_EQ(0, INKORAAddLanguage(s, c.language, c.type));
    ASSERT_EQ(0, INKORASetCandidateSize(s, 7));
    EXPECT_EQ(6, INKORASetAttribute(s)) << c.file;
    WritePackage(dir.path(), c.file, "InkoraTestRecognizer");
    EXPECT_EQ(0, INKORASetAttribute(s)) << c.file;
    EXPECT_EQ(c.mode, inkora::last_setting_.recognition_mode);
    EXPECT_EQ(7, inkora::last_setting_.candidate_size);
    EXPECT_EQ(s->ink_type, inkora::last_setting_.ink_type);
    ASSERT_EQ(1u, inkora::last_setting_.languages.size());
    EXPECT_FALSE(inkora::last_setting_.is_gesture);
    INKORADestroySettingObject(s);
  }
}

TEST_F(Engine, UserCharSetStopsAtTheFirstZero) {
  const std::uint16_t units[] = {0x41, 0x42, 0, 0x43};
  ASSERT_EQ(0, INKORASetUserCharSet(setting_, units));
  const auto* unit = dynamic_cast<const varnel::hwr::LexicalUnitImpl*>(setting_->lexical_unit);
  ASSERT_NE(nullptr, unit);
  EXPECT_EQ(L"AB", unit->symbol_list());
  const std::uint16_t surrogate[] = {0xD834, 0xDD1E, 0};
  ASSERT_EQ(0, INKORASetUserCharSet(setting_, surrogate));
  EXPECT_EQ(std::wstring({static_cast<wchar_t>(0xD834), static_cast<wchar_t>(0xDD1E)}),
            unit->symbol_list());
  ASSERT_EQ(0, INKORASetUserCharSet(setting_, nullptr));
  EXPECT_EQ(L"", unit->symbol_list());
}

// One stroke holds at most 65,536 points; a point past that is refused with 4,
// not the 3 of exhausted memory (the stroke keeps its points and can still be
// ended).
TEST_F(Engine, LongStrokeStopsAtItsLimit) {
  constexpr int kLimit = 65536;
  for (int i = 0; i < kLimit; ++i) {
    ASSERT_EQ(0, INKORAAddPoint(ink_, i, i & 1023)) << i;
  }
  EXPECT_EQ(4, INKORAAddPoint(ink_, 1, 1));
  ASSERT_EQ(0, INKORAEndStroke(ink_));
  unsigned int count = 0;
  ASSERT_EQ(0, INKORAGetInkCount(ink_, &count));
  EXPECT_EQ(static_cast<unsigned int>(kLimit) + 1, count);
  int x = 0;
  int y = 0;
  ASSERT_EQ(0, INKORAGetInkPoint(ink_, kLimit - 1, &x, &y));
  EXPECT_EQ(kLimit - 1, x);
  ASSERT_EQ(0, INKORAGetInkPoint(ink_, kLimit, &x, &y));
  EXPECT_EQ(-1, x);
  // The next stroke starts empty.
  EXPECT_EQ(0, INKORAAddPoint(ink_, 7, 8));
  ASSERT_EQ(0, INKORAEndStroke(ink_));
  ASSERT_EQ(0, INKORAGetInkPoint(ink_, kLimit + 1, &x, &y));
  EXPECT_EQ(7, x);
}

// The limits of one ink, each refused with 4 as the ink is entered and
// lifted by clearing it: coordinates beyond 2^20 either way, a point past
// 131,072 in the ink, a stroke past 2,048.
TEST_F(Engine, InkLimitsAreRefusedAsEntered) {
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{
           {1 << 20, 0}, {0, -(1 << 20) - 1}, {INT32_MIN, 5}, {5, INT32_MAX}}) {
    EXPECT_EQ(4, INKORAAddPoint(ink_, x, y)) << x << ", " << y;
  }
  EXPECT_EQ(0, INKORAAddPoint(ink_, (1 << 20) - 1, -(1 << 20)));
  ASSERT_EQ(0, INKORAEndStroke(ink_));
  unsigned int count = 0;
  ASSERT_EQ(0, INKORAGetInkCount(ink_, &count));
  EXPECT_EQ(2u, count);

  ASSERT_EQ(0, INKORAInkClear(ink_));
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(0, INKORAAddPoint(ink_, i & 4095, s));
    ASSERT_EQ(0, INKORAEndStroke(ink_));
  }
  EXPECT_EQ(4, INKORAAddPoint(ink_, 1, 1));
  ASSERT_EQ(0, INKORAInkClear(ink_));
  for (int s = 0; s < 2048; ++s) {
    ASSERT_EQ(0, INKORAAddPoint(ink_, s, s));
    ASSERT_EQ(0, INKORAEndStroke(ink_));
  }
  ASSERT_EQ(0, INKORAAddPoint(ink_, 1, 1));
  EXPECT_EQ(4, INKORAEndStroke(ink_));
  ASSERT_EQ(0, INKORAGetInkCount(ink_, &count));
  EXPECT_EQ(2u * 2048u, count);
  ASSERT_EQ(0, INKORAInkClear(ink_));
  ASSERT_EQ(0, INKORAAddPoint(ink_, 1, 1));
  EXPECT_EQ(0, INKORAEndStroke(ink_));
}

// A resource package or gesture model that is a named pipe is refused at
// once. Before, the set-up opened it and waited for a writer for ever.
TEST_F(Engine, PackageThatIsAPipeIsRefusedAtOnce) {
  const struct {
    const char* name;
    INKORA_TYPE type;
    int code;
  } cases[] = {
      {"en_US.hdb", INKORA_TYPE_0x2, 6},
      {"gesture.hdb", INKORA_TYPE_GESTURE, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string pipe = dir.path() + "/" + c.name;
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    ASSERT_EQ(0, INKORASetExternalResourcePath(dir.path().c_str()));
    ASSERT_EQ(0, INKORAClearLanguage(setting_));
    ASSERT_EQ(0, INKORAAddLanguage(setting_, INKORA_LANG_EN_US, c.type));
    auto applied = std::async(std::launch::async, [this] { return INKORASetAttribute(setting_); });
    if (applied.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the set-up waits on the pipe";
      // A writer that comes and goes lets each waiting open go on, reading
      // an empty stream.
      for (int k = 0; k < 1000; ++k) {
        const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        if (applied.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
      }
    }
    EXPECT_EQ(c.code, applied.get());
  }
}

// A package whose manifest nests 100,000 arrays is refused (6), leaving text
// recognition unavailable as every failed application does. Before, the
// manifest's reading ran out of stack and the process died.
TEST_F(Engine, DeeplyNestedManifestIsRefused) {
  WritePackage(res_.path(), "en_US.hdb", "InkoraTestRecognizer");
  ASSERT_EQ(0, INKORAAddLanguage(setting_, INKORA_LANG_EN_US, INKORA_TYPE_0x2));
  ASSERT_EQ(0, INKORASetAttribute(setting_));
  TempDir dir;
  fs::create_directories(fs::path(dir.path()) / "en_US.hdb");
  std::ofstream(fs::path(dir.path()) / "en_US.hdb" / "manifest.json")
      << "{\"Version\": \"1.9.6\", \"Recognizer\": " << std::string(100000, '[')
      << std::string(100000, ']') << "}";
  ASSERT_EQ(0, INKORASetExternalResourcePath(dir.path().c_str()));
  EXPECT_EQ(6, INKORASetAttribute(setting_));
  Stroke({{10, 10}, {20, 30}});
  EXPECT_EQ(8, INKORAecognize(ink_, result_));
}

// A failed application leaves text recognition unavailable (8) until a later
// one succeeds, whatever step failed: a missing gesture model (1), a missing
// language package (6). A gesture setting applied before still answers
// gestures, with the model that the failed application loaded. Before, the
// setting applied before stayed in force for text and gestures alike.
TEST_F(Engine, FailedApplicationLeavesTextUnavailable) {
  WritePackage(res_.path(), "en_US.hdb", "InkoraTestRecognizer");
  auto first_char = [this] {
    void* block = INKORAGetBlock(INKORAGetLine(result_, 0), 0);
    int length = 0;
    const wchar_t* text = INKORAGetCandidate(block, 0, &length);
    return text != nullptr && length > 0 ? static_cast<int>(text[0]) : -1;
  };
  INKORAInk* text_ink = INKORACreateInkObject();
  ASSERT_NE(nullptr, text_ink);
  Stroke({{1, 1}, {2, 2}}, text_ink);
  Stroke({{40, 1}, {41, 2}}, text_ink);
  Stroke({{0, 0}, {2, 50}, {0, 100}});  // narrow: a gesture

  // A text setting, then the same with a gesture type and no gesture model.
  ASSERT_EQ(0, INKORAAddLanguage(setting_, INKORA_LANG_EN_US, INKORA_TYPE_0x2));
  ASSERT_EQ(0, INKORASetAttribute(setting_));
  EXPECT_EQ(0, INKORAecognize(text_ink, result_));
  SettingContext* gestures = INKORACreateSettingObject();
  ASSERT_EQ(0, INKORAAddLanguage(gestures, INKORA_LANG_EN_US,
                                 static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_GESTURE)));
  EXPECT_EQ(1, INKORASetAttribute(gestures));
  EXPECT_EQ(8, INKORAecognize(text_ink, result_));

  // With the model (narrow ink: 3) the gesture setting applies.
  ASSERT_TRUE(WriteGestureModel(res_.path() + "/gesture.hdb", 3, 9));
  ASSERT_EQ(0, INKORASetAttribute(gestures));
  ASSERT_EQ(0, INKORAecognize(ink_, result_));
  EXPECT_EQ(3, first_char());
  EXPECT_EQ(0, INKORAecognize(text_ink, result_));

  // Another directory with another model (narrow ink: 5) and no language
  // package: the model loads, then the application fails.
  TempDir other;
  ASSERT_TRUE(WriteGestureModel(other.path() + "/gesture.hdb", 5, 9));
  ASSERT_EQ(0, INKORASetExternalResourcePath(other.path().c_str()));
  EXPECT_EQ(6, INKORASetAttribute(gestures));
  ASSERT_EQ(0, INKORAecognize(ink_, result_));
  EXPECT_EQ(5, first_char());
  EXPECT_EQ(8, INKORAecognize(text_ink, result_));

  // Applied with its package present, text is read again.
  WritePackage(other.path(), "en_US.hdb", "InkoraTestRecognizer");
  ASSERT_EQ(0, INKORASetAttribute(gestures));
  EXPECT_EQ(0, INKORAecognize(text_ink, result_));
  ASSERT_EQ(0, INKORAecognize(ink_, result_));
  EXPECT_EQ(5, first_char());
  INKORADestroySettingObject(gestures);
  INKORADestroyInkObject(text_ink);
}

// One pen skip inside a stroke (a "c" at 1,000 dpi whose pen jumped 1,548
// units before touching down again) does not cost the ink: the resampling
// step finds the core height and recognition answers.
TEST_F(Engine, PenSkipInsideAStrokeIsRecognised) {
  fs::create_directories(fs::path(res_.path()) / "en_US.hdb");
  std::ofstream(fs::path(res_.path()) / "en_US.hdb" / "manifest.json")
      << "{\"Version\": \"1.9.6\", \"LineSegmenter\": [{\"Module\": \"InkoraTestLineSegmenter\"}], "
         "\"Preprocessor\": [{\"Module\": \"NormalizeTimeSpace\"}], "
         "\"Recognizer\": [{\"Module\": \"InkoraTestRecognizer\"}]}";
  ASSERT_EQ(0, INKORAAddLanguage(setting_, INKORA_LANG_EN_US, INKORA_TYPE_0x2));
  ASSERT_EQ(0, INKORASetAttribute(setting_));
  // An open arc, then the skip and a short tail.
  for (int a = 40; a <= 320; a += 20) {
    const double r = a * 3.14159265358979 / 180.0;
    ASSERT_EQ(0, INKORAAddPoint(ink_, 2000 + static_cast<int>(150 * std::cos(r)),
                                400 + static_cast<int>(150 * std::sin(r))));
  }
  ASSERT_EQ(0, INKORAAddPoint(ink_, 2115 + 1548, 300));
  ASSERT_EQ(0, INKORAAddPoint(ink_, 2115 + 1560, 320));
  ASSERT_EQ(0, INKORAEndStroke(ink_));
  EXPECT_EQ(0, INKORAecognize(ink_, result_));
  EXPECT_EQ(1u, INKORAGetLineSize(result_));
}

}  // namespace
