// Test support for the multi-recognizer: a scripted sub-recognizer whose
// behaviour its configuration entry sets, a multi-recognizer that creates
// scripted sub-recognizers for "libcursive" names, and readable views of
// line lattices.
#ifndef HWR_SRC_HWR_TESTS_MULTI_TEST_SUPPORT_H
#define HWR_SRC_HWR_TESTS_MULTI_TEST_SUPPORT_H

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hwr/src/cursive/cursive_configuration.h"
#include "hwr/src/hwr/recognizer/multi/multi_recognizer.h"
#include "hwr/src/hwr/preprocessor/stroke_spans.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/wordseg_test_util.h"

namespace varnel::hwr::multi_testing {

// What the scripted recognizers saw, shared by all of them.
struct Journal {
  std::mutex mutex;
  std::vector<std::thread::id> threads;  // one per Run
  std::vector<std::string> names;        // configuration path per Run
  std::vector<size_t> words;             // word groups given per Run
  // Start line for "barrier=1": every such Run waits until `expected` of
  // them have entered, for at most 10 s.
  std::atomic<int> arrived{0};
  int expected = 0;
  // Finish order for "turn=<k>": a Run with turn k returns only after the
  // turns before k have returned.
  std::atomic<int> next_turn{0};

  void Reset(int barrier) {
    std::lock_guard<std::mutex> lock(mutex);
    threads.clear();
    names.clear();
    words.clear();
    arrived = 0;
    expected = barrier;
    next_turn = 0;
  }
};

inline Journal& TheJournal() {
  static Journal journal;
  return journal;
}

// Waits, without sleeping, until `done` holds or 10 s have passed.
template <class Done>
bool WaitFor(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A sub-recognizer driven by its configuration entry (INI):
//   fail_init=1  Initialize fails
//   fail_run=1   Run writes a lattice and fails
//   throw=1      Run throws
//   bad_stroke=1 the candidates name stroke 1000
//   text=<t>     candidate text prefix (default "w"); score=<s> (4000)
//   barrier=1    Run waits for the journal's start line
//   turn=<k>     Run returns in turn k (see Journal)
// Run writes one word group per word of the grouping it was given, or one
// per stroke of the ink when it was given none: a one-cell group whose box
// is the ink of the word and whose candidate, "<text>@<left x>", lists the
// word's strokes.
class ScriptedRecognizer : public LatticeRecognizer {
 public:
  Result Reserved() override { return kSuccess; }

  Result Initialize(const SettingPtr& setting, const ResourceData& resource_data,
                    const std::string& config_path) override {
    LatticeRecognizer::Initialize(setting, resource_data, config_path);
    const auto it = resource_data ? resource_data->find(config_path) : DataBlockMap::iterator();
    if (!resource_data || it == resource_data->end()) return kFailure;
    CursiveConfiguration configuration;
    if (!configuration.Read(*it->second)) return kFailure;
    options_ = configuration.options();
    return Option("fail_init") == "1" ? kFailure : kSuccess;
  }

  Result Run(const TraceBase<Point>* ink, DataMap*, LineLattice* lattice) override {
    Journal& journal = TheJournal();
    {
      std::lock_guard<std::mutex> lock(journal.mutex);
      journal.threads.push_back(std::this_thread::get_id());
      journal.names.push_back(config_path());
      journal.words.push_back(word_grouping() == nullptr ? 0 : word_grouping()->size());
    }
    if (Option("barrier") == "1") {
      ++journal.arrived;
      if (!WaitFor([&] { return journal.arrived.load() >= journal.expected; })) return kFailure;
    }
    if (Option("throw") == "1") throw std::runtime_error("scripted");
    const std::string text = Option("text").empty() ? "w" : Option("text");
    const double score = Option("score").empty() ? 4000.0 : std::stod(Option("score"));

    const SegmentBase<const TraceBase<Point>, TraceBase<Point>::ConstRange> strokes(*ink, 1);
    std::vector<std::vector<unsigned int>> words;
    if (word_grouping() != nullptr && !word_grouping()->empty()) {
      words = *word_grouping();
    } else {
      for (unsigned int s = 0; s < strokes.Size(); ++s) words.push_back({s});
    }
    for (const std::vector<unsigned int>& word : words) {
      TriangularMatrix<RecoBlock> group(1);
      RecoBlock& cell = group.At(0, 0);
      bool any = false;
      for (unsigned int s : word) {
        if (s >= strokes.Size()) continue;
        const Rect box = PointBound(strokes[s]);
        cell.box = any ? Rect{std::min(cell.box.left, box.left), std::min(cell.box.top, box.top),
                              std::max(cell.box.right, box.right),
                              std::max(cell.box.bottom, box.bottom)}
                       : box;
        any = true;
      }
      Candidate c;
      const std::string label = text + "@" + std::to_string(cell.box.left);
      c.text.assign(label.begin(), label.end());
      c.score = score;
      c.strokes = word;
      if (Option("bad_stroke") == "1") c.strokes.push_back(1000);
      c.stroke_count = static_cast<int64_t>(c.strokes.size());
      cell.strokes = c.strokes;
      cell.candidates.push_back(c);
      lattice->push_back(group);
    }

    if (!Option("turn").empty()) {
      const int turn = std::stoi(Option("turn"));
      if (!WaitFor([&] { return journal.next_turn.load() == turn; })) return kFailure;
      ++journal.next_turn;
    }
    return Option("fail_run") == "1" ? kFailure : kSuccess;
  }

 private:
  std::string Option(const std::string& key) const {
    const auto it = options_.find(key);
    return it == options_.end() ? std::string() : it->second;
  }

  std::map<std::string, std::string> options_;
};

// A multi-recognizer whose "libcursive" sub-recognizers are scripted ones.
class ScriptedMultiRecognizer : public MultiRecognizer {
 public:
  boost::shared_ptr<LatticeRecognizer> CreateSubRecognizer(const std::string& kind,
                                                            const std::string& name) override {
    if (kind != "libcursive") return {};
    auto recognizer = boost::make_shared<ScriptedRecognizer>();
    if (recognizer->Initialize(setting(), resource_data(), kDirectory + name) != kSuccess) return {};
    return recognizer;
  }
};

// A stroke of `n` points zigzagging from (x, top) over w by h.
inline std::vector<testing::Xy> MultiZigzag(int x, int top, int w, int h, int n = 12) {
  std::vector<testing::Xy> s;
  for (int i = 0; i < n; ++i) s.emplace_back(x + (i % 2) * w, top + h * i / (n - 1));
  return s;
}

// The strokes, each closed by a stroke-end mark.
inline TraceBase<Point> MultiStrokesTrace(const std::vector<std::vector<testing::Xy>>& strokes) {
  TraceBase<Point> t;
  for (const auto& s : strokes) {
    for (const auto& [x, y] : s) t.PushBack(testing::P(x, y));
    t.PushBack(testing::Attrib(1));
  }
  return t;
}

// The points of every stroke with points, in order.
inline std::vector<std::vector<testing::Xy>> MultiStrokePoints(const TraceBase<Point>& t) {
  std::vector<std::vector<testing::Xy>> strokes;
  for (const StrokeSpan& span : CutStrokes(t)) {
    if (span.points == 0) continue;
    std::vector<testing::Xy> s;
    for (size_t i = span.first; i < span.end; ++i) {
      if (!TraceBase<Point>::IsAttrib(t[i])) s.emplace_back(t[i].x, t[i].y);
    }
    strokes.push_back(s);
  }
  return strokes;
}

// A setting for line recognition (ink type 3, no lexical unit).
inline SettingPtr LineSetting(bool default_symbols = true) {
  auto setting = boost::make_shared<InternalSettingBase>();
  setting->ink_type = InkContext::kType3;
  setting->default_symbols = default_symbols;
  setting->candidate_count = 10;
  return setting;
}

// Resources with "MultiRecognizer/multi.ini" and the given further entries.
inline ResourceData MultiResources(const std::string& multi_ini,
                                   std::map<std::string, std::string> entries = {}) {
  entries["MultiRecognizer/multi.ini"] = multi_ini;
  return testing::MakeResources(entries);
}

// One (text, strokes) per word group's best candidate of cell (0, 0).
struct WordView {
  std::string text;
  std::vector<unsigned int> strokes;
  friend bool operator==(const WordView&, const WordView&) = default;
};

inline std::vector<WordView> Words(const LineLattice& lattice) {
  std::vector<WordView> out;
  for (const TriangularMatrix<RecoBlock>& group : lattice) {
    const RecoBlock& cell = group.At(0, 0);
    if (cell.candidates.empty()) {
      out.push_back({"", {}});
      continue;
    }
    const Candidate& c = cell.candidates.front();
    out.push_back({std::string(c.text.begin(), c.text.end()), c.strokes});
  }
  return out;
}

}  // namespace varnel::hwr::multi_testing

#endif  // HWR_SRC_HWR_TESTS_MULTI_TEST_SUPPORT_H
