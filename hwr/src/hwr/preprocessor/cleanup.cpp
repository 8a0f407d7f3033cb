#include "hwr/src/hwr/preprocessor/cleanup.h"

namespace varnel {
namespace hwr {
namespace {

using preprocess::IsAttrib;

}  // namespace

CleanUp::CleanUp() = default;
CleanUp::~CleanUp() = default;

int CleanUp::RemoveEmptyStrokes(Trace* trace) {
  // One forward pass: of two adjacent attribute entries the first goes, the
  // later keeps its word; scanning resumes after the survivor.
  Point* data = trace->Data();
  const size_t n = trace->Size();
  size_t kept = 0;
  size_t i = 0;
  while (i < n) {
    if (i + 1 < n && IsAttrib(data[i]) && IsAttrib(data[i + 1])) {
      data[kept++] = data[i + 1];
      i += 2;
      continue;
    }
    data[kept++] = data[i++];
  }
  trace->Resize(kept);
  if (!trace->Empty() && !IsAttrib((*trace)[trace->Size() - 1])) {
    Point mark;
    mark.x = Trace::kAttribMark;
    mark.y = 1;
    trace->PushBack(mark);
  }
  return 0;
}

int CleanUp::MoveLeadingDotStrokes(Trace* trace, TraceMapper* mapper) {
  const size_t n = trace->Size();
  if (n == 1) return 1;
  if (n == 0) return 1;
  const Point* data = trace->Data();
  // Cut into strokes: from the second entry on, an attribute entry with any
  // bit ends the current stroke and the next begins after it; the last
  // entry ends the last stroke. Stop at the first stroke that is not a
  // one-point stroke (its end entry right after its first entry).
  size_t found_first = n;
  size_t found_end = n;
  size_t start = 0;
  for (size_t i = 1; i < n && found_first == n; ++i) {
    size_t end = n;
    if (i == start && IsAttrib(data[i]) && data[i].y != 0) {
      end = i;  // a one-entry run
    } else if (i > start && ((IsAttrib(data[i]) && data[i].y != 0) || i == n - 1)) {
      end = i;
    } else if (i == start && i == n - 1) {
      end = i;
    }
    if (end == n) continue;
    if (end != start + 1) {
      found_first = start;
      found_end = end;
    }
    start = end + 1;
  }
  if (found_first == n) return 1;
  if (found_first == 0) return 0;

  Trace reordered;
  if (!reordered.Reserve(n)) return 1;
  for (size_t i = found_first; i <= found_end; ++i) reordered.PushBack(data[i]);
  for (size_t i = 0; i < found_first; ++i) reordered.PushBack(data[i]);
  for (size_t i = found_end + 1; i < n; ++i) reordered.PushBack(data[i]);

  if (mapper != nullptr && mapper->CurrentCount() == preprocess::CountPoints(*trace)) {
    // The points move: the moved stroke's points come first, then the
    // leading dots. Record where each current point went.
    MutableArray<unsigned long> remap;
    if (remap.Resize(mapper->CurrentCount(), TraceMapper::kNone)) {
      unsigned long lead = 0;  // points before the found stroke
      for (size_t i = 0; i < found_first; ++i) lead += IsAttrib(data[i]) ? 0 : 1;
      unsigned long moved = 0;  // points of the found stroke
      for (size_t i = found_first; i <= found_end; ++i) moved += IsAttrib(data[i]) ? 0 : 1;
      for (unsigned long c = 0; c < remap.Size(); ++c) {
        if (c < lead) {
          remap[c] = c + moved;
        } else if (c < lead + moved) {
          remap[c] = c - lead;
        } else {
          remap[c] = c;
        }
      }
      RemapCurrent(remap, mapper->CurrentCount(), mapper);
    }
  }
  reordered.SetStep(MutableArray<Point>::kDefaultStep);
  *trace = std::move(reordered);
  return 0;
}

Result CleanUp::Process(Trace* trace, TraceMapper* backup) {
  trace_mapper_.Reset(*trace);
  if (preprocess::CountPoints(*trace) == 0) return PREPROCESS_RUN_FAILURE(kInvalidArgument);
  if ((option_ & kRemoveDuplicatePoints) != 0 &&
      RemoveDuplicatePoints(trace, &trace_mapper_) != kSuccess) {
    return PREPROCESS_RUN_FAILURE(kInvalidArgument);
  }
  if ((option_ & kMoveToOrigin) != 0) {
    Rect box;
    preprocess::GetPointBound(*trace, &box);
    // Wide arithmetic: the shifted ink always fits when its span does.
    const int64_t dx = int64_t{box.left} - 1;
    const int64_t dy = int64_t{box.top} - 1;
    for (Point& p : *trace) {
      if (IsAttrib(p)) continue;
      p.x = preprocess::ClampCoordinate(p.x - dx);
      p.y = preprocess::ClampCoordinate(p.y - dy);
    }
  }
  if ((option_ & kRemoveEmptyStrokes) != 0 && RemoveEmptyStrokes(trace) != 0) {
    return PREPROCESS_RUN_FAILURE(kInvalidArgument);
  }
  if ((option_ & kMoveLeadingDotStrokes) != 0 &&
      MoveLeadingDotStrokes(trace, &trace_mapper_) != 0) {
    return PREPROCESS_RUN_FAILURE(kInvalidArgument);
  }
  if (backup != nullptr) backup->Compose(trace_mapper_);
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel

namespace varnel {
namespace hwr {

Result CleanUp::Run(TraceBase<Point>* trace, DataMap* data) {
  return preprocess::GuardRun(VARNEL_FILE_NAME, __LINE__, [&] {
    return Process(trace, preprocess::FindBackupMapper(data));
  });
}

}  // namespace hwr
}  // namespace varnel
