#ifndef HWR_SRC_HWR_API_V1_IMPL_INK_CONTEXT_IMPL_H
#define HWR_SRC_HWR_API_V1_IMPL_INK_CONTEXT_IMPL_H

#include <utility>

#include "hwr/src/hwr/api/v1/impl/context.h"
#include "hwr/src/hwr/api/v1/ink_context.h"

namespace varnel {
namespace hwr {

class InkContextImpl : public Context<InkContextImpl>, public InkContext {
 public:
  InkContextImpl() = default;
  InkContextImpl(const InkContextImpl& other);
  ~InkContextImpl() override = default;

  bool Empty() const override;
  void Clear() override;
  InkContextImpl& operator=(const InkContextImpl& other) override;
  bool SetType(const InkType& type) override;
  bool AddTrace(const TraceBase<Point>& trace) override;
  bool GetTrace(TraceBase<Point>* out) override;
  size_t GetStrokeSize() const override;
  size_t GetPointSize() const override;
  bool GetBound(const std::vector<unsigned int>& strokes, Rect* bound) const override;

  // Read without locking: only for copies owned by one thread.
  const TraceBase<Point>& trace() const { return trace_; }
  // Hands the trace over, leaving the ink without entries and without
  // storage: as trace(), only for copies owned by one thread.
  TraceBase<Point> TakeTrace() { return std::move(trace_); }
  InkType type() const { return type_; }

 private:
  // Entries whose storage Clear keeps for the next ink (about 200 KB).
  static constexpr size_t kKeptEntries = size_t{1} << 14;

  TraceBase<Point> trace_;
  InkType type_ = kType3;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_API_V1_IMPL_INK_CONTEXT_IMPL_H
