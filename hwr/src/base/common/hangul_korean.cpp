/*
 * Converts text between KSC bytes, KSSM (Johab) bytes, UNI (big-endian byte pairs) and UTF-8.
 * Stage functions walk a zero-terminated source and write through a bounded Sink. KSSM is the
 * bridge between KSC and the Unicode forms, so conversions between those run through it, with
 * Scratch holding the text in between. Into serves calls with a separate destination, InPlace
 * those that overwrite their source. Single characters are mapped by table or by arithmetic on the
 * three 5-bit fields of a Johab code, and two functors at the end wrap the conversions for
 * standard strings.
 */
#include "hwr/src/base/common/hangul_korean.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "hwr/src/base/common/hangul_korean_tables.h"

namespace varnel {
namespace utility {
namespace korean {

namespace {

using tables::kUnmapped;

constexpr unsigned short kFiller = 0x3164;  // Hangul filler
constexpr unsigned short kSyllableStart = 0xAC00;
constexpr unsigned short kJamoStart = 0x3131;
constexpr unsigned short kJamoLast = 0x3163;
constexpr unsigned short kReplacementUnit = 0xFFFD;

// Compatibility jamo of the Johab initial codes 2..20, medial codes 3..29 and
// final codes 2..29 (the filler in the unassigned medial slots and final 18).
constexpr unsigned short kInitialJamo[21] = {
    kFiller, kFiller, 0x3131, 0x3132, 0x3134, 0x3137, 0x3138, 0x3139, 0x3141, 0x3142, 0x3143,
    0x3145,  0x3146,  0x3147, 0x3148, 0x3149, 0x314A, 0x314B, 0x314C, 0x314D, 0x314E};
// Subscripts are raw field values. Codes 8, 9, 16, 17, 24 and 25 hold no vowel, and their filler
// entries keep the later vowels at the right index.
constexpr unsigned short kMedialJamo[30] = {
    kFiller, kFiller, kFiller, 0x314F, 0x3150,  0x3151,  0x3152,  0x3153,  kFiller, kFiller,
    0x3154,  0x3155,  0x3156,  0x3157, 0x3158,  0x3159,  kFiller, kFiller, 0x315A,  0x315B,
    0x315C,  0x315D,  0x315E,  0x315F, kFiller, kFiller, 0x3160,  0x3161,  0x3162,  0x3163};
constexpr unsigned short kFinalJamo[30] = {
    kFiller, kFiller, 0x3131, 0x3132, 0x3133, 0x3134, 0x3135, 0x3136, 0x3137,  0x3139,
    0x313A,  0x313B,  0x313C, 0x313D, 0x313E, 0x313F, 0x3140, 0x3141, kFiller, 0x3142,
    0x3144,  0x3145,  0x3146, 0x3147, 0x3148, 0x314A, 0x314B, 0x314C, 0x314D,  0x314E};

template <std::size_t N>
unsigned short JamoOf(unsigned short const (&table)[N], unsigned code) {
  // A 5-bit field can reach 31, beyond the end of these tables, so the larger codes give the
  // filler as well.
  return code < N ? table[code] : kFiller;
}

// Bounded writer: never stores past the capacity, remembers an overflow.
class Sink {
 public:
  Sink(unsigned char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  void Put(unsigned v) {
    if (size_ < capacity_) {
      buffer_[size_] = static_cast<unsigned char>(v);
    } else {
      overflow_ = true;
    }
    // Counted even when the byte was dropped, so size() is the length that the whole result would
    // need.
    ++size_;
  }
  void PutPair(unsigned v) {
    Put(v >> 8);
    Put(v & 0xFF);
  }
  bool ok() const { return !overflow_; }
  std::size_t size() const { return size_; }

 private:
  unsigned char* buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  bool overflow_ = false;
};

// Scratch buffer for a stage whose result feeds another stage. Every stage
// writes at most two bytes per input byte plus its terminator.
struct Scratch {
  // ASCII turned into UNI is the tight case: n bytes become 2 * n plus a two-byte terminator.
  explicit Scratch(std::size_t input_bytes) : bytes(2 * input_bytes + 4, 0) {}
  Sink sink() { return Sink(bytes.data(), bytes.size()); }
  std::vector<unsigned char> bytes;
};

std::size_t ByteLength(const unsigned char* s) {
  return std::strlen(reinterpret_cast<const char*>(s));
}

inline unsigned Pair(const unsigned char* p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }

// Finishes a conversion into a caller's buffer: the buffer, or null with an
// empty string in it when the result did not fit.
unsigned char* Finish(Sink const& sink, unsigned char* dst, std::size_t dst_size) {
  if (sink.ok()) return dst;
  // The bytes that did fit are already stored, so without this the caller would find a cut-off
  // text in dst.
  if (dst_size > 0) dst[0] = 0;
  return nullptr;
}

// Length of the text in an in-place buffer, found within its capacity: bytes
// before the zero byte, or (UNI text) before the 0x00 0x00 pair. False when the
// text is not terminated inside the buffer.
bool LengthWithin(const unsigned char* buf, std::size_t buf_size, bool uni, std::size_t* length) {
  if (!uni) {
    const void* const end = std::memchr(buf, 0, buf_size);
    if (end == nullptr) return false;
    *length = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - buf);
    return true;
  }
  // Steps by whole units: in 0x31 0x00 0x00 0x41 the two zeros belong to different units and do
  // not end the text. An odd last byte is not examined.
  for (std::size_t i = 0; i + 1 < buf_size; i += 2) {
    if (buf[i] == 0 && buf[i + 1] == 0) {
      *length = i;
      return true;
    }
  }
  return false;
}

// Runs a stage on `buf` into scratch space and copies the result over `buf`
// when it fits in `buf_size`; `growth` is the largest ratio of the stage's
// result to its input (1 or 2, on top of the scratch's own factor of two).
template <typename Stage>
unsigned char* InPlace(unsigned char* buf, std::size_t buf_size, bool uni_input, std::size_t growth,
                       Stage stage) {
  std::size_t length = 0;
  // Settled before the stage runs, because a stage stops at the terminator and knows no other
  // bound on its input.
  if (!LengthWithin(buf, buf_size, uni_input, &length)) return nullptr;
  Scratch scratch(growth * length + 2);
  Sink sink = scratch.sink();
  stage(buf, &sink);
  // Nothing has been written to buf yet, so a result that is too long leaves the original text
  // intact. The size includes the terminator that the stage wrote.
  if (!sink.ok() || sink.size() > buf_size) return nullptr;
  std::memcpy(buf, scratch.bytes.data(), sink.size());
  return buf;
}

// KSC -> KSSM. A lead byte before the terminator becomes "??" (two_marks) or
// one '?' (the in-place form).
void KscToKssm(const unsigned char* src, Sink* out, bool two_marks) {
  const unsigned char* p = src;
  while (*p != 0) {
    unsigned char const hi = p[0];
    if (hi < 0x80) {
      out->Put(hi);
      ++p;
      continue;
    }
    unsigned char const lo = p[1];
    // p[0] is not zero, so p[1] is at most the terminator. Stepping two bytes from here would jump
    // over it.
    if (lo == 0) {
      out->Put('?');
      if (two_marks) out->Put('?');
      break;
    }
    unsigned value = kUnmapped;
    // The four areas do not overlap: the first extension has lead bytes up to 0xA0, the second has
    // trail bytes up to 0xA0, and the other two need a trail byte from 0xA1 on. The row widths are
    // the trail byte counts, 0xFE - 0x41 + 1 = 190 and 0xA0 - 0x41 + 1 = 96. A pair outside these
    // areas still consumes two bytes and gives kUnmapped.
    if (isKSC5601_XTND1(hi, lo)) {
      value = tables::kExtension1ToKssm[(hi - 0x81) * 190 + (lo - 0x41)];
    } else if (isKSC5601_XTND2(hi, lo)) {
      value = tables::kExtension2ToKssm[(hi - 0xA1) * 96 + (lo - 0x41)];
    } else if (isKSC5601L(lo) && isKSC5601H(hi)) {
      value = KSSMcode(hi, lo);
    } else if (isKSC5601L(lo) && isKSC5601S(hi)) {
      value = KSSMsymbol(hi, lo);
    }
    out->PutPair(value);
    p += 2;
  }
  out->Put(0);
}

// KSC code of a Johab jamo code that lies below the syllable table.
unsigned KscOfLowJamo(unsigned code) {
  // 0x8441 has the fields 1, 2 and 1, which means that initial, medial and final are all absent.
  if (code == 0x8441) return tables::kKscFiller;
  // Searches backwards through the table that uni2kssm indexes from U+3131. The KSC jamo run in
  // the same order from 0xA4A1, so a match at j = 3 gives 0xA4A4.
  for (unsigned j = 0; j < tables::kJamoToKssm.size(); ++j) {
    if (tables::kJamoToKssm[j] == code) return 0xA4A1 + j;
  }
  return kUnmapped;
}

// KSSM -> KSC. A lead byte before the terminator is dropped, or kept as it is
// by the in-place form.
void KssmToKsc(const unsigned char* src, Sink* out, bool keep_last_lead) {
  const unsigned char* p = src;
  while (*p != 0) {
    if (p[0] < 0x80) {
      out->Put(p[0]);
      ++p;
      continue;
    }
    if (p[1] == 0) {
      if (keep_last_lead) out->Put(p[0]);
      break;
    }
    unsigned const code = Pair(p);
    unsigned value = kUnmapped;
    // 0x8861 has the fields 2, 3, 1 (U+AC00) and 0xD3BD has 20, 29, 29 (U+D7A3). Bare initials
    // from field value 3 on, such as 0x8C41, fall inside this range and are answered by its table,
    // so the jamo search is left with the codes below it. Codes between the two ranges or above
    // 0xDEF1 stay unmapped.
    if (code >= 0x8861 && code <= 0xD3BD) {
      value = KSC_code_ALL(static_cast<unsigned short>(code));
    } else if (code >= 0xD931 && code <= 0xDEF1) {
      value = KSCsymbol(static_cast<unsigned short>(code));
    } else if (code < 0x8861) {
      value = KscOfLowJamo(code);
    }
    out->PutPair(value);
    p += 2;
  }
  out->Put(0);
}

// KSSM -> one UTF-16 unit per character, handed to `emit`; a lead byte before
// the terminator is dropped.
template <typename Emit>
void KssmUnits(const unsigned char* src, Emit emit) {
  // No terminator is emitted; the callers add their own, since one writes byte pairs and another
  // counts units.
  const unsigned char* p = src;
  while (*p != 0) {
    if (p[0] < 0x80) {
      emit(p[0]);
      ++p;
      continue;
    }
    if (p[1] == 0) break;
    emit(kssm2uni(static_cast<unsigned short>(Pair(p))));
    p += 2;
  }
}

void KssmToUni(const unsigned char* src, Sink* out) {
  KssmUnits(src, [out](unsigned unit) { out->PutPair(unit); });
  out->PutPair(0);
}

// One UTF-16 unit -> KSSM bytes. Units U+0001..U+007F stay single bytes; the
// rest, U+0080..U+00FF included, become a Johab pair or "??", so that no
// stray byte of 0x80 or more can pair up with the next character.
void UnitToKssm(unsigned unit, Sink* out) {
  if (unit < 0x80) {
    out->Put(unit);
  } else {
    out->PutPair(uni2kssm(static_cast<unsigned short>(unit)));
  }
}

void UniToKssm(const unsigned char* src, Sink* out) {
  // The text ends at a whole zero unit. A single zero byte, such as the high byte of 0x00 0x41,
  // does not stop the loop.
  for (const unsigned char* p = src; Pair(p) != 0; p += 2) UnitToKssm(Pair(p), out);
  out->Put(0);
}

void UniUnitsToKssm(const unsigned short* src, Sink* out) {
  for (const unsigned short* p = src; *p != 0; ++p) UnitToKssm(*p, out);
  out->Put(0);
}

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// UTF-8 -> UNI. Valid one- to three-byte sequences give their unit; a valid
// four-byte sequence (beyond UTF-16 units) gives U+FFFD. Any other byte of 0x80
// or more is copied with the byte after it as one pair, unless it is the last
// byte, which is dropped.
void UtfToUni(const unsigned char* src, Sink* out) {
  const unsigned char* p = src;
  while (*p != 0) {
    unsigned char const b = p[0];
    if (b < 0x80) {
      out->PutPair(b);
      ++p;
      continue;
    }
    // 0xC0 and 0xC1 are left out because they could start only overlong forms. The tests run left
    // to right and zero is not a continuation byte, so the sequence checks here and below do not
    // read past the terminator.
    if (b >= 0xC2 && b <= 0xDF && IsContinuation(p[1])) {
      out->PutPair(((b & 0x1Fu) << 6) | (p[1] & 0x3Fu));
      p += 2;
      continue;
    }
    if (b >= 0xE0 && b <= 0xEF && IsContinuation(p[1]) && IsContinuation(p[2])) {
      // 0xED 0x95 0x9C gives 0xD000 | 0x540 | 0x1C = U+D55C.
      unsigned const unit = ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      // Overlong forms and surrogates are not UTF-8.
      if (unit >= 0x800 && (unit < 0xD800 || unit > 0xDFFF)) {
        out->PutPair(unit);
        p += 3;
        continue;
      }
    }
    if (b >= 0xF0 && b <= 0xF4 && IsContinuation(p[1]) && IsContinuation(p[2]) &&
        IsContinuation(p[3])) {
      unsigned const cp =
          ((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        out->PutPair(kReplacementUnit);
        p += 4;
        continue;
      }
    }
    // Malformed input ends up here: 0xC3 0x41 becomes the single unit 0xC341. Of a rejected longer
    // sequence two bytes are consumed, and scanning resumes at the third.
    if (p[1] == 0) break;
    out->Put(b);
    out->Put(p[1]);
    p += 2;
  }
  out->PutPair(0);
}

void PutUtf8(unsigned unit, Sink* out) {
  if (unit < 0x80) {
    out->Put(unit);
  } else if (unit < 0x800) {
    // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    out->Put(0xC0 | (unit >> 6));
    out->Put(0x80 | (unit & 0x3F));
  } else {
    out->Put(0xE0 | (unit >> 12));
    out->Put(0x80 | ((unit >> 6) & 0x3F));
    out->Put(0x80 | (unit & 0x3F));
  }
}

void UniToUtf(const unsigned char* src, Sink* out) {
  for (const unsigned char* p = src; Pair(p) != 0; p += 2) PutUtf8(Pair(p), out);
  out->Put(0);
}

// Two stages through scratch space; the second writes into `out`.
template <typename First, typename Second>
void Chain(const unsigned char* src, std::size_t scratch_bytes, First first, Second second,
           Sink* out) {
  // scratch_bytes must be at least the byte length of src. The second stage relies on the
  // terminator that the first one writes, and that fits only with enough room.
  Scratch scratch(scratch_bytes);
  Sink sink = scratch.sink();
  first(src, &sink);
  second(static_cast<const unsigned char*>(scratch.bytes.data()), out);
}

// Into, InPlace and Chain call a stage with source and sink alone, so these four bind the flag for
// a lone last lead byte. The in-place variants turn that byte into exactly one byte, which keeps
// the text from growing.
void KscToKssmDst(const unsigned char* s, Sink* o) { KscToKssm(s, o, true); }
void KscToKssmInPlace(const unsigned char* s, Sink* o) { KscToKssm(s, o, false); }
void KssmToKscDst(const unsigned char* s, Sink* o) { KssmToKsc(s, o, false); }
void KssmToKscInPlace(const unsigned char* s, Sink* o) { KssmToKsc(s, o, true); }

// Converts into a caller's buffer with one stage.
template <typename Stage>
unsigned char* Into(const unsigned char* src, unsigned char* dst, std::size_t dst_size,
                    Stage stage) {
  // The stage writes while it is still reading, so src and dst must not overlap. The capacity
  // bounds dst alone; src has to carry its terminator.
  Sink sink(dst, dst_size);
  stage(src, &sink);
  return Finish(sink, dst, dst_size);
}

}  // namespace

unsigned short KSSMcode(unsigned char hi, unsigned char lo) {
  if (!isKSC5601H(hi) || !isKSC5601L(lo)) return 0;
  // A row holds the 94 trail bytes 0xA1..0xFE: 0xB0A1 is entry 0 and 0xB1A1 is entry 94.
  return tables::kWansungToKssm[(hi - 0xB0) * 94 + (lo - 0xA1)];
}

unsigned short KSSMsymbol(unsigned char hi, unsigned char lo) {
  if (!isKSC5601S(hi) || !isKSC5601L(lo)) return 0;
  return tables::kKscSymbolToKssm[(hi - 0xA1) * 94 + (lo - 0xA1)];
}

unsigned short KSC_code_ALL(unsigned short code) {
  if (code < 0x8861 || code > 0xD3BD) return 0;
  // The code is the index, without splitting its fields, so the table spans all 19293 values of
  // the range, including those that form no syllable.
  return tables::kKssmToKsc[code - 0x8861];
}

unsigned short KSC_code(unsigned short code) {
  unsigned short const ksc = KSC_code_ALL(code);
  // Keeps results in the 25 basic rows only. A KSC code in an extension area has a lead byte
  // outside 0xB0..0xC8 or a trail byte below 0xA1 and gives 0, whereas KSC_code_ALL returns it.
  return (isKSC5601H(static_cast<unsigned char>(ksc >> 8)) &&
          isKSC5601L(static_cast<unsigned char>(ksc & 0xFF)))
             ? ksc
             : 0;
}

unsigned short KSCsymbol(unsigned short code) {
  if (code < 0xD931 || code > 0xDEF1) return 0;
  return tables::kKssmSymbolToKsc[code - 0xD931];
}

bool isKSC5601S(unsigned char hi) { return hi >= 0xA1 && hi <= 0xAC; }
bool isKSC5601H(unsigned char hi) { return hi >= 0xB0 && hi <= 0xC8; }
bool isKSC5601L(unsigned char lo) { return lo >= 0xA1 && lo <= 0xFE; }
bool isKSC5601_XTND1(unsigned char hi, unsigned char lo) {
  return hi >= 0x81 && hi <= 0xA0 && lo >= 0x41 && lo <= 0xFE;
}
bool isKSC5601_XTND2(unsigned char hi, unsigned char lo) {
  return hi >= 0xA1 && hi <= 0xC6 && lo >= 0x41 && lo <= 0xA0;
}
bool is_KSCODE_11172(unsigned char hi, unsigned char lo) {
  return isKSC5601H(hi) || isKSC5601_XTND1(hi, lo) || isKSC5601_XTND2(hi, lo);
}
bool is_KSC5601_code(unsigned char hi, unsigned char lo) {
  // The two bytes are looked up as a Johab code, not as a KSC one: the result tells whether that
  // code has a KSC form among the basic syllables.
  return KSC_code(static_cast<unsigned short>((hi << 8) | lo)) != 0;
}

unsigned short kssm2uni(unsigned short code) {
  unsigned const initial = (code >> 10) & 0x1F;
  unsigned const medial = (code >> 5) & 0x1F;
  unsigned const final = code & 0x1F;
  // Initial 1 and medial 2 mean that the part is absent, and the code then stands for a single
  // jamo. For a bare initial or medial the final field is ignored.
  if (initial == 1) {
    return medial == 2 ? JamoOf(kFinalJamo, final) : JamoOf(kMedialJamo, medial);
  }
  if (medial == 2) return JamoOf(kInitialJamo, initial);
  // Closes the gaps in the medial codes: 3..7 become 0..4, 10..15 become 5..10, 18..23 become
  // 11..16 and 26..29 become 17..20.
  unsigned const v = medial <= 7    ? medial - 3
                     : medial <= 15 ? medial - 5
                     : medial <= 23 ? medial - 7
                                    : medial - 9;
  // Final code 18 is unassigned, so codes from 19 on shift by one more. 0xD065 has the fields 20,
  // 3 and 5, which gives 0xAC00 + 18 * 588 + 0 * 28 + 4 = U+D55C.
  unsigned const t = final <= 17 ? final - 1 : final - 2;
  // Fields outside the Johab ranges are not rejected; the sum wraps in 16 bits.
  return static_cast<unsigned short>(kSyllableStart + (initial - 2) * 588 + v * 28 + t);
}

unsigned short uni2kssm(unsigned short unit) {
  if (unit >= kJamoStart && unit <= kJamoLast) return tables::kJamoToKssm[unit - kJamoStart];
  if (unit >= kSyllableStart && unit <= 0xD7A3) {
    unsigned const s = unit - kSyllableStart;
    unsigned const initial = s / 588;
    unsigned const medial = (s % 588) / 28;
    unsigned const final = s % 28;
    // Reopens the gaps that kssm2uni closes. U+D55C splits into 18, 0 and 4, which become 20, 3
    // and 5 and pack as 0x8000 | 0x5000 | 0x60 | 5 = 0xD065.
    unsigned const m = medial <= 4    ? medial + 3
                       : medial <= 10 ? medial + 5
                       : medial <= 16 ? medial + 7
                                      : medial + 9;
    unsigned const f = final <= 16 ? final + 1 : final + 2;
    return static_cast<unsigned short>(0x8000 | ((initial + 2) << 10) | (m << 5) | f);
  }
  // ASCII units end here too, which is why UnitToKssm handles values below 0x80 before calling
  // this function.
  return kUnmapped;
}

unsigned char* kssm2uni_2(unsigned char* p) {
  // Passing p twice works because both source bytes are combined into one code before either
  // destination byte is stored.
  kssm2uni_3(p, p);
  return p + 2;
}

const unsigned char* kssm2uni_3(const unsigned char* src, unsigned char* dst) {
  unsigned short const unit = kssm2uni(static_cast<unsigned short>(Pair(src)));
  dst[0] = static_cast<unsigned char>(unit >> 8);  // 0x31 for a jamo
  dst[1] = static_cast<unsigned char>(unit & 0xFF);
  return src + 2;
}

const unsigned char* kssm2uni_4(const unsigned char* src, unsigned short* out) {
  *out = kssm2uni(static_cast<unsigned short>(Pair(src)));
  return src + 2;
}

unsigned char* uni2kssm_2(unsigned char* p) {
  // The unit is likewise read completely before uni2kssm_4 stores its two bytes over it.
  uni2kssm_3(p, p);
  return p + 2;
}

const unsigned char* uni2kssm_3(const unsigned char* src, unsigned char* dst) {
  uni2kssm_4(static_cast<unsigned short>(Pair(src)), dst);
  return src + 2;
}

void uni2kssm_4(unsigned short unit, unsigned char* out) {
  unsigned short const code = uni2kssm(unit);
  out[0] = static_cast<unsigned char>(code >> 8);
  out[1] = static_cast<unsigned char>(code & 0xFF);
}

unsigned char* uni2utf(const unsigned char* src, unsigned char* dst) {
  // Writes three bytes whatever the unit is, so the unit must be U+0800 or above to give valid
  // UTF-8: 0xD5 0x5C becomes 0xED 0x95 0x9C. No terminator is added.
  dst[0] = static_cast<unsigned char>(0xE0 | (src[0] >> 4));
  dst[1] = static_cast<unsigned char>(0x80 | ((src[0] & 0x0F) << 2) | (src[1] >> 6));
  dst[2] = static_cast<unsigned char>(0x80 | (src[1] & 0x3F));
  return dst + 3;
}

unsigned short ReorderByte(unsigned int c) {
  // Bits above the low 16 are dropped: 0x5CD5 becomes 0xD55C.
  return static_cast<unsigned short>(((c & 0xFF) << 8) | ((c >> 8) & 0xFF));
}

unsigned int ReorderByteToUnicode(unsigned int c) { return c <= 0x7E ? c : ReorderByte(c); }

std::size_t count_unicode_bytes(const unsigned char* p) {
  // Advances by whole units and leaves out the terminator, so the result is even.
  std::size_t n = 0;
  while (p[n] != 0 || p[n + 1] != 0) n += 2;
  return n;
}

unsigned char* KSC2KSSM(const unsigned char* src, unsigned char* dst, std::size_t dst_size) {
  return Into(src, dst, dst_size, KscToKssmDst);
}

unsigned char* KSCtoKSSM(unsigned char* buf, std::size_t buf_size) {
  return InPlace(buf, buf_size, false, 1,
                 [](const unsigned char* in, Sink* out) { KscToKssmInPlace(in, out); });
}

unsigned char* KSSM2KSC(const unsigned char* src, unsigned char* dst, std::size_t dst_size) {
  // A lone lead byte at the end is dropped here, while KSSMtoKSC keeps it.
  return Into(src, dst, dst_size, KssmToKscDst);
}

unsigned char* KSSMtoKSC(unsigned char* buf, std::size_t buf_size) {
  return InPlace(buf, buf_size, false, 1,
                 [](const unsigned char* in, Sink* out) { KssmToKscInPlace(in, out); });
}

unsigned char* KSSM2UNI(const unsigned char* src, unsigned char* dst, std::size_t dst_size) {
  return Into(src, dst, dst_size, KssmToUni);
}

unsigned char* KSSMtoUNI(unsigned char* buf, std::size_t buf_size) {
  return InPlace(buf, buf_size, false, 1,
                 [](const unsigned char* in, Sink* out) { KssmToUni(in, out); });
}

int KSSM2UNI_2(const unsigned char* src, unsigned short* dst, std::size_t dst_units) {
  std::size_t n = 0;
  bool fits = true;
  // KssmUnits takes the lambda by value. Its reference captures let that copy advance the same n
  // and fits that the calls below go on using.
  auto put = [&](unsigned unit) {
    if (n < dst_units) {
      dst[n] = static_cast<unsigned short>(unit);
    } else {
      fits = false;
    }
    ++n;
  };
  KssmUnits(src, put);
  // Two zero units are stored, but the result counts one of them: an ASCII letter and a syllable
  // bring n to 4, so dst needs four units and the result is 3.
  put(0);
  put(0);
  if (!fits) {
    if (dst_units > 0) dst[0] = 0;
    return -1;
  }
  return static_cast<int>(n - 1);
}

unsigned char* UNI2KSSM(const unsigned char* src, unsigned char* dst, std::size_t dst_size) {
  return Into(src, dst, dst_size, UniToKssm);
}

unsigned char* UNItoKSSM(unsigned char* buf, std::size_t buf_size) {
  return InPlace(buf, buf_size, true, 1,
                 [](const unsigned char* in, Sink* out) { UniToKssm(in, out); });
}

unsigned char* UNI2KSSM_2(const unsigned short* src, unsigned char* dst, std::size_t dst_size) {
  Sink sink(dst, dst_size);
  UniUnitsToKssm(src, &sink);
  return Finish(sink, dst, dst_size);
}

unsigned char* UNI2KSC(const unsigned char* src, unsigned char* dst, std::size_t dst_size) {
  Sink sink(dst, dst_size);
  Chain(src, count_unicode_bytes(src), UniToKssm, KssmToKscInPlace, &sink);
  return Finish(sink, dst, dst_size);
}

unsigned char* UNItoKSC(unsigned char* buf, std::size_t buf_size) {
  return InPlace(buf, buf_size, true, 1, [](const unsigned char* in, Sink* out) {
    Chain(in, count_unicode_bytes(in), UniToKssm, KssmToKscInPlace, out);
  });
}

unsigned char* UNI2KSC_2(const unsigned short* src, unsigned char* dst, std::size_t dst_size) {
  std::size_t units = 0;
  while (src[units] != 0) ++units;
  // A unit becomes at most two KSSM bytes, so this leaves ample room for the text and its
  // terminator.
  Scratch scratch(2 * units);
  Sink first = scratch.sink();
  UniUnitsToKssm(src, &first);
  Sink sink(dst, dst_size);
  KssmToKscInPlace(scratch.bytes.data(), &sink);
  return Finish(sink, dst, dst_size);
}

unsigned char* KSC2UNI(const unsigned char* src, unsigned char* dst, std::size_t dst_size) {
  Sink sink(dst, dst_size);
  // ASCII bytes double, and a lone last lead byte becomes two '?' units, so n source bytes can
  // need up to 2 * n + 4 bytes in dst.
  Chain(src, ByteLength(src), KscToKssmDst, KssmToUni, &sink);
  return Finish(sink, dst, dst_size);
}

unsigned char* KSCtoUNI(unsigned char* buf, std::size_t buf_size) {
  return InPlace(buf, buf_size, false, 1, [](const unsigned char* in, Sink* out) {
    Chain(in, ByteLength(in), KscToKssmInPlace, KssmToUni, out);
  });
}

// Overwrites src with its KSSM form on the way, so the caller's KSC text is gone afterwards.
// Return value and terminators are those of KSSM2UNI_2.
int KSC2UNI_2(unsigned char* src, unsigned short* dst, std::size_t dst_units) {
  // KSC -> KSSM never lengthens the text, so it always fits in place.
  KSCtoKSSM(src, ByteLength(src) + 1);
  return KSSM2UNI_2(src, dst, dst_units);
}

unsigned char* UTF2UNI(const unsigned char* src, unsigned char* dst, std::size_t dst_size) {
  return Into(src, dst, dst_size, UtfToUni);
}

unsigned char* UNI2UTF(const unsigned char* src, unsigned char* dst, std::size_t dst_size) {
  return Into(src, dst, dst_size, UniToUtf);
}

unsigned char* UNItoUTF(unsigned char* buf, std::size_t buf_size) {
  // Units from U+0800 on grow from two bytes to three, so the buffer may need spare room: two
  // syllables take 6 bytes as UNI with the terminator and 7 as UTF-8.
  return InPlace(buf, buf_size, true, 1,
                 [](const unsigned char* in, Sink* out) { UniToUtf(in, out); });
}

unsigned char* UTF2KSSM(const unsigned char* src, unsigned char* dst, std::size_t dst_size) {
  Sink sink(dst, dst_size);
  Chain(src, ByteLength(src), UtfToUni, UniToKssm, &sink);
  return Finish(sink, dst, dst_size);
}

unsigned char* KSSM2UTF(const unsigned char* src, unsigned char* dst, std::size_t dst_size) {
  Sink sink(dst, dst_size);
  Chain(src, ByteLength(src), KssmToUni, UniToUtf, &sink);
  return Finish(sink, dst, dst_size);
}

unsigned char* KSSMtoUTF(unsigned char* buf, std::size_t buf_size) {
  // The syllable 0x88 0x61 takes 3 bytes with its terminator and 4 as UTF-8, so a buffer of 3
  // returns null and stays unchanged.
  return InPlace(buf, buf_size, false, 2, [](const unsigned char* in, Sink* out) {
    Chain(in, ByteLength(in), KssmToUni, UniToUtf, out);
  });
}

unsigned char* UTF2KSC(const unsigned char* src, unsigned char* dst, std::size_t dst_size) {
  std::size_t const length = ByteLength(src);
  // Holds the KSSM text for the last stage; the UNI text before it lives in the scratch space
  // inside Chain.
  Scratch kssm(length);
  Sink first = kssm.sink();
  Chain(src, length, UtfToUni, UniToKssm, &first);
  Sink sink(dst, dst_size);
  KssmToKscInPlace(kssm.bytes.data(), &sink);
  return Finish(sink, dst, dst_size);
}

unsigned char* KSC2UTF(const unsigned char* src, unsigned char* dst, std::size_t dst_size) {
  std::size_t const length = ByteLength(src);
  Scratch kssm(length);
  Sink first = kssm.sink();
  KscToKssmDst(src, &first);
  Sink sink(dst, dst_size);
  Chain(kssm.bytes.data(), ByteLength(kssm.bytes.data()), KssmToUni, UniToUtf, &sink);
  return Finish(sink, dst, dst_size);
}

unsigned char* KSCtoUTF(unsigned char* buf, std::size_t buf_size) {
  return InPlace(buf, buf_size, false, 2, [](const unsigned char* in, Sink* out) {
    std::size_t const length = ByteLength(in);
    Scratch kssm(length);
    Sink first = kssm.sink();
    KscToKssmInPlace(in, &first);
    Chain(kssm.bytes.data(), ByteLength(kssm.bytes.data()), KssmToUni, UniToUtf, out);
  });
}

int ConvertUnicodeToKcs5601::operator()(std::wstring const& in, std::string* out) const {
  // UNI form of the text: each character's 16-bit unit, big-endian, up to the
  // first NUL character.
  std::vector<unsigned char> uni;
  uni.reserve(2 * in.size() + 2);
  for (wchar_t const c : in) {
    if (c == 0) break;
    // wchar_t can be wider than 16 bits. A larger value becomes U+FFFD, for which uni2kssm returns
    // kUnmapped.
    unsigned const unit =
        static_cast<std::uint32_t>(c) <= 0xFFFF ? static_cast<unsigned>(c) : kReplacementUnit;
    uni.push_back(static_cast<unsigned char>(unit >> 8));
    uni.push_back(static_cast<unsigned char>(unit & 0xFF));
  }
  // The UNI terminator is a whole zero unit, so both bytes are needed.
  uni.push_back(0);
  uni.push_back(0);
  // A unit gives at most two KSC bytes, so the result and its terminator fit and UNI2KSC does not
  // return null here.
  std::vector<unsigned char> ksc(2 * (in.size() + 1) + 4, 0);
  UNI2KSC(uni.data(), ksc.data(), ksc.size());
  out->assign(reinterpret_cast<const char*>(ksc.data()));
  return 0;
}

int ConvertKcs5601ToUnicode::operator()(std::string const& in, std::wstring* out) const {
  // An embedded NUL ends the converted text, although in.size() still counts the bytes behind it.
  const unsigned char* src = reinterpret_cast<const unsigned char*>(in.c_str());
  std::size_t const length = ByteLength(src);
  // The zero fill matters: the loop below can read beyond the converted text and must find zeros
  // there.
  std::vector<unsigned char> uni(4 * length + 8, 0);
  KSC2UNI(src, uni.data(), uni.size());
  out->clear();
  // One character per input byte, each 16-bit unit as the machine reads it
  // (little-endian) put back in order by ReorderByteToUnicode.
  for (std::size_t i = 0; i < in.size() && 2 * i + 1 < uni.size(); ++i) {
    unsigned const machine = ReorderByte(Pair(&uni[2 * i]));
    out->push_back(static_cast<wchar_t>(ReorderByteToUnicode(machine)));
  }
  // A two-byte character yields one unit for two input bytes, so the loop also appends zeros: 0xB0
  // 0xA1 gives U+AC00 and U+0000, cut back here to one character.
  std::size_t const nul = out->find(L'\0');
  if (nul != std::wstring::npos) out->resize(nul);
  return 0;
}

}  // namespace korean
}  // namespace utility
}  // namespace varnel
