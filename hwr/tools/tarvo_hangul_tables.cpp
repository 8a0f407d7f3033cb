// Writes the Korean code tables of the Tarvo engine
// (hwr/src/tarvo/common/hangul_code_tables.cpp) from the system's iconv:
// the 2350 precomposed syllables of KS X 1001 in the standard's order, as the
// engine's 16-bit jamo codes, the start of each initial consonant's block in
// that list, and the Johab values of the initial, medial and final fields.
// Run once; the output is committed and the tests check it against iconv.
//
//   tarvo_hangul_tables <output.cpp>
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compatibility-jamo offsets (U+3130 + n) of the 19 initials and 27 finals in
// Unicode syllable order, and the medial values of the 21 vowels.
constexpr int kInitials[19] = {1, 2, 4, 7, 8, 9, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
constexpr int kMedials[21] = {2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23, 26, 27, 28};
constexpr int kFinals[28] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14,
                             15, 16, 17, 18, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30};

// Converts bytes from one encoding to another; empty when iconv refuses.
std::string Convert(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "iconv_open %s -> %s: %s\n", from, to, std::strerror(errno));
    return {};
  }
  std::string src = in;
  char out[16];
  char* inp = src.data();
  size_t inleft = src.size();
  char* outp = out;
  size_t outleft = sizeof(out);
  const size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || inleft != 0) return {};
  return std::string(out, static_cast<size_t>(outp - out));
}

std::string Utf16Be(uint16_t c) {
  return std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
}

int Code16(const std::string& bytes) {
  if (bytes.size() != 2) return -1;
  return (static_cast<uint8_t>(bytes[0]) << 8) | static_cast<uint8_t>(bytes[1]);
}

uint16_t JamoCodeOfSyllable(uint16_t c) {
  const int s = c - 0xAC00;
  return static_cast<uint16_t>(0x8000 | kInitials[s / 588] << 10 | kMedials[(s % 588) / 28] << 5 |
                               kFinals[s % 28]);
}

void WriteTable(FILE* f, const char* decl, const uint16_t* values, size_t n, int per_line) {
  std::fprintf(f, "%s = {", decl);
  for (size_t i = 0; i < n; ++i) {
    std::fprintf(f, "%s0x%04X,", i % static_cast<size_t>(per_line) == 0 ? "\n    " : " ", values[i]);
  }
  std::fprintf(f, "\n};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
    return 2;
  }
  // KS X 1001 syllables: rows 0xB0..0xC8, columns 0xA1..0xFE.
  std::vector<uint16_t> ksc;
  for (int lead = 0xB0; lead <= 0xC8; ++lead) {
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
      const int u = Code16(Convert("UTF-16BE", "EUC-KR", bytes));
      if (u < 0xAC00 || u > 0xD7A3) {
        std::fprintf(stderr, "EUC-KR %02X%02X is no syllable\n", lead, trail);
        return 1;
      }
      ksc.push_back(JamoCodeOfSyllable(static_cast<uint16_t>(u)));
    }
  }
  if (ksc.size() != 2350) return 1;
  for (size_t i = 1; i < ksc.size(); ++i) {
    if (ksc[i] <= ksc[i - 1]) {
      std::fprintf(stderr, "KS X 1001 order is not ascending at %zu\n", i);
      return 1;
    }
  }
  // Start of the block of each initial value: the first index whose initial
  // is at least that value (entry 31 = the list's end).
  std::array<uint16_t, 32> start{};
  for (int v = 0; v < 32; ++v) {
    size_t k = 0;
    while (k < ksc.size() && ((ksc[k] >> 10) & 0x1F) < v) ++k;
    start[static_cast<size_t>(v)] = static_cast<uint16_t>(k);
  }
  // Johab field values by the engine's field value, read from iconv's Johab
  // code of syllables that vary one field. Empty fields take the fill values.
  std::array<uint16_t, 32> ji{}, jm{}, jf{};
  ji[0] = 1;
  jm[0] = 2;
  jf[0] = 1;
  for (int i = 0; i < 19; ++i) {
    const int j = Code16(Convert("JOHAB", "UTF-16BE", Utf16Be(static_cast<uint16_t>(0xAC00 + i * 588))));
    if (j < 0) return 1;
    ji[static_cast<size_t>(kInitials[i])] = static_cast<uint16_t>((j >> 10) & 0x1F);
  }
  for (int m = 0; m < 21; ++m) {
    const int j = Code16(Convert("JOHAB", "UTF-16BE", Utf16Be(static_cast<uint16_t>(0xAC00 + m * 28))));
    if (j < 0) return 1;
    jm[static_cast<size_t>(kMedials[m])] = static_cast<uint16_t>((j >> 5) & 0x1F);
  }
  for (int t = 1; t < 28; ++t) {
    const int j = Code16(Convert("JOHAB", "UTF-16BE", Utf16Be(static_cast<uint16_t>(0xAC00 + t))));
    if (j < 0) return 1;
    jf[static_cast<size_t>(kFinals[t])] = static_cast<uint16_t>(j & 0x1F);
  }

  FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(f,
               "// Korean code tables of the engine, written by hwr/tools/tarvo_hangul_tables.cpp\n"
               "// from the system's iconv (EUC-KR and JOHAB). Do not edit; run the tool again.\n"
               "#include \"hwr/src/tarvo/common/hangul.h\"\n\n"
               "namespace tarvo {\n\n");
  WriteTable(f, "// The 2350 KS X 1001 syllables as jamo codes, in the standard's order.\n"
                "const uint16_t kHangulKscSyllables[kHangulKscSyllableCount]",
             ksc.data(), ksc.size(), 10);
  WriteTable(f, "// First index in kHangulKscSyllables of each initial value's block.\n"
                "const uint16_t kHangulKscInitialStart[32]",
             start.data(), start.size(), 8);
  WriteTable(f, "// Johab initial, medial and final field values by the jamo code's field value.\n"
                "const uint16_t kHangulJohabInitial[32]",
             ji.data(), ji.size(), 8);
  WriteTable(f, "const uint16_t kHangulJohabMedial[32]", jm.data(), jm.size(), 8);
  WriteTable(f, "const uint16_t kHangulJohabFinal[32]", jf.data(), jf.size(), 8);
  std::fprintf(f, "}  // namespace tarvo\n");
  std::fclose(f);
  return 0;
}
