// The version-information gesture: seven taps whose starting points stand in
// a fixed left-to-right and top-to-bottom arrangement make the recognition
// result carry the core version text.
#include <algorithm>
#include <boost/locale/encoding_utf.hpp>
#include <new>
#include <string>
#include <vector>

#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"

namespace varnel {
namespace hwr {
namespace {

// Longest stroke, in entries, that still counts as a tap.
constexpr size_t kMaxTapEntries = 4;
// Score of the version candidate.
constexpr double kVersionScore = 9999.0;

}  // namespace

bool TextRecognizerImpl::CheckVersionInfoPattern(const TraceBase<Point>& trace) {
  // Stroke numbers in the order of their first points from left to right,
  // and from top to bottom.
  const std::vector<uint64_t> first = {3, 0, 6, 1, 5, 2, 4};
  const std::vector<uint64_t> second = {6, 2, 0, 4, 1, 3, 5};
  return MatchStrokeDirectionPattern(trace, first, second);
}

bool MatchStrokeDirectionPattern(const TraceBase<Point>& trace, const std::vector<uint64_t>& first,
                                 const std::vector<uint64_t>& second) {
  // Memory that runs out gives no answer: thrown, so that the run fails,
  // rather than ink read as not being the pattern.
  TraceBase<Point> copy;
  if (!copy.Reserve(trace.Size())) throw std::bad_alloc();  // one allocation for a long ink
  for (const Point& p : trace) {
    if (TraceBase<Point>::IsAttrib(p) && p.y == 0) continue;
    copy.PushBack(p);  // within the capacity
  }
  const StrokeSegments strokes(copy, 1);
  std::vector<StrokeRecord> records;
  if (CollectStrokePoints(strokes, &records) != 0) return false;
  return MatchStrokeDirectionPatternStep(records, first, second);
}

int CollectStrokePoints(const StrokeSegments& strokes, std::vector<StrokeRecord>* records) {
  uint64_t number = 0;
  for (const auto& range : strokes) {
    // A stroke without entries has no first point: it cannot be a tap.
    if (range.Size() > kMaxTapEntries || range.Empty()) return 1;
    StrokeRecord record;
    record.number = number++;
    record.first = *range.first;
    records->push_back(record);
  }
  return 0;
}

bool MatchStrokeDirectionPatternStep(const std::vector<StrokeRecord>& records,
                                     const std::vector<uint64_t>& first,
                                     const std::vector<uint64_t>& second) {
  if (records.size() != first.size() || records.size() != second.size()) return false;
  std::vector<StrokeRecord> by_x = records;
  std::vector<StrokeRecord> by_y = records;
  std::stable_sort(by_x.begin(), by_x.end(),
                   [](const StrokeRecord& a, const StrokeRecord& b) { return a.first.x < b.first.x; });
  std::stable_sort(by_y.begin(), by_y.end(),
                   [](const StrokeRecord& a, const StrokeRecord& b) { return a.first.y < b.first.y; });
  for (size_t k = 0; k < records.size(); ++k) {
    if (by_x[k].number != first[k] || by_y[k].number != second[k]) return false;
  }
  return true;
}

bool TextRecognizerImpl::ReplaceCandidateToVersionInfo(RecognitionResultImpl* result) {
  RecognitionResult::Block block;
  RecognitionResult::Candidate candidate;
  candidate.text = boost::locale::conv::utf_to_utf<wchar_t>(Engine::GetVersion());
  candidate.score = static_cast<float>(kVersionScore);
  block.candidates.push_back(candidate);
  return result->PushBlock(block);  // false: no memory for the block
}

}  // namespace hwr
}  // namespace varnel
