#include "hwr/src/base/common/locale_code.h"

#include <map>

#include "hwr/src/base/port/mutex.h"

namespace varnel {

namespace {

// Answer of the set accessors for codes outside the table.
const std::wstring kEmptyWide;
const std::string kEmptyNarrow;

// Codes outside 0..72 (negative ones included) have no table row.
inline bool InTable(LocaleCode::IsoCode code) {
  return static_cast<std::uint32_t>(code) < static_cast<std::uint32_t>(LocaleCode::kNumCodes);
}

}  // namespace

LocaleCode::IsoCode Locale::GetIsoCode(std::string const& text) {
  static TinyMutex mutex;
  static std::map<std::string, LocaleCode::IsoCode> codes;
  {
    ScopedLock lock(mutex);
    if (codes.empty()) {
      for (int i = 0; i < LocaleCode::kNumCodes; ++i) {
        codes.emplace(LocaleCode::kCodeString[i], static_cast<LocaleCode::IsoCode>(i));
      }
    }
  }
  // The map is never changed once filled, so it is read without the lock.
  auto const it = codes.find(text);
  return it == codes.end() ? LocaleCode::kNoLocale : it->second;
}

std::string const& Locale::GetString(LocaleCode::IsoCode const& code) {
  return InTable(code) ? LocaleCode::kCodeString[code] : kEmptyNarrow;
}

std::string const& Locale::GetFormalName(LocaleCode::IsoCode const& code) {
  return InTable(code) ? LocaleCode::kFormalName[code] : kEmptyNarrow;
}

LocaleOption::Option Locale::GetDefaultOption(LocaleCode::IsoCode const& code) {
  return InTable(code) ? LocaleDefaultOption::kLocaleDefaultOption[code] : LocaleOption::Option();
}

std::wstring const& Locale::GetUpperCodeSet(LocaleCode::IsoCode const& code) {
  return InTable(code) ? LocaleCodeSetUpper::kLocaleCodeSetUpper[code] : kEmptyWide;
}

std::wstring const& Locale::GetLowerCodeSet(LocaleCode::IsoCode const& code) {
  return InTable(code) ? LocaleCodeSetLower::kLocaleCodeSetLower[code] : kEmptyWide;
}

std::wstring const& Locale::GetSymbolSet(LocaleCode::IsoCode const& code) {
  return InTable(code) ? LocaleSymbolSet::kLocaleSymbolSet[code] : kEmptyWide;
}

std::wstring const& Locale::GetCodeSet(LocaleCode::IsoCode const& code) {
  if (!InTable(code)) {
    return kEmptyWide;
  }
  static TinyMutex mutex;
  static std::wstring sets[LocaleCode::kNumCodes];
  ScopedLock lock(mutex);
  std::wstring& set = sets[code];
  if (set.empty()) {
    set = LocaleCodeSetUpper::kLocaleCodeSetUpper[code];
    set += LocaleCodeSetLower::kLocaleCodeSetLower[code];
    if (code == LocaleCode::ko_KR) {
      // 51 compatibility jamo U+3131..U+3163, then the 11,172 syllables.
      set.reserve(set.size() + 51 + 11172);
      for (wchar_t c = 0x3131; c <= 0x3163; ++c) set.push_back(c);
      for (wchar_t c = 0xAC00; c <= 0xD7A3; ++c) set.push_back(c);
    }
  }
  // A filled entry is never changed again, so the reference stays valid.
  return set;
}

}  // namespace varnel
