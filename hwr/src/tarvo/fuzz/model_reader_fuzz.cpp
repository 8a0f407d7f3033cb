// The template engine's model readers over arbitrary bytes: entry offsets,
// template records of every stroke count in both code layouts, and the Korean
// template table. Every read must stay within the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hwr/src/tarvo/common/model_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so that any read past the end is caught.
  std::vector<uint8_t> copy(data, data + size);
  const uint8_t* model = copy.empty() ? nullptr : copy.data();
  for (uint8_t entry = 0; entry <= 7; ++entry) {
    uint32_t first = 0;
    uint16_t count = 0;
    if (!tarvo::TPL_GetModelEntry(model, size, entry, &first, &count)) continue;
    for (const bool twoByte : {false, true}) {
      uint32_t offset = first;
      tarvo::TemplateRecord record;
      uint32_t sum = 0;
      for (uint16_t r = 0; r < count; ++r) {
        if (!tarvo::TPL_ReadTemplate(model, size, &offset, entry, twoByte, &record)) break;
        for (int k = 0; k < record.strokes; ++k) {
          const uint16_t stride = static_cast<uint16_t>(record.length[k] & ~1u);
          for (uint16_t b = 0; b < stride; ++b) sum += record.points[k][b];
        }
      }
      if (sum == 0xFFFFFFFFu) return 0;
    }
  }
  if (tarvo::TPL_LoadKoreanModel(model, size)) {
    for (int key = 0; key < tarvo::kKoreanBuckets; ++key) {
      const tarvo::KoreanBucket* bucket = tarvo::TPL_GetKoreanBucket(key);
      const tarvo::KoreanTemplate* node = bucket->first;
      for (uint16_t i = 0; i < bucket->count && node != nullptr; ++i, node = node->next) {
        if (node->points == 0) continue;
        volatile uint8_t last = node->xy[2 * node->points - 1];
        (void)last;
      }
    }
    tarvo::TPL_FreeKoreanModel();
  }
  return 0;
}
