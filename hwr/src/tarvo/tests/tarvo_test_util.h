// Shared set-up of the Tarvo engine tests: resource maps holding models,
// settings for a locale and options, the engine configured through its entry
// layer, and inks built from points or read from UNIPEN files.
#ifndef HWR_SRC_TARVO_TESTS_TARVO_TEST_UTIL_H
#define HWR_SRC_TARVO_TESTS_TARVO_TEST_UTIL_H

#include <boost/make_shared.hpp>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/base/common/data_block.h"
#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/wrapper/inkora_tarvo.h"

namespace tarvo::testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline boost::shared_ptr<varnel::DataBlock> Block(const std::string& bytes) {
  auto block = boost::make_shared<varnel::MemoryDataBlock>();
  boost::shared_ptr<varnel::DataBlockElementBase> element = *block;
  element->resize(bytes.size());
  if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), element->get());
  return block;
}

inline std::string LatinModel() { return ReadFile(std::string(INKORA_TEST_DATA_DIR) + "/latin_1.mod"); }

// Readings tallied against the text each should give: how many were read,
// how many gave it first and how many among their first five.
struct Tally {
  int total = 0;
  int top1 = 0;
  int top5 = 0;

  // Counts one reading; true when `want` is among its first five texts.
  bool Count(const std::vector<std::wstring>& texts, const std::wstring& want) {
    ++total;
    const auto five = texts.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(5, texts.size()));
    const auto at = std::find(texts.begin(), five, want);
    top1 += at == texts.begin() && at != five ? 1 : 0;
    top5 += at != five ? 1 : 0;
    return at != five;
  }
};

// Settings, resources and their configuration of the engine. The holders
// must outlive every recognition.
struct Engine {
  TarvoSettingsHolder settings = boost::make_shared<varnel::hwr::InternalSettingBase>();
  TarvoResourceHolder resources = boost::make_shared<varnel::DataBlockMap>();

  Engine() {
    settings->candidate_count = 30;
    settings->locale = varnel::LocaleCode::en_US;
    settings->line_box = varnel::hwr::Rect{0, 0, 1000, 300};
  }
  ~Engine() { TarvoReleaseState(this); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void AddModel(const std::string& name, const std::string& bytes) { (*resources)[name] = Block(bytes); }
  // Configures the engine for `options` (locale option bits) and ink type.
  void Configure(int options, varnel::hwr::InkContext::InkType type = varnel::hwr::InkContext::kType0) {
    settings->locale_option = options;
    settings->ink_type = type;
    TarvoResetState();
    TarvoSetRecogMode(&settings, &resources, this);
  }
};

// A framework trace from strokes of points (any container of containers of
// (x, y) pairs), each stroke closed by a mark.
template <class Strokes>
varnel::hwr::TraceBase<varnel::hwr::Point> TraceOf(const Strokes& strokes) {
  varnel::hwr::TraceBase<varnel::hwr::Point> trace;
  for (const auto& stroke : strokes) {
    for (const auto& [x, y] : stroke) trace.PushBack(varnel::hwr::Point{x, y, 0});
    trace.PushBackAttrib(1);
  }
  return trace;
}

inline varnel::hwr::TraceBase<varnel::hwr::Point> Trace(
    std::initializer_list<std::vector<std::pair<int, int>>> strokes) {
  return TraceOf(strokes);
}

// An ink record of the given strokes: the engine's input ink (TarvoInk) or
// a character's working ink (TarvoWorkInk).
template <class InkRecord, class Strokes>
InkRecord InkOf(const Strokes& strokes) {
  InkRecord ink{};
  for (const auto& stroke : strokes) {
    for (const auto& [x, y] : stroke) {
      ink.points[ink.pointCount].x = static_cast<int16_t>(x);
      ink.points[ink.pointCount].y = static_cast<int16_t>(y);
      ++ink.pointCount;
    }
    ++ink.strokeCount;
    ink.strokeEnd[ink.strokeCount] = ink.pointCount;
  }
  return ink;
}

inline void FillInk(TarvoInk* ink, std::initializer_list<std::vector<std::pair<int, int>>> strokes) {
  *ink = InkOf<TarvoInk>(strokes);
}

// The candidate texts of one recognition of the strokes through the engine's
// entry (TarvoRecognize); none when it fails or answers nothing.
template <class Strokes>
std::vector<std::wstring> EntryCandidates(const Strokes& strokes) {
  varnel::hwr::TraceBase<varnel::hwr::Point> trace = TraceOf(strokes);
  varnel::hwr::RecognitionResultImpl result;
  std::vector<std::wstring> texts;
  if (TarvoRecognize(&trace, &result) != 0 || result.Empty()) return texts;
  for (const auto& c : result.GetDocument().front().front().candidates) texts.push_back(c.text);
  return texts;
}

// The trace with every point moved by (dx, dy).
inline varnel::hwr::TraceBase<varnel::hwr::Point> Moved(const varnel::hwr::TraceBase<varnel::hwr::Point>& trace,
                                                        int32_t dx, int32_t dy) {
  varnel::hwr::TraceBase<varnel::hwr::Point> moved;
  for (size_t i = 0; i < trace.Size(); ++i) {
    varnel::hwr::Point p = trace[i];
    if (varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(p)) {
      moved.PushBack(p);
      continue;
    }
    p.x += dx;
    p.y += dy;
    moved.PushBack(p);
  }
  return moved;
}

// A box from its edges.
inline INK_BOX Box(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  INK_BOX b;
  b.top = top;
  b.left = left;
  b.right = right;
  b.bottom = bottom;
  return b;
}

// A 12-point shape (24 coordinate bytes) along a polyline of corners, its
// points spread evenly over the polyline; one corner gives 12 points on it.
// The shape box is left unset.
inline STROKE_SHAPE ShapeAlong(const std::vector<std::pair<int, int>>& corners) {
  STROKE_SHAPE s{};
  s.unCoordBytes = 24;
  const int segments = static_cast<int>(corners.size()) - 1;
  for (int k = 0; k < kShapePoints; ++k) {
    if (segments == 0) {
      s.udPoint[k] = Point8{static_cast<uint8_t>(corners[0].first), static_cast<uint8_t>(corners[0].second)};
      continue;
    }
    const int along = k * segments * 100 / 11;
    const int seg = std::min(along / 100, segments - 1);
    const int f = along - seg * 100;
    const auto& a = corners[static_cast<size_t>(seg)];
    const auto& b = corners[static_cast<size_t>(seg + 1)];
    s.udPoint[k] = Point8{static_cast<uint8_t>(a.first + (b.first - a.first) * f / 100),
                          static_cast<uint8_t>(a.second + (b.second - a.second) * f / 100)};
  }
  return s;
}

}  // namespace tarvo::testing

#endif  // HWR_SRC_TARVO_TESTS_TARVO_TEST_UTIL_H
