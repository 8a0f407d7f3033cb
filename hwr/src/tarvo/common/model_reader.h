// Readers of the template engine's model files, held in memory as they were
// loaded. Every read is checked against the model's size: an offset, count or
// byte count that points past the end refuses the entry or the template.
//
// Template models ("Tarvo/latin_1.mod" and the others): six little-endian u32
// offsets of the template blocks for inks of 1..6 strokes; a block is a u16
// template count followed by the templates back to back. A template is a u16
// record number, the code and flags (one byte each, or two bytes each from
// offset 2 and 4), then one stroke block per stroke: u16 coordinate byte
// count L, u16 accepted class mask and L bytes of (x, y) pairs.
//
// The Korean model ("Tarvo/ko.mod") is a u32 byte count L followed by L bytes
// of records, each indexed into one of 399 buckets by its key.
#ifndef HWR_SRC_TARVO_COMMON_MODEL_READER_H
#define HWR_SRC_TARVO_COMMON_MODEL_READER_H

#include <cstddef>
#include <cstdint>

namespace tarvo {

inline constexpr int kModelOffsetEntries = 6;
inline constexpr int kMaxTemplateStrokes = 6;

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Entry n (counted from 1) of a model: the offset of its first record (the
// entry's offset plus 2) and the u16 count stored at the entry's offset.
// False when the offset table or the count lies outside the model.
bool TPL_GetModelEntry(const uint8_t* model, size_t size, uint8_t entry, uint32_t* firstOffset,
                       uint16_t* count);

// One template of a template model, read in place.
struct TemplateRecord {
  uint16_t code = 0;
  uint16_t flags = 0;
  int strokes = 0;
  const uint8_t* points[kMaxTemplateStrokes] = {};
  uint16_t length[kMaxTemplateStrokes] = {};
  uint16_t classMask[kMaxTemplateStrokes] = {};
};

// Reads the template at *offset with `strokes` stroke blocks and moves
// *offset past it. False (offset untouched) when any part of it lies beyond
// `size`, when `strokes` is outside 1..6, or when a stroke's points would not
// fit the block they belong to.
bool TPL_ReadTemplate(const uint8_t* model, size_t size, uint32_t* offset, int strokes,
                      bool twoByteCodes, TemplateRecord* out);

// Checks a whole template model against its bytes: the offset table and, for
// inks of 1..6 strokes, every template its block declares must lie within
// `size`. A model cut short, empty or of other bytes fails; the matcher would
// otherwise stop at the first template it cannot read and answer from what
// was left.
bool TPL_CheckTemplateModel(const uint8_t* model, size_t size, bool twoByteCodes);

// ---- Korean template table ----

inline constexpr int kKoreanBuckets = 399;

struct KoreanTemplate {
  uint8_t size;  // n + 2m + 32
  uint16_t flags;
  uint16_t reserved16;
  uint16_t code;
  uint32_t reserved32a;
  uint32_t reserved32b;
  uint16_t reserved16b;
  uint8_t reserved8;
  uint8_t strokes;      // n
  uint8_t points;       // m
  uint8_t* strokeStart; // n + 1 entries, the last equals m
  uint8_t* xy;          // m (x, y) pairs
  KoreanTemplate* next; // the template loaded after this one
};

struct KoreanBucket {
  uint16_t count;
  uint16_t bytes;
  KoreanTemplate* first;
};

// Builds the Korean template table from the model once; true when the table
// is (already) loaded. A model that is too short, whose byte count passes its
// end, or that holds a record running past the record area, a key outside
// 0..398, a stroke start table that is not ascending or does not end at the
// point count, or a template too large for its size byte, is refused as a
// whole and leaves no table behind.
bool TPL_LoadKoreanModel(const uint8_t* model, size_t size);
// Frees the table; the next load builds it again.
void TPL_FreeKoreanModel();
bool TPL_IsKoreanModelLoaded();
const KoreanBucket* TPL_GetKoreanBucket(int key);

}  // namespace tarvo

#endif  // HWR_SRC_TARVO_COMMON_MODEL_READER_H
