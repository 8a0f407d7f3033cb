#include "hwr/src/hwr/recognizer/multi/stroke_reordering.h"

#include <algorithm>
#include <climits>

#include "hwr/src/hwr/line_segmenter/stroke_grouping.h"
#include "hwr/src/hwr/preprocessor/cleanup.h"
#include "hwr/src/hwr/preprocessor/stroke_spans.h"

namespace varnel {
namespace hwr {
namespace {

using Trace = TraceBase<Point>;
constexpr unsigned int kReorderNoStroke = UINT_MAX;

// Copies `line` without marks that carry no bit, merging every run of
// adjacent marks into one that carries all their bits: the clean-up then
// finds no run to shorten, so no stroke end is lost and no empty stroke
// stays behind.
void ReorderCopyMergingMarks(const Trace& line, Trace* out) {
  out->Clear();
  out->Reserve(line.Size());
  for (const Point& p : line) {
    if (Trace::IsAttrib(p)) {
      if (p.y == 0) continue;
      if (!out->Empty() && Trace::IsAttrib((*out)[out->Size() - 1])) {
        (*out)[out->Size() - 1].y |= p.y;
        continue;
      }
    }
    out->PushBack(p);
  }
}

// For every stroke of the cleaned copy (ranges at mask 1), the input stroke
// of its first point. The clean-up's mapper carries current points back to
// the points of the copy it was given, which are the input's points in
// order.
std::vector<unsigned int> ReorderCleanedToInput(const Trace& line, const Trace& cleaned,
                                         const TraceMapper& mapper) {
  const std::vector<StrokeSpan> spans = CutStrokes(line);
  const std::vector<unsigned int> stroke_of_point = StrokeOfEveryPoint(line, spans);
  const MutableArray<unsigned long>& to_initial = mapper.CurrentToInitial();
  // Current point index of every entry of the cleaned copy.
  std::vector<unsigned long> point_at(cleaned.Size(), 0);
  unsigned long points = 0;
  for (size_t i = 0; i < cleaned.Size(); ++i) {
    point_at[i] = points;
    if (!Trace::IsAttrib(cleaned[i])) ++points;
  }
  std::vector<unsigned int> map;
  const SegmentBase<const Trace, Trace::ConstRange> ranges(cleaned, 1);
  for (const auto& range : ranges) {
    unsigned int input = kReorderNoStroke;
    for (const Point* p = range.first; p != range.last; ++p) {
      if (Trace::IsAttrib(*p)) continue;
      const unsigned long current = point_at[static_cast<size_t>(p - cleaned.Data())];
      if (current < to_initial.Size()) {
        const unsigned long initial = to_initial[current];
        if (initial < stroke_of_point.size()) input = stroke_of_point[initial];
      }
      break;
    }
    map.push_back(input);
  }
  return map;
}

bool ReorderIsIdentity(const std::vector<unsigned int>& table) {
  for (size_t k = 0; k < table.size(); ++k) {
    if (table[k] != k) return false;
  }
  return true;
}

bool ReorderListFits(const std::vector<unsigned int>& list, size_t size) {
  return std::all_of(list.begin(), list.end(), [size](unsigned int s) { return s < size; });
}

void ReorderMapList(const std::vector<unsigned int>& table, bool unique, std::vector<unsigned int>* list) {
  for (unsigned int& s : *list) s = table[s];
  std::sort(list->begin(), list->end());
  if (unique) list->erase(std::unique(list->begin(), list->end()), list->end());
}

Result ReorderMapStrokes(const std::vector<unsigned int>& table, bool unique, LineLattice* lattice) {
  if (table.empty() || lattice->empty()) return kSuccess;
  // Every index is checked before any is changed, so a failure leaves the
  // lattice as it was.
  for (const TriangularMatrix<RecoBlock>& matrix : *lattice) {
    for (const RecoBlock& cell : matrix.cells) {
      if (!ReorderListFits(cell.strokes, table.size())) return kFailure;
      for (const Candidate& c : cell.candidates) {
        if (!ReorderListFits(c.strokes, table.size())) return kFailure;
      }
    }
  }
  for (TriangularMatrix<RecoBlock>& matrix : *lattice) {
    for (RecoBlock& cell : matrix.cells) {
      ReorderMapList(table, unique, &cell.strokes);
      for (Candidate& c : cell.candidates) ReorderMapList(table, unique, &c.strokes);
    }
  }
  return kSuccess;
}

}  // namespace

Result ReorderStrokes(const TraceBase<Point>& line, TraceBase<Point>* out,
                      std::vector<unsigned int>* table) {
  table->clear();
  ReorderCopyMergingMarks(line, out);
  CleanUp cleanup;
  cleanup.option_ =
      CleanUp::kRemoveDuplicatePoints | CleanUp::kMoveToOrigin | CleanUp::kRemoveEmptyStrokes;
  cleanup.Process(out);  // an ink without points stays as it is

  const std::vector<unsigned int> cleaned_to_input =
      ReorderCleanedToInput(line, *out, cleanup.trace_mapper_);
  const bool cleaned_maps_back =
      std::find(cleaned_to_input.begin(), cleaned_to_input.end(), kReorderNoStroke) ==
      cleaned_to_input.end();

  // Cleaned stroke numbers in layout order.
  std::vector<unsigned int> layout;
  if (cleaned_to_input.size() >= 2) {
    int height = 0;
    if (!EstimateInkHeight(*out, &height)) return kFailure;
    std::vector<StrokeCluster> clusters;
    std::vector<int> order;
    if (!OrderStrokeClusters(*out, height, &clusters, &order)) return kFailure;
    for (int c : order) {
      std::vector<unsigned int> strokes = clusters[static_cast<size_t>(c)].stroke_indices;
      std::sort(strokes.begin(), strokes.end());
      layout.insert(layout.end(), strokes.begin(), strokes.end());
    }
  }
  if (ReorderIsIdentity(layout) && cleaned_maps_back) {
    // The recognizers read the cleaned copy; its numbering only needs a
    // table when a stroke without points was left out.
    if (!ReorderIsIdentity(cleaned_to_input)) *table = cleaned_to_input;
    return kSuccess;
  }
  if (layout.empty()) {
    for (size_t c = 0; c < cleaned_to_input.size(); ++c) {
      layout.push_back(static_cast<unsigned int>(c));
    }
  }

  // The new order in input numbers, each stroke once; an input stroke with
  // points that the groups did not reach keeps its place after them.
  const std::vector<StrokeSpan> spans = CutStrokes(line);
  std::vector<bool> placed(spans.size(), false);
  const auto place = [&](unsigned int s) {
    if (s >= spans.size() || placed[s] || spans[s].points == 0) return;
    placed[s] = true;
    table->push_back(s);
  };
  for (unsigned int c : layout) {
    if (c < cleaned_to_input.size()) place(cleaned_to_input[c]);
  }
  for (size_t s = 0; s < spans.size(); ++s) place(static_cast<unsigned int>(s));

  out->Clear();
  for (unsigned int s : *table) AppendStrokeSpan(line, spans[s], false, out);
  return kSuccess;
}

Result RestoreStrokeOrder(const std::vector<unsigned int>& table, LineLattice* lattice) {
  return ReorderMapStrokes(table, false, lattice);
}

Result MapLatticeStrokes(const std::vector<unsigned int>& table, LineLattice* lattice) {
  return ReorderMapStrokes(table, true, lattice);
}

}  // namespace hwr
}  // namespace varnel
