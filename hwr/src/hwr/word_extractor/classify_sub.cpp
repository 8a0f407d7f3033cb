/*
 * Takes strokes back out of the "ClassifySub" record by copy, change and store: the record is read
 * from the module data map, flags and labels are zeroed in a copy, and the copy goes back under
 * the same key. "OversegmentStroke" is only read, to find which sub-strokes belong to a stroke.
 */
#include "hwr/src/hwr/word_extractor/classify_sub.h"

namespace varnel {
namespace hwr {

void UnclassifyStrokes(const std::set<int>& strokes, ModuleDataMap<std::string>* data) {
  if (data == nullptr) return;
  const ClassifySub::DataType* stored = data->FindModuleData<ClassifySub::DataType>("ClassifySub");
  if (stored == nullptr) return;
  ClassifySub::DataType record = *stored;
  const OversegmentStroke::DataType* overseg =
      data->FindModuleData<OversegmentStroke::DataType>("OversegmentStroke");
  for (int s : strokes) {  // ascending
    if (s >= 0 && static_cast<size_t>(s) < record.stroke_flags.size()) {
      record.stroke_flags[static_cast<size_t>(s)] = 0;
    }
    if (overseg == nullptr) continue;
    // A stroke beyond the ranges is reported by the checked access and
    // clears nothing.
    if (s < 0 || static_cast<size_t>(s) >= overseg->sub_stroke_ranges.Size()) {
      overseg->sub_stroke_ranges.At(static_cast<size_t>(s));
      continue;
    }
    const Pair<int, int>& range = overseg->sub_stroke_ranges[static_cast<size_t>(s)];
    // A range of {3, 5} clears labels 3 and 4, and {3, 3} clears none. Indices outside the label
    // list are skipped.
    for (int j = range.first; j < range.second; ++j) {
      if (j >= 0 && static_cast<size_t>(j) < record.sub_stroke_labels.size()) {
        record.sub_stroke_labels[static_cast<size_t>(j)] = 0;
      }
    }
  }
  StoreClassifySubData(record, data);
}

void StoreClassifySubData(ClassifySub::DataType& record, ModuleDataMap<std::string>* data) {
  if (data == nullptr) return;
  data->SetModuleData<ClassifySub::DataType>("ClassifySub", record);
}

}  // namespace hwr
}  // namespace varnel
