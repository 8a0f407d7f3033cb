/*
 * Tracks where the points of a trace end up while points are removed, added or reordered, with
 * attribute entries left out of the count. Two arrays hold the mapping in both directions, and an
 * edit has to update both or they contradict each other. Reset starts with the identity, edits
 * work on current indices, and MapRange translates a range of initial points. kNone marks an entry
 * without a counterpart.
 */
#include "hwr/src/cursive/trace_mapper.h"

#include <utility>

namespace varnel {
namespace hwr {

void TraceMapper::Reset(const TraceBase<Point>& trace) {
  initial_to_current_.Clear();
  current_to_initial_.Clear();
  unsigned long n = 0;
  for (const Point& entry : trace) {
    if (!TraceBase<Point>::IsAttrib(entry)) ++n;
  }
  if (!initial_to_current_.Resize(n) || !current_to_initial_.Resize(n)) {
    // The arrays reported the failure; leave an empty mapper behind.
    Clear();
    return;
  }
  for (unsigned long i = 0; i < n; ++i) {
    initial_to_current_[i] = i;
    current_to_initial_[i] = i;
  }
}

void TraceMapper::Clear() {
  initial_to_current_.Clear();
  current_to_initial_.Clear();
}

bool TraceMapper::Erase(unsigned long first, unsigned long last) {
  if (first >= last || last > CurrentCount()) return false;
  const unsigned long d = last - first;
  for (unsigned long& v : initial_to_current_) {
    // The marker is tested first because kNone is a large number and would otherwise be shifted
    // like an index. Erase(1, 3) on five points turns 1 and 2 into kNone, 3 into 1 and 4 into 2.
    if (v == kNone || v < first) continue;
    v = v < last ? kNone : v - d;
  }
  return current_to_initial_.Erase(first, d);
}

bool TraceMapper::Insert(unsigned long first, unsigned long last) {
  if (first >= last || first > CurrentCount()) return false;
  const unsigned long d = last - first;
  // Grow the second array first so that a failure leaves the mapper as it was.
  const unsigned long old_size = CurrentCount();
  if (!current_to_initial_.Resize(old_size + d, kNone)) return false;
  unsigned long* c = current_to_initial_.Data();
  // Moves from the back so that no entry is overwritten before it is copied. The test runs before
  // the decrement, so first = 0 does not wrap.
  for (unsigned long i = old_size; i-- > first;) c[i + d] = c[i];
  for (unsigned long i = first; i < last; ++i) c[i] = kNone;
  for (unsigned long& v : initial_to_current_) {
    if (v != kNone && v >= first) v += d;
  }
  return true;
}

bool TraceMapper::Compose(const TraceMapper& next) {
  if (CurrentCount() != next.InitialCount()) return false;
  // Built apart, since the lookups can jump around in the old array; a failed resize also leaves
  // the mapper unchanged.
  MutableArray<unsigned long> composed;
  if (!composed.Resize(next.CurrentCount())) return false;
  for (unsigned long j = 0; j < next.CurrentCount(); ++j) {
    const unsigned long v = next.current_to_initial_[j];
    composed[j] = v == kNone ? kNone : current_to_initial_[v];
  }
  current_to_initial_ = std::move(composed);
  for (unsigned long& v : initial_to_current_) {
    if (v != kNone) v = next.initial_to_current_[v];
  }
  return true;
}

bool TraceMapper::MapRange(const std::pair<unsigned long, unsigned long>& range,
                           std::pair<unsigned long, unsigned long>* out) const {
  out->first = kNone;
  out->second = kNone;
  const unsigned long first = range.first;
  const unsigned long last = range.second;
  if (first > last || last > InitialCount()) return false;
  unsigned long p = first;
  while (p < last && initial_to_current_[p] == kNone) ++p;
  // An empty range and one whose points are all gone succeed with kNone. Past this line p is a
  // survivor, so last - 1 is valid and the backward scan stops at p at the latest.
  if (p == last) return true;
  unsigned long q = last - 1;
  while (q > p && initial_to_current_[q] == kNone) --q;
  out->first = initial_to_current_[p];
  // One past the last survivor. Just the two outer survivors are read, so the result spans the
  // others while they keep their order.
  out->second = initial_to_current_[q] + 1;
  return true;
}

bool RemapCurrent(const MutableArray<unsigned long>& remap, unsigned long new_count,
                  TraceMapper* mapper) {
  const unsigned long old_count = mapper->CurrentCount();
  if (remap.Size() != old_count) return false;
  MutableArray<unsigned long>& to_current = *mapper->MutableInitialToCurrent();
  MutableArray<unsigned long>& to_initial = *mapper->MutableCurrentToInitial();
  // Removals that keep the order (every survivor's new index rising and
  // covering 0..new_count-1, as removing points gives) compact the array in
  // place: no second array of the size of the trace.
  unsigned long next = 0;
  // next doubles as a flag: the first target out of sequence sets it to kNone and ends the loop.
  // {0, kNone, 1, kNone, 2} counts up to 3, while {4, 3, 2, 1, 0} fails at its first entry.
  for (unsigned long c = 0; c < old_count && next != TraceMapper::kNone; ++c) {
    const unsigned long target = remap[c];
    if (target == TraceMapper::kNone) continue;
    next = target == next ? next + 1 : TraceMapper::kNone;
  }
  if (next != TraceMapper::kNone && next == new_count) {
    for (unsigned long c = 0; c < old_count; ++c) {
      const unsigned long target = remap[c];
      // target is at most c here, so the write cannot hit an entry still to be read.
      if (target != TraceMapper::kNone) to_initial[target] = to_initial[c];
    }
    to_initial.Resize(new_count);  // shrinking: cannot fail
  } else {
    MutableArray<unsigned long> new_to_initial;
    if (!new_to_initial.Resize(new_count, TraceMapper::kNone)) return false;
    for (unsigned long c = 0; c < old_count; ++c) {
      const unsigned long target = remap[c];
      if (target != TraceMapper::kNone && target < new_count) new_to_initial[target] = to_initial[c];
    }
    to_initial = std::move(new_to_initial);
  }
  for (unsigned long& v : to_current) {
    if (v == TraceMapper::kNone) continue;
    v = v < old_count ? remap[v] : TraceMapper::kNone;
  }
  return true;
}

}  // namespace hwr
}  // namespace varnel
