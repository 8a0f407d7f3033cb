// Writing the Tarvo template model files of the model tools: little-endian
// fields, the shape record of a template stroke and the file of per-stroke
// count template blocks behind their offset table.
#ifndef HWR_TOOLS_TARVO_TEMPLATE_FILE_H
#define HWR_TOOLS_TARVO_TEMPLATE_FILE_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "hwr/src/tarvo/common/engine.h"

namespace tarvo_template_file {

inline void PutU16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v & 0xFF));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// A stroke's shape record: its coordinate byte count, its class and its
// points.
inline void PutShape(std::vector<uint8_t>* out, const tarvo::STROKE_SHAPE& shape) {
  PutU16(out, shape.unCoordBytes);
  PutU16(out, shape.unClass);
  for (int i = 0; i < shape.unCoordBytes / 2; ++i) {
    out->push_back(shape.udPoint[i].x);
    out->push_back(shape.udPoint[i].y);
  }
}

// Writes the model: an offset table of kMaxShapeStrokes 32-bit entries, then
// per stroke count its template count and its block. Returns the size.
inline size_t WriteModel(const std::string& output, const std::vector<std::vector<uint8_t>>& blocks,
                         const std::vector<uint16_t>& counts) {
  std::vector<uint8_t> model(4 * tarvo::kMaxShapeStrokes, 0);
  for (size_t s = 0; s < blocks.size(); ++s) {
    const uint32_t offset = static_cast<uint32_t>(model.size());
    for (int b = 0; b < 4; ++b) model[4 * s + b] = static_cast<uint8_t>(offset >> (8 * b));
    PutU16(&model, counts[s]);
    model.insert(model.end(), blocks[s].begin(), blocks[s].end());
  }
  std::ofstream(output, std::ios::binary)
      .write(reinterpret_cast<const char*>(model.data()), static_cast<std::streamsize>(model.size()));
  return model.size();
}

}  // namespace tarvo_template_file

#endif  // HWR_TOOLS_TARVO_TEMPLATE_FILE_H
