// The cursive recognizer's output class filter: the classes of the network
// whose one-character label the recognition setting does not allow are
// suppressed once, when the recognizer is initialised.
#ifndef HWR_SRC_CURSIVE_MAIN_CLASS_FILTER_H
#define HWR_SRC_CURSIVE_MAIN_CLASS_FILTER_H

#include <string>
#include <vector>

#include "hwr/src/base/common/hangul_code.h"
#include "hwr/src/hwr/module/internal_setting.h"

namespace varnel {
namespace dnn {
class Dnn;
}
namespace hwr {
namespace cursive {

// The code points the setting allows, sorted ascending without duplicates.
void MakeAllowedCodeSet(const InternalSettingBase& setting, std::vector<unsigned int>* allowed);

// The network classes to suppress: every class with an empty or
// one-character label outside the allowed set, then (for Korean without
// option 0x8000) the jamo classes from the encoding's offset. Always true.
bool MakeClassFilter(const std::vector<std::wstring>& labels, const InternalSettingBase& setting,
                     const HangulEncoding& encoding, std::vector<int>* filter);

// The classes a single character may be read as: every class before the
// last (the blank) whose label is one character of the allowed set, in
// class order.
void MakeOneCharacterClasses(const std::vector<std::wstring>& labels,
                             const InternalSettingBase& setting, std::vector<unsigned int>* classes);

// Builds the list and sets it on the network (whose answer is not used).
bool ApplyClassFilter(const InternalSettingBase& setting, const HangulEncoding& encoding,
                      dnn::Dnn* network);

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_MAIN_CLASS_FILTER_H
