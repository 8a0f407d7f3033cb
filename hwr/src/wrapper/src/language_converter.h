// Translation of the interface's languages and type masks into the engine's
// locale code, locale option bits and resource file suffix.
#ifndef HWR_SRC_WRAPPER_SRC_LANGUAGE_CONVERTER_H
#define HWR_SRC_WRAPPER_SRC_LANGUAGE_CONVERTER_H

#include <string>
#include <vector>

#include "hwr/src/base/common/locale_code.h"
#include "hwr/src/wrapper/src/inkora.h"

namespace varnel {
namespace hwr {

class LanguageConverter {
 public:
  // One interface language.
  struct Language {
    LocaleCode::IsoCode iso_code;  // engine locale
    int option;                    // option bits the language always adds
    INKORA_LANG language;          // interface identifier
    std::string suffix;            // appended to the locale text in file names
  };
  // One type bit group: {locale option bits, interface type mask}.
  struct Type {
    int option;
    INKORA_TYPE type;
  };

  static constexpr int kSizeLanguageTable = 73;
  static constexpr int kSizeTypeTable = 21;
  static const Language kLanguageTable[kSizeLanguageTable];
  static const Type kTypeTable[kSizeTypeTable];

  // The table entry of `language`, or null.
  static const Language* Find(INKORA_LANG language);
  // OR of the option bits of every type pair sharing a bit with `type`.
  static int Convert(INKORA_TYPE type);
  // Chooses the locale of the first known language of `languages` and
  // collects the option bits of every entry naming that same locale
  // (types[i] belongs to languages[i]). The suffix is "_zh" for Korean with
  // option bit 0x80, "_sp" for en_US and id_ID and "_single" for vi_VN with
  // ink type 0, otherwise the entry's own. Outputs start as 74, 0 and the
  // suffix as passed; true when a locale was chosen.
  static bool Run(std::vector<INKORA_LANG> const& languages, std::vector<INKORA_TYPE> const& types,
                  int ink_type, LocaleCode::IsoCode* iso_code, int* options, std::string* suffix);
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_WRAPPER_SRC_LANGUAGE_CONVERTER_H
