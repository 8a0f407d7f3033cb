// Exported container of the ink to recognise: all strokes as one trace with
// stroke-end entries between them, and the ink type.
#ifndef HWR_SRC_HWR_API_V1_INK_CONTEXT_H
#define HWR_SRC_HWR_API_V1_INK_CONTEXT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/api/v1/engine.h"

namespace varnel {
namespace hwr {

class InkContext {
 public:
  // 0, 1: one line. 2: several lines to split first. 3: the value of a new
  // context (also split into lines); cannot be set.
  enum InkType : int32_t { kType0 = 0, kType1 = 1, kType2 = 2, kType3 = 3 };

  virtual ~InkContext() = default;
  virtual bool Empty() const = 0;
  // Removes every entry; the ink type stays.
  virtual void Clear() = 0;
  // False for a value above 2.
  virtual bool SetType(const InkType& type) = 0;
  // Appends every entry of `trace`, or none: false, with the ink unchanged,
  // when there is no memory for all of them.
  virtual bool AddTrace(const TraceBase<Point>& trace) = 0;
  // Copies the whole trace into `out`; false for null.
  virtual bool GetTrace(TraceBase<Point>* out) = 0;
  virtual size_t GetStrokeSize() const = 0;
  virtual size_t GetPointSize() const = 0;
  // Bounding box of the listed strokes.
  virtual bool GetBound(const std::vector<unsigned int>& strokes, Rect* bound) const = 0;

  static InkContext* Create(const Engine* engine);
  static void Destroy(InkContext* ink);
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_API_V1_INK_CONTEXT_H
