// Korean code conversions, with glibc's iconv as the reference for code page
// 949 ("CP949"), KS C 5601 ("EUC-KR"), Johab ("JOHAB") and UTF-16BE.

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hwr/src/base/common/hangul_korean.h"

namespace varnel {
namespace utility {
namespace korean {
namespace {

// A conversion between two buffers: source up to its terminator, destination, and destination
// capacity in bytes. It returns the destination, or null when the result does not fit.
typedef unsigned char* (*Convert)(const unsigned char*, unsigned char*, std::size_t);
// A conversion within one buffer, which must have room for the result as well as the input; the
// size is the capacity of the whole buffer.
typedef unsigned char* (*ConvertInPlace)(unsigned char*, std::size_t);

// iconv_open's failure value.
const iconv_t kIconvFailed = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

// Converts with iconv; false when iconv refuses the input. Descriptors are
// opened once per pair of encodings.
bool Iconv(const char* to, const char* from, std::string const& in, std::string* out) {
  struct Descriptor {
    std::string to, from;
    iconv_t cd;
  };
  struct Cache {
    // The cache is a function static, so the descriptors are closed when the program ends.
    ~Cache() {
      for (Descriptor const& d : open) iconv_close(d.cd);
    }
    std::vector<Descriptor> open;
  };
  // Descriptors carry conversion state and are shared by all calls, so only one thread may use
  // this helper at a time.
  static Cache cache;
  iconv_t cd = kIconvFailed;
  for (Descriptor const& d : cache.open) {
    if (d.to == to && d.from == from) cd = d.cd;
  }
  // The failure value doubles as the mark for not found in the cache. A pair that iconv does not
  // support is never stored, so a failed open is tried again next time.
  if (cd == kIconvFailed) {
    cd = iconv_open(to, from);
    if (cd == kIconvFailed) return false;
    cache.open.push_back(Descriptor{to, from, cd});
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
  // Four bytes for each input byte plus 16 are ample for the encodings used here, so a failure
  // below means refused input and not a lack of space.
  std::vector<char> buffer(4 * in.size() + 16);
  // iconv takes a pointer to non-const text for historical reasons but does not write to the
  // input.
  char* in_ptr = const_cast<char*>(in.data());
  std::size_t in_left = in.size();
  char* out_ptr = buffer.data();
  std::size_t out_left = buffer.size();
  std::size_t const r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  if (r == static_cast<std::size_t>(-1) || in_left != 0) return false;
  // The length comes from the space used, not from a terminator, because UTF-16 output contains
  // zero bytes.
  out->assign(buffer.data(), buffer.size() - out_left);
  return true;
}

// A refusal is recorded as a failure but the test goes on with an empty string, so a comparison
// that follows may fail as well.
std::string IconvOrDie(const char* to, const char* from, std::string const& in) {
  std::string out;
  EXPECT_TRUE(Iconv(to, from, in, &out)) << to << " <- " << from;
  return out;
}

// c_str() supplies the single zero that ends byte text. UNI text needs a pair of zeros, which
// callers add with Z().
const unsigned char* U(std::string const& s) {
  return reinterpret_cast<const unsigned char*>(s.c_str());
}

// Handles one 16-bit unit, so three bytes are the most it writes. For 0xAC00 they are 0xE0 | 0xA =
// 0xEA, 0x80 | 0x30 = 0xB0 and 0x80 | 0 = 0x80.
std::string Utf8(unsigned unit) {
  std::string s;
  if (unit < 0x80) {
    s.push_back(static_cast<char>(unit));
  } else if (unit < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (unit >> 6)));
    s.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | (unit >> 12)));
    s.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  }
  return s;
}

// Result of a conversion into a generous buffer, up to its terminator.
std::string Bytes(Convert fn, std::string const& in) {
  // The filling is nonzero so that a conversion which forgets its terminator is not helped by
  // zeroed memory.
  std::vector<unsigned char> dst(2 * in.size() + 8, 0xEE);
  unsigned char* r = fn(U(in), dst.data(), dst.size());
  EXPECT_EQ(r, dst.data());
  return std::string(reinterpret_cast<const char*>(dst.data()));
}

// The same for a UNI result, without its 0x00 0x00 end.
std::string Uni(Convert fn, std::string const& in) {
  std::vector<unsigned char> dst(2 * in.size() + 8, 0xEE);
  unsigned char* r = fn(U(in), dst.data(), dst.size());
  EXPECT_EQ(r, dst.data());
  // An ASCII letter has 0x00 as its first byte in UNI form, so the length must come from counting
  // pairs; a plain C string would stop at once.
  return std::string(reinterpret_cast<const char*>(dst.data()), count_unicode_bytes(dst.data()));
}

// UNI input with its end pair.
std::string Z(std::string const& uni) { return uni + std::string(2, '\0'); }

std::string InPlace(ConvertInPlace fn, std::string const& in, bool uni_in, bool uni_out) {
  // A two-byte code can grow to three bytes of UTF-8 and an ASCII byte to two bytes of UNI, so
  // three times the input is enough. The zero filling also terminates the input.
  std::vector<unsigned char> buf(3 * in.size() + 8, 0);
  // memcpy and not a string copy, since UNI input has zero bytes inside it.
  std::memcpy(buf.data(), in.data(), in.size());
  EXPECT_EQ(fn(buf.data(), buf.size()), buf.data());
  (void)uni_in;
  if (uni_out)
    return std::string(reinterpret_cast<const char*>(buf.data()), count_unicode_bytes(buf.data()));
  return std::string(reinterpret_cast<const char*>(buf.data()));
}

// Every one of the 11,172 syllables converts exactly as iconv converts it, in
// every direction.
TEST(KoreanConversion, EverySyllableAgreesWithIconv) {
  int wansung = 0;
  for (unsigned unit = 0xAC00; unit <= 0xD7A3; ++unit) {
    std::string const utf = Utf8(unit);
    std::string const ksc = IconvOrDie("CP949", "UTF-8", utf);
    std::string const johab = IconvOrDie("JOHAB", "UTF-8", utf);
    std::string const uni = IconvOrDie("UTF-16BE", "UTF-8", utf);
    std::string euc;
    // EUC-KR covers only part of the syllables, so whether iconv accepts this one is the reference
    // for the membership checks further down.
    bool const in_ksc5601 = Iconv("EUC-KR", "UTF-8", utf, &euc);
    wansung += in_ksc5601;
    SCOPED_TRACE(unit);
    ASSERT_EQ(Bytes(UTF2KSC, utf), ksc);
    ASSERT_EQ(Bytes(UTF2KSSM, utf), johab);
    ASSERT_EQ(Bytes(KSC2UTF, ksc), utf);
    ASSERT_EQ(Bytes(KSSM2UTF, johab), utf);
    ASSERT_EQ(Bytes(KSC2KSSM, ksc), johab);
    ASSERT_EQ(Bytes(KSSM2KSC, johab), ksc);
    ASSERT_EQ(Uni(KSC2UNI, ksc), uni);
    ASSERT_EQ(Uni(KSSM2UNI, johab), uni);
    ASSERT_EQ(Uni(UTF2UNI, utf), uni);
    ASSERT_EQ(Bytes(UNI2KSC, Z(uni)), ksc);
    ASSERT_EQ(Bytes(UNI2KSSM, Z(uni)), johab);
    ASSERT_EQ(Bytes(UNI2UTF, Z(uni)), utf);

    // Johab bytes are stored high byte first; the single-code functions take them packed into one
    // number in that order.
    unsigned short const code = static_cast<unsigned short>(
        (static_cast<unsigned char>(johab[0]) << 8) | static_cast<unsigned char>(johab[1]));
    unsigned char const hi = static_cast<unsigned char>(ksc[0]);
    unsigned char const lo = static_cast<unsigned char>(ksc[1]);
    ASSERT_EQ(uni2kssm(static_cast<unsigned short>(unit)), code);
    ASSERT_EQ(kssm2uni(code), unit);
    ASSERT_EQ(KSC_code_ALL(code), (hi << 8) | lo);
    ASSERT_TRUE(is_KSCODE_11172(hi, lo));
    // This test takes the two bytes of the Johab code, whereas is_KSCODE_11172 above takes those
    // of the code page 949 code.
    ASSERT_EQ(is_KSC5601_code(static_cast<unsigned char>(code >> 8),
                              static_cast<unsigned char>(code & 0xFF)),
              in_ksc5601);
    // KSC_code_ALL knows every syllable, while KSC_code and KSSMcode answer 0 for those that only
    // code page 949 holds.
    ASSERT_EQ(KSC_code(code) != 0, in_ksc5601);
    ASSERT_EQ(KSSMcode(hi, lo), in_ksc5601 ? code : 0);
    if (in_ksc5601) {
      ASSERT_EQ(euc, ksc);
    }
  }
  // The fixed count keeps the loop honest: had iconv refused everything, the membership checks
  // alone would still have compared false with false.
  EXPECT_EQ(wansung, 2350);
}

// The whole syllable block as one text with ASCII between the syllables, in one
// call per conversion and through the in-place forms.
TEST(KoreanConversion, LongMixedTextAgreesWithIconv) {
  std::string utf;
  for (unsigned unit = 0xAC00; unit <= 0xD7A3; ++unit) {
    utf += Utf8(unit);
    // A letter after every fifth code mixes one-byte and two-byte characters, so pairs begin at
    // odd offsets too and cannot be found by position alone.
    if (unit % 5 == 0) utf.push_back(static_cast<char>('A' + unit % 26));
  }
  std::string const ksc = IconvOrDie("CP949", "UTF-8", utf);
  std::string const johab = IconvOrDie("JOHAB", "UTF-8", utf);
  std::string const uni = IconvOrDie("UTF-16BE", "UTF-8", utf);
  EXPECT_EQ(Bytes(UTF2KSC, utf), ksc);
  EXPECT_EQ(Bytes(UTF2KSSM, utf), johab);
  EXPECT_EQ(Bytes(KSC2UTF, ksc), utf);
  EXPECT_EQ(Bytes(KSC2KSSM, ksc), johab);
  EXPECT_EQ(Bytes(KSSM2KSC, johab), ksc);
  EXPECT_EQ(Uni(KSC2UNI, ksc), uni);
  EXPECT_EQ(InPlace(KSCtoKSSM, ksc, false, false), johab);
  EXPECT_EQ(InPlace(KSSMtoKSC, johab, false, false), ksc);
  EXPECT_EQ(InPlace(KSSMtoUNI, johab, false, true), uni);
  EXPECT_EQ(InPlace(KSCtoUNI, ksc, false, true), uni);
  EXPECT_EQ(InPlace(UNItoKSSM, Z(uni), true, false), johab);
  EXPECT_EQ(InPlace(UNItoKSC, Z(uni), true, false), ksc);
  EXPECT_EQ(InPlace(UNItoUTF, Z(uni), true, false), utf);
  EXPECT_EQ(InPlace(KSSMtoUTF, johab, false, false), utf);
  EXPECT_EQ(InPlace(KSCtoUTF, ksc, false, false), utf);

  // 16-bit unit forms.
  std::vector<unsigned short> units;
  // Joins each pair high byte first by arithmetic, so the units are right whatever the byte order
  // of the machine.
  for (std::size_t i = 0; i < uni.size(); i += 2) {
    units.push_back(static_cast<unsigned short>((static_cast<unsigned char>(uni[i]) << 8) |
                                                static_cast<unsigned char>(uni[i + 1])));
  }
  std::vector<unsigned short> out(units.size() + 2, 0xEEEE);
  // The returned count is the number of units plus one, although two zero units are written; the
  // buffer therefore needs room for the text plus two.
  ASSERT_EQ(KSSM2UNI_2(U(johab), out.data(), out.size()), static_cast<int>(units.size()) + 1);
  EXPECT_EQ(std::vector<unsigned short>(out.begin(), out.begin() + units.size()), units);
  EXPECT_EQ(out[units.size()], 0);
  EXPECT_EQ(out[units.size() + 1], 0);
  // KSC2UNI_2 overwrites its source, so it gets a copy and ksc stays good for the checks that
  // follow.
  std::string ksc_copy = ksc;
  std::vector<unsigned short> out2(units.size() + 2, 0xEEEE);
  ASSERT_EQ(KSC2UNI_2(reinterpret_cast<unsigned char*>(&ksc_copy[0]), out2.data(), out2.size()),
            static_cast<int>(units.size()) + 1);
  EXPECT_EQ(out2, out);
  EXPECT_EQ(ksc_copy, johab);  // the input was converted in place
  // The unit forms read up to a zero unit. It is appended only now because the comparisons above
  // need the bare text, and the loop that builds the wide string stops one short to leave it out.
  units.push_back(0);
  std::vector<unsigned char> bytes(2 * units.size() + 4);
  ASSERT_NE(UNI2KSSM_2(units.data(), bytes.data(), bytes.size()), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), johab);
  ASSERT_NE(UNI2KSC_2(units.data(), bytes.data(), bytes.size()), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), ksc);

  // Function objects over wide strings.
  std::wstring wide;
  for (std::size_t i = 0; i + 1 < units.size(); ++i) wide.push_back(units[i]);
  std::string narrow;
  EXPECT_EQ(ConvertUnicodeToKcs5601()(wide, &narrow), 0);
  EXPECT_EQ(narrow, ksc);
  // The old content must be replaced, not extended.
  std::wstring back = L"old";
  EXPECT_EQ(ConvertKcs5601ToUnicode()(ksc, &back), 0);
  EXPECT_EQ(back, wide);
}

// Compatibility jamo: Johab codes agree with iconv; in KS C 5601 they are row
// 0xA4, and the Johab jamo codes come back to it.
TEST(KoreanConversion, CompatibilityJamo) {
  for (unsigned unit = 0x3131; unit <= 0x3163; ++unit) {
    std::string const utf = Utf8(unit);
    std::string const johab = IconvOrDie("JOHAB", "UTF-8", utf);
    std::string const euc = IconvOrDie("EUC-KR", "UTF-8", utf);
    SCOPED_TRACE(unit);
    EXPECT_EQ(Bytes(UTF2KSSM, utf), johab);
    EXPECT_EQ(Bytes(KSSM2UTF, johab), utf);
    EXPECT_EQ(Bytes(KSSM2KSC, johab), euc);
    // The trail byte runs in step with the jamo: 0x3131 gives 0xA4A1 and 0x3163 gives 0xA4D3.
    EXPECT_EQ(euc, std::string({static_cast<char>(0xA4), static_cast<char>(0xA1 + unit - 0x3131)}));
    // KS C 5601 row 0xA4 is written as the Johab code of the jamo.
    EXPECT_EQ(Bytes(KSC2KSSM, euc), johab);
    EXPECT_EQ(Bytes(UTF2KSC, utf), euc);
  }
  // Johab packs a set top bit and three 5-bit fields for initial, medial and final, with 1, 2 and
  // 1 meaning absent. 0x8841 holds 2, 2, 1, an initial alone; 0x8444 holds 1, 2, 4, a final alone;
  // 0x8461 holds 1, 3, 1, a medial alone.
  EXPECT_EQ(uni2kssm(0x3131), 0x8841);
  EXPECT_EQ(uni2kssm(0x3133), 0x8444);
  EXPECT_EQ(uni2kssm(0x314F), 0x8461);
  EXPECT_EQ(Bytes(KSSM2KSC, "\x84\x41"), "\xa4\xd4");  // all-fill code: the filler
  EXPECT_EQ(kssm2uni(0x8441), 0x3164);
}

// Johab symbol codes map to the KS C 5601 symbol rows exactly as iconv maps them.
TEST(KoreanConversion, JohabSymbolsAgreeWithIconv) {
  int checked = 0;
  for (int hi = 0xA1; hi <= 0xAC; ++hi) {
    for (int lo = 0xA1; lo <= 0xFE; ++lo) {
      std::string const ks = {static_cast<char>(hi), static_cast<char>(lo)};
      std::string johab;
      // Skips pairs that have no Johab counterpart, or whose counterpart is not two bytes long.
      if (!Iconv("JOHAB", "EUC-KR", ks, &johab) || johab.size() != 2) continue;
      unsigned short const code = static_cast<unsigned short>(
          (static_cast<unsigned char>(johab[0]) << 8) | static_cast<unsigned char>(johab[1]));
      if (code < 0xD931) continue;  // row 0xA4 jamo use their Johab jamo codes
      ++checked;
      ASSERT_EQ(KSCsymbol(code), (hi << 8) | lo) << std::hex << hi << lo;
      ASSERT_EQ(Bytes(KSSM2KSC, johab), ks);
    }
  }
  // A lower bound on the comparisons made, so the test cannot pass because iconv refused the pairs
  // and all were skipped.
  EXPECT_GT(checked, 900);
  EXPECT_EQ(KSCsymbol(0xD930), 0);
  EXPECT_EQ(KSCsymbol(0xDEF2), 0);
  EXPECT_EQ(KSCsymbol(0xD980), 0xA4D4);  // no symbol at this trail byte
}

TEST(KoreanConversion, SymbolStandIns) {
  struct Case {
    const char* ksc;
    const char* kssm;
  };
  const Case kCases[] = {
      {"\xa3\xc1", " A"}, {"\xa3\xa1", " !"}, {"\xa3\xac", ", "}, {"\xa3\xae", ". "},
      {"\xa3\xa3", "  "}, {"\xa3\xfe", "  "}, {"\xa1\xaa", "--"}, {"\xa1\xb6", "<<"},
      {"\xa1\xe6", "->"}, {"\xa2\xe2", "TM"}, {"\xa5\xa1", " i"}, {"\xa5\xb1", "II"},
      {"\xa7\xa2", "ml"}, {"\xa7\xb8", "kg"}, {"\xa7\xd4", "Hz"}, {"\xa1\xa1", "  "},
      {"\xac\xf1", "  "}, {"\xa4\xd4", "  "},
  };
  for (Case const& k : kCases) EXPECT_EQ(Bytes(KSC2KSSM, k.ksc), k.kssm) << k.ksc;
  // The two characters are packed into one number, blank first: 0x20 and 0x41 give 0x2041.
  EXPECT_EQ(KSSMsymbol(0xA3, 0xC1), 0x2041);
  EXPECT_EQ(KSSMsymbol(0xA4, 0xA1), 0x8841);
  // Zero means outside the table: the row is too high here, and the trail byte is too low on the
  // next line.
  EXPECT_EQ(KSSMsymbol(0xAD, 0xA1), 0);
  EXPECT_EQ(KSSMsymbol(0xA1, 0xA0), 0);
}

TEST(KoreanConversion, PublishedExamples) {
  EXPECT_EQ(uni2kssm(0xAC00), 0x8861);
  EXPECT_EQ(kssm2uni(0x8861), 0xAC00);
  // A unit without a two-byte Johab code gives 0x3F3F, which is two question marks. ASCII counts
  // as such here, so text conversions have to handle it on their own.
  EXPECT_EQ(uni2kssm('A'), 0x3F3F);
  EXPECT_EQ(Bytes(KSSM2KSC, "\x88\x61"), "\xb0\xa1");
  EXPECT_EQ(Bytes(KSC2KSSM, "\xff\xff"), "??");
  EXPECT_EQ(Uni(UTF2UNI, "\xc3\xa9"), std::string("\x00\xe9", 2));
  EXPECT_EQ(Bytes(UNI2UTF, std::string("\x00\x41\xac\x00\x00\x00", 6)), "A\xea\xb0\x80");
  std::wstring wide;
  // The literal is split because a hex escape takes in every hex digit that follows, and A is one.
  ConvertKcs5601ToUnicode()(
      "\xb0\xa1"
      "A",
      &wide);
  EXPECT_EQ(wide, L"\uAC00A");
  EXPECT_EQ(KSSMcode(0xB0, 0xA1), 0x8861);
  EXPECT_EQ(KSSMcode(0xAF, 0xA1), 0);
  EXPECT_EQ(KSC_code_ALL(0x8860), 0);
  EXPECT_EQ(KSC_code_ALL(0xD3BE), 0);
  EXPECT_EQ(KSC_code_ALL(0x8C41), 0xA4A2);  // initial-only ㄲ
  EXPECT_EQ(KSC_code(0x8C41), 0);           // not a syllable
  // Only the low 16 bits count: 0x5678 with its bytes swapped is 0x7856.
  EXPECT_EQ(ReorderByte(0x12345678u), 0x7856);
  // A value that fits one byte stays as it is, while 0x4100 is swapped to 0x0041.
  EXPECT_EQ(ReorderByteToUnicode(0x7E), 0x7Eu);
  EXPECT_EQ(ReorderByteToUnicode(0x4100), 0x41u);
  const unsigned char uni[] = {0x00, 0x41, 0xAC, 0x00, 0x00, 0x00};
  // The end must be a zero pair at an even offset. Bytes 3 and 4 are both zero too, but they
  // belong to different units, so the count is 4 and leaves out the end pair.
  EXPECT_EQ(count_unicode_bytes(uni), 4u);
}

TEST(KoreanConversion, OnePairFunctions) {
  unsigned char pair[2] = {0x88, 0x61};
  // Rewrites the pair where it stands and returns the position after it, ready for the next pair.
  EXPECT_EQ(kssm2uni_2(pair), pair + 2);
  EXPECT_EQ(pair[0], 0xAC);
  EXPECT_EQ(pair[1], 0x00);
  EXPECT_EQ(uni2kssm_2(pair), pair + 2);
  EXPECT_EQ(pair[0], 0x88);
  EXPECT_EQ(pair[1], 0x61);
  const unsigned char jamo_code[2] = {0x88, 0x41};
  unsigned char out[3] = {0, 0, 0};
  // This form leaves the source alone; the returned position is in the source, not in the output.
  EXPECT_EQ(kssm2uni_3(jamo_code, out), jamo_code + 2);
  EXPECT_EQ(out[0], 0x31);
  EXPECT_EQ(out[1], 0x31);
  unsigned short unit = 0;
  EXPECT_EQ(kssm2uni_4(jamo_code, &unit), jamo_code + 2);
  EXPECT_EQ(unit, 0x3131);
  const unsigned char syllable[2] = {0xAC, 0x00};
  EXPECT_EQ(uni2kssm_3(syllable, out), syllable + 2);
  EXPECT_EQ(out[0], 0x88);
  // Takes a unit by value and writes two bytes. The last syllable is also the highest code page
  // 949 syllable, 0xC652.
  uni2kssm_4(0xD7A3, out);
  EXPECT_EQ(KSC_code_ALL(static_cast<unsigned short>((out[0] << 8) | out[1])), 0xC652);
  // Returns the position after the bytes written, unlike the forms above, because the UTF-8 length
  // varies.
  EXPECT_EQ(uni2utf(syllable, out), out + 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "\xea\xb0\x80");
}

// Bad input: truncated and malformed text gives replacement output, never a
// read past the terminator.
TEST(KoreanConversion, TruncatedAndMalformedInput) {
  struct Case {
    const char* aim;
    Convert fn;
    std::string in;
    std::string out;
    bool uni_out;
  };
  // Malformed UTF-8 still gives some unit, never a zero one. The overlong NUL becomes the unit
  // 0xC080 and the A after it survives, and a four-byte sequence becomes a single 0xFFFD. Units
  // without a two-byte code then come out as two question marks in KSSM or KSC.
  const Case kCases[] = {
      {"KSC lead at the end", KSC2KSSM, "A\xb0", "A??", false},
      {"KSC lead at the end, to UTF", KSC2UTF, "A\xb0", "A??", false},
      {"KSC lead before ASCII pairs with it", KSC2KSSM,
       "\xc9"
       "A",
       "??", false},
      {"KSSM lead at the end is dropped", KSSM2KSC, "A\x88", "A", false},
      {"KSSM lead at the end, to UNI", KSSM2UNI, "A\x88", std::string("\0A", 2), true},
      {"KSSM lead at the end, to UTF", KSSM2UTF, "A\x88", "A", false},
      {"unassigned Johab code", KSSM2KSC, "\x88\x60", "??", false},
      {"UTF-8 lead at the end is dropped", UTF2UNI, "A\xea", std::string("\0A", 2), true},
      {"UTF-8 three-byte sequence cut after two", UTF2UNI, "\xea\xb0", std::string("\xea\xb0", 2),
       true},
      {"UTF-8 three-byte sequence cut, to KSSM", UTF2KSSM, "\xea\xb0", "??", false},
      {"overlong NUL does not end the text", UTF2UNI,
       "\xc0\x80"
       "A",
       std::string("\xc0\x80\x00"
                   "A",
                   4),
       true},
      {"overlong three-byte form", UTF2UNI, "\xe0\x81\x81", std::string("\xe0\x81", 2), true},
      {"surrogate", UTF2KSSM, "\xed\xa0\x80", "??", false},
      {"four-byte sequence", UTF2UNI, "\xf0\x9f\x98\x80", "\xff\xfd", true},
      {"four-byte sequence, to KSC", UTF2KSC,
       "\xf0\x9f\x98\x80"
       "A",
       "??A", false},
      {"lone continuation", UTF2KSSM,
       "\x80"
       "A",
       "??", false},
      {"Latin-1 unit becomes ?? not a lead byte", UTF2KSSM, "\xc3\xa9\xea\xb0\x80", "??\x88\x61",
       false},
      {"Latin-1 unit to KSC", UTF2KSC, "\xc3\xa9\xea\xb0\x80", "??\xb0\xa1", false},
      {"hanja row", KSC2KSSM, "\xca\xa1", "??", false},
      {"empty text", KSC2KSSM, "", "", false},
  };
  for (Case const& k : kCases) {
    if (k.uni_out) {
      EXPECT_EQ(Uni(k.fn, k.in), k.out) << k.aim;
    } else {
      EXPECT_EQ(Bytes(k.fn, k.in), k.out) << k.aim;
    }
  }
  // In-place forms: a KSC lead at the end becomes one '?', a KSSM lead stays.
  EXPECT_EQ(InPlace(KSCtoKSSM, "A\xb0", false, false), "A?");
  // Nothing follows the lead byte, so it is copied as it stands, whereas the two-buffer form drops
  // it.
  EXPECT_EQ(InPlace(KSSMtoKSC, "A\x88", false, false), "A\x88");
  std::wstring wide = L"x";
  ConvertKcs5601ToUnicode()("A\xb0", &wide);
  EXPECT_EQ(wide, L"A?");
  std::string narrow;
  ConvertUnicodeToKcs5601()(std::wstring(L"A\U0001AC00\uAC00"), &narrow);
  EXPECT_EQ(narrow, "A??\xb0\xa1");  // beyond U+FFFF: not truncated to 가
  unsigned short units[3] = {0};
  std::string lead_only = "\xb0";
  // A capacity of 3 is just enough for one unit and two zeros, and the result 2 is that unit plus
  // one.
  EXPECT_EQ(KSC2UNI_2(reinterpret_cast<unsigned char*>(&lead_only[0]), units, 3), 2);
  EXPECT_EQ(units[0], '?');
}

// Destination too small: every conversion refuses rather than write past the
// capacity it was given; with exactly enough room it succeeds.
TEST(KoreanConversion, DestinationTooSmall) {
  struct Case {
    const char* name;
    Convert fn;
    std::string in;
    std::size_t needed;  // bytes of the result with its terminator
  };
  // The length is given because the text begins with a zero byte. It holds an ASCII letter, the
  // first and last syllables, and the end pair.
  std::string const uni = std::string("\x00\x41\xac\x00\xd7\xa3\x00\x00", 8);
  // The needed size counts the terminator, which is one byte for byte text and two for UNI. For
  // example, A with two syllables takes 1 + 3 + 3 + 1 = 8 bytes in UTF-8, and A with one syllable
  // takes 2 + 2 + 2 = 6 in UNI.
  const Case kCases[] = {
      {"KSC2KSSM", KSC2KSSM, "A\xb0\xa1\x81\x41", 6},
      {"KSSM2KSC", KSSM2KSC, "A\x88\x61", 4},
      {"KSSM2UNI", KSSM2UNI, "A\x88\x61", 6},
      {"UNI2KSSM", UNI2KSSM, uni, 6},
      {"UNI2KSC", UNI2KSC, uni, 6},
      {"KSC2UNI", KSC2UNI, "A\xb0\xa1", 6},
      {"UTF2UNI", UTF2UNI, "A\xea\xb0\x80", 6},
      {"UNI2UTF", UNI2UTF, uni, 8},
      {"UTF2KSSM", UTF2KSSM, "A\xea\xb0\x80", 4},
      {"KSSM2UTF", KSSM2UTF, "A\x88\x61", 5},
      {"UTF2KSC", UTF2KSC, "A\xea\xb0\x80", 4},
      {"KSC2UTF", KSC2UTF, "A\xb0\xa1", 5},
      {"KSC2KSSM, lead at the end", KSC2KSSM, "\xb0", 3},
  };
  for (Case const& k : kCases) {
    for (std::size_t size = 0; size < k.needed; ++size) {
      // An exactly sized heap block (ASan watches its end) inside a canary.
      std::vector<unsigned char> guard(size + 16, 0xEE);
      // Leaves 8 marked bytes on each side of the destination, so a write before its start or past
      // its end shows up.
      unsigned char* dst = guard.data() + 8;
      EXPECT_EQ(k.fn(U(k.in), dst, size), nullptr) << k.name << " size " << size;
      // A refusal leaves an empty text behind, except that size 0 offers no byte to write it in.
      if (size > 0) {
        EXPECT_EQ(dst[0], 0) << k.name;
      }
      for (std::size_t i = 0; i < 8; ++i) ASSERT_EQ(guard[i], 0xEE) << k.name;
      for (std::size_t i = size + 8; i < guard.size(); ++i) ASSERT_EQ(guard[i], 0xEE) << k.name;
      std::vector<unsigned char> exact(size);
      EXPECT_EQ(k.fn(U(k.in), exact.data(), size), nullptr) << k.name;
    }
    std::vector<unsigned char> exact(k.needed);
    EXPECT_EQ(k.fn(U(k.in), exact.data(), exact.size()), exact.data()) << k.name;
  }

  // In-place forms leave a buffer that is too small untouched.
  unsigned char buf[5] = {'A', 0x88, 0x61, 0, 0x55};
  // Two units and their end pair need 6 bytes, so 5 is refused. Input and output share the buffer
  // here, so the text must stay whole, unlike the two-buffer forms, which empty their destination.
  EXPECT_EQ(KSSMtoUNI(buf, 5), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), std::string("A\x88\x61\0\x55", 5));
  unsigned char buf2[7] = {'A', 0x88, 0x61, 0, 0, 0, 0};
  // The array has 7 bytes but only 6 are declared, which is exactly enough.
  EXPECT_EQ(KSSMtoUNI(buf2, 6), buf2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf2), 6), std::string("\0A\xac\0\0\0", 6));

  // An in-place buffer whose text is not terminated within the stated
  // capacity is refused without reading beyond that capacity.
  unsigned char unterminated[8] = {'A', 'B', 'C', 'D', 0, 0, 0, 0};
  // The zeros that follow lie beyond the stated capacity and must not count as the terminator;
  // with capacity 5 the first of them does.
  EXPECT_EQ(KSCtoKSSM(unterminated, 4), nullptr);
  EXPECT_EQ(KSSMtoUTF(unterminated, 4), nullptr);
  EXPECT_EQ(UNItoKSSM(unterminated, 4), nullptr);
  EXPECT_EQ(UNItoUTF(unterminated, 5), nullptr);  // 0x00 0x00 must start at an even offset
  EXPECT_EQ(std::string(reinterpret_cast<char*>(unterminated), 4), "ABCD");
  EXPECT_EQ(KSCtoKSSM(unterminated, 5), unterminated);

  // 16-bit unit forms.
  unsigned short units[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
  // Two units and two closing zeros need 4 places, so 3 is refused. The first unit is cleared and
  // the fourth, outside the stated capacity, keeps its marker.
  EXPECT_EQ(KSSM2UNI_2(U("A\x88\x61"), units, 3), -1);
  EXPECT_EQ(units[0], 0);
  EXPECT_EQ(units[3], 0xEEEE);
  EXPECT_EQ(KSSM2UNI_2(U("A\x88\x61"), units, 4), 3);
  const unsigned short in_units[] = {'A', 0xAC00, 0};
  unsigned char bytes[4];
  EXPECT_EQ(UNI2KSSM_2(in_units, bytes, 3), nullptr);
  EXPECT_EQ(UNI2KSSM_2(in_units, bytes, 4), bytes);
  EXPECT_EQ(UNI2KSC_2(in_units, bytes, 3), nullptr);
  // One byte for A, two for the syllable and one for the terminator make exactly 4.
  EXPECT_EQ(UNI2KSC_2(in_units, bytes, 4), bytes);
}

// Random bytes through every conversion: the documented bound of twice the
// input plus four bytes always holds the result, the result needs exactly the
// bytes it reports, one byte less is refused, and the in-place forms agree
// with the two-buffer forms (ASan watches every access).
TEST(KoreanConversion, RandomInputStaysInBounds) {
  struct Pair {
    const char* name;
    Convert fn;
    ConvertInPlace in_place;  // null when the in-place form differs by design
    bool uni_in, uni_out;
  };
  const Pair kPairs[] = {
      {"KSC2KSSM", KSC2KSSM, nullptr, false, false},
      {"KSSM2KSC", KSSM2KSC, nullptr, false, false},
      {"KSSM2UNI", KSSM2UNI, KSSMtoUNI, false, true},
      {"UNI2KSSM", UNI2KSSM, UNItoKSSM, true, false},
      {"UNI2KSC", UNI2KSC, UNItoKSC, true, false},
      {"KSC2UNI", KSC2UNI, nullptr, false, true},
      {"UTF2UNI", UTF2UNI, nullptr, false, true},
      {"UNI2UTF", UNI2UTF, UNItoUTF, true, false},
      {"UTF2KSSM", UTF2KSSM, nullptr, false, false},
      {"KSSM2UTF", KSSM2UTF, KSSMtoUTF, false, false},
      {"UTF2KSC", UTF2KSC, nullptr, false, false},
      {"KSC2UTF", KSC2UTF, nullptr, false, false},
  };
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 random(20261213);
  for (int round = 0; round < 400; ++round) {
    std::size_t const length = random() % 40;
    std::string in;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly high bytes, some ASCII, never the terminator.
      unsigned const b = random() % 4 == 0 ? 0x20 + random() % 0x5F : 0x80 + random() % 0x80;
      in.push_back(static_cast<char>(b));
    }
    for (Pair const& k : kPairs) {
      // UNI text must have an even number of bytes, so an odd input loses its first byte before
      // the end pair is added.
      std::string const src =
          k.uni_in ? (in.size() % 2 ? in.substr(1) : in) + std::string(2, '\0') : in;
      // The bound is stated for the text alone, so the end pair is not counted. Empty input still
      // gets 4 bytes, enough for either kind of terminator.
      std::size_t const src_bytes = k.uni_in ? src.size() - 2 : src.size();
      std::vector<unsigned char> full(2 * src_bytes + 4);
      ASSERT_EQ(k.fn(U(src), full.data(), full.size()), full.data()) << k.name;
      // The used size includes the terminator, as that is what the capacity has to hold; one byte
      // less must therefore fail below.
      std::size_t const used = k.uni_out ? count_unicode_bytes(full.data()) + 2
                                         : std::strlen(reinterpret_cast<char*>(full.data())) + 1;
      std::vector<unsigned char> exact(used);
      ASSERT_EQ(k.fn(U(src), exact.data(), used), exact.data()) << k.name;
      ASSERT_TRUE(std::equal(exact.begin(), exact.end(), full.begin())) << k.name;
      std::vector<unsigned char> short_by_one(used - 1);
      ASSERT_EQ(k.fn(U(src), short_by_one.data(), used - 1), nullptr) << k.name;
      if (k.in_place != nullptr) {
        std::vector<unsigned char> buf(src.begin(), src.end());
        buf.push_back(0);
        // Grows the buffer to the result size when the output is longer than the input, but never
        // cuts the input when the output is shorter.
        buf.resize(std::max(buf.size(), used));
        ASSERT_EQ(k.in_place(buf.data(), buf.size()), buf.data()) << k.name;
        ASSERT_TRUE(std::equal(exact.begin(), exact.end(), buf.begin())) << k.name;
      }
    }
  }
}

}  // namespace
}  // namespace korean
}  // namespace utility
}  // namespace varnel
