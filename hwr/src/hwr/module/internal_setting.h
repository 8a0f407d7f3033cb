// The settings record a text recognizer shares with every module it builds.
#ifndef HWR_SRC_HWR_MODULE_INTERNAL_SETTING_H
#define HWR_SRC_HWR_MODULE_INTERNAL_SETTING_H

#include <cstdint>
#include <string>

#include "hwr/src/base/common/locale_code.h"
#include "hwr/src/base/common/locale_option.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/hwr/api/v1/ink_context.h"

namespace varnel {
namespace hwr {

struct InternalSettingBase {
  // Type of the ink being recognised.
  InkContext::InkType ink_type = InkContext::kType0;
  int32_t candidate_count = 0;
  LocaleCode::IsoCode locale = LocaleCode::ar_AE;
  LocaleOption::Option locale_option;
  // Directory of outside engine libraries.
  std::string library_path;
  // Symbol characters the recognizers may return.
  std::wstring symbol_list;
  // True when symbol_list is the default set.
  bool default_symbols = false;
  // Bounding box of the line being recognised.
  Rect line_box;
  // Points of the whole ink being recognised (all its lines); 0 when not
  // known. Recognizers that spend work per point share a call's budget
  // among its lines by it.
  uint64_t ink_points = 0;
  // 0 lexicon attached, 1 default, 2 lexicon detached.
  int32_t lexicon_state = 0;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_MODULE_INTERNAL_SETTING_H
