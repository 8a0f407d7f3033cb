#include "hwr/src/hwr/preprocessor/backup_trace.h"

#include <new>

namespace varnel {
namespace hwr {

BackupTrace::BackupTrace() = default;
BackupTrace::~BackupTrace() = default;

Result BackupTrace::Run(TraceBase<Point>* trace, DataMap* data) {
  if (data == nullptr) return kSuccess;
  return preprocess::GuardRun(VARNEL_FILE_NAME, __LINE__, [&]() -> Result {
    DataType record;
    record.mapper.Reset(*trace);
    record.trace = *trace;
    data->SetModuleData("BackupTrace", record);
    return kSuccess;
  });
}

namespace preprocess {

TraceMapper* FindBackupMapper(DataMap* data) {
  if (data == nullptr) return nullptr;
  const BackupTrace::DataType* record = data->FindModuleData<BackupTrace::DataType>("BackupTrace");
  // The record is stored as const; its mapping is the one thing later steps
  // update in place.
  return record == nullptr ? nullptr : const_cast<TraceMapper*>(&record->mapper);
}

}  // namespace preprocess
}  // namespace hwr
}  // namespace varnel
