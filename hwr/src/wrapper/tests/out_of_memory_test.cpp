// The function interface when memory runs out: every call that takes ink in
// or hands a result out is run with each allocation it makes refused in turn
// (memory that runs out there and stays out; that allocation alone failing;
// memory one byte short of it while smaller blocks are still handed out),
// and must answer its documented code and leave what it was given as it
// was, or do its whole work: never half of it.
//
// The refusals replace the program's global operator new and the base
// library's allocators (allocation_failures.h), so this program holds these
// tests alone. Nothing inside a refusal may allocate on its own account:
// the checks run after it.
#include <gtest/gtest.h>
#include <log4cpp/Category.hh>

#include <boost/functional/factory.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/base/common/logging.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/hwr/api/v1/engine.h"
#include "hwr/src/hwr/api/v1/impl/lexical_unit_impl.h"
#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/src/setting_context.h"
#include "hwr/src/wrapper/tests/allocation_failures.h"
#include "hwr/src/wrapper/tests/test_modules.h"

namespace {

namespace fs = std::filesystem;
using inkora_test::RefusedAllocations;
using Rule = RefusedAllocations::Rule;

// More allocations than any call here makes; a loop that reaches it fails.
constexpr unsigned long kMaxAllocations = 20000;
constexpr Rule kRules[] = {Rule::kFrom, Rule::kOnly, Rule::kBudget};

using varnel::testing::TempDir;

// The ink's entries as INKORAGetInkPoint reads them, a stroke end as (-1, 0).
using Entries = std::vector<std::pair<int, int>>;

Entries InkEntries(INKORAInk* ink) {
  Entries entries;
  int x = 0;
  int y = 0;
  for (int i = 0; INKORAGetInkPoint(ink, i, &x, &y) == 0; ++i) entries.emplace_back(x, y);
  return entries;
}

// `stroke`'s points followed by its end.
Entries Ended(Entries before, const Entries& stroke) {
  before.insert(before.end(), stroke.begin(), stroke.end());
  before.emplace_back(-1, 0);
  return before;
}

Entries Points(int count, int x0, int y0) {
  Entries points;
  for (int i = 0; i < count; ++i) points.emplace_back(x0 + i, y0 + (i & 7));
  return points;
}

// A result as its readers give it out: lines of blocks, each block its
// candidates' texts and its stroke indices.
struct Block {
  std::vector<std::wstring> candidates;
  std::vector<int> strokes;
  bool operator==(const Block&) const = default;
};
using Document = std::vector<std::vector<Block>>;

std::ostream& operator<<(std::ostream& out, const Block& block) {
  out << "{" << block.candidates.size() << " candidates, strokes";
  for (int s : block.strokes) out << " " << s;
  return out << "}";
}

std::ostream& operator<<(std::ostream& out, const Document& document) {
  for (const auto& line : document) {
    out << "[";
    for (const Block& block : line) out << " " << block;
    out << " ]";
  }
  return out;
}

Document ReadDocument(INKORAResult* result) {
  Document document;
  for (unsigned int l = 0; l < INKORAGetLineSize(result); ++l) {
    void* line = INKORAGetLine(result, l);
    document.emplace_back();
    for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
      void* block = INKORAGetBlock(line, b);
      Block read;
      for (unsigned int c = 0; c < INKORAGetCandidateSize(block); ++c) {
        int length = 0;
        const wchar_t* text = INKORAGetCandidate(block, c, &length);
        read.candidates.emplace_back(text != nullptr ? std::wstring(text, length) : L"?");
      }
      read.strokes.assign(INKORAGetStrokeSize(block), -1);
      read.strokes.reserve(1);
      EXPECT_EQ(0, INKORAGetStrokeIndices(block, read.strokes.data(),
                                          static_cast<int>(read.strokes.size())));
      document.back().push_back(std::move(read));
    }
  }
  return document;
}

// Compares every reader's answers on `result` with `expected` without
// allocating anything; the number of answers that differ.
int DifferingAnswers(INKORAResult* result, const Document& expected) {
  int differ = 0;
  if (INKORAGetLineSize(result) != expected.size()) return 1;
  if (INKORAGetLine(result, static_cast<unsigned int>(expected.size())) != nullptr) ++differ;
  for (size_t l = 0; l < expected.size(); ++l) {
    void* line = INKORAGetLine(result, static_cast<unsigned int>(l));
    const auto& blocks = expected[l];
    if (line == nullptr || INKORAGetBlockSize(line) != blocks.size()) {
      ++differ;
      continue;
    }
    if (INKORAGetBlock(line, static_cast<unsigned int>(blocks.size())) != nullptr) ++differ;
    for (size_t b = 0; b < blocks.size(); ++b) {
      void* block = INKORAGetBlock(line, static_cast<unsigned int>(b));
      const Block& want = blocks[b];
      if (block == nullptr || INKORAGetCandidateSize(block) != want.candidates.size() ||
          INKORAGetStrokeSize(block) != want.strokes.size()) {
        ++differ;
        continue;
      }
      for (size_t c = 0; c < want.candidates.size(); ++c) {
        int length = -1;
        const wchar_t* text = INKORAGetCandidate(block, static_cast<unsigned int>(c), &length);
        if (text == nullptr || static_cast<size_t>(length) != want.candidates[c].size() ||
            std::wmemcmp(text, want.candidates[c].data(), want.candidates[c].size()) != 0) {
          ++differ;
        }
      }
      int length = -1;
      if (INKORAGetCandidate(block, static_cast<unsigned int>(want.candidates.size()), &length) !=
          nullptr) {
        ++differ;
      }
      int indices[16];
      const int count = static_cast<int>(want.strokes.size());
      if (count > 16 || INKORAGetStrokeIndices(block, indices, count) != 0) {
        ++differ;
        continue;
      }
      for (int i = 0; i < count; ++i) differ += indices[i] != want.strokes[i] ? 1 : 0;
    }
  }
  return differ;
}

const char* RuleName(Rule rule) {
  switch (rule) {
    case Rule::kFrom:
      return "memory runs out at allocation";
    case Rule::kOnly:
      return "only allocation";
    case Rule::kBudget:
      return "memory short of allocation";
  }
  return "";
}

// Runs `call` once with its first allocation refused, once with its second,
// and so on, until a run asks for no more allocations than that: `prepare`
// sets up the state before each run (memory available), `check` judges the
// answer after it (told the run's number). Under kFrom memory runs out at
// that allocation and stays out; under kOnly that allocation alone fails;
// under kBudget the memory left is one byte short of that allocation, so
// that smaller ones after it may still succeed until it is used up (a
// large block refused, small ones handed out). Returns the number of
// allocations the call makes when none is refused.
unsigned long AtEveryAllocation(Rule rule, const std::function<void()>& prepare,
                                const std::function<int()>& call,
                                const std::function<void(int code, unsigned long nth)>& check) {
  // The sizes the call asks for with memory enough, for the budgets.
  std::vector<unsigned long long> before_nth;  // bytes of the allocations before each
  if (rule == Rule::kBudget) {
    prepare();
    if (::testing::Test::HasFatalFailure()) return 0;
    unsigned long asked = 0;
    std::vector<std::size_t> sizes(RefusedAllocations::kRecorded);
    {
      RefusedAllocations count_only(Rule::kOnly, 0);
      call();
      asked = count_only.asked();
      for (unsigned long i = 1; i <= asked && i <= RefusedAllocations::kRecorded; ++i) {
        sizes[i - 1] = count_only.bytes_of(i);
      }
    }
    if (asked > RefusedAllocations::kRecorded) {
      ADD_FAILURE() << asked << " allocations: more than the sizes recorded";
      return asked;
    }
    unsigned long long sum = 0;
    for (unsigned long i = 0; i < asked; ++i) {
      before_nth.push_back(sum + (sizes[i] == 0 ? 0 : sizes[i] - 1));
      sum += sizes[i];
    }
    before_nth.push_back(sum);
  }
  for (unsigned long nth = 1; nth <= kMaxAllocations; ++nth) {
    prepare();
    if (::testing::Test::HasFatalFailure()) return 0;
    int code = 0;
    unsigned long refused = 0;
    {
      RefusedAllocations refusal(
          rule, rule == Rule::kBudget ? before_nth[std::min(nth, before_nth.size()) - 1] : nth);
      code = call();
      refused = refusal.refused();
    }
    SCOPED_TRACE(std::string(RuleName(rule)) + " " + std::to_string(nth));
    check(code, nth);
    if (rule == Rule::kBudget ? nth >= before_nth.size() : refused == 0) return nth - 1;
  }
  ADD_FAILURE() << "more than " << kMaxAllocations << " allocations";
  return kMaxAllocations;
}

// One block per stroke whose one candidate is "P" and the number of the
// stroke's points: a line that lost points on its way reads otherwise.
class PointCountRecognizer : public varnel::hwr::Recognizer {
 public:
  varnel::Result SearchSentence(varnel::hwr::Readings* readings) override {
    return readings->empty() ? varnel::kFailure : varnel::kSuccess;
  }
  varnel::Result Run(varnel::hwr::TraceBase<varnel::hwr::Point>* line, varnel::hwr::DataMap*,
                     varnel::hwr::Readings* readings) override {
    std::vector<varnel::hwr::Candidate> reading;
    unsigned int stroke = 0;
    int points = 0;
    for (const varnel::hwr::Point& p : *line) {
      if (!varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(p)) {
        ++points;
        continue;
      }
      if ((p.y & 1) == 0) continue;
      varnel::hwr::Candidate c;
      c.text = L"P" + std::to_wstring(points);
      c.score = 1.0;
      c.strokes = {stroke++};
      reading.push_back(c);
      points = 0;
    }
    readings->push_back(reading);
    return varnel::kSuccess;
  }
};

void RegisterPointCountRecognizer() {
  varnel::hwr::TextRecognizerImpl::kHwrModuleFactory.Register(
      "Recognizer", "InkoraTestPointCountRecognizer", boost::factory<PointCountRecognizer*>());
}

class OutOfMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log channels write nothing: log4cpp ends the process when it
    // cannot allocate while it writes a line (its logging calls may not
    // throw), so the calls are tried with their reports switched off. That
    // a report which cannot be made is lost is tried below on its own.
    log4cpp::Category::getInstance("hwr").setPriority(log4cpp::Priority::FATAL);
    log4cpp::Category::getInstance("sdk").setPriority(log4cpp::Priority::FATAL);
    RegisterInkoraTestModules();
    RegisterPointCountRecognizer();
    WritePackage(res_.path(), "en_US.hdb", "InkoraTestRecognizer");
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
  void Enter(const Entries& points) {
    for (const auto& [x, y] : points) ASSERT_EQ(0, INKORAAddPoint(ink_, x, y));
  }
  void Stroke(const Entries& points) {
    Enter(points);
    ASSERT_EQ(0, INKORAEndStroke(ink_));
  }
  void ApplyText() {
    ASSERT_EQ(0, INKORAAddLanguage(setting_, INKORA_LANG_EN_US, INKORA_TYPE_0x2));
    ASSERT_EQ(0, INKORASetAttribute(setting_));
  }

  TempDir res_;
  SettingContext* setting_ = nullptr;
  INKORAInk* ink_ = nullptr;
  INKORAResult* result_ = nullptr;
};

// A stroke the ink cannot take for want of memory is refused whole (3): the
// ink stays as it was, and the next stroke starts clean. One it can take is
// stored whole (0). Tried where the ink's storage must grow, where the
// pending stroke's must (for its end), and for an ink's first stroke.
TEST_F(OutOfMemory, EndedStrokeIsStoredWholeOrDropped) {
  const struct {
    const char* what;
    std::vector<Entries> strokes;  // already in the ink
    Entries pending;
  } cases[] = {
      {"first stroke", {}, Points(5, 10, 10)},
      {"the ink grows", {Points(19, 0, 0), Points(19, 100, 0), Points(19, 200, 0)},
       Points(10, 300, 0)},
      {"the pending stroke grows", {Points(3, 0, 0)}, Points(64, 100, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (Rule rule : kRules) {
      Entries before;
      const unsigned long allocations = AtEveryAllocation(
          rule,
          [&] {
            // A new ink each time: an ink keeps its storage when cleared.
            INKORADestroyInkObject(ink_);
            ink_ = INKORACreateInkObject();
            ASSERT_NE(nullptr, ink_);
            for (const Entries& s : c.strokes) Stroke(s);
            Enter(c.pending);
            before = InkEntries(ink_);
          },
          [&] { return INKORAEndStroke(ink_); },
          [&](int code, unsigned long nth) {
            const Entries after = InkEntries(ink_);
            if (code == 0) {
              EXPECT_EQ(Ended(before, c.pending), after);
            } else {
              EXPECT_EQ(3, code);
              EXPECT_EQ(before, after);
            }
            if (rule == Rule::kFrom && nth == 1) {
              EXPECT_EQ(3, code);
            }
            unsigned int count = 0;
            ASSERT_EQ(0, INKORAGetInkCount(ink_, &count));
            EXPECT_EQ(after.size(), count);
            // With memory back, the next stroke is a stroke of its own.
            Stroke({{7, 8}});
            EXPECT_EQ(Ended(after, {{7, 8}}), InkEntries(ink_));
          });
      EXPECT_GT(allocations, 0u);
    }
  }
}

// A point that cannot be stored is refused (3) and the stroke keeps the
// points it had; a point stored (0) is in the stroke when it is ended. Tried
// on a new ink's first point and on the point past the 64 that a new
// stroke's first storage holds.
TEST_F(OutOfMemory, AddedPointIsKeptOrRefused) {
  for (const int held : {0, 64}) {
    for (Rule rule : kRules) {
      SCOPED_TRACE(std::to_string(held) + " points held");
      const Entries held_points = Points(held, 0, 0);
      const unsigned long allocations = AtEveryAllocation(
          rule,
          [&] {
            INKORADestroyInkObject(ink_);
            ink_ = INKORACreateInkObject();
            ASSERT_NE(nullptr, ink_);
            Enter(held_points);
          },
          [&] { return INKORAAddPoint(ink_, 900, 900); },
          [&](int code, unsigned long) {
            EXPECT_TRUE(code == 0 || code == 3) << code;
            ASSERT_EQ(0, INKORAEndStroke(ink_));
            Entries stroke = held_points;
            if (code == 0) stroke.emplace_back(900, 900);
            EXPECT_EQ(stroke.empty() ? Entries{} : Ended({}, stroke), InkEntries(ink_));
          });
      EXPECT_GT(allocations, 0u);
    }
  }
}

// A stroke at the stroke limit, ended when memory is short: with room for
// the pending stroke's own growth (1.5 MB) and 512 KB more, less than one
// more copy of the stroke, it is refused whole (3) and the 50 points that
// follow make a stroke of 50 points; with 800 KB more, which the stroke
// fits in exactly (but not in the ink's usual doubled storage), it is
// stored. Before, the refused stroke left its first points in the ink
// without an end, and the next stroke was joined onto them.
TEST_F(OutOfMemory, LongStrokeIsStoredWholeOrRefusedWhole) {
  constexpr int kLimit = 65536;
  constexpr size_t kPendingGrowth = size_t{3} << 19;
  const struct {
    size_t budget;
    int code;
  } cases[] = {{kPendingGrowth + (size_t{512} << 10), 3}, {kPendingGrowth + (size_t{800} << 10), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    INKORADestroyInkObject(ink_);
    ink_ = INKORACreateInkObject();
    ASSERT_NE(nullptr, ink_);
    for (int i = 0; i < kLimit; ++i) ASSERT_EQ(0, INKORAAddPoint(ink_, i & 4095, i >> 12)) << i;
    int code = 0;
    {
      RefusedAllocations refusal(Rule::kBudget, c.budget);
      code = INKORAEndStroke(ink_);
    }
    EXPECT_EQ(c.code, code);
    const size_t kept = InkEntries(ink_).size();
    EXPECT_EQ(c.code == 0 ? size_t{kLimit} + 1 : 0u, kept) << "entries after the long stroke";
    const Entries next = Points(50, 9, 9);
    Stroke(next);
    const Entries after = InkEntries(ink_);
    ASSERT_EQ(kept + next.size() + 1, after.size());
    EXPECT_TRUE(std::equal(next.begin(), next.end(), after.end() - 51)) << "the next stroke";
  }
}

// Reading ink needs no memory: with every allocation refused the readers
// answer as they do with memory, and clearing the ink clears it.
TEST_F(OutOfMemory, InkReadersNeedNoMemory) {
  Stroke({{1, 2}, {3, 4}});
  Stroke({{5, 6}});
  Enter({{7, 8}});
  const Entries entries = InkEntries(ink_);
  ASSERT_EQ(5u, entries.size());
  int differ = 0;
  unsigned int count = 0;
  int count_code = 0;
  int clear_code = 0;
  {
    RefusedAllocations refusal(Rule::kFrom, 1);
    count_code = INKORAGetInkCount(ink_, &count);
    for (int i = -1; i <= static_cast<int>(entries.size()); ++i) {
      int x = 77;
      int y = 77;
      const int read = INKORAGetInkPoint(ink_, i, &x, &y);
      const bool inside = i >= 0 && i < static_cast<int>(entries.size());
      if (inside ? read != 0 || std::make_pair(x, y) != entries[static_cast<size_t>(i)]
                 : read != 4 || x != 77) {
        ++differ;
      }
    }
    clear_code = INKORAInkClear(ink_);
  }
  EXPECT_EQ(0, count_code);
  EXPECT_EQ(entries.size(), count);
  EXPECT_EQ(0, differ);
  EXPECT_EQ(0, clear_code);
  EXPECT_EQ(Entries{}, InkEntries(ink_));
  // The pending point went with the clearing.
  Stroke({{9, 9}});
  EXPECT_EQ(Ended({}, {{9, 9}}), InkEntries(ink_));
}

// Reading a result needs no memory: with every allocation refused each
// reader answers as it does with memory. Before, the line and block readers
// let the failure escape as an exception.
TEST_F(OutOfMemory, ResultReadersNeedNoMemory) {
  ApplyText();
  Stroke({{1, 1}, {2, 2}});
  Stroke({{40, 1}, {41, 2}});
  Stroke({{1, 2000}, {2, 2001}});
  ASSERT_EQ(0, INKORAecognize(ink_, result_));
  const Document expected = ReadDocument(result_);
  ASSERT_EQ(2u, expected.size());
  int differ = 0;
  bool thrown = false;
  {
    RefusedAllocations refusal(Rule::kFrom, 1);
    try {
      differ = DifferingAnswers(result_, expected);
    } catch (...) {
      thrown = true;
    }
  }
  EXPECT_FALSE(thrown);
  EXPECT_EQ(0, differ);
}

// A recognition that runs out of memory answers 1 with an empty result;
// one that answers 0 holds the whole reading, of the whole ink. The ink is
// never changed, and with memory back the same recognition reads as
// before. Tried on a page of two lines (a failure on the second line must
// not leave the first, and a line must not lose points on its way to the
// recognizer) and on the taps that answer the version text (which, not
// written for want of memory, answered 0 with an empty result).
TEST_F(OutOfMemory, RecognitionIsWholeOrEmpty) {
  WritePackage(res_.path(), "fr_FR.hdb", "InkoraTestPointCountRecognizer");
  ASSERT_EQ(0, INKORAAddLanguage(setting_, INKORA_LANG_FR_FR, INKORA_TYPE_0x2));
  ASSERT_EQ(0, INKORASetAttribute(setting_));
  INKORAInk* page = ink_;
  Stroke(Points(5, 1, 1));
  Stroke(Points(40, 40, 1));
  Stroke(Points(7, 1, 2000));
  // Seven taps whose first points stand in the version arrangement.
  INKORAInk* taps = INKORACreateInkObject();
  ASSERT_NE(nullptr, taps);
  const int x_rank[7] = {1, 3, 5, 0, 6, 4, 2};
  const int y_rank[7] = {2, 4, 1, 5, 3, 6, 0};
  for (int t = 0; t < 7; ++t) {
    const int x = 100 + 50 * x_rank[t];
    const int y = 100 + y_rank[t];
    ASSERT_EQ(0, INKORAAddPoint(taps, x, y));
    ASSERT_EQ(0, INKORAAddPoint(taps, x + 1, y + 1));
    ASSERT_EQ(0, INKORAEndStroke(taps));
  }
  const std::string version = varnel::hwr::Engine::GetVersion();
  const struct {
    const char* what;
    INKORAInk* ink;
    Document reading;
  } cases[] = {
      {"a page of two lines", page,
       {{Block{{L"P5"}, {0}}, Block{{L"P40"}, {1}}}, {Block{{L"P7"}, {2}}}}},
      {"the version taps", taps,
       {{Block{{std::wstring(version.begin(), version.end())}, {}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Entries ink = InkEntries(c.ink);
    ASSERT_EQ(0, INKORAecognize(c.ink, result_));
    ASSERT_EQ(c.reading, ReadDocument(result_)) << ReadDocument(result_);
    for (Rule rule : kRules) {
      const unsigned long allocations = AtEveryAllocation(
          rule, [] {}, [&] { return INKORAecognize(c.ink, result_); },
          [&](int code, unsigned long) {
            const Document read = ReadDocument(result_);
            if (code == 0) {
              EXPECT_EQ(c.reading, read) << read;
            } else {
              EXPECT_EQ(1, code);
              EXPECT_EQ(Document{}, read) << read;
            }
            EXPECT_EQ(ink, InkEntries(c.ink));
          });
      EXPECT_GT(allocations, 0u);
    }
    ASSERT_EQ(0, INKORAecognize(c.ink, result_));
    EXPECT_EQ(c.reading, ReadDocument(result_));
  }
  INKORADestroyInkObject(taps);
}

// A recognised gesture is written into the result whole, or the call
// answers 1 with an empty result. The allocations tried are those after the
// gesture recognizer's own run: the interface's writing of its answer.
TEST_F(OutOfMemory, GestureIsWrittenWholeOrNot) {
  ASSERT_TRUE(WriteGestureModel(res_.path() + "/gesture.hdb", 3, 9));
  ASSERT_EQ(0, INKORAAddLanguage(setting_, INKORA_LANG_EN_US,
                                 static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_GESTURE)));
  ASSERT_EQ(0, INKORASetAttribute(setting_));
  Stroke({{0, 0}, {2, 50}, {0, 100}});
  const Document gesture{std::vector<Block>{Block{{std::wstring(1, L'\3')}, {}}}};
  ASSERT_EQ(0, INKORAecognize(ink_, result_));
  ASSERT_EQ(gesture, ReadDocument(result_));
  unsigned long allocations = 0;
  {
    RefusedAllocations count_only(Rule::kOnly, 0);
    INKORAecognize(ink_, result_);
    allocations = count_only.asked();
  }
  ASSERT_GE(allocations, 3u);
  for (unsigned long nth = allocations - 2; nth <= allocations; ++nth) {
    int code = 0;
    {
      RefusedAllocations refusal(Rule::kOnly, nth);
      code = INKORAecognize(ink_, result_);
    }
    const Document read = ReadDocument(result_);
    if (code == 0) {
      EXPECT_EQ(gesture, read) << nth;
    } else {
      EXPECT_EQ(1, code) << nth;
      EXPECT_EQ(Document{}, read) << nth;
    }
  }
}

// Objects are made whole or not at all: a null handle, or one that works.
TEST_F(OutOfMemory, ObjectsAreMadeOrNot) {
  for (Rule rule : kRules) {
    void* made = nullptr;
    const struct {
      const char* what;
      std::function<void*()> create;
      std::function<void(void*)> use_and_destroy;
    } cases[] = {
        {"ink", [] { return static_cast<void*>(INKORACreateInkObject()); },
         [](void* object) {
           auto* ink = static_cast<INKORAInk*>(object);
           EXPECT_EQ(0, INKORAAddPoint(ink, 1, 1));
           EXPECT_EQ(0, INKORAEndStroke(ink));
           EXPECT_EQ((Entries{{1, 1}, {-1, 0}}), InkEntries(ink));
           INKORADestroyInkObject(ink);
         }},
        {"result", [] { return static_cast<void*>(INKORACreateResultObject()); },
         [](void* object) {
           auto* result = static_cast<INKORAResult*>(object);
           EXPECT_EQ(0u, INKORAGetLineSize(result));
           INKORADestroyResultObject(result);
         }},
        {"setting", [] { return static_cast<void*>(INKORACreateSettingObject()); },
         [](void* object) {
           auto* setting = static_cast<SettingContext*>(object);
           EXPECT_EQ(0, INKORAAddLanguage(setting, INKORA_LANG_EN_US, INKORA_TYPE_0x2));
           unsigned int count = 0;
           EXPECT_EQ(0, INKORAGetLanguageSize(setting, &count));
           EXPECT_EQ(1u, count);
           INKORADestroySettingObject(setting);
         }},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const unsigned long allocations = AtEveryAllocation(
          rule, [] {},
          [&] {
            made = c.create();
            return 0;
          },
          [&](int, unsigned long) {
            if (made != nullptr) c.use_and_destroy(made);
          });
      EXPECT_GT(allocations, 0u);
    }
  }
}

std::vector<std::string>* g_report_lines = nullptr;
void CaptureReport(int, const std::string& line) {
  if (g_report_lines != nullptr) g_report_lines->push_back(line);
}

// A report that cannot be made for want of memory (its line's own storage
// refused) is lost, and the code still travels up: reporting never throws.
// Before, the report of the allocators' failures threw std::bad_alloc
// through every caller that only expected a false.
TEST_F(OutOfMemory, ReportThatCannotBeMadeIsLost) {
  std::vector<std::string> lines;
  lines.reserve(4);
  g_report_lines = &lines;
  log4cpp::Category::getInstance("hwr").setPriority(log4cpp::Priority::ERROR);
  ASSERT_TRUE(varnel::LogHelper("hwr").AddCallBack(&CaptureReport));
  varnel::Result reported = varnel::kSuccess;
  int thrown = 0;
  {
    RefusedAllocations refusal(Rule::kOnly, 1);
    try {
      reported = VARNEL_REPORT(varnel::kOutOfMemory);
    } catch (...) {
      ++thrown;
    }
  }
  {
    RefusedAllocations refusal(Rule::kOnly, 1);
    try {
      VARNEL_LOG_ERROR("a line of %d\n", 1);
    } catch (...) {
      ++thrown;
    }
  }
  EXPECT_EQ(0, thrown);
  EXPECT_EQ(varnel::kOutOfMemory, reported);
  EXPECT_TRUE(lines.empty());
  // With memory the same report is written.
  EXPECT_EQ(varnel::kOutOfMemory, VARNEL_REPORT(varnel::kOutOfMemory));
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("Error Code:0x00000005")) << lines[0];
  varnel::LogHelper("hwr").RemoveCallBack();
  log4cpp::Category::getInstance("hwr").setPriority(log4cpp::Priority::FATAL);
  g_report_lines = nullptr;
}

// The engine is made whole or not at all: 0 and a working engine, or the
// creation codes (11, 3) and no engine.
TEST_F(OutOfMemory, EngineIsMadeOrNot) {
  TearDown();
  for (Rule rule : kRules) {
    const unsigned long allocations = AtEveryAllocation(
        rule, [] { INKORAClose(); }, [] { return INKORACreate(""); },
        [](int code, unsigned long) {
          INKORAInk* ink = INKORACreateInkObject();
          if (code == 0) {
            EXPECT_NE(nullptr, ink);
            INKORADestroyInkObject(ink);
            EXPECT_EQ(0, INKORAClose());
          } else {
            EXPECT_TRUE(code == 3 || code == 11) << code;
            EXPECT_EQ(nullptr, ink);
            EXPECT_EQ(8, INKORAClose());
          }
        });
    EXPECT_GT(allocations, 0u);
  }
  SetUp();
}

// Setting calls: a language pair is added whole or not (3), a character list
// and a directory are replaced or kept (3), and a log level whose sinks
// cannot be made answers 3. An application that runs out of memory answers
// 3 (or a failure of loading) and leaves either the setting applied before
// in force or text unavailable until the next one, as documented; with
// memory back it applies.
TEST_F(OutOfMemory, SettingsChangeWholeOrNot) {
  static const std::uint16_t kChars[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j',
                                         'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 0};
  // A new setting object for each run: lists keep the storage they grew to.
  SettingContext* fresh = nullptr;
  const auto new_setting = [&] {
    INKORADestroySettingObject(fresh);
    fresh = INKORACreateSettingObject();
    ASSERT_NE(nullptr, fresh);
  };
  size_t directory_length = 0;
  for (Rule rule : kRules) {
    unsigned long allocations = AtEveryAllocation(
        rule, new_setting,
        [&] { return INKORAAddLanguage(fresh, INKORA_LANG_EN_US, INKORA_TYPE_0x2); },
        [&](int code, unsigned long) {
          unsigned int now = 0;
          ASSERT_EQ(0, INKORAGetLanguageSize(fresh, &now));
          EXPECT_EQ(code == 0 ? 1u : 0u, now);
          if (code != 0) {
            EXPECT_EQ(3, code);
          }
          EXPECT_EQ(fresh->languages.size(), fresh->types.size());
        });
    EXPECT_GT(allocations, 0u);
    allocations = AtEveryAllocation(
        rule,
        [&] {
          new_setting();
          ASSERT_EQ(0, INKORASetUserCharSet(fresh, nullptr));
        },
        [&] { return INKORASetUserCharSet(fresh, kChars); },
        [&](int code, unsigned long) {
          EXPECT_TRUE(code == 0 || code == 3) << code;
          auto* unit = dynamic_cast<varnel::hwr::LexicalUnitImpl*>(fresh->lexical_unit);
          ASSERT_NE(nullptr, unit);
          EXPECT_EQ(code == 0 ? std::wstring(L"abcdefghijklmnopqrs") : std::wstring(),
                    unit->symbol_list());
        });
    EXPECT_GT(allocations, 0u);
    // Longer each time: the stored string keeps the storage it grew to.
    directory_length += 40;
    const std::string long_directory = "/opt/engines/" + std::string(directory_length, 'd');
    allocations = AtEveryAllocation(
        rule, [&] { ASSERT_EQ(0, INKORASetExternalLibraryPath("/lib")); },
        [&] { return INKORASetExternalLibraryPath(long_directory.c_str()); },
        [&](int code, unsigned long) {
          EXPECT_TRUE(code == 0 || code == 3) << code;
          EXPECT_EQ(code == 0 ? long_directory : std::string("/lib"),
                    inkora::external_library_path_);
        });
    EXPECT_GT(allocations, 0u);
  }
  INKORADestroySettingObject(fresh);

  // The log channel's sinks cannot be made: 3, not an exception.
  int level = 1;
  int param_code = 0;
  bool thrown = false;
  {
    RefusedAllocations refusal(Rule::kFrom, 1);
    try {
      param_code = INKORASetParam(0, &level);
    } catch (...) {
      thrown = true;
    }
  }
  EXPECT_FALSE(thrown);
  EXPECT_EQ(3, param_code);

  ASSERT_EQ(0, INKORAClearLanguage(setting_));
  ASSERT_EQ(0, INKORAAddLanguage(setting_, INKORA_LANG_EN_US, INKORA_TYPE_0x2));
  Stroke({{1, 1}, {2, 2}});
  ASSERT_EQ(0, INKORASetAttribute(setting_));
  ASSERT_EQ(0, INKORAecognize(ink_, result_));
  const Document expected = ReadDocument(result_);
  for (Rule rule : kRules) {
    const unsigned long allocations = AtEveryAllocation(
        rule, [] {}, [&] { return INKORASetAttribute(setting_); },
        [&](int code, unsigned long) {
          if (code == 0) {
            EXPECT_EQ(0, INKORAecognize(ink_, result_));
            EXPECT_EQ(expected, ReadDocument(result_));
          } else {
            // Refused before loading began, the setting applied before is
            // still in force; after, text is unavailable (8).
            EXPECT_TRUE(code == 1 || code == 3 || code == 6) << code;
            const int recognized = INKORAecognize(ink_, result_);
            if (recognized == 0) {
              EXPECT_EQ(expected, ReadDocument(result_));
            } else {
              EXPECT_EQ(8, recognized);
            }
          }
        });
    EXPECT_GT(allocations, 0u);
  }
  ASSERT_EQ(0, INKORASetAttribute(setting_));
  ASSERT_EQ(0, INKORAecognize(ink_, result_));
  EXPECT_EQ(expected, ReadDocument(result_));
}

}  // namespace
