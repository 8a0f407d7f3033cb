/*
 * Turns the interface's language identifiers and type masks into one engine locale, a set of
 * option bits and a resource suffix. Run drives the work: it walks two parallel lists, looks
 * languages up with Find, lets the first known one fix the locale, and gathers option bits through
 * Convert for the entries of that locale. The two constant tables are the only data the calls
 * share, and results leave through the output pointers, so calls with separate outputs do not
 * affect each other.
 */
#include "hwr/src/wrapper/src/language_converter.h"

namespace varnel {
namespace hwr {

// Lookup is by identifier, so the order of the rows does not matter.
const LanguageConverter::Language LanguageConverter::kLanguageTable[kSizeLanguageTable] = {
    {LocaleCode::en_US, 0, INKORA_LANG_EN_US, ""}, {LocaleCode::en_UK, 0, INKORA_LANG_EN_UK, ""},
    {LocaleCode::en_CA, 0, INKORA_LANG_EN_CA, ""}, {LocaleCode::sq_AL, 0, INKORA_LANG_SQ_AL, ""},
    {LocaleCode::de_AT, 0, INKORA_LANG_DE_AT, ""}, {LocaleCode::eu_ES, 0, INKORA_LANG_EU_ES, ""},
    {LocaleCode::ca_ES, 0, INKORA_LANG_CA_ES, ""}, {LocaleCode::hr_HR, 0, INKORA_LANG_HR_HR, ""},
    {LocaleCode::cs_CZ, 0, INKORA_LANG_CS_CZ, ""}, {LocaleCode::da_DK, 0, INKORA_LANG_DA_DK, ""},
    {LocaleCode::nl_NL, 0, INKORA_LANG_NL_NL, ""}, {LocaleCode::et_EE, 0, INKORA_LANG_ET_EE, ""},
    {LocaleCode::fi_FI, 0, INKORA_LANG_FI_FI, ""}, {LocaleCode::fr_FR, 0, INKORA_LANG_FR_FR, ""},
    {LocaleCode::es_ES, 0, INKORA_LANG_ES_ES, ""}, {LocaleCode::es_MX, 0, INKORA_LANG_ES_MX, ""},
    {LocaleCode::hu_HU, 0, INKORA_LANG_HU_HU, ""}, {LocaleCode::is_IS, 0, INKORA_LANG_IS_IS, ""},
    {LocaleCode::it_IT, 0, INKORA_LANG_IT_IT, ""}, {LocaleCode::lv_LV, 0, INKORA_LANG_LV_LV, ""},
    {LocaleCode::lt_LT, 0, INKORA_LANG_LT_LT, ""}, {LocaleCode::nb_NO, 0, INKORA_LANG_NB_NO, ""},
    {LocaleCode::pl_PL, 0, INKORA_LANG_PL_PL, ""}, {LocaleCode::pt_PT, 0, INKORA_LANG_PT_PT, ""},
    {LocaleCode::pt_BR, 0, INKORA_LANG_PT_BR, ""}, {LocaleCode::ro_RO, 0, INKORA_LANG_RO_RO, ""},
    {LocaleCode::sk_SK, 0, INKORA_LANG_SK_SK, ""}, {LocaleCode::sl_SI, 0, INKORA_LANG_SL_SI, ""},
    {LocaleCode::sv_SE, 0, INKORA_LANG_SV_SE, ""}, {LocaleCode::tr_TR, 0, INKORA_LANG_TR_TR, ""},
    {LocaleCode::vi_VN, 0, INKORA_LANG_VI_VN, ""}, {LocaleCode::be_BY, 0, INKORA_LANG_BE_BY, ""},
    {LocaleCode::bg_BG, 0, INKORA_LANG_BG_BG, ""}, {LocaleCode::el_GR, 0, INKORA_LANG_EL_GR, ""},
    {LocaleCode::kk_KZ, 0, INKORA_LANG_KK_KZ, ""}, {LocaleCode::mk_MK, 0, INKORA_LANG_MK_MK, ""},
    {LocaleCode::mn_MN, 0, INKORA_LANG_MN_MN, ""}, {LocaleCode::ru_RU, 0, INKORA_LANG_RU_RU, ""},
    {LocaleCode::uk_UA, 0, INKORA_LANG_UK_UA, ""}, {LocaleCode::sr_RS, 0, INKORA_LANG_SR_RS, ""},
    {LocaleCode::tt_RU, 0, INKORA_LANG_TT_RU, ""}, {LocaleCode::fj_FJ, 0, INKORA_LANG_FJ_FJ, ""},
    {LocaleCode::mi_NZ, 0, INKORA_LANG_MI_NZ, ""}, {LocaleCode::en_AS, 0, INKORA_LANG_EN_AS, ""},
    {LocaleCode::ty_PF, 0, INKORA_LANG_TY_PF, ""}, {LocaleCode::to_TO, 0, INKORA_LANG_TO_TO, ""},
    {LocaleCode::om_KE, 0, INKORA_LANG_OM_KE, ""}, {LocaleCode::st_ZA, 0, INKORA_LANG_ST_ZA, ""},
    {LocaleCode::sw_KE, 0, INKORA_LANG_SW_KE, ""}, {LocaleCode::ss_ZA, 0, INKORA_LANG_SS_ZA, ""},
    {LocaleCode::xh_ZA, 0, INKORA_LANG_XH_ZA, ""}, {LocaleCode::zu_ZA, 0, INKORA_LANG_ZU_ZA, ""},
    {LocaleCode::id_ID, 0, INKORA_LANG_ID_ID, ""}, {LocaleCode::ms_MY, 0, INKORA_LANG_MS_MY, ""},
    {LocaleCode::gl_ES, 0, INKORA_LANG_GL_ES, ""}, {LocaleCode::de_DE, 0, INKORA_LANG_DE_DE, ""},
    {LocaleCode::ga_IE, 0, INKORA_LANG_GA_IE, ""}, {LocaleCode::af_ZA, 0, INKORA_LANG_AF_ZA, ""},
    {LocaleCode::nn_NO, 0, INKORA_LANG_NN_NO, ""}, {LocaleCode::nl_BE, 0, INKORA_LANG_NL_BE, ""},
    {LocaleCode::az_AZ, 0, INKORA_LANG_AZ_AZ, ""}, {LocaleCode::ko_KR, 0, INKORA_LANG_KO_KR, ""},
    {LocaleCode::zh_CN, 0, INKORA_LANG_ZH_CN, ""}, {LocaleCode::zh_TW, 0, INKORA_LANG_ZH_TW, ""},
    {LocaleCode::zh_HK, 0, INKORA_LANG_ZH_HK, ""}, {LocaleCode::ja_JP, 0, INKORA_LANG_JA_JP, ""},
    {LocaleCode::ar_AE, 0, INKORA_LANG_AR_AE, ""}, {LocaleCode::fa_IR, 0, INKORA_LANG_FA_IR, ""},
    {LocaleCode::ur_PK, 0, INKORA_LANG_UR_PK, ""}, {LocaleCode::hi_IN, 0, INKORA_LANG_HI_IN, ""},
    {LocaleCode::bn_BD, 0, INKORA_LANG_BN_BD, ""}, {LocaleCode::he_IL, 0, INKORA_LANG_HE_IL, ""},
    {LocaleCode::th_TH, 0, INKORA_LANG_TH_TH, ""},
};

// The last group stands twice; OR-ing it twice changes nothing.
const LanguageConverter::Type LanguageConverter::kTypeTable[kSizeTypeTable] = {
    {0x1, INKORA_TYPE_0x2},       {0x2, INKORA_TYPE_0x4},        {0x4, INKORA_TYPE_0x8},
    {0x8, INKORA_TYPE_0x10},      {0x8000, INKORA_TYPE_0x80000}, {0x80, INKORA_TYPE_0x100000},
    {0x20, INKORA_TYPE_0x40},     {0x40, INKORA_TYPE_0x80},      {0x10, INKORA_TYPE_0x20},
    {0x2000, INKORA_TYPE_0x100},  {0x4000, INKORA_TYPE_0x200},   {0x10000, INKORA_TYPE_0x400},
    {0x20000, INKORA_TYPE_0x800}, {0x80000, INKORA_TYPE_0x1000}, {0x40000, INKORA_TYPE_0x2000},
    {0x100, INKORA_TYPE_0x4000},  {0x200, INKORA_TYPE_0x8000},   {0x400, INKORA_TYPE_0x10000},
    {0x800, INKORA_TYPE_0x20000}, {0x1000, INKORA_TYPE_0x40000}, {0x1000, INKORA_TYPE_0x40000},
};

// Scans the table from the front and returns the first match. The pointer refers to a row of the
// static table, so the caller must not free it; null is how Run learns that a language is unknown.
const LanguageConverter::Language* LanguageConverter::Find(INKORA_LANG language) {
  for (const Language& entry : kLanguageTable) {
    if (entry.language == language) return &entry;
  }
  return nullptr;
}

// Starts from 0 and ORs in the option of each row whose mask overlaps the given one, so several
// rows can contribute. A mask that matches just the rows for 0x1 and 0x80 yields 0x81; one that
// matches no row yields 0.
int LanguageConverter::Convert(INKORA_TYPE type) {
  int options = 0;
  for (const Type& pair : kTypeTable) {
    // One common bit is enough; the row's mask need not be contained in full.
    if ((static_cast<unsigned int>(pair.type) & static_cast<unsigned int>(type)) != 0) {
      options |= pair.option;
    }
  }
  return options;
}

// The locale and the options are reset before the lists are looked at, so both pointers must be
// valid even for an empty list, and a failed call leaves no stale values in them. The suffix is
// touched only once a known language has been found.
bool LanguageConverter::Run(std::vector<INKORA_LANG> const& languages,
                            std::vector<INKORA_TYPE> const& types, int ink_type,
                            LocaleCode::IsoCode* iso_code, int* options, std::string* suffix) {
  *iso_code = LocaleCode::kNoLocale;
  *options = 0;
  if (languages.empty()) return false;
  for (size_t i = 0; i < languages.size(); ++i) {
    const Language* entry = Find(languages[i]);
    // An unknown language is passed over together with the mask at its index; it does not end the
    // call.
    if (entry == nullptr) continue;
    // Holds until the first known language is met. For an unknown language followed by en_US,
    // fr_FR and en_US, index 1 fixes en_US, index 2 is skipped by the comparison below, and index
    // 3 adds its bits to those of index 1.
    if (*iso_code == LocaleCode::kNoLocale) {
      *iso_code = entry->iso_code;
      *suffix = entry->suffix;
    }
    // Only the chosen locale, named again, adds its type bits.
    if (entry->iso_code != *iso_code) continue;
    // The mask list may be shorter than the language list: with three languages and two masks,
    // index 2 takes INKORA_TYPE_NONE instead of reading past the end.
    const INKORA_TYPE type = i < types.size() ? types[i] : INKORA_TYPE_NONE;
    *options |= Convert(type) | entry->option;
    // A suffix that is already set is final, so a row's own suffix wins over the special cases
    // below. While it is empty, a later entry of the same locale can still fill it.
    if (!suffix->empty()) continue;
    // The test uses the bits gathered so far, not just this entry's: a first ko_KR entry without
    // 0x80 leaves the row's suffix, and a second one that brings the bit can still give "_zh".
    // Likewise en_US gives "_sp" with ink type 0 but keeps the row's suffix with ink type 2.
    if (*iso_code == LocaleCode::ko_KR && (*options & 0x80) != 0) {
      *suffix = "_zh";
    } else if ((*iso_code == LocaleCode::en_US || *iso_code == LocaleCode::id_ID) &&
               ink_type == 0) {
      *suffix = "_sp";
    } else if (*iso_code == LocaleCode::vi_VN && ink_type == 0) {
      *suffix = "_single";
    } else {
      *suffix = entry->suffix;
    }
  }
  // Still kNoLocale when no language was in the table; the options are then 0 and the suffix is as
  // the caller passed it.
  return *iso_code != LocaleCode::kNoLocale;
}

}  // namespace hwr
}  // namespace varnel
