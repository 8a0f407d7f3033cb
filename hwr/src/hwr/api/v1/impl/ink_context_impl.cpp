#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

#include "hwr/src/hwr/api/v1/impl/engine_impl.h"

namespace varnel {
namespace hwr {

InkContext* InkContext::Create(const Engine* engine) {
  if (!IsEngineReady(engine)) return nullptr;
  return NewObject<InkContextImpl>();
}

void InkContext::Destroy(InkContext* ink) { delete ink; }

InkContextImpl::InkContextImpl(const InkContextImpl& other)
    : Context<InkContextImpl>(), InkContext() {
  *this = other;
}

bool InkContextImpl::Empty() const {
  ScopedLock lock(*this);
  return trace_.Empty();
}

void InkContextImpl::Clear() {
  ScopedLock lock(*this);
  // The storage of an ink far longer than usual (a page of writing, a long
  // scribble) is not kept for the next ink, which is most likely a line.
  if (trace_.Capacity() > kKeptEntries) {
    trace_.DestroyAllocData();
  } else {
    trace_.Resize(0);
  }
}

InkContextImpl& InkContextImpl::operator=(const InkContextImpl& other) {
  AssignmentLock lock(*this, other);
  if (lock.distinct()) {
    // A failed copy is logged by the array and leaves the old entries.
    trace_ = other.trace_;
    type_ = other.type_;
  }
  return *this;
}

bool InkContextImpl::SetType(const InkType& type) {
  if (static_cast<uint32_t>(type) > 2) return false;
  ScopedLock lock(*this);
  type_ = type;
  return true;
}

bool InkContextImpl::AddTrace(const TraceBase<Point>& trace) {
  ScopedLock lock(*this);
  // All the entries or none: room for the whole trace is made first, so
  // that a stroke is never stored in part (its first points without its
  // end, which the next stroke would join). The capacity doubles, as
  // growing by the array's fixed step per entry makes long strokes
  // quadratic; when that much cannot be had, exactly what is needed.
  const size_t size = trace_.Size();
  constexpr size_t kMost = std::numeric_limits<size_t>::max() / 2;  // bit_ceil's domain
  if (size > kMost || trace.Size() > kMost - size) return false;
  const size_t needed = size + trace.Size();
  if (needed > trace_.Capacity() &&
      !trace_.Reserve(std::bit_ceil(std::max<size_t>(needed, 64))) && !trace_.Reserve(needed)) {
    return false;
  }
  // Within the capacity: no entry can fail.
  for (const Point& entry : trace) trace_.PushBack(entry);
  return true;
}

bool InkContextImpl::GetTrace(TraceBase<Point>* out) {
  if (out == nullptr) return false;
  ScopedLock lock(*this);
  *out = trace_;
  return out->Size() == trace_.Size();
}

size_t InkContextImpl::GetStrokeSize() const {
  ScopedLock lock(*this);
  const size_t n = trace_.Size();
  if (n == 0) return 0;
  size_t count = 1;
  for (size_t i = 0; i + 1 < n; ++i) {
    const Point& p = trace_[i];
    if (TraceBase<Point>::IsAttrib(p) && (p.y & 1) != 0) ++count;
  }
  return count;
}

size_t InkContextImpl::GetPointSize() const {
  ScopedLock lock(*this);
  size_t count = 0;
  for (const Point& p : trace_) {
    if (!TraceBase<Point>::IsAttrib(p)) ++count;
  }
  return count;
}

bool InkContextImpl::GetBound(const std::vector<unsigned int>& strokes, Rect* bound) const {
  ScopedLock lock(*this);
  if (strokes.empty() || bound == nullptr) return false;
  // Stroke ranges: split at every attribute entry with any bit set (the first
  // entry never splits). Entries after the last separator form one more
  // range, so the last point of an unterminated stroke is part of it.
  const size_t n = trace_.Size();
  std::vector<TraceBase<Point>::ConstRange> ranges;
  try {
    ranges.reserve(n / 2 + 1);
  } catch (const std::exception&) {
    VARNEL_REPORT(kOutOfMemory);
    return false;
  }
  const Point* data = trace_.Data();
  size_t start = 0;
  for (size_t i = 1; i < n; ++i) {
    if (TraceBase<Point>::IsAttrib(data[i]) && data[i].y != 0) {
      ranges.emplace_back(data + start, data + i);
      start = i + 1;
    }
  }
  if (start < n) ranges.emplace_back(data + start, data + n);

  // Ranges without points add nothing to the box; a list of only such
  // ranges gives all four 0.
  bool have_box = false;
  Rect box;
  for (unsigned int index : strokes) {
    if (index >= ranges.size()) {
      if (have_box) *bound = box;
      return false;
    }
    const auto& range = ranges[index];
    const bool has_point = std::any_of(range.begin(), range.end(), [](const Point& p) {
      return !TraceBase<Point>::IsAttrib(p);
    });
    if (!has_point) continue;
    const Rect r = TraceBase<Point>::GetBound(range);
    if (!have_box) {
      box = r;
      have_box = true;
    } else {
      box.left = std::min(box.left, r.left);
      box.top = std::min(box.top, r.top);
      box.right = std::max(box.right, r.right);
      box.bottom = std::max(box.bottom, r.bottom);
    }
  }
  *bound = have_box ? box : Rect{};
  return true;
}

}  // namespace hwr
}  // namespace varnel
