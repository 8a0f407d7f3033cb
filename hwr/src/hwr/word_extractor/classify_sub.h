// Sub-stroke records of a line for the scored word-extraction mode: how the
// strokes were cut into sub-strokes (OversegmentStroke), which strokes are
// set aside from the word groups (ClassifySub), and the steps the word
// extractor runs on them. Both records live in the line's module data map.
#ifndef HWR_SRC_HWR_WORD_EXTRACTOR_CLASSIFY_SUB_H
#define HWR_SRC_HWR_WORD_EXTRACTOR_CLASSIFY_SUB_H

#include <set>
#include <string>
#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/hwr/module/module_data_map.h"

namespace varnel {
namespace hwr {

// Stored under "OversegmentStroke" by the module that cuts strokes into
// sub-strokes.
struct OversegmentStroke {
  struct DataType {
    // For every sub-stroke j, the index of the stroke it was cut from.
    std::vector<int> stroke_of_sub_stroke;
    // For every stroke s, the half-open range [first, second) of its
    // sub-stroke indices.
    MutableArray<Pair<int, int>> sub_stroke_ranges;
  };
};

// Stored under "ClassifySub".
struct ClassifySub {
  struct DataType {
    // One value per sub-stroke (by sub-stroke index); 0 means none.
    std::vector<int> sub_stroke_labels;
    // One flag per stroke (by stroke index); non-zero sets the stroke aside
    // from the word groups.
    std::vector<int> stroke_flags;
  };
};

// Clears the flags of `strokes` and the labels of their sub-strokes in the
// "ClassifySub" record and stores the record again. Nothing happens without
// a record; without an "OversegmentStroke" record no label is cleared.
void UnclassifyStrokes(const std::set<int>& strokes, ModuleDataMap<std::string>* data);

// Stores a copy of `record` under "ClassifySub", replacing what was there.
void StoreClassifySubData(ClassifySub::DataType& record, ModuleDataMap<std::string>* data);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_WORD_EXTRACTOR_CLASSIFY_SUB_H
