/*
 * Reads two kinds of model data from memory: template models, parsed in place, and the Korean
 * model, copied into a linked table. For template models, the entry lookup yields a first offset
 * and a count, and the template reader is then called once per record and moves that offset along.
 * The Korean loader builds its buckets and node chain locally and publishes them to the file's
 * globals only after the last record passes. The bucket getter answers from those globals until
 * they are freed.
 */
#include "hwr/src/tarvo/common/model_reader.h"

#include <cstring>

#include "hwr/src/base/port/memory.h"

namespace tarvo {
namespace {

KoreanBucket gKoreanBuckets[kKoreanBuckets];
KoreanTemplate* gKoreanFirst = nullptr;
bool gKoreanLoaded = false;

// Compares by subtraction so that a huge offset plus length cannot wrap round. With size 10,
// offset 8 and length 3, 8 passes but 3 exceeds the 2 bytes left.
bool Fits(size_t size, uint64_t offset, uint64_t length) {
  return offset <= size && length <= size - offset;
}

void FreeChain(KoreanTemplate* node) {
  while (node != nullptr) {
    // The link must be read before the node that holds it is freed.
    KoreanTemplate* next = node->next;
    varnel::Memory::Deallocate(node);
    node = next;
  }
}

}  // namespace

bool TPL_GetModelEntry(const uint8_t* model, size_t size, uint8_t entry, uint32_t* firstOffset,
                       uint16_t* count) {
  if (model == nullptr || entry < 1 || entry > kModelOffsetEntries) return false;
  // Entry 1 gives slot 0 and entry 6 gives slot 20; the range check above keeps the subtraction
  // from going below zero.
  const uint64_t slot = 4u * (entry - 1u);
  if (!Fits(size, slot, 4)) return false;
  const uint32_t offset = ReadU32(model + slot);
  if (!Fits(size, offset, 2)) return false;
  if (firstOffset != nullptr) *firstOffset = offset + 2;
  if (count != nullptr) *count = ReadU16(model + offset);
  return true;
}

bool TPL_ReadTemplate(const uint8_t* model, size_t size, uint32_t* offset, int strokes,
                      bool twoByteCodes, TemplateRecord* out) {
  if (model == nullptr || offset == nullptr || out == nullptr) return false;
  if (strokes < 1 || strokes > kMaxTemplateStrokes) return false;
  // Works on a local copy, so a failure leaves the caller's offset alone. The output record may
  // already be partly filled by then.
  uint64_t at = *offset;
  const uint64_t header = twoByteCodes ? 6 : 4;
  if (!Fits(size, at, header)) return false;
  out->code = twoByteCodes ? ReadU16(model + at + 2) : model[at + 2];
  out->flags = twoByteCodes ? ReadU16(model + at + 4) : model[at + 3];
  out->strokes = strokes;
  at += header;
  for (int k = 0; k < strokes; ++k) {
    if (!Fits(size, at, 4)) return false;
    const uint16_t length = ReadU16(model + at);
    // Blocks advance by the byte count with its lowest bit cleared; the
    // points are read only up to that extent.
    const uint64_t stride = length & ~1u;
    // A byte count of 7 gives a stride of 6; counts of 0 and 1 give 0 and refuse the template.
    if (stride == 0) return false;
    if (!Fits(size, at + 4, stride)) return false;
    out->length[k] = length;
    out->classMask[k] = ReadU16(model + at + 2);
    out->points[k] = model + at + 4;
    at += 4 + stride;
  }
  if (at > UINT32_MAX) return false;
  *offset = static_cast<uint32_t>(at);
  return true;
}

bool TPL_CheckTemplateModel(const uint8_t* model, size_t size, bool twoByteCodes) {
  if (model == nullptr || size < 4u * kModelOffsetEntries) return false;
  // The entry number doubles as the stroke count of the templates in that block. A block with a
  // count of zero passes.
  for (uint8_t entry = 1; entry <= kModelOffsetEntries; ++entry) {
    uint32_t offset = 0;
    uint16_t count = 0;
    if (!TPL_GetModelEntry(model, size, entry, &offset, &count)) return false;
    TemplateRecord record;
    for (uint16_t r = 0; r < count; ++r) {
      if (!TPL_ReadTemplate(model, size, &offset, entry, twoByteCodes, &record)) return false;
    }
  }
  return true;
}

bool TPL_LoadKoreanModel(const uint8_t* model, size_t size) {
  // A loaded table wins over the model passed in; TPL_FreeKoreanModel must run before another
  // model can take its place.
  if (gKoreanLoaded) return true;
  if (model == nullptr || size < 4) return false;
  const uint32_t area = ReadU32(model);
  if (!Fits(size, 4, area)) return false;
  KoreanBucket buckets[kKoreanBuckets] = {};
  KoreanTemplate* first = nullptr;
  KoreanTemplate* last = nullptr;
  // No accepted key equals -1, so the first record always starts a new run.
  int previousKey = -1;
  uint64_t at = 4;
  const uint64_t end = 4 + static_cast<uint64_t>(area);
  bool ok = true;
  while (at < end) {
    // The smallest record is 24 bytes: 23 of fixed fields and the one stroke start present even
    // when n is 0.
    if (end - at < 24) { ok = false; break; }
    const uint8_t* r = model + at;
    const int16_t key = static_cast<int16_t>(ReadU16(r));
    const int16_t n = static_cast<int16_t>(ReadU16(r + 2));
    const int16_t m = static_cast<int16_t>(ReadU16(r + 4));
    if (key < 0 || key >= kKoreanBuckets || n < 0 || m < 0) { ok = false; break; }
    // A bucket is walked as `count` templates from its first one, so its
    // records must stand together.
    if (key != previousKey && buckets[key].count != 0) { ok = false; break; }
    previousKey = key;
    const uint64_t length = 24u + static_cast<uint64_t>(n) + 2u * static_cast<uint64_t>(m);
    // The record's stroke starts are n + 1 bytes from offset 23.
    if (length > end - at || 23u + n + 1u > length) { ok = false; break; }
    // Keeps the sum within the one-byte size field, which also bounds n and m for their own byte
    // fields. n = 10 with m = 107 gives 256 and is refused.
    if (n + 2 * m + 32 >= 256) { ok = false; break; }
    const uint8_t* starts = r + 23;
    // An ascending list whose last entry is m keeps each stroke start within the points.
    bool ascending = starts[n] == m;
    for (int k = 0; k < n && ascending; ++k) ascending = starts[k] <= starts[k + 1];
    if (!ascending) { ok = false; break; }
    // Node, stroke starts and points share one allocation, so freeing the node releases all three.
    const size_t nodeSize = sizeof(KoreanTemplate) + static_cast<size_t>(n + 1) + 2u * m;
    auto* node = static_cast<KoreanTemplate*>(varnel::Memory::Allocate(nodeSize));
    if (node == nullptr) { ok = false; break; }
    std::memset(node, 0, nodeSize);
    node->size = static_cast<uint8_t>(n + 2 * m + 32);
    node->flags = ReadU16(r + 6);
    node->reserved16 = ReadU16(r + 8);
    node->code = ReadU16(r + 10);
    node->reserved32a = ReadU32(r + 12);
    node->reserved32b = ReadU32(r + 16);
    node->reserved16b = ReadU16(r + 20);
    node->reserved8 = r[22];
    node->strokes = static_cast<uint8_t>(n);
    node->points = static_cast<uint8_t>(m);
    node->strokeStart = reinterpret_cast<uint8_t*>(node + 1);
    node->xy = node->strokeStart + n + 1;
    std::memcpy(node->strokeStart, starts, static_cast<size_t>(n + 1));
    std::memcpy(node->xy, r + 24 + n, 2u * static_cast<size_t>(m));
    // One chain runs through all the buckets in record order, so a bucket's walk must stop at its
    // count, not at a null link.
    if (last == nullptr) first = node; else last->next = node;
    last = node;
    KoreanBucket& bucket = buckets[key];
    if (bucket.first == nullptr) bucket.first = node;
    ++bucket.count;
    bucket.bytes = static_cast<uint16_t>(bucket.bytes + 8 + n + 2 * m);
    at += length;
  }
  if (!ok) {
    FreeChain(first);
    return false;
  }
  std::memcpy(gKoreanBuckets, buckets, sizeof(buckets));
  gKoreanFirst = first;
  gKoreanLoaded = true;
  return true;
}

// Templates reached through an earlier bucket pointer are gone after this call, and that bucket
// then reads as empty.
void TPL_FreeKoreanModel() {
  FreeChain(gKoreanFirst);
  gKoreanFirst = nullptr;
  std::memset(gKoreanBuckets, 0, sizeof(gKoreanBuckets));
  gKoreanLoaded = false;
}

bool TPL_IsKoreanModelLoaded() { return gKoreanLoaded; }

const KoreanBucket* TPL_GetKoreanBucket(int key) {
  if (!gKoreanLoaded || key < 0 || key >= kKoreanBuckets) return nullptr;
  return &gKoreanBuckets[key];
}

}  // namespace tarvo
