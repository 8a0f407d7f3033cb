/*
 * Turns the recognition settings into a sorted set of allowed character codes and matches the
 * network's labels against it. One path collects the indices of labels outside the set and hands
 * them to the network as its class filter; the other collects the indices of allowed one-character
 * labels. Both look codes up by binary search, so they depend on the set being sorted.
 */
#include "hwr/src/cursive/main/class_filter.h"

#include <algorithm>

#include "hwr/src/base/common/locale_code.h"
#include "hwr/src/dnn/dnn.h"

namespace varnel {
namespace hwr {
namespace cursive {
namespace {

// Flags tested in locale_option, which may be combined. Each adds codes to the allowed set except
// kFilterKeepJamoBit, which only stops MakeClassFilter from listing the jaso range.
constexpr int kFilterUpperBit = 0x1;
constexpr int kFilterLowerBit = 0x2;
constexpr int kFilterConsonantBit = 0x4;
constexpr int kFilterVowelBit = 0x8;
constexpr int kFilterDigitBit = 0x20;
constexpr int kFilterSymbolBit = 0x40;
constexpr int kFilterKeepJamoBit = 0x8000;

void FilterAddCodes(const std::wstring& text, std::vector<unsigned int>* out) {
  for (wchar_t c : text) out->push_back(static_cast<unsigned int>(c));
}

}  // namespace

void MakeAllowedCodeSet(const InternalSettingBase& setting, std::vector<unsigned int>* allowed) {
  allowed->clear();
  const int bits = setting.locale_option;
  const bool korean = setting.locale == LocaleCode::ko_KR;
  if (setting.ink_type != 0) allowed->push_back(0x20u);
  if ((bits & kFilterUpperBit) != 0)
    FilterAddCodes(Locale::GetUpperCodeSet(setting.locale), allowed);
  if ((bits & kFilterLowerBit) != 0)
    FilterAddCodes(Locale::GetLowerCodeSet(setting.locale), allowed);
  if ((bits & kFilterDigitBit) != 0) FilterAddCodes(L"1234567890", allowed);
  if ((bits & kFilterSymbolBit) != 0) FilterAddCodes(setting.symbol_list, allowed);
  if ((bits & kFilterConsonantBit) != 0 && korean) {
    FilterAddCodes(LocaleCodeSetHangul::kLocaleCodeSetConsonant, allowed);
  }
  if ((bits & kFilterVowelBit) != 0 && korean)
    FilterAddCodes(LocaleCodeSetHangul::kLocaleCodeSetVowel, allowed);
  // std::unique drops only adjacent duplicates, so sorting must come first; a digit that is also
  // in symbol_list would otherwise stay twice.
  std::sort(allowed->begin(), allowed->end());
  allowed->erase(std::unique(allowed->begin(), allowed->end()), allowed->end());
}

bool MakeClassFilter(const std::vector<std::wstring>& labels, const InternalSettingBase& setting,
                     const HangulEncoding& encoding, std::vector<int>* filter) {
  filter->clear();
  std::vector<unsigned int> allowed;
  MakeAllowedCodeSet(setting, &allowed);
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::wstring& label = labels[i];
    // Labels of two or more characters are not compared with the set, so this loop never lists
    // them.
    if (label.size() >= 2) continue;
    // An empty label counts as code 0 and is listed unless the set contains 0.
    const unsigned int code = label.empty() ? 0u : static_cast<unsigned int>(label[0]);
    if (!std::binary_search(allowed.begin(), allowed.end(), code)) {
      filter->push_back(static_cast<int>(i));
    }
  }
  const int bits = setting.locale_option;
  // The upper bound on offset keeps offset + k within int. Indices added here may repeat ones
  // found above, as the filter is not deduplicated.
  if (setting.locale == LocaleCode::ko_KR && (bits & kFilterKeepJamoBit) == 0 &&
      encoding.offset >= 0 && encoding.offset <= 2147483647 - HangulCode::kJasoEnd) {
    for (int k = 0; k < HangulCode::kJasoEnd; ++k) filter->push_back(encoding.offset + k);
  }
  return true;
}

void MakeOneCharacterClasses(const std::vector<std::wstring>& labels,
                             const InternalSettingBase& setting, std::vector<unsigned int>* classes) {
  classes->clear();
  std::vector<unsigned int> allowed;
  MakeAllowedCodeSet(setting, &allowed);
  // The last label is left out, and writing the test as i + 1 avoids unsigned wraparound when
  // there are no labels.
  for (size_t i = 0; i + 1 < labels.size(); ++i) {
    const std::wstring& label = labels[i];
    if (label.size() == 1 &&
        std::binary_search(allowed.begin(), allowed.end(), static_cast<unsigned int>(label[0]))) {
      classes->push_back(static_cast<unsigned int>(i));
    }
  }
}

bool ApplyClassFilter(const InternalSettingBase& setting, const HangulEncoding& encoding,
                      dnn::Dnn* network) {
  std::vector<int> filter;
  const bool made = MakeClassFilter(network->labels(), setting, encoding, &filter);
  if (made) network->SetClassFilter(filter);
  return made;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
