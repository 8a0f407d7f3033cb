/*
 * Maps letter case by locale and converts between wide text, UTF-8 and Korean jaso bytes. Narrow
 * case conversion takes three steps: decode UTF-8 to one wchar_t per code point, map each
 * character on its own, encode again. Narrow and Widen pick jaso or UTF-8 from the locale text,
 * and the jaso side relies on the byte tables of LocaleCodeSetHangul being consecutive. Nothing
 * here keeps state between calls, and input that cannot be converted is dropped without an error.
 */
#include "hwr/src/base/common/locale_convert.h"

#include <boost/locale/encoding_utf.hpp>
#include <boost/locale/utf.hpp>

#include "hwr/src/base/common/hangul_code.h"

namespace varnel {

// sr_RS takes the default branch, which fits its alphabet rows: they hold Latin letters only.
bool IsCyrillicLocale(LocaleCode::IsoCode code) {
  switch (code) {
    case LocaleCode::be_BY:
    case LocaleCode::bg_BG:
    case LocaleCode::kk_KZ:
    case LocaleCode::mk_MK:
    case LocaleCode::mn_MN:
    case LocaleCode::ru_RU:
    case LocaleCode::uk_UA:
      return true;
    default:
      return false;
  }
}

namespace {

// Jaso byte ranges (LocaleCodeSetHangul).
constexpr unsigned char kInitialFirst = 0x82;
// The three syllable ranges do not overlap, so a byte's value alone tells its role: 19 initials,
// 21 medials and 27 finals.
constexpr unsigned char kInitialLast = 0x94;
constexpr unsigned char kMedialFirst = 0x96;
constexpr unsigned char kMedialLast = 0xAA;
constexpr unsigned char kFinalFirst = 0xAB;
constexpr unsigned char kFinalLast = 0xC5;
constexpr unsigned char kJamoFirst = 0xC8;
constexpr wchar_t kJamoStart = 0x3131;  // U+3131 is jaso byte 0xC8
// The span U+3131..U+3163 is 51 characters, the length of kJamoCode, so a character that passes
// this range test is a valid index there.
constexpr wchar_t kJamoLast = 0x3163;

inline bool In(wchar_t c, wchar_t first, wchar_t last) { return c >= first && c <= last; }

// Korean narrow text is jaso bytes; the locale text must be spelled exactly
// "ko_KR" or "ko_kr" (any other spelling, such as "ko-KR", means UTF-8).
bool IsJasoLocale(std::string const& locale) { return locale == "ko_KR" || locale == "ko_kr"; }

// UTF-8 -> UTF-32 with boost's decoder. An illegal or incomplete sequence is
// dropped by skipping its first byte and decoding again from the next one.
std::wstring DecodeUtf8(std::string const& text) {
  typedef boost::locale::utf::utf_traits<char> Utf8;
  std::wstring out;
  // Each code point uses at least one byte, so the byte count is an upper bound for the result
  // length.
  out.reserve(text.size());
  std::string::const_iterator p = text.begin();
  std::string::const_iterator const end = text.end();
  while (p != end) {
    std::string::const_iterator const start = p;
    // The decoder moves p forward even when it fails, which is why the start of the sequence is
    // kept. For E2 82 41 it fails at 41; restarting at 82 drops that byte too, but still yields
    // 'A'.
    boost::locale::utf::code_point const c = Utf8::decode(p, end);
    if (c == boost::locale::utf::illegal || c == boost::locale::utf::incomplete) {
      p = start + 1;
      continue;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

// UTF-32 -> UTF-8; invalid code points are skipped.
std::string EncodeUtf8(std::wstring const& text) {
  return boost::locale::conv::utf_to_utf<char>(text, boost::locale::conv::skip);
}

}  // namespace

// The locale selects one script and each script branch returns by itself, so Latin 'A' stays 'A'
// under ru_RU or el_GR.
wchar_t LocaleConvert::ToLower(wchar_t const& c, LocaleCode::IsoCode const& code) {
  if (IsCyrillicLocale(code)) {
    // This row sits 0x50 below its small letters, the main alphabet 0x20: U+0401 gives U+0451,
    // U+0410 gives U+0430.
    if (In(c, 0x0400, 0x040F)) return c + 0x50;
    if (In(c, 0x0410, 0x042F)) return c + 0x20;
    if (c == 0x04BE || c == 0x04FE) return c + 1;
    return c;
  }
  if (code == LocaleCode::el_GR) {
    if (In(c, 0x0391, 0x03A9)) return c + 0x20;
    // Accented Greek capitals have no common distance to their small letters (U+0386 is 0x26 away,
    // U+038C is 0x40), so they are listed singly.
    switch (c) {
      case 0x0386:
        return 0x03AC;
      case 0x0388:
        return 0x03AD;
      case 0x0389:
        return 0x03AE;
      case 0x038A:
        return 0x03AF;
      case 0x038C:
        return 0x03CC;
      case 0x038E:
        return 0x03CD;
      case 0x038F:
        return 0x03CE;
      case 0x03AA:
        return 0x03CA;
      case 0x03AB:
        return 0x03CB;
      default:
        return c;
    }
  }
  bool const turkish = code == LocaleCode::tr_TR;
  if (In(c, L'A', L'Z')) return (turkish && c == L'I') ? 0x0131 : c + 0x20;
  // U+00D7 is the multiplication sign; adding 0x20 would turn it into the division sign U+00F7.
  if (In(c, 0x00C0, 0x00DE)) return c == 0x00D7 ? c : c + 0x20;
  // Must come before the even/odd rule below, which would turn U+0130 into U+0131 instead of 'i'.
  if (turkish && c == 0x0130) return L'i';
  // In these blocks a capital is even and its small letter is the next code: U+0100 gives U+0101,
  // while U+0101 is returned as it is.
  if (In(c, 0x0100, 0x0136) || In(c, 0x014A, 0x0176) || In(c, 0x1EA0, 0x1EF8)) {
    return (c % 2 == 0) ? c + 1 : c;
  }
  // Here the parity is reversed and capitals are odd: U+0139 gives U+013A. Merging these ranges
  // with the ones above would break both.
  if (In(c, 0x0139, 0x0147) || In(c, 0x0179, 0x017D)) return (c % 2 == 1) ? c + 1 : c;
  return c;
}

wchar_t LocaleConvert::ToUpper(wchar_t const& c, LocaleCode::IsoCode const& code) {
  if (IsCyrillicLocale(code)) {
    if (In(c, 0x0450, 0x045F)) return c - 0x50;
    if (In(c, 0x0430, 0x044F)) return c - 0x20;
    if (c == 0x04BF || c == 0x04FF) return c - 1;
    return c;
  }
  if (code == LocaleCode::el_GR) {
    if (In(c, 0x03B1, 0x03C9)) return c - 0x20;
    switch (c) {
      case 0x03AC:
        return 0x0386;
      case 0x03AD:
        return 0x0388;
      case 0x03AE:
        return 0x0389;
      case 0x03AF:
        return 0x038A;
      case 0x03CA:
        return 0x03AA;
      case 0x03CB:
        return 0x03AB;
      case 0x03CC:
        return 0x038C;
      case 0x03CD:
        return 0x038E;
      case 0x03CE:
        return 0x038F;
      default:
        return c;
    }
  }
  bool const turkish = code == LocaleCode::tr_TR;
  if (In(c, L'a', L'z')) return (turkish && c == L'i') ? 0x0130 : c - 0x20;
  if (In(c, 0x00E0, 0x00FE)) return c == 0x00F7 ? c : c - 0x20;
  // The capital of U+00FF lies outside its block; subtracting 0x20 would give U+00DF, a different
  // letter.
  if (c == 0x00FF) return 0x0178;
  // Has to precede the odd-to-even rule, which would give U+0130 instead of 'I'.
  if (turkish && c == 0x0131) return L'I';
  // Vietnamese U+1EA0..U+1EF9 pairs an even capital with the odd small letter
  // after it, like the U+0100 block, so it maps odd to even as ToLower's inverse.
  if (In(c, 0x0101, 0x0137) || In(c, 0x014B, 0x0177) || In(c, 0x1EA1, 0x1EF9)) {
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (In(c, 0x013A, 0x0148) || In(c, 0x017A, 0x017E)) return (c % 2 == 0) ? c - 1 : c;
  return c;
}

std::wstring LocaleConvert::StrLwr(std::wstring const& text, LocaleCode::IsoCode const& code) {
  std::wstring out(text);
  for (wchar_t& c : out) c = ToLower(c, code);
  return out;
}

std::wstring LocaleConvert::StrUpr(std::wstring const& text, LocaleCode::IsoCode const& code) {
  std::wstring out(text);
  for (wchar_t& c : out) c = ToUpper(c, code);
  return out;
}

// The byte length can change, as when Turkish U+0130 (two bytes) becomes 'i' (one), so the text is
// rebuilt rather than edited in place. Input is read as UTF-8 even for ko_KR, never as jaso.
std::string LocaleConvert::StrLwr(std::string const& text, LocaleCode::IsoCode const& code) {
  return EncodeUtf8(StrLwr(DecodeUtf8(text), code));
}

std::string LocaleConvert::StrUpr(std::string const& text, LocaleCode::IsoCode const& code) {
  return EncodeUtf8(StrUpr(DecodeUtf8(text), code));
}

std::string LocaleConvert::ToJaso(wchar_t const& c) {
  std::string out;
  int initial = 0;
  int medial = 0;
  int final = 0;
  // The three indices are used only when this returns true; other characters fall through to the
  // jamo and UTF-8 branches.
  if (HangulCode::JohapToJaso(c, &initial, &medial, &final)) {
    out.push_back(static_cast<char>(LocaleCodeSetHangul::kChosungCode[initial]));
    out.push_back(static_cast<char>(LocaleCodeSetHangul::kJungsungCode[medial]));
    // Index 0 means the syllable has no final consonant. Its table entry is 0x00, so writing it
    // would put a null byte into the text.
    if (final != 0) out.push_back(static_cast<char>(LocaleCodeSetHangul::kJongsungCode[final]));
  } else if (In(c, kJamoStart, kJamoLast)) {
    out.push_back(static_cast<char>(LocaleCodeSetHangul::kJamoCode[c - kJamoStart]));
  } else if (c != 0) {
    out = EncodeUtf8(std::wstring(1, c));
  }
  return out;
}

std::string LocaleConvert::StrToJaso(std::wstring const& text) {
  std::string out;
  // A syllable takes at most three bytes; a four-byte UTF-8 character merely makes the string
  // grow.
  out.reserve(text.size() * 3);
  for (wchar_t const c : text) out += ToJaso(c);
  return out;
}

// Reads left to right with one byte of lookahead for the medial. Rejected bytes are skipped
// singly, so 0x82 0x41 loses the initial but keeps 'A'.
std::wstring LocaleConvert::JasoToStr(std::string const& bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  std::size_t const n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char const b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x01 && b <= 0x7F) {
      out.push_back(static_cast<wchar_t>(b));
      ++i;
    } else if (b >= kJamoFirst) {
      // The offset is 0x3131 - 0xC8 = 0x3069, so 0xFA gives U+3163. There is no upper check: 0xFF
      // gives U+3168.
      out.push_back(static_cast<wchar_t>(b + (kJamoStart - kJamoFirst)));
      ++i;
    } else if (b >= kInitialFirst && b <= kInitialLast && i + 1 < n &&
               static_cast<unsigned char>(bytes[i + 1]) >= kMedialFirst &&
               static_cast<unsigned char>(bytes[i + 1]) <= kMedialLast) {
      unsigned char const m = static_cast<unsigned char>(bytes[i + 1]);
      int final = 0;
      i += 2;
      if (i < n) {
        unsigned char const f = static_cast<unsigned char>(bytes[i]);
        if (f >= kFinalFirst && f <= kFinalLast) {
          // Finals count from 1 because 0 stands for none: 0xAB gives 1 and 0xC5 gives 27.
          final = f - (kFinalFirst - 1);
          ++i;
        }
      }
      // Unicode orders syllables by initial, then medial, then final. Bytes 0x94 0x96 0xAE give
      // 18, 0 and 4, so 0xAC00 + 18 * 588 + 0 * 28 + 4 = U+D55C.
      out.push_back(
          static_cast<wchar_t>(HangulCode::kJohapStart +
                               (b - kInitialFirst) * (HangulCode::kNumJung * HangulCode::kNumJong) +
                               (m - kMedialFirst) * HangulCode::kNumJong + final));
    } else {
      // 0x00, 0x80, 0x81, an initial byte without a medial byte after it, or a
      // medial or final byte out of place: not jaso text, dropped.
      ++i;
    }
  }
  return out;
}

std::string LocaleConvert::Narrow(std::wstring const& text, std::string const& locale) {
  return IsJasoLocale(locale) ? StrToJaso(text) : EncodeUtf8(text);
}

// The locale text must be the one given to Narrow. The jaso bytes 0x94 0x96 0xAE read as UTF-8 are
// three stray continuation bytes and would all be dropped.
std::wstring LocaleConvert::Widen(std::string const& text, std::string const& locale) {
  return IsJasoLocale(locale) ? JasoToStr(text) : DecodeUtf8(text);
}

}  // namespace varnel
