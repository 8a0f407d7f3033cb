// Records of the line feature modules that the Vantor rescoring reads from
// the module data map: "MainSub" (per-stroke flag words), "BaseLine" (core
// band) and "CorpusLine" (top of the main strokes).
#ifndef HWR_SRC_HWR_RECOGNIZER_VANTOR_FEATURE_RECORDS_H
#define HWR_SRC_HWR_RECOGNIZER_VANTOR_FEATURE_RECORDS_H

#include <cstdint>

#include "hwr/src/base/common/array.h"

namespace varnel {
namespace hwr {

class MainSub {
 public:
  // Entry i: the flag word of stroke i; 0x2 marks a sub stroke.
  class DataType : public MutableArray<int> {};
};

class BaseLine {
 public:
  struct DataType {
    int32_t top;     // upper edge of the core band
    int32_t bottom;  // the baseline
  };
};

class CorpusLine {
 public:
  struct DataType {
    int32_t top;            // smallest top of the main strokes' boxes
    bool has_short_pieces;  // true when the corpus line can be relied on
    int32_t stroke_height;
  };
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_VANTOR_FEATURE_RECORDS_H
