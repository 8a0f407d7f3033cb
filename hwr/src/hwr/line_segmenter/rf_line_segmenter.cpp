/*
 * Splits an ink into text lines by analysing a prepared copy and then returning to the caller's
 * own strokes. Run leaves early for inks that need no cutting. Otherwise it groups the strokes of
 * the copy, puts their numbers back into the input's numbering, and passes triples of groups
 * through feature extraction and the forest, whose labels drive line assembly. The copy's points
 * serve only for measuring and classifying, since the final traces are read from the input ink.
 * Initialize must have loaded the forest before Run can classify.
 */
#include "hwr/src/hwr/line_segmenter/rf_line_segmenter.h"

#include <cstdint>
#include <cstdlib>

#include "hwr/src/base/common/data_block.h"
#include "hwr/src/hwr/feature_extractor/charwidth.h"
#include "hwr/src/hwr/line_segmenter/ls_features.h"
#include "hwr/src/hwr/preprocessor/cleanup.h"
#include "hwr/src/hwr/preprocessor/histogram_skew_correction.h"

namespace varnel {
namespace hwr {
namespace {

// Tells a stroke with at least one real point from one holding nothing but attribute entries,
// which Run must skip when it rebuilds the numbering.
bool HasPoints(const ConstRange& r) {
  for (const Point& p : r) {
    if (!Trace::IsAttrib(p)) return true;
  }
  return false;
}

}  // namespace

const char RfLineSegmenter::kModelEntry[] = "MultiRecognizer/linesegmentation_rf.bin";

RfLineSegmenter::RfLineSegmenter() = default;

RfLineSegmenter::~RfLineSegmenter() = default;

Result RfLineSegmenter::Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
  // Comes before the checks, so the setting and resource data are passed on even when the model is
  // absent and the call fails.
  InitializeMembers(setting, resource_data);
  if (resource_data == nullptr) return kFailure;
  const auto it = resource_data->find(kModelEntry);
  if (it == resource_data->end() || it->second == nullptr) return kFailure;
  DataBlockStream stream(*it->second);
  return forest_.Load(stream) ? kSuccess : kFailure;
}

Result RfLineSegmenter::Run(const TraceBase<Point>& ink, std::vector<TraceLine>* lines) {
  if (ink.Empty()) return kFailure;
  lines->clear();

  if (TakeAsSingleLine(ink, lines)) return kSuccess;

  TraceBase<Point> prepared;
  if (!PrepareTrace(ink, &prepared)) return kFailure;
  const int h0 = GetAverageStrokeHeight(prepared);

  StrokeGrouper grouper;
  std::vector<StrokeCluster> groups;
  if (grouper.GroupStrokes(prepared, h0, true, &groups) != kSuccess) return kFailure;
  if (groups.empty()) return kFailure;
  if (groups.size() == 1) {
    MakeSingleLine(ink, lines);
    return kSuccess;
  }

  // The groups number the strokes of the prepared ink, which lacks the
  // input's empty strokes: bring them back to the input's numbering.
  const StrokeRanges input(ink, 1);
  // Position is the stroke's number in the prepared ink, value its number in the input. With three
  // input strokes of which number 1 is empty, this holds {0, 2}, so a group's stroke 1 becomes 2.
  std::vector<unsigned int> input_stroke;
  for (size_t s = 0; s < input.Size(); ++s) {
    if (HasPoints(input[s])) input_stroke.push_back(static_cast<unsigned int>(s));
  }
  if (input_stroke.size() != input.Size()) {
    for (StrokeCluster& g : groups) {
      for (unsigned int& s : g.stroke_indices) {
        if (s < input_stroke.size()) s = input_stroke[s];
      }
    }
  }

  int h = h0;
  // Measured before MakeNeighbourTriples, which adds empty groups to this same vector.
  GetMeanGroupBandHeight(groups, &h);

  std::vector<std::vector<StrokeCluster>> triples;
  if (!MakeNeighbourTriples(&groups, &triples)) return kFailure;

  std::vector<std::vector<float>> vectors;
  {
    LsFeatureExtractor extractor;
    extractor.Extract(triples, h, &vectors);
  }

  std::vector<int> labels;
  if (!ClassifyGroups(vectors, &labels) || labels.size() != triples.size()) return kFailure;

  std::vector<std::vector<StrokeCluster>> group_lines;
  if (!AssembleLines(h, triples, labels, &group_lines)) return kFailure;
  if (!TidyLines(h, &group_lines)) return kFailure;
  return MakeTraceLines(group_lines, ink, lines) ? kSuccess : kFailure;
}

bool RfLineSegmenter::PrepareTrace(const TraceBase<Point>& ink, TraceBase<Point>* prepared) const {
  if (ink.Empty()) return false;
  prepared->Reserve(prepared->Size() + ink.Size() + 1);
  for (const Point& p : ink) {
    // Bit 0 of an attribute's y marks a stroke end: y = 3 is kept, y = 2 is dropped.
    if (Trace::IsAttrib(p) && (p.y & 1) == 0) continue;
    prepared->PushBack(p);
  }
  if (!prepared->Empty() && !Trace::IsAttrib((*prepared)[prepared->Size() - 1])) {
    prepared->PushBackAttrib(1);
  }
  CleanUp cleanup;
  cleanup.option_ = 11;
  cleanup.Run(prepared, nullptr);
  HistogramSkewCorrection skew;
  skew.Run(prepared, nullptr);
  return true;
}

bool RfLineSegmenter::MakeNeighbourTriples(std::vector<StrokeCluster>* groups,
                                           std::vector<std::vector<StrokeCluster>>* triples) {
  groups->insert(groups->begin(), StrokeCluster());
  groups->push_back(StrokeCluster());
  // The two padding groups make this subtraction safe even for an empty list. Groups A and B
  // become (empty, A, B, empty), so n is 2 and the triples are (empty, A, B) and (A, B, empty).
  // The padding stays in the caller's vector.
  const size_t n = groups->size() - 2;
  triples->reserve(triples->size() + n);
  for (size_t i = 0; i < n; ++i) {
    triples->push_back({(*groups)[i], (*groups)[i + 1], (*groups)[i + 2]});
  }
  return true;
}

bool RfLineSegmenter::ClassifyGroups(const std::vector<std::vector<float>>& vectors,
                                     std::vector<int>* labels) const {
  if (vectors.empty()) return false;
  // Labels are appended, so the size test below holds only if the list came in empty, as it does
  // from Run.
  for (const std::vector<float>& v : vectors) labels->push_back(forest_.Predict(v));
  return labels->size() == vectors.size();
}

bool RfLineSegmenter::MakeTraceLines(const std::vector<std::vector<StrokeCluster>>& group_lines,
                                     const TraceBase<Point>& ink, std::vector<TraceLine>* lines) {
  MutableArray<MutableArray<int>> lists;
  lists.Resize(group_lines.size());
  for (size_t k = 0; k < group_lines.size(); ++k) {
    for (const StrokeCluster& g : group_lines[k]) {
      // These numbers are looked up in the input ink, so they must already have been mapped back
      // from the prepared numbering.
      for (unsigned int s : g.stroke_indices) lists[k].PushBack(static_cast<int>(s));
    }
  }
  return BuildTraceLines(lists, ink, lines);
}

}  // namespace hwr
}  // namespace varnel
