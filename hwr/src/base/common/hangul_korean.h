#ifndef HWR_SRC_BASE_COMMON_HANGUL_KOREAN_H_
#define HWR_SRC_BASE_COMMON_HANGUL_KOREAN_H_

// Korean text between four byte encodings:
//   KSC   KS C 5601 (Wansung) extended to all 11,172 syllables as the Unified
//         Hangul Code of code page 949: ASCII bytes and (lead, trail) pairs.
//   KSSM  Johab (KS X 1001 annex 3): ASCII bytes and big-endian 16-bit codes
//         with bit 15 set, bits 14..10 initial, 9..5 medial, 4..0 final code.
//   UNI   UTF-16 code units as big-endian byte pairs ended by 0x00 0x00; the
//         functions ending in _2 use 16-bit units in machine order ended by 0.
//   UTF   UTF-8.
// Byte strings are zero-terminated. Nothing here fails on content: pairs
// without a mapping become "??", KS C 5601 symbols without an ASCII stand-in
// two blanks, Johab symbols without a KS C 5601 symbol the filler 0xA4D4.
//
// Every string conversion takes the capacity of the buffer it writes (bytes,
// or units for the _2 forms) and never writes past it. It returns the written
// buffer, or null (the _2 counts: -1) when the result does not fit; the
// destination then holds an empty string and an in-place buffer is left as it
// was. A buffer of twice the input length plus four bytes always suffices.
// A lead byte right before the terminating zero is never paired with it, and
// an in-place buffer whose text does not end within its capacity is refused.

#include <cstddef>
#include <string>

namespace varnel {
namespace utility {
namespace korean {

// Single codes. hi and lo are the two bytes of a pair.
// Johab code of the Wansung syllable (hi, lo); 0 unless hi is 0xB0..0xC8 and
// lo 0xA1..0xFE.
unsigned short KSSMcode(unsigned char hi, unsigned char lo);
// Two-byte ASCII stand-in of the KS C 5601 symbol (hi, lo) (Johab code for the
// jamo of row 0xA4); 0 unless hi is 0xA1..0xAC and lo 0xA1..0xFE.
unsigned short KSSMsymbol(unsigned char hi, unsigned char lo);
// Code page 949 code of a Johab code 0x8861..0xD3BD (0x3F3F when it has none);
// 0 outside that range.
unsigned short KSC_code_ALL(unsigned short code);
// As KSC_code_ALL, but 0 unless the result is a Wansung syllable.
unsigned short KSC_code(unsigned short code);
// KS C 5601 symbol of a Johab symbol code 0xD931..0xDEF1 (0xA4D4 when none);
// 0 outside that range.
unsigned short KSCsymbol(unsigned short code);

bool isKSC5601S(unsigned char hi);                         // 0xA1..0xAC, symbol rows
bool isKSC5601H(unsigned char hi);                         // 0xB0..0xC8, syllable rows
bool isKSC5601L(unsigned char lo);                         // 0xA1..0xFE
bool isKSC5601_XTND1(unsigned char hi, unsigned char lo);  // 0x81..0xA0 x 0x41..0xFE
bool isKSC5601_XTND2(unsigned char hi, unsigned char lo);  // 0xA1..0xC6 x 0x41..0xA0
bool is_KSCODE_11172(unsigned char hi, unsigned char lo);
// True when the Johab code (hi, lo) is one of the 2,350 Wansung syllables.
bool is_KSC5601_code(unsigned char hi, unsigned char lo);

// UTF-16 unit of a Johab code: a syllable, or a compatibility jamo for the
// codes with fill fields (the filler U+3164 for unassigned jamo codes).
unsigned short kssm2uni(unsigned short code);
// Johab code of a UTF-16 unit: syllables and compatibility jamo; 0x3F3F ("??")
// for anything else.
unsigned short uni2kssm(unsigned short unit);

// One pair: convert the Johab pair at p in place to a big-endian UTF-16 pair,
// or from src to dst, or from src to *out; each returns the input position + 2.
unsigned char* kssm2uni_2(unsigned char* p);
const unsigned char* kssm2uni_3(const unsigned char* src, unsigned char* dst);
const unsigned char* kssm2uni_4(const unsigned char* src, unsigned short* out);
// The reverse for one big-endian UTF-16 pair or unit.
unsigned char* uni2kssm_2(unsigned char* p);
const unsigned char* uni2kssm_3(const unsigned char* src, unsigned char* dst);
void uni2kssm_4(unsigned short unit, unsigned char* out);
// The big-endian pair at src as three UTF-8 bytes at dst; returns dst + 3.
unsigned char* uni2utf(const unsigned char* src, unsigned char* dst);

// The low 16 bits of c with their two bytes swapped.
unsigned short ReorderByte(unsigned int c);
// c when c <= 0x7E, else ReorderByte(c).
unsigned int ReorderByteToUnicode(unsigned int c);
// Bytes before the first 0x00 0x00 pair, stepping by pairs.
std::size_t count_unicode_bytes(const unsigned char* p);

// String conversions. The two-argument forms convert in place.
unsigned char* KSC2KSSM(const unsigned char* src, unsigned char* dst, std::size_t dst_size);
unsigned char* KSCtoKSSM(unsigned char* buf, std::size_t buf_size);
unsigned char* KSSM2KSC(const unsigned char* src, unsigned char* dst, std::size_t dst_size);
unsigned char* KSSMtoKSC(unsigned char* buf, std::size_t buf_size);
unsigned char* KSSM2UNI(const unsigned char* src, unsigned char* dst, std::size_t dst_size);
unsigned char* KSSMtoUNI(unsigned char* buf, std::size_t buf_size);
// Writes two 0 units at the end; returns the units written counting one of
// them, or -1 when dst_units is too small.
int KSSM2UNI_2(const unsigned char* src, unsigned short* dst, std::size_t dst_units);
unsigned char* UNI2KSSM(const unsigned char* src, unsigned char* dst, std::size_t dst_size);
unsigned char* UNItoKSSM(unsigned char* buf, std::size_t buf_size);
unsigned char* UNI2KSSM_2(const unsigned short* src, unsigned char* dst, std::size_t dst_size);
unsigned char* UNI2KSC(const unsigned char* src, unsigned char* dst, std::size_t dst_size);
unsigned char* UNItoKSC(unsigned char* buf, std::size_t buf_size);
unsigned char* UNI2KSC_2(const unsigned short* src, unsigned char* dst, std::size_t dst_size);
unsigned char* KSC2UNI(const unsigned char* src, unsigned char* dst, std::size_t dst_size);
unsigned char* KSCtoUNI(unsigned char* buf, std::size_t buf_size);
// Converts src to KSSM in place first (src is changed), then as KSSM2UNI_2.
int KSC2UNI_2(unsigned char* src, unsigned short* dst, std::size_t dst_units);
unsigned char* UTF2UNI(const unsigned char* src, unsigned char* dst, std::size_t dst_size);
unsigned char* UNI2UTF(const unsigned char* src, unsigned char* dst, std::size_t dst_size);
unsigned char* UNItoUTF(unsigned char* buf, std::size_t buf_size);
unsigned char* UTF2KSSM(const unsigned char* src, unsigned char* dst, std::size_t dst_size);
unsigned char* KSSM2UTF(const unsigned char* src, unsigned char* dst, std::size_t dst_size);
unsigned char* KSSMtoUTF(unsigned char* buf, std::size_t buf_size);
unsigned char* UTF2KSC(const unsigned char* src, unsigned char* dst, std::size_t dst_size);
unsigned char* KSC2UTF(const unsigned char* src, unsigned char* dst, std::size_t dst_size);
unsigned char* KSCtoUTF(unsigned char* buf, std::size_t buf_size);

// Wide text to KS C 5601 bytes (code page 949). Characters above U+FFFF have
// no KS C 5601 form and become "??". Always returns 0.
struct ConvertUnicodeToKcs5601 {
  int operator()(std::wstring const& in, std::string* out) const;
};

// KS C 5601 bytes (code page 949) to wide text. Always returns 0.
struct ConvertKcs5601ToUnicode {
  int operator()(std::string const& in, std::wstring* out) const;
};

}  // namespace korean
}  // namespace utility
}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_HANGUL_KOREAN_H_
