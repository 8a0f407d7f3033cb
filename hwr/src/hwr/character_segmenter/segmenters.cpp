/*
 * Turns the stroke segments of one line into candidate characters. MakePart groups consecutive
 * segments into blocks, SortPart hands those blocks on, and MakeMatrix fills one triangular cell
 * matrix per block, where a cell is a run of consecutive parts that might form one character. The
 * steps share nothing but the DataMap, each looking up its input by name, so they have to run in
 * that order and after the extractors that store SegmentBound, SpaceWidthThreadhold, MainSub,
 * OverLapValue and DigitDot. The Thai and digit variants reuse the same flow and replace single
 * steps of it.
 */
#include "hwr/src/hwr/character_segmenter/segmenters.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "hwr/src/hwr/feature_extractor/line_features.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/feature_extractor/stroke_features.h"

namespace varnel {
namespace hwr {
namespace {

using character_segmenter::Block;
using character_segmenter::Cell;
using character_segmenter::Part;

constexpr char kSegmentersSource[] = "character_segmenter/segmenters";

// A macro rather than a function, so that __LINE__ is the line of the failing check.
#define SEGMENTER_FAILURE(code, function)                                                     \
  ::varnel::_ParseResultWithLogging((code), ::varnel::kLogError, kSegmentersSource, __LINE__, \
                                    (function))

// Runs `body`, turning an exception into a logged failure of `function`.
template <class Body>
Result Guard(int line, const char* function, Body body) {
  // The body may return its own Result, which passes through unchanged. The line logged for an
  // exception is the one the caller handed in, not the place of the throw.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return _ParseResultWithLogging(kOutOfMemory, kLogError, kSegmentersSource, line, function);
  } catch (...) {
    return _ParseResultWithLogging(kFailure, kLogError, kSegmentersSource, line, function);
  }
}

// `into` must already hold a real box: a default one would take part in the union as if it were
// ink.
void Unite(const Rect& b, Rect* into) {
  into->left = std::min(into->left, b.left);
  into->top = std::min(into->top, b.top);
  into->right = std::max(into->right, b.right);
  into->bottom = std::max(into->bottom, b.bottom);
}

// x overlap of two extents (positive) or the gap between them (negated).
int64_t XOverlap(int64_t lo_a, int64_t hi_a, int64_t lo_b, int64_t hi_b) {
  // Extents 0..10 and 6..20 give 10 - 6 = 4; 0..10 and 15..20 give 10 - 15 = -5, a gap of 5;
  // touching extents give 0. The 64-bit operands keep the difference of two far apart coordinates
  // from overflowing.
  return std::min(hi_a, hi_b) - std::max(lo_a, lo_b);
}

}  // namespace

// ------------------------------------------------------------------- MakePart

Result MakePart::Run(TraceBase<Point>* trace, DataMap* data, CellMatrices* /*matrices*/) {
  if (trace == nullptr || data == nullptr || !setting_) return SEGMENTER_FAILURE(kInvalidArgument, "Run");
  return Guard(__LINE__, "Run", [&] {
    // The parts keep ranges that refer to entries of this trace, so the trace must stay in place
    // and unchanged while the stored blocks are in use.
    const StrokeSegments segments(*trace, 1);
    DataType record;
    Result r = kSuccess;
    if (setting_->ink_type == InkContext::kType0) {
      Block block;
      MakeSingleBlock(segments, &block);
      record.PushBack(block);
    } else {
      const int n = static_cast<int>(segments.Size());
      int next = 0;
      while (next < n) {
        Block block;
        const int before = next;
        r = MakeBlock(segments, data, &next, &block);
        if (r != kSuccess) break;
        // A block always takes at least one segment.
        if (next <= before) next = before + 1;
        record.PushBack(block);
      }
    }
    // Stored even when a block failed: the record then holds the blocks finished before it, and
    // the failure is still returned. A line without segments stores a record too, so SortPart
    // finds one.
    data->SetModuleData<DataType>("MakePart", record);
    return r;
  });
}

// Segment indices count from 0 over the line, positions from 1 within the block. Here one block
// takes the whole line, so the two differ by exactly 1.
void MakePart::MakeSingleBlock(const StrokeSegments& segments, Block* block) {
  const int n = static_cast<int>(segments.Size());
  for (int s = 0; s < n; ++s) AddPart(segments[static_cast<size_t>(s)], s, s + 1, block);
}

void MakePart::AddPart(const TraceBase<Point>::ConstRange& range, int index, int position, Block* block) {
  Part part;
  part.segment.PushBack(range);
  part.segment_indices.push_back(index);
  part.position = position;
  block->parts.PushBack(part);
}

// Grows one block from segment *next, with lo..hi as the x extent covered so far. A segment that
// overlaps the extent, or lies closer than the threshold, joins at once; a far one joins only if
// the look-ahead allows it. *next moves only after a segment has joined, so on return it names the
// first segment of the following block, or n.
Result MakePart::MakeBlock(const StrokeSegments& segments, DataMap* data, int* next, Block* block) {
  const auto* boxes = data->FindModuleData<SegmentBound::DataType>("SegmentBound");
  const auto* flags = data->FindModuleData<MainSub::DataType>("MainSub");
  const auto* space = data->FindModuleData<SpaceWidthThreadhold::DataType>("SpaceWidthThreadhold");
  const int n = static_cast<int>(segments.Size());
  // The records are indexed by segment number below, so one shorter than the segment list is
  // refused.
  if (boxes == nullptr || flags == nullptr || space == nullptr || boxes->Size() < segments.Size() ||
      flags->Size() < segments.Size() || *next < 0 || *next >= n) {
    return SEGMENTER_FAILURE(kInvalidArgument, "MakeBlock");
  }
  const int64_t thr = space->width_threshold;
  int s = *next;
  int64_t lo = (*boxes)[s].left;
  int64_t hi = (*boxes)[s].right;
  AddPart(segments[s], s, 1, block);
  *next = s + 1;
  int k = 2;
  while (*next < n) {
    s = *next;
    const Rect& b = (*boxes)[s];
    const int64_t ov = XOverlap(b.left, b.right, lo, hi);
    // With threshold 10 and a block at 0..20, a segment at 35..40 has ov = 20 - 35 = -15 and
    // counts as far. A gap equal to the threshold is far as well.
    if (ov <= 0 && -ov >= thr) {
      // Far: the run of far segments from s must reach a near one or the
      // line's end without passing a main stroke.
      for (int t = s;; ++t) {
        // Tested before looking at t + 1, so a main stroke ends the block only when it is itself
        // far. If 35..40 is no main stroke and the next segment spans 18..25, the loop stops at
        // that near one and 35..40 joins.
        if (((*flags)[t] & MainSub::kMain) != 0) return kSuccess;  // s starts the next block
        if (t == n - 1) break;
        const Rect& bt = (*boxes)[t + 1];
        const int64_t ovt = XOverlap(lo, hi, bt.left, bt.right);
        if (ovt > 0 || -ovt < thr) break;
      }
    }
    // Widened only on joining; the look-ahead above measures against the extent without the far
    // segments.
    lo = std::min<int64_t>(lo, b.left);
    hi = std::max<int64_t>(hi, b.right);
    AddPart(segments[s], s, k, block);
    ++k;
    *next = s + 1;
  }
  return kSuccess;
}

// Differs from the general rule in three ways: main strokes play no part, the look-ahead is a
// single segment, and a line of one or two segments stays one block. The union box is kept in the
// block.
Result ThaiMakePart::MakeBlock(const StrokeSegments& segments, DataMap* data, int* next, Block* block) {
  const auto* boxes = data->FindModuleData<SegmentBound::DataType>("SegmentBound");
  const auto* space = data->FindModuleData<SpaceWidthThreadhold::DataType>("SpaceWidthThreadhold");
  const int n = static_cast<int>(segments.Size());
  if (boxes == nullptr || space == nullptr || boxes->Size() < segments.Size() || *next < 0 || *next >= n) {
    return SEGMENTER_FAILURE(kInvalidArgument, "MakeBlock");
  }
  const int64_t thr = space->width_threshold;
  int s = *next;
  Rect box = (*boxes)[s];
  AddPart(segments[s], s, 1, block);
  *next = s + 1;
  int k = 2;
  const bool many = n > 2;
  while (*next < n) {
    s = *next;
    const Rect& b = (*boxes)[s];
    const int64_t cs = (int64_t{b.left} + b.right) / 2;
    const int64_t cb = (int64_t{box.left} + box.right) / 2;
    bool ends = false;
    // The centres decide on which side the gap is measured. With threshold 10 and a box at 0..20,
    // a segment at 35..45 lies to the right with gap 15; it ends the block if it is the last one
    // or the next segment starts beyond 30. A next segment starting at 25 keeps it in.
    if (cs > cb) {
      const int64_t gap = int64_t{b.left} - box.right;
      if (gap > thr && many) {
        ends = s == n - 1 || int64_t{(*boxes)[s + 1].left} - box.right > thr;
      }
    } else {
      const int64_t gap = int64_t{box.left} - b.right;
      if (gap > thr && many) {
        ends = s == n - 1 || int64_t{box.left} - (*boxes)[s + 1].right > thr;
      }
    }
    if (ends) break;
    Unite(b, &box);
    AddPart(segments[s], s, k, block);
    ++k;
    *next = s + 1;
  }
  block->bound = box;
  return kSuccess;
}

// ------------------------------------------------------------------- SortPart

Result SortPart::Run(TraceBase<Point>* /*trace*/, DataMap* data, CellMatrices* /*matrices*/) {
  if (data == nullptr) return SEGMENTER_FAILURE(kInvalidArgument, "Run");
  const auto* parts = data->FindModuleData<MakePart::DataType>("MakePart");
  if (parts == nullptr) return SEGMENTER_FAILURE(kInvalidArgument, "Run");
  return Guard(__LINE__, "Run", [&] {
    DataType record;
    // The order stays as MakePart left it; the copy exists under the name MakeMatrix looks up, so
    // this step cannot be skipped.
    for (const Block& block : *parts) record.PushBack(block);
    data->SetModuleData<DataType>("SortPart", record);
    return kSuccess;
  });
}

// ----------------------------------------------------------------- MakeMatrix

int MakeMatrix::InkType() const { return setting_ ? static_cast<int>(setting_->ink_type) : 0; }

Result MakeMatrix::Run(TraceBase<Point>* /*trace*/, DataMap* data, CellMatrices* matrices) {
  if (data == nullptr || matrices == nullptr || !setting_) return SEGMENTER_FAILURE(kInvalidArgument, "Run");
  const auto* sorted = data->FindModuleData<SortPart::DataType>("SortPart");
  // Checked up front because ComputeCellOverlap treats a missing OverLapValue record as overlap 0,
  // which would let each cell pass the limit.
  if (sorted == nullptr || data->FindModuleData<SegmentBound::DataType>("SegmentBound") == nullptr ||
      data->FindModuleData<OverLapValue::DataType>("OverLapValue") == nullptr) {
    return SEGMENTER_FAILURE(kInvalidArgument, "Run");
  }
  return Guard(__LINE__, "Run", [&] {
    // Matrix k must belong to block k, so results of an earlier run go first. After a failure the
    // matrices made so far remain, and the caller has to go by the returned Result.
    matrices->Clear();
    for (const Block& block : *sorted) {
      if (!matrices->PushBack(CellMatrix())) return SEGMENTER_FAILURE(kOutOfMemory, "Run");
      const Result r = MakeBlockMatrix(block, data, &(*matrices)[matrices->Size() - 1]);
      if (r != kSuccess) return r;
    }
    return kSuccess;
  });
}

// Extends cell `w`, which starts at part i, by part j. All checks come before the first change, so
// on false `w` is as it was.
bool MakeMatrix::AddPartToCell(const MutableArray<Part>& parts, DataMap* data, int i, int j, Cell* w) {
  const auto* boxes = data->FindModuleData<SegmentBound::DataType>("SegmentBound");
  if (boxes == nullptr || j < 0 || static_cast<size_t>(j) >= parts.Size()) return false;
  const Part& part = parts[static_cast<size_t>(j)];
  if (part.segment_indices.empty() || part.segment.Empty()) return false;
  const int s = part.segment_indices[0];
  if (s < 0 || static_cast<size_t>(s) >= boxes->Size()) return false;
  w->positions.push_back(part.position);
  w->segment_indices.push_back(s);
  w->segment.PushBack(part.segment[0]);
  const Rect& b = (*boxes)[static_cast<size_t>(s)];
  // The first part sets the box; uniting it with the default box would stretch the cell towards
  // that box.
  if (j == i) {
    w->bound = b;
  } else {
    Unite(b, &w->bound);
  }
  return true;
}

// Computed afresh for each run, since a part that joins turns from outside to inside and the value
// can fall. If segments 0 and 1 overlap by 8 and 1 and 2 by 3, the cell {0} has 8, {0, 1} has 3
// and {0, 1, 2} has 0.
void MakeMatrix::ComputeCellOverlap(DataMap* data, Cell* w) {
  const auto* lists = data->FindModuleData<OverLapValue::DataType>("OverLapValue");
  w->overlap = 0.0f;
  if (lists == nullptr || w->segment_indices.empty()) return;
  int32_t m = 0;
  for (int s : w->segment_indices) {
    if (s < 0 || static_cast<size_t>(s) >= lists->Size()) continue;
    for (const OverLapValue::Data& e : (*lists)[static_cast<size_t>(s)]) {
      // Needs ascending indices, which holds because parts are added in line order.
      if (!std::binary_search(w->segment_indices.begin(), w->segment_indices.end(), e.index)) {
        m = std::max(m, e.value);
      }
    }
  }
  w->overlap = static_cast<float>(m);
}

bool MakeMatrix::MakeWholeCell(const MutableArray<Part>& parts, DataMap* data, Cell* w) {
  *w = Cell();
  for (size_t j = 0; j < parts.Size(); ++j) {
    if (!AddPartToCell(parts, data, 0, static_cast<int>(j), w)) return false;
  }
  ComputeCellOverlap(data, w);
  return true;
}

// Stores the run of parts i..j at (i, j), both counted from 0. With 3 parts and max_parts 2, (0,
// 2) is never filled; such cells stay default, with empty lists. `bar_overlap` governs two things:
// dropping cells above kMaxOverlap and keeping the matrix's bound.
Result MakeMatrix::StoreRuns(const Block& block, DataMap* data, int max_parts, bool bar_overlap,
                             CellMatrix* matrix) {
  const int n = static_cast<int>(block.parts.Size());
  matrix->Reset(static_cast<unsigned long>(n));
  matrix->bound = Rect{};
  if (n == 0) return kSuccess;
  bool stored = false;
  auto store = [&](int i, int j, const Cell& w) {
    matrix->At(static_cast<unsigned long>(i), static_cast<unsigned long>(j)) = w;
    if (!bar_overlap) return;
    if (!stored) {
      matrix->bound = w.bound;
      stored = true;
    } else {
      Unite(w.bound, &matrix->bound);
    }
  };
  if (InkType() == 0) {
    // One character: the whole block is the only candidate, when it has no
    // more parts than a cell may hold (the outside engines read cells of at
    // most that many strokes).
    if (n > max_parts) return kSuccess;
    Cell w;
    if (!MakeWholeCell(block.parts, data, &w)) return SEGMENTER_FAILURE(kInvalidArgument, "MakeBlockMatrix");
    if (!bar_overlap || w.overlap <= kMaxOverlap) store(0, n - 1, w);
    return kSuccess;
  }
  for (int i = 0; i < n; ++i) {
    Cell w;
    for (int j = i; j < n && j - i < max_parts; ++j) {
      if (!AddPartToCell(block.parts, data, i, j, &w)) {
        return SEGMENTER_FAILURE(kInvalidArgument, "MakeBlockMatrix");
      }
      ComputeCellOverlap(data, &w);
      const int64_t width = int64_t{w.bound.right} - w.bound.left;
      const int64_t height = int64_t{w.bound.bottom} - w.bound.top;
      // Leaves the inner loop, so longer runs from the same start are dropped too. Three segments
      // 70 wide and 30 high stop here (70 > 60), while one or two segments of that shape still get
      // a cell.
      if (width > 2 * height && w.segment_indices.size() >= 3) break;
      // Goes on instead of stopping: the next part may be the very segment that overlaps, and the
      // longer run can then be within the limit.
      if (bar_overlap && w.overlap > kMaxOverlap) continue;
      store(i, j, w);
    }
  }
  return kSuccess;
}

Result MakeMatrix::MakeBlockMatrix(const Block& block, DataMap* data, CellMatrix* matrix) {
  return StoreRuns(block, data, kMaxParts, true, matrix);
}

// Segments flagged as dots count neither as members nor as outside neighbours, so a dot
// overlapping a digit does not raise the digit's value. Without the DigitDot record the failure is
// logged and no segment is treated as a dot.
void DigitMakeMatrix::ComputeCellOverlap(DataMap* data, Cell* w) {
  const auto* lists = data->FindModuleData<OverLapValue::DataType>("OverLapValue");
  const auto* dots = data->FindModuleData<DigitDot::DataType>("DigitDot");
  w->overlap = 0.0f;
  if (lists == nullptr || w->segment_indices.empty()) return;
  if (dots == nullptr)
    _ParseResultWithLogging(kInvalidArgument, kLogError, kSegmentersSource, __LINE__,
                            "ComputeCellOverlap");
  auto dot = [dots](int s) { return dots != nullptr && s >= 0 && static_cast<size_t>(s) < dots->Size() && (*dots)[static_cast<size_t>(s)]; };
  int32_t m = 0;
  for (int s : w->segment_indices) {
    if (s < 0 || static_cast<size_t>(s) >= lists->Size() || dot(s)) continue;
    for (const OverLapValue::Data& e : (*lists)[static_cast<size_t>(s)]) {
      if (dot(e.index)) continue;
      if (!std::binary_search(w->segment_indices.begin(), w->segment_indices.end(), e.index)) {
        m = std::max(m, e.value);
      }
    }
  }
  w->overlap = static_cast<float>(m);
}

// Overlap is still computed for each cell but bars none, and the matrix's bound stays at its
// default.
Result ThaiMakeMatrix::MakeBlockMatrix(const Block& block, DataMap* data, CellMatrix* matrix) {
  return StoreRuns(block, data, kMaxThaiParts, false, matrix);
}

}  // namespace hwr
}  // namespace varnel
