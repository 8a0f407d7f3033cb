// varnel::hwr::BackupTrace: records the line's trace as it is when the step
// runs, with a point mapping that starts as the identity. Later steps that
// remove, add or reorder points compose their own mapping into the record,
// so that it keeps mapping the recorded points to the current ones.
#ifndef HWR_SRC_HWR_PREPROCESSOR_BACKUP_TRACE_H
#define HWR_SRC_HWR_PREPROCESSOR_BACKUP_TRACE_H

#include <string>

#include "hwr/src/hwr/module/stage_interfaces.h"
#include "hwr/src/hwr/preprocessor/preprocess_util.h"

namespace varnel {
namespace hwr {

class BackupTrace : public Preprocessor {
 public:
  // Published under "BackupTrace".
  struct DataType {
    TraceBase<Point> trace;  // every entry of the line as recorded
    TraceMapper mapper;      // recorded points -> current points
  };

  BackupTrace();
  ~BackupTrace() override;

  // Stores the record (replacing an earlier one) when `data` is not null;
  // the trace is not changed. Always kSuccess.
  Result Run(TraceBase<Point>* trace, DataMap* data) override;
};

namespace preprocess {

// The mapper of the "BackupTrace" record in `data`, for updating in place;
// null without a map or a record. Throws boost::bad_any_cast when the entry
// holds another type (callers inside Run catch it).
TraceMapper* FindBackupMapper(DataMap* data);

// Runs `body` and turns any exception into a logged failure result, so that
// none leaves a step's Run.
template <class Body>
Result GuardRun(const char* file, int line, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return _ParseResultWithLogging(kOutOfMemory, kLogError, file, line, "Run");
  } catch (...) {
    return _ParseResultWithLogging(kFailure, kLogError, file, line, "Run");
  }
}

}  // namespace preprocess
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_PREPROCESSOR_BACKUP_TRACE_H
