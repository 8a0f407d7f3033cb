// Constant per-locale tables. Non-ASCII letters are written as universal
// character names; the comment above each alphabet shows it as text.

#include "hwr/src/base/common/locale_code.h"

namespace varnel {

// The 30 ASCII punctuation characters every symbol set begins with:
// U+0021..U+002F, U+003A..U+0040, U+005B..U+005F, U+007B, U+007D, U+007E.
#define VARNEL_BASE_SYMBOLS L"!\"#$%&'()*+,-./:;<=>?@[\\]^_{}~"

// The row number is the IsoCode value, 0 to 72, and the other per-locale tables here use the same
// order, so a new locale needs a row at the same position in each of them. The order is not
// alphabetical (ar_AE stands before af_ZA, en_CA after en_US), so a binary search over the texts
// would miss entries. A short list still compiles: the remaining rows become empty strings. These
// are std::string objects built during static initialisation, so a static object in another source
// file may run before they are ready.
const std::string LocaleCode::kCodeString[LocaleCode::kNumCodes] = {
    "ar_AE",  // 0
    "af_ZA",  // 1
    "az_AZ",  // 2
    "be_BY",  // 3
    "bg_BG",  // 4
    "bn_BD",  // 5
    "ca_ES",  // 6
    "cs_CZ",  // 7
    "da_DK",  // 8
    "de_AT",  // 9
    "de_DE",  // 10
    "el_GR",  // 11
    "en_AS",  // 12
    "en_UK",  // 13
    "en_US",  // 14
    "en_CA",  // 15
    "es_ES",  // 16
    "es_MX",  // 17
    "et_EE",  // 18
    "eu_ES",  // 19
    "fa_IR",  // 20
    "fi_FI",  // 21
    "fj_FJ",  // 22
    "fr_FR",  // 23
    "ga_IE",  // 24
    "gl_ES",  // 25
    "he_IL",  // 26
    "hi_IN",  // 27
    "hr_HR",  // 28
    "hu_HU",  // 29
    "id_ID",  // 30
    "is_IS",  // 31
    "it_IT",  // 32
    "ja_JP",  // 33
    "kk_KZ",  // 34
    "ko_KR",  // 35
    "lt_LT",  // 36
    "lv_LV",  // 37
    "mi_NZ",  // 38
    "mk_MK",  // 39
    "mn_MN",  // 40
    "ms_MY",  // 41
    "nl_BE",  // 42
    "nl_NL",  // 43
    "nb_NO",  // 44
    "nn_NO",  // 45
    "om_KE",  // 46
    "pl_PL",  // 47
    "pt_BR",  // 48
    "pt_PT",  // 49
    "ro_RO",  // 50
    "ru_RU",  // 51
    "sk_SK",  // 52
    "sl_SI",  // 53
    "sq_AL",  // 54
    "sr_RS",  // 55
    "ss_ZA",  // 56
    "st_ZA",  // 57
    "sv_SE",  // 58
    "sw_KE",  // 59
    "th_TH",  // 60
    "to_TO",  // 61
    "tr_TR",  // 62
    "tt_RU",  // 63
    "ty_PF",  // 64
    "uk_UA",  // 65
    "ur_PK",  // 66
    "vi_VN",  // 67
    "xh_ZA",  // 68
    "zh_CN",  // 69
    "zh_HK",  // 70
    "zh_TW",  // 71
    "zu_ZA",  // 72
};

// Display names in the form Language(Region), in the row order of kCodeString; ko_KR is row 35 in
// both. The language part alone does not identify a row, since English stands in four rows and
// German in two, but the full texts are all different. The part in brackets can itself hold a
// comma, as in the kk_KZ row, so code that splits a name should cut at the bracket and not at a
// comma. The names are plain ASCII, which is why Bokmal is written without its accented letter, so
// they read the same as narrow text in ASCII-based encodings.
const std::string LocaleCode::kFormalName[LocaleCode::kNumCodes] = {
    "Arabic(United Arab Emirates)",     // ar_AE
    "Afrikaans(South Africa)",          // af_ZA
    "Azerbaijani(Azerbaijan)",          // az_AZ
    "Belarusian(Belarus)",              // be_BY
    "Bulgarian(Bulgaria)",              // bg_BG
    "Bengali(Bangladesh)",              // bn_BD
    "Catalan(Spain)",                   // ca_ES
    "Czech(Czech Republic)",            // cs_CZ
    "Danish(Denmark)",                  // da_DK
    "German(Austria)",                  // de_AT
    "German(Germany)",                  // de_DE
    "Greek(Greece)",                    // el_GR
    "English(American Samoa)",          // en_AS
    "English(United Kingdom)",          // en_UK
    "English(United States)",           // en_US
    "English(Canada)",                  // en_CA
    "Spanish(Spain)",                   // es_ES
    "Spanish(Mexico)",                  // es_MX
    "Estonian(Estonia)",                // et_EE
    "Basque(Spain)",                    // eu_ES
    "Persian(Iran)",                    // fa_IR
    "Finnish(Finland)",                 // fi_FI
    "Fijian(Republic of Fiji)",         // fj_FJ
    "French(France)",                   // fr_FR
    "Irish(Ireland)",                   // ga_IE
    "Galician(Spain)",                  // gl_ES
    "Hebrew(Israel)",                   // he_IL
    "Hindi(India)",                     // hi_IN
    "Croatian(Croatia)",                // hr_HR
    "Hungarian(Hungary)",               // hu_HU
    "Indonesian(Indonesia)",            // id_ID
    "Icelandic(Iceland)",               // is_IS
    "Italian(Italy)",                   // it_IT
    "Japanese(Japan)",                  // ja_JP
    "Kazakh(Cyrillic, Kazakhstan)",     // kk_KZ
    "Korean(South Korea)",              // ko_KR
    "Lithuanian(Lithuania)",            // lt_LT
    "Latvian(Latvia)",                  // lv_LV
    "Maori(New Zealand)",               // mi_NZ
    "Macedonian(Macedonia)",            // mk_MK
    "Mongolian(Mongolia)",              // mn_MN
    "Malay(Malaysia)",                  // ms_MY
    "Dutch(Belgium)",                   // nl_BE
    "Dutch(Netherlands)",               // nl_NL
    "Norwegian Bokmal(Norway)",         // nb_NO
    "Norwegian Nynorsk(Norway)",        // nn_NO
    "Oromo(Kenya)",                     // om_KE
    "Polish(Poland)",                   // pl_PL
    "Portuguese(Brazil)",               // pt_BR
    "Portuguese(Portugal)",             // pt_PT
    "Romanian(Romania)",                // ro_RO
    "Russian(Russia)",                  // ru_RU
    "Slovak(Slovakia)",                 // sk_SK
    "Slovenian(Slovenia)",              // sl_SI
    "Albanian(Albania)",                // sq_AL
    "Serbian(Serbia)",                  // sr_RS
    "Swati(Kingdom of Swaziland)",      // ss_ZA
    "Sotho(South Africa)",              // st_ZA
    "Swedish(Sweden)",                  // sv_SE
    "Swahili(Kenya)",                   // sw_KE
    "Thai(Thailand)",                   // th_TH
    "Tongan(Tonga)",                    // to_TO
    "Turkish(Turkey)",                  // tr_TR
    "Tatar(Russia)",                    // tt_RU
    "Tahiti(French Polynesia Tahiti)",  // ty_PF
    "Ukrainian(Ukraine)",               // uk_UA
    "Urdu(Pakistan)",                   // ur_PK
    "Vietnamese(Vietnam)",              // vi_VN
    "Xhosa(South Africa)",              // xh_ZA
    "Chinese(China)",                   // zh_CN
    "Chinese(Hong Kong)",               // zh_HK
    "Chinese(Taiwan)",                  // zh_TW
    "Zulu(South Africa)",               // zu_ZA
};

// Long rows are split into adjacent literals on purpose; the tests check every
// row, so a lost comma cannot go unnoticed.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
const std::wstring LocaleCodeSetUpper::kLocaleCodeSetUpper[LocaleCode::kNumCodes] = {
    // ar_AE: (empty)
    L"",
    // af_ZA: ABCDEFGHIJKLMNOPQRSTUVWXYZÁÄÈÉÊËÍÎÏÓÔÖÚÛÜ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C1\u00C4\u00C8\u00C9\u00CA\u00CB\u00CD\u00CE\u00CF\u00D3\u00D4"
    L"\u00D6\u00DA\u00DB\u00DC",
    // az_AZ: ABCDEFGHIJKLMNOPQRSTUVWXYZÇÖÜĞİŞƏ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C7\u00D6\u00DC\u011E\u0130\u015E\u018F",
    // be_BY: ABCDEFGHIJKLMNOPQRSTUVWXYZАБВГДЕЁЖЗІЙКЛМНОПРСТУЎФХЦЧШЫЬЭЮЯ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u0410\u0411\u0412\u0413\u0414\u0415\u0401\u0416\u0417\u0406\u0419"
    L"\u041A\u041B\u041C\u041D\u041E\u041F\u0420\u0421\u0422\u0423\u040E\u0424\u0425\u0426\u0427"
    L"\u0428\u042B\u042C\u042D\u042E\u042F",
    // bg_BG: ABCDEFGHIJKLMNOPQRSTUVWXYZАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЬЮЯ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u0410\u0411\u0412\u0413\u0414\u0415\u0416\u0417\u0418\u0419\u041A"
    L"\u041B\u041C\u041D\u041E\u041F\u0420\u0421\u0422\u0423\u0424\u0425\u0426\u0427\u0428\u0429"
    L"\u042A\u042C\u042E\u042F",
    // bn_BD: (empty)
    L"",
    // ca_ES: ABCDEFGHIJKLMNOPQRSTUVWXYZÀÈÉÍÏÒÓÚÜÇĿÑ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C0\u00C8\u00C9\u00CD\u00CF\u00D2\u00D3\u00DA\u00DC\u00C7\u013F"
    L"\u00D1",
    // cs_CZ: ABCDEFGHIJKLMNOPQRSTUVWXYZÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C1\u010C\u010E\u00C9\u011A\u00CD\u0147\u00D3\u0158\u0160\u0164"
    L"\u00DA\u016E\u00DD\u017D",
    // da_DK: ABCDEFGHIJKLMNOPQRSTUVWXYZÅÆÉØ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C5\u00C6\u00C9\u00D8",
    // de_AT: ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÜ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C4\u00D6\u00DC",
    // de_DE: ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÜ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C4\u00D6\u00DC",
    // el_GR: (empty)
    L"",
    // en_AS: ABCDEFGHIJKLMNOPQRSTUVWXYZ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    // en_UK: ABCDEFGHIJKLMNOPQRSTUVWXYZ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    // en_US: ABCDEFGHIJKLMNOPQRSTUVWXYZ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    // en_CA: ABCDEFGHIJKLMNOPQRSTUVWXYZ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    // es_ES: ABCDEFGHIJKLMNOPQRSTUVWXYZÁÉÍÑÓÚÜ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C1\u00C9\u00CD\u00D1\u00D3\u00DA\u00DC",
    // es_MX: ABCDEFGHIJKLMNOPQRSTUVWXYZÁÉÍÑÓÚÜ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C1\u00C9\u00CD\u00D1\u00D3\u00DA\u00DC",
    // et_EE: ABCDEFGHIJKLMNOPQRSTUVWXYZÄÕÖÜŠŽ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C4\u00D5\u00D6\u00DC\u0160\u017D",
    // eu_ES: ABCDEFGHIJKLMNOPQRSTUVWXYZÑÜŔ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00D1\u00DC\u0154",
    // fa_IR: (empty)
    L"",
    // fi_FI: ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C5\u00C4\u00D6",
    // fj_FJ: (empty)
    L"",
    // fr_FR: ABCDEFGHIJKLMNOPQRSTUVWXYZÀÂÇÈÉÊËÎÏÔÙÛÜ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C0\u00C2\u00C7\u00C8\u00C9\u00CA\u00CB\u00CE\u00CF\u00D4\u00D9"
    L"\u00DB\u00DC",
    // ga_IE: ABCDEFGHIJKLMNOPQRSTUVWXYZÁÉÍÓÚ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C1\u00C9\u00CD\u00D3\u00DA",
    // gl_ES: ABCDEFGHIJKLMNOPQRSTUVWXYZÁÉÍÑÓÚÜ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C1\u00C9\u00CD\u00D1\u00D3\u00DA\u00DC",
    // he_IL: (empty)
    L"",
    // hi_IN: (empty)
    L"",
    // hr_HR: ABCDEFGHIJKLMNOPQRSTUVWXYZČĆĐŠŽ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u010C\u0106\u0110\u0160\u017D",
    // hu_HU: ABCDEFGHIJKLMNOPQRSTUVWXYZÁÉÍÓÖŐÚÜŰ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C1\u00C9\u00CD\u00D3\u00D6\u0150\u00DA\u00DC\u0170",
    // id_ID: ABCDEFGHIJKLMNOPQRSTUVWXYZ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    // is_IS: ABCDEFGHIJKLMNOPQRSTUVWXYZÁÐÉÍÓÚÝÞÆÖ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C1\u00D0\u00C9\u00CD\u00D3\u00DA\u00DD\u00DE\u00C6\u00D6",
    // it_IT: ABCDEFGHIJKLMNOPQRSTUVWXYZÀÈÉÌÒÙ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C0\u00C8\u00C9\u00CC\u00D2\u00D9",
    // ja_JP: (empty)
    L"",
    // kk_KZ: ABCDEFGHIJKLMNOPQRSTUVWXYZАӘБВГҒДЕЁЖЗИЙКҚЛМНҢОӨПРСТУҰҮФХҺЦЧШЩЪЫІЬЭЮЯ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u0410\u04D8\u0411\u0412\u0413\u0492\u0414\u0415\u0401\u0416\u0417"
    L"\u0418\u0419\u041A\u049A\u041B\u041C\u041D\u04A2\u041E\u04E8\u041F\u0420\u0421\u0422\u0423"
    L"\u04B0\u04AE\u0424\u0425\u04BA\u0426\u0427\u0428\u0429\u042A\u042B\u0406\u042C\u042D\u042E"
    L"\u042F",
    // ko_KR: ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZÇË
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C7\u00CB",
    // lt_LT: ABCDEFGHIJKLMNOPQRSTUVWXYZĄČĖĘĮŠŪŲŽ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u0104\u010C\u0116\u0118\u012E\u0160\u016A\u0172\u017D",
    // lv_LV: ABCDEFGHIJKLMNOPQRSTUVWXYZĀČĒĢĪĶĻŅŠŪŽ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u0100\u010C\u0112\u0122\u012A\u0136\u013B\u0145\u0160\u016A\u017D",
    // mi_NZ: (empty)
    L"",
    // mk_MK: ABCDEFGHIJKLMNOPQRSTUVWXYZАБВГДЃЕЀЖЗЅИЍЈКЛЉМНЊОПРСТЌУФХЦЧЏШ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u0410\u0411\u0412\u0413\u0414\u0403\u0415\u0400\u0416\u0417\u0405"
    L"\u0418\u040D\u0408\u041A\u041B\u0409\u041C\u041D\u040A\u041E\u041F\u0420\u0421\u0422\u040C"
    L"\u0423\u0424\u0425\u0426\u0427\u040F\u0428",
    // mn_MN: ABCDEFGHIJKLMNOPQRSTUVWXYZАБВГДЕЁЖЗИЙКЛМНОӨПРСТУҮФХЦЧШЩЪЫЬЭЮЯ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u0410\u0411\u0412\u0413\u0414\u0415\u0401\u0416\u0417\u0418\u0419"
    L"\u041A\u041B\u041C\u041D\u041E\u04E8\u041F\u0420\u0421\u0422\u0423\u04AE\u0424\u0425\u0426"
    L"\u0427\u0428\u0429\u042A\u042B\u042C\u042D\u042E\u042F",
    // ms_MY: ABCDEFGHIJKLMNOPQRSTUVWXYZ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    // nl_BE: ABCDEFGHIJKLMNOPQRSTUVWXYZÀÁÂÄÇÈÉÊËÌÍÎÏÑÒÓÔÖÙÚÛÜ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C0\u00C1\u00C2\u00C4\u00C7\u00C8\u00C9\u00CA\u00CB\u00CC\u00CD"
    L"\u00CE\u00CF\u00D1\u00D2\u00D3\u00D4\u00D6\u00D9\u00DA\u00DB\u00DC",
    // nl_NL: ABCDEFGHIJKLMNOPQRSTUVWXYZÀÁÂÄÈÉÊËÌÍÎÏÒÓÔÖÙÚÛÜ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C0\u00C1\u00C2\u00C4\u00C8\u00C9\u00CA\u00CB\u00CC\u00CD\u00CE"
    L"\u00CF\u00D2\u00D3\u00D4\u00D6\u00D9\u00DA\u00DB\u00DC",
    // nb_NO: ABCDEFGHIJKLMNOPQRSTUVWXYZÅÆÉØ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C5\u00C6\u00C9\u00D8",
    // nn_NO: ABCDEFGHIJKLMNOPQRSTUVWXYZÅÆÉØ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C5\u00C6\u00C9\u00D8",
    // om_KE: (empty)
    L"",
    // pl_PL: ABCDEFGHIJKLMNOPQRSTUVWXYZĄĆĘŁŃÓŚŹŻ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u0104\u0106\u0118\u0141\u0143\u00D3\u015A\u0179\u017B",
    // pt_BR: ABCDEFGHIJKLMNOPQRSTUVWXYZÁÂÃÀÇÉÊÍÓÔÕÒÚÜ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C1\u00C2\u00C3\u00C0\u00C7\u00C9\u00CA\u00CD\u00D3\u00D4\u00D5"
    L"\u00D2\u00DA\u00DC",
    // pt_PT: ABCDEFGHIJKLMNOPQRSTUVWXYZÁÂÃÀÇÉÊÍÓÔÕÒÚ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C1\u00C2\u00C3\u00C0\u00C7\u00C9\u00CA\u00CD\u00D3\u00D4\u00D5"
    L"\u00D2\u00DA",
    // ro_RO: ABCDEFGHIJKLMNOPQRSTUVWXYZÂÎĂŞȚ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C2\u00CE\u0102\u015E\u021A",
    // ru_RU: ABCDEFGHIJKLMNOPQRSTUVWXYZАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u0410\u0411\u0412\u0413\u0414\u0415\u0401\u0416\u0417\u0418\u0419"
    L"\u041A\u041B\u041C\u041D\u041E\u041F\u0420\u0421\u0422\u0423\u0424\u0425\u0426\u0427\u0428"
    L"\u0429\u042A\u042B\u042C\u042D\u042E\u042F",
    // sk_SK: ABCDEFGHIJKLMNOPQRSTUVWXYZÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C1\u00C4\u010C\u010E\u00C9\u00CD\u0139\u013D\u0147\u00D3\u00D4"
    L"\u0154\u0160\u0164\u00DA\u00DD\u017D",
    // sl_SI: ABCDEFGHIJKLMNOPQRSTUVWXYZČŠŽ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u010C\u0160\u017D",
    // sq_AL: ABCDEFGHIJKLMNOPQRSTUVWXYZÇË
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C7\u00CB",
    // sr_RS: ABCDEFGHIJKLMNOPQRSTUVWXYZĐĆŠŽČ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u0110\u0106\u0160\u017D\u010C",
    // ss_ZA: (empty)
    L"",
    // st_ZA: (empty)
    L"",
    // sv_SE: ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÉÖÜ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C5\u00C4\u00C9\u00D6\u00DC",
    // sw_KE: (empty)
    L"",
    // th_TH: (empty)
    L"",
    // to_TO: (empty)
    L"",
    // tr_TR: ABCDEFGHIJKLMNOPQRSTUVWXYZÇĞIİÖŞÜ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C7\u011EI\u0130\u00D6\u015E\u00DC",
    // tt_RU: ABCDEFGHIJKLMNOPQRSTUVWXYZАӘБВГДЕЁЖҖЗИЙКЛМНҢОӨПРСТУҮФХҺЦЧШЩЪЫЬЭЮЯ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u0410\u04D8\u0411\u0412\u0413\u0414\u0415\u0401\u0416\u0496\u0417"
    L"\u0418\u0419\u041A\u041B\u041C\u041D\u04A2\u041E\u04E8\u041F\u0420\u0421\u0422\u0423\u04AE"
    L"\u0424\u0425\u04BA\u0426\u0427\u0428\u0429\u042A\u042B\u042C\u042D\u042E\u042F",
    // ty_PF: (empty)
    L"",
    // uk_UA: ABCDEFGHIJKLMNOPQRSTUVWXYZЄІЇҐАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЬЮЯ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u0404\u0406\u0407\u0490\u0410\u0411\u0412\u0413\u0414\u0415\u0416"
    L"\u0417\u0418\u0419\u041A\u041B\u041C\u041D\u041E\u041F\u0420\u0421\u0422\u0423\u0424\u0425"
    L"\u0426\u0427\u0428\u0429\u042C\u042E\u042F",
    // ur_PK: (empty)
    L"",
    // vi_VN:
    // ABCDEFGHIJKLMNOPQRSTUVWXYZÀÁÂÃÈÉÊÌÍÒÓÔÕÙÚÝĂĐĨŨƠƯẠẢẤẦẨẪẬẮẰẲẴẶẸẺẼẾỀỂỄỆỈỊỌỎỐỒỔỖỘỚỜỞỠỢỤỦỨỪỬỮỰỲỴỶỸ
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C0\u00C1\u00C2\u00C3\u00C8\u00C9\u00CA\u00CC\u00CD\u00D2\u00D3"
    L"\u00D4\u00D5\u00D9\u00DA\u00DD\u0102\u0110\u0128\u0168\u01A0\u01AF\u1EA0\u1EA2\u1EA4\u1EA6"
    L"\u1EA8\u1EAA\u1EAC\u1EAE\u1EB0\u1EB2\u1EB4\u1EB6\u1EB8\u1EBA\u1EBC\u1EBE\u1EC0\u1EC2\u1EC4"
    L"\u1EC6\u1EC8\u1ECA\u1ECC\u1ECE\u1ED0\u1ED2\u1ED4\u1ED6\u1ED8\u1EDA\u1EDC\u1EDE\u1EE0\u1EE2"
    L"\u1EE4\u1EE6\u1EE8\u1EEA\u1EEC\u1EEE\u1EF0\u1EF2\u1EF4\u1EF6\u1EF8",
    // xh_ZA: (empty)
    L"",
    // zh_CN: (empty)
    L"",
    // zh_HK: (empty)
    L"",
    // zh_TW: (empty)
    L"",
    // zu_ZA: (empty)
    L"",
};

const std::wstring LocaleCodeSetLower::kLocaleCodeSetLower[LocaleCode::kNumCodes] = {
    // ar_AE: (empty)
    L"",
    // af_ZA: abcdefghijklmnopqrstuvwxyzáäèéêëíîïóôöúûü
    L"abcdefghijklmnopqrstuvwxyz\u00E1\u00E4\u00E8\u00E9\u00EA\u00EB\u00ED\u00EE\u00EF\u00F3\u00F4"
    L"\u00F6\u00FA\u00FB\u00FC",
    // az_AZ: abcdefghijklmnopqrstuvwxyzçöüğışə
    L"abcdefghijklmnopqrstuvwxyz\u00E7\u00F6\u00FC\u011F\u0131\u015F\u0259",
    // be_BY: abcdefghijklmnopqrstuvwxyzабвгдеёжзійклмнопрстуўфхцчшыьэюя
    L"abcdefghijklmnopqrstuvwxyz\u0430\u0431\u0432\u0433\u0434\u0435\u0451\u0436\u0437\u0456\u0439"
    L"\u043A\u043B\u043C\u043D\u043E\u043F\u0440\u0441\u0442\u0443\u045E\u0444\u0445\u0446\u0447"
    L"\u0448\u044B\u044C\u044D\u044E\u044F",
    // bg_BG: abcdefghijklmnopqrstuvwxyzабвгдежзийклмнопрстуфхцчшщъьюя
    L"abcdefghijklmnopqrstuvwxyz\u0430\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u0439\u043A"
    L"\u043B\u043C\u043D\u043E\u043F\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u0449"
    L"\u044A\u044C\u044E\u044F",
    // bn_BD: (empty)
    L"",
    // ca_ES: abcdefghijklmnopqrstuvwxyzàèéíïòóúüçŀñ
    L"abcdefghijklmnopqrstuvwxyz\u00E0\u00E8\u00E9\u00ED\u00EF\u00F2\u00F3\u00FA\u00FC\u00E7\u0140"
    L"\u00F1",
    // cs_CZ: abcdefghijklmnopqrstuvwxyzáčďéěíňóřšťúůýž
    L"abcdefghijklmnopqrstuvwxyz\u00E1\u010D\u010F\u00E9\u011B\u00ED\u0148\u00F3\u0159\u0161\u0165"
    L"\u00FA\u016F\u00FD\u017E",
    // da_DK: abcdefghijklmnopqrstuvwxyzåæéø
    L"abcdefghijklmnopqrstuvwxyz\u00E5\u00E6\u00E9\u00F8",
    // de_AT: abcdefghijklmnopqrstuvwxyzßäöü
    L"abcdefghijklmnopqrstuvwxyz\u00DF\u00E4\u00F6\u00FC",
    // de_DE: abcdefghijklmnopqrstuvwxyzßäöü
    L"abcdefghijklmnopqrstuvwxyz\u00DF\u00E4\u00F6\u00FC",
    // el_GR: (empty)
    L"",
    // en_AS: abcdefghijklmnopqrstuvwxyz
    L"abcdefghijklmnopqrstuvwxyz",
    // en_UK: abcdefghijklmnopqrstuvwxyz
    L"abcdefghijklmnopqrstuvwxyz",
    // en_US: abcdefghijklmnopqrstuvwxyz
    L"abcdefghijklmnopqrstuvwxyz",
    // en_CA: abcdefghijklmnopqrstuvwxyz
    L"abcdefghijklmnopqrstuvwxyz",
    // es_ES: abcdefghijklmnopqrstuvwxyzáéíñóúü
    L"abcdefghijklmnopqrstuvwxyz\u00E1\u00E9\u00ED\u00F1\u00F3\u00FA\u00FC",
    // es_MX: abcdefghijklmnopqrstuvwxyzáéíñóúü
    L"abcdefghijklmnopqrstuvwxyz\u00E1\u00E9\u00ED\u00F1\u00F3\u00FA\u00FC",
    // et_EE: abcdefghijklmnopqrstuvwxyzäõöüšž
    L"abcdefghijklmnopqrstuvwxyz\u00E4\u00F5\u00F6\u00FC\u0161\u017E",
    // eu_ES: abcdefghijklmnopqrstuvwxyzñüŕ
    L"abcdefghijklmnopqrstuvwxyz\u00F1\u00FC\u0155",
    // fa_IR: (empty)
    L"",
    // fi_FI: abcdefghijklmnopqrstuvwxyzåäö
    L"abcdefghijklmnopqrstuvwxyz\u00E5\u00E4\u00F6",
    // fj_FJ: (empty)
    L"",
    // fr_FR: abcdefghijklmnopqrstuvwxyzàâçèéêëîïôùûü
    L"abcdefghijklmnopqrstuvwxyz\u00E0\u00E2\u00E7\u00E8\u00E9\u00EA\u00EB\u00EE\u00EF\u00F4\u00F9"
    L"\u00FB\u00FC",
    // ga_IE: abcdefghijklmnopqrstuvwxyzáéíóú
    L"abcdefghijklmnopqrstuvwxyz\u00E1\u00E9\u00ED\u00F3\u00FA",
    // gl_ES: abcdefghijklmnopqrstuvwxyzáéíñóúü
    L"abcdefghijklmnopqrstuvwxyz\u00E1\u00E9\u00ED\u00F1\u00F3\u00FA\u00FC",
    // he_IL: (empty)
    L"",
    // hi_IN: (empty)
    L"",
    // hr_HR: abcdefghijklmnopqrstuvwxyzčćđšž
    L"abcdefghijklmnopqrstuvwxyz\u010D\u0107\u0111\u0161\u017E",
    // hu_HU: abcdefghijklmnopqrstuvwxyzáéíóöőúüű
    L"abcdefghijklmnopqrstuvwxyz\u00E1\u00E9\u00ED\u00F3\u00F6\u0151\u00FA\u00FC\u0171",
    // id_ID: abcdefghijklmnopqrstuvwxyz
    L"abcdefghijklmnopqrstuvwxyz",
    // is_IS: abcdefghijklmnopqrstuvwxyzáðéíóúýþæö
    L"abcdefghijklmnopqrstuvwxyz\u00E1\u00F0\u00E9\u00ED\u00F3\u00FA\u00FD\u00FE\u00E6\u00F6",
    // it_IT: abcdefghijklmnopqrstuvwxyzàèéìòù
    L"abcdefghijklmnopqrstuvwxyz\u00E0\u00E8\u00E9\u00EC\u00F2\u00F9",
    // ja_JP: (empty)
    L"",
    // kk_KZ: abcdefghijklmnopqrstuvwxyzаәбвгғдеёжзийкқлмнңоөпрстуұүфхһцчшщъыіьэюя
    L"abcdefghijklmnopqrstuvwxyz\u0430\u04D9\u0431\u0432\u0433\u0493\u0434\u0435\u0451\u0436\u0437"
    L"\u0438\u0439\u043A\u049B\u043B\u043C\u043D\u04A3\u043E\u04E9\u043F\u0440\u0441\u0442\u0443"
    L"\u04B1\u04AF\u0444\u0445\u04BB\u0446\u0447\u0448\u0449\u044A\u044B\u0456\u044C\u044D\u044E"
    L"\u044F",
    // ko_KR: abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzàáâäçèéêëìíîïñòóôöùúûü
    L"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\u00E0\u00E1\u00E2\u00E4\u00E7\u00E8"
    L"\u00E9\u00EA\u00EB\u00EC\u00ED\u00EE\u00EF\u00F1\u00F2\u00F3\u00F4\u00F6\u00F9\u00FA\u00FB"
    L"\u00FC",
    // lt_LT: abcdefghijklmnopqrstuvwxyząčėęįšūųž
    L"abcdefghijklmnopqrstuvwxyz\u0105\u010D\u0117\u0119\u012F\u0161\u016B\u0173\u017E",
    // lv_LV: abcdefghijklmnopqrstuvwxyzāčēģīķļņšūž
    L"abcdefghijklmnopqrstuvwxyz\u0101\u010D\u0113\u0123\u012B\u0137\u013C\u0146\u0161\u016B\u017E",
    // mi_NZ: (empty)
    L"",
    // mk_MK: abcdefghijklmnopqrstuvwxyzабвгдѓеѐжзѕиѝјклљмнњопрстќуфхцчџш
    L"abcdefghijklmnopqrstuvwxyz\u0430\u0431\u0432\u0433\u0434\u0453\u0435\u0450\u0436\u0437\u0455"
    L"\u0438\u045D\u0458\u043A\u043B\u0459\u043C\u043D\u045A\u043E\u043F\u0440\u0441\u0442\u045C"
    L"\u0443\u0444\u0445\u0446\u0447\u045F\u0448",
    // mn_MN: abcdefghijklmnopqrstuvwxyzабвгдеёжзийклмноөпрстуүфхцчшщъыьэюя
    L"abcdefghijklmnopqrstuvwxyz\u0430\u0431\u0432\u0433\u0434\u0435\u0451\u0436\u0437\u0438\u0439"
    L"\u043A\u043B\u043C\u043D\u043E\u04E9\u043F\u0440\u0441\u0442\u0443\u04AF\u0444\u0445\u0446"
    L"\u0447\u0448\u0449\u044A\u044B\u044C\u044D\u044E\u044F",
    // ms_MY: abcdefghijklmnopqrstuvwxyz
    L"abcdefghijklmnopqrstuvwxyz",
    // nl_BE: abcdefghijklmnopqrstuvwxyzàáâäçèéêëìíîïñòóôöùúûü
    L"abcdefghijklmnopqrstuvwxyz\u00E0\u00E1\u00E2\u00E4\u00E7\u00E8\u00E9\u00EA\u00EB\u00EC\u00ED"
    L"\u00EE\u00EF\u00F1\u00F2\u00F3\u00F4\u00F6\u00F9\u00FA\u00FB\u00FC",
    // nl_NL: abcdefghijklmnopqrstuvwxyzàáâäèéêëìíîïòóôöùúûü
    L"abcdefghijklmnopqrstuvwxyz\u00E0\u00E1\u00E2\u00E4\u00E8\u00E9\u00EA\u00EB\u00EC\u00ED\u00EE"
    L"\u00EF\u00F2\u00F3\u00F4\u00F6\u00F9\u00FA\u00FB\u00FC",
    // nb_NO: abcdefghijklmnopqrstuvwxyzåæéø
    L"abcdefghijklmnopqrstuvwxyz\u00E5\u00E6\u00E9\u00F8",
    // nn_NO: abcdefghijklmnopqrstuvwxyzåæéø
    L"abcdefghijklmnopqrstuvwxyz\u00E5\u00E6\u00E9\u00F8",
    // om_KE: (empty)
    L"",
    // pl_PL: abcdefghijklmnopqrstuvwxyząćęłńóśźż
    L"abcdefghijklmnopqrstuvwxyz\u0105\u0107\u0119\u0142\u0144\u00F3\u015B\u017A\u017C",
    // pt_BR: abcdefghijklmnopqrstuvwxyzáâãàçéêíóôõòúü
    L"abcdefghijklmnopqrstuvwxyz\u00E1\u00E2\u00E3\u00E0\u00E7\u00E9\u00EA\u00ED\u00F3\u00F4\u00F5"
    L"\u00F2\u00FA\u00FC",
    // pt_PT: abcdefghijklmnopqrstuvwxyzáâãàçéêíóôõòú
    L"abcdefghijklmnopqrstuvwxyz\u00E1\u00E2\u00E3\u00E0\u00E7\u00E9\u00EA\u00ED\u00F3\u00F4\u00F5"
    L"\u00F2\u00FA",
    // ro_RO: abcdefghijklmnopqrstuvwxyzâîăşț
    L"abcdefghijklmnopqrstuvwxyz\u00E2\u00EE\u0103\u015F\u021B",
    // ru_RU: abcdefghijklmnopqrstuvwxyzабвгдеёжзийклмнопрстуфхцчшщъыьэюя
    L"abcdefghijklmnopqrstuvwxyz\u0430\u0431\u0432\u0433\u0434\u0435\u0451\u0436\u0437\u0438\u0439"
    L"\u043A\u043B\u043C\u043D\u043E\u043F\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448"
    L"\u0449\u044A\u044B\u044C\u044D\u044E\u044F",
    // sk_SK: abcdefghijklmnopqrstuvwxyzáäčďéíĺľňóôŕšťúýž
    L"abcdefghijklmnopqrstuvwxyz\u00E1\u00E4\u010D\u010F\u00E9\u00ED\u013A\u013E\u0148\u00F3\u00F4"
    L"\u0155\u0161\u0165\u00FA\u00FD\u017E",
    // sl_SI: abcdefghijklmnopqrstuvwxyzčšž
    L"abcdefghijklmnopqrstuvwxyz\u010D\u0161\u017E",
    // sq_AL: abcdefghijklmnopqrstuvwxyzçë
    L"abcdefghijklmnopqrstuvwxyz\u00E7\u00EB",
    // sr_RS: abcdefghijklmnopqrstuvwxyzđćšžč
    L"abcdefghijklmnopqrstuvwxyz\u0111\u0107\u0161\u017E\u010D",
    // ss_ZA: (empty)
    L"",
    // st_ZA: (empty)
    L"",
    // sv_SE: abcdefghijklmnopqrstuvwxyzåäéöü
    L"abcdefghijklmnopqrstuvwxyz\u00E5\u00E4\u00E9\u00F6\u00FC",
    // sw_KE: (empty)
    L"",
    // th_TH: (empty)
    L"",
    // to_TO: (empty)
    L"",
    // tr_TR: abcdefghijklmnopqrstuvwxyzçğıiöşü
    L"abcdefghijklmnopqrstuvwxyz\u00E7\u011F\u0131i\u00F6\u015F\u00FC",
    // tt_RU: abcdefghijklmnopqrstuvwxyzаәбвгдеёжҗзийклмнңоөпрстуүфхһцчшщъыьэюя
    L"abcdefghijklmnopqrstuvwxyz\u0430\u04D9\u0431\u0432\u0433\u0434\u0435\u0451\u0436\u0497\u0437"
    L"\u0438\u0439\u043A\u043B\u043C\u043D\u04A3\u043E\u04E9\u043F\u0440\u0441\u0442\u0443\u04AF"
    L"\u0444\u0445\u04BB\u0446\u0447\u0448\u0449\u044A\u044B\u044C\u044D\u044E\u044F",
    // ty_PF: (empty)
    L"",
    // uk_UA: abcdefghijklmnopqrstuvwxyzєіїґабвгдежзийклмнопрстуфхцчшщьюя
    L"abcdefghijklmnopqrstuvwxyz\u0454\u0456\u0457\u0491\u0430\u0431\u0432\u0433\u0434\u0435\u0436"
    L"\u0437\u0438\u0439\u043A\u043B\u043C\u043D\u043E\u043F\u0440\u0441\u0442\u0443\u0444\u0445"
    L"\u0446\u0447\u0448\u0449\u044C\u044E\u044F",
    // ur_PK: (empty)
    L"",
    // vi_VN:
    // abcdefghijklmnopqrstuvwxyzàáâãèéêìíòóôõùúýăđĩũơưạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹ
    L"abcdefghijklmnopqrstuvwxyz\u00E0\u00E1\u00E2\u00E3\u00E8\u00E9\u00EA\u00EC\u00ED\u00F2\u00F3"
    L"\u00F4\u00F5\u00F9\u00FA\u00FD\u0103\u0111\u0129\u0169\u01A1\u01B0\u1EA1\u1EA3\u1EA5\u1EA7"
    L"\u1EA9\u1EAB\u1EAD\u1EAF\u1EB1\u1EB3\u1EB5\u1EB7\u1EB9\u1EBB\u1EBD\u1EBF\u1EC1\u1EC3\u1EC5"
    L"\u1EC7\u1EC9\u1ECB\u1ECD\u1ECF\u1ED1\u1ED3\u1ED5\u1ED7\u1ED9\u1EDB\u1EDD\u1EDF\u1EE1\u1EE3"
    L"\u1EE5\u1EE7\u1EE9\u1EEB\u1EED\u1EEF\u1EF1\u1EF3\u1EF5\u1EF7\u1EF9",
    // xh_ZA: (empty)
    L"",
    // zh_CN: (empty)
    L"",
    // zh_HK: (empty)
    L"",
    // zh_TW: (empty)
    L"",
    // zu_ZA: (empty)
    L"",
};

// Each row is the 30 base characters followed by the locale's own, joined because the compiler
// merges adjacent literals; the missing comma after the macro name is therefore intended, while
// the one at the end of the row is what separates locales. No row is empty. The base leaves out
// the backtick and the vertical bar, and no row adds them. Treat a row as a list and not as a set:
// es_ES has 38 characters but 36 different ones, since U+00A1 and U+00BF occur twice, and af_ZA
// repeats the tilde. The added characters follow no sort order.
const std::wstring LocaleSymbolSet::kLocaleSymbolSet[LocaleCode::kNumCodes] = {
    VARNEL_BASE_SYMBOLS,                                                      // ar_AE
    VARNEL_BASE_SYMBOLS L"~\u201E",                                           // af_ZA ~„
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u20BC",                                // az_AZ «»₼
    VARNEL_BASE_SYMBOLS,                                                      // be_BY
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u201E",                                // bg_BG «»„
    VARNEL_BASE_SYMBOLS,                                                      // bn_BD
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u20AC",                                // ca_ES «»€
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u201E\u00B0",                          // cs_CZ «»„°
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB",                                      // da_DK «»
    VARNEL_BASE_SYMBOLS L"\u201E\u20AC\u00AB\u00BB",                          // de_AT „€«»
    VARNEL_BASE_SYMBOLS L"\u201E\u20AC\u00AB\u00BB",                          // de_DE „€«»
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u20AC",                                // el_GR «»€
    VARNEL_BASE_SYMBOLS,                                                      // en_AS
    VARNEL_BASE_SYMBOLS L"\u20AC\u00A3",                                      // en_UK €£
    VARNEL_BASE_SYMBOLS,                                                      // en_US
    VARNEL_BASE_SYMBOLS,                                                      // en_CA
    VARNEL_BASE_SYMBOLS L"\u00A1\u00AB\u00BB\u00BF\u20AC\u20A7\u00A1\u00BF",  // es_ES ¡«»¿€₧¡¿
    VARNEL_BASE_SYMBOLS L"\u00A1\u00AB\u00BB\u00BF\u20AC\u00A1\u00BF",  // es_MX ¡«»¿€¡¿
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u201E\u20AC",                    // et_EE «»„€
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u20AC",                          // eu_ES «»€
    VARNEL_BASE_SYMBOLS,                                                // fa_IR
    VARNEL_BASE_SYMBOLS L"\u20AC\u00BB",                                // fi_FI €»
    VARNEL_BASE_SYMBOLS,                                                // fj_FJ
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u00B0\u20A3\u20AC",              // fr_FR «»°₣€
    VARNEL_BASE_SYMBOLS L"\u201E\u20AC",                                // ga_IE „€
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u20A7\u20AC",                    // gl_ES «»₧€
    VARNEL_BASE_SYMBOLS L"\u20AA",                                      // he_IL ₪
    VARNEL_BASE_SYMBOLS,                                                // hi_IN
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u201E",                          // hr_HR «»„
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u00B0\u201E",                    // hu_HU «»°„
    VARNEL_BASE_SYMBOLS,                                                // id_ID
    VARNEL_BASE_SYMBOLS L"\u201E",                                      // is_IS „
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u20AC\u20A4",                    // it_IT «»€₤
    VARNEL_BASE_SYMBOLS,                                                // ja_JP
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u20B8",                          // kk_KZ «»₸
    VARNEL_BASE_SYMBOLS,                                                // ko_KR
    VARNEL_BASE_SYMBOLS,                                                // lt_LT
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u201E\u20AC",                    // lv_LV «»„€
    VARNEL_BASE_SYMBOLS,                                                // mi_NZ
    VARNEL_BASE_SYMBOLS,                                                // mk_MK
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u20AE",                          // mn_MN «»₮
    VARNEL_BASE_SYMBOLS,                                                // ms_MY
    VARNEL_BASE_SYMBOLS L"\u20AC\u201E",                                // nl_BE €„
    VARNEL_BASE_SYMBOLS L"\u20AC\u0192",                                // nl_NL €ƒ
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u201E",                          // nb_NO «»„
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB",                                // nn_NO «»
    VARNEL_BASE_SYMBOLS,                                                // om_KE
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u00B0\u201E",                    // pl_PL «»°„
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u20AC",                          // pt_BR «»€
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u20AC",                          // pt_PT «»€
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u201E\u00B0",                    // ro_RO «»„°
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB",                                // ru_RU «»
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u201E\u20AC",                    // sk_SK «»„€
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u201E\u20AC",                    // sl_SI «»„€
    VARNEL_BASE_SYMBOLS L"\u201E",                                      // sq_AL „
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB\u201E",                          // sr_RS «»„
    VARNEL_BASE_SYMBOLS,                                                // ss_ZA
    VARNEL_BASE_SYMBOLS,                                                // st_ZA
    VARNEL_BASE_SYMBOLS L"\u00AB\u00BB",                                // sv_SE «»
    VARNEL_BASE_SYMBOLS,                                                // sw_KE
    VARNEL_BASE_SYMBOLS,                                                // th_TH
    VARNEL_BASE_SYMBOLS,                                                // to_TO
    VARNEL_BASE_SYMBOLS L"\u00B0\u20BA\u00AB\u00BB",                    // tr_TR °₺«»
    VARNEL_BASE_SYMBOLS,                                                // tt_RU
    VARNEL_BASE_SYMBOLS,                                                // ty_PF
    VARNEL_BASE_SYMBOLS,                                                // uk_UA
    VARNEL_BASE_SYMBOLS,                                                // ur_PK
    VARNEL_BASE_SYMBOLS L"\u20AB",                                      // vi_VN ₫
    VARNEL_BASE_SYMBOLS,                                                // xh_ZA
    VARNEL_BASE_SYMBOLS,                                                // zh_CN
    VARNEL_BASE_SYMBOLS,                                                // zh_HK
    VARNEL_BASE_SYMBOLS,                                                // zh_TW
    VARNEL_BASE_SYMBOLS,                                                // zu_ZA
};

// NOLINTEND(bugprone-suspicious-missing-comma)

#undef VARNEL_BASE_SYMBOLS

namespace {

// Bit sets of the default options (see LocaleOption).
constexpr int kLatin = 0x63;  // upper, lower, digits, symbols

}  // namespace

const LocaleOption::Option LocaleDefaultOption::kLocaleDefaultOption[LocaleCode::kNumCodes] = {
    0x460,  kLatin,  kLatin, kLatin, kLatin, 0x6c,    kLatin,  kLatin,   // ar_AE .. cs_CZ
    kLatin, kLatin,  kLatin, kLatin, kLatin, kLatin,  kLatin,  kLatin,   // da_DK .. en_CA
    kLatin, kLatin,  kLatin, kLatin, 0x460,  kLatin,  kLatin,  kLatin,   // es_ES .. fr_FR
    kLatin, kLatin,  0x860,  0x1060, kLatin, kLatin,  kLatin,  kLatin,   // ga_IE .. is_IS
    kLatin, 0x16060, kLatin, 0x80ef, kLatin, kLatin,  kLatin,  kLatin,   // it_IT .. mk_MK
    kLatin, kLatin,  kLatin, kLatin, kLatin, kLatin,  kLatin,  kLatin,   // mn_MN .. pl_PL
    kLatin, kLatin,  kLatin, kLatin, kLatin, kLatin,  kLatin,  0x363,    // pt_BR .. sr_RS
    kLatin, kLatin,  kLatin, kLatin, 0x7c,   kLatin,  kLatin,  0x363,    // ss_ZA .. tt_RU
    kLatin, kLatin,  0x460,  kLatin, kLatin, 0xe0063, 0xe0063, 0xa0063,  // ty_PF .. zh_TW
    kLatin,                                                              // zu_ZA
};

// The 51 compatibility jamo U+3131 to U+3163 without a gap: the 30 consonants, then the 21 vowels,
// equal to the next two strings joined. Position i holds U+3131 + i and belongs to kJamoCode[i];
// position 30 is the first vowel, U+314F, with byte 0xE6. Keep the strings and that table in step
// when changing one of them. Unlike the tables above, this is a single text with no row per
// locale.
const std::wstring LocaleCodeSetHangul::kLocaleCodeSetJamo =
    L"\u3131\u3132\u3133\u3134\u3135\u3136\u3137\u3138\u3139\u313A\u313B\u313C\u313D\u313E\u313F"
    L"\u3140\u3141\u3142\u3143\u3144\u3145\u3146\u3147\u3148\u3149\u314A\u314B\u314C\u314D\u314E"
    L"\u314F\u3150\u3151\u3152\u3153\u3154\u3155\u3156\u3157\u3158\u3159\u315A\u315B\u315C\u315D"
    L"\u315E\u315F\u3160\u3161\u3162\u3163";
// These 30 consonants mix the roles a consonant can have in a syllable: U+3138 occurs only as an
// initial and the cluster U+3133 only as a final. A position here is therefore not an index into
// kChosungCode or kJongsungCode. U+3134, for example, is at position 3 here, but is initial 2
// (byte 0x84) and final 4 (byte 0xAE), and standing alone it is byte 0xCB.
const std::wstring LocaleCodeSetHangul::kLocaleCodeSetConsonant =
    L"\u3131\u3132\u3133\u3134\u3135\u3136\u3137\u3138\u3139\u313A\u313B\u313C\u313D\u313E\u313F"
    L"\u3140\u3141\u3142\u3143\u3144\u3145\u3146\u3147\u3148\u3149\u314A\u314B\u314C\u314D\u314E";
// Unlike the consonants, the 21 vowels come in the same order and number as the medials of a
// syllable, so position i here matches kJungsungCode[i]. The byte still depends on use: U+314F is
// 0x96 inside a syllable and 0xE6 when it stands alone. Position i here is position 30 + i in
// kLocaleCodeSetJamo.
const std::wstring LocaleCodeSetHangul::kLocaleCodeSetVowel =
    L"\u314F\u3150\u3151\u3152\u3153\u3154\u3155\u3156\u3157\u3158\u3159\u315A\u315B\u315C\u315D"
    L"\u315E\u315F\u3160\u3161\u3162\u3163";

// Initial consonant index to jaso byte, 0x82 + i. ToJaso looks the byte up here, but JasoToStr
// goes back by subtracting kInitialFirst instead of searching, so the values must stay consecutive
// and agree with kInitialFirst and kInitialLast in locale_convert.cpp. Changing a value here alone
// would make text decode to other syllables. The values are above 0x7F, which keeps them apart
// from ASCII in the same string. Each fits in one byte although the element type is 32 bits wide,
// so the cast to char in ToJaso loses nothing.
const std::uint32_t LocaleCodeSetHangul::kChosungCode[19] = {
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B,
    0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94};
// Medial vowel index to jaso byte, 0x96 + i, again reversed by subtraction and tied to
// kMedialFirst and kMedialLast. Byte 0x95, between the initials and this range, is not assigned. A
// medial has meaning only directly after an initial: 0x82 0x96 is the syllable U+AC00, while 0x96
// alone is dropped by JasoToStr. The last value, 0xAA, is directly followed by the first final,
// 0xAB, so this range cannot be extended without moving the finals as well.
const std::uint32_t LocaleCodeSetHangul::kJungsungCode[21] = {
    0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0,
    0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA};
// Final consonant index to jaso byte. There are 28 entries but 27 bytes: entry 0 stands for a
// syllable without a final, and ToJaso tests for it and writes nothing. From index 1 on the value
// is 0xAA + i, which JasoToStr undoes by subtracting kFinalFirst - 1. U+AC00 thus becomes two
// bytes, 0x82 0x96, and U+AC01 three, 0x82 0x96 0xAB. As finals share no value with initials, the
// decoder can tell a final from the start of the next syllable by looking at one byte.
const std::uint32_t LocaleCodeSetHangul::kJongsungCode[28] = {
    0x00, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
    0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
// Bytes for jamo that stand alone, 0xC8 + i for U+3131 + i, ending at 0xFA for U+3163. Having
// their own range keeps them from being joined into syllables: U+314E followed by U+314F is
// written as 0xE5 0xE6 and comes back as the same two characters, whereas the syllable made of
// them is 0x94 0x96. Bytes 0xC6 and 0xC7, between the finals and this range, are unassigned and
// JasoToStr drops them. The decoder adds a fixed offset instead of searching, so the values must
// stay consecutive from kJamoFirst.
const std::uint32_t LocaleCodeSetHangul::kJamoCode[51] = {
    0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4,
    0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1,
    0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE,
    0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};

}  // namespace varnel
