#include "hwr/src/base/common/locale_util.h"

#include <map>

#include "hwr/src/base/port/mutex.h"

namespace varnel {

namespace {

typedef std::map<wchar_t, bool> LookupSet;
typedef std::wstring const& (*SetSource)(LocaleCode::IsoCode const&);

// Answers whether c is in the lookup set of `code`, filling the set from
// `source` the first time it is asked for. A filled set is never changed
// again, so the lookup runs after the lock is released.
bool InLocaleSet(wchar_t c, LocaleCode::IsoCode code, LookupSet* sets, TinyMutex const& mutex,
                 SetSource source) {
  if (static_cast<std::uint32_t>(code) >= static_cast<std::uint32_t>(LocaleCode::kNumCodes)) {
    return false;
  }
  LookupSet& set = sets[code];
  {
    ScopedLock lock(mutex);
    if (set.empty()) {
      for (wchar_t const letter : source(code)) set.emplace(letter, true);
    }
  }
  return set.find(c) != set.end();
}

}  // namespace

bool LocaleUtil::IsDigit(wchar_t const& c) { return c >= L'0' && c <= L'9'; }

bool LocaleUtil::IsSymbol(wchar_t const& c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

bool LocaleUtil::IsAlpha(wchar_t const& c, LocaleCode::IsoCode const& code) {
  static TinyMutex mutex;
  static LookupSet sets[LocaleCode::kNumCodes];
  return InLocaleSet(c, code, sets, mutex, &Locale::GetCodeSet);
}

bool LocaleUtil::IsUpper(wchar_t const& c, LocaleCode::IsoCode const& code) {
  static TinyMutex mutex;
  static LookupSet sets[LocaleCode::kNumCodes];
  return InLocaleSet(c, code, sets, mutex, &Locale::GetUpperCodeSet);
}

bool LocaleUtil::IsLower(wchar_t const& c, LocaleCode::IsoCode const& code) {
  static TinyMutex mutex;
  static LookupSet sets[LocaleCode::kNumCodes];
  return InLocaleSet(c, code, sets, mutex, &Locale::GetLowerCodeSet);
}

bool LocaleUtil::IsSymbol(wchar_t const& c, LocaleCode::IsoCode const& code) {
  return !IsAlpha(c, code) && !IsDigit(c);
}

}  // namespace varnel
