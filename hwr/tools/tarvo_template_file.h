// Writing the Tarvo template model files of the model tools: little-endian
// fields, the shape record of a template stroke and the file of per-stroke
// count template blocks behind their offset table.
#ifndef HWR_TOOLS_TARVO_TEMPLATE_FILE_H
#define HWR_TOOLS_TARVO_TEMPLATE_FILE_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/model_reader.h"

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

// The kana templates' flags that enable the script re-decisions of し/レ and
// つ/フ.
inline uint16_t KanaScriptFlags(uint16_t code) {
  switch (code) {
    case 0x3057: return 16;
    case 0x3064: return 16;
    case 0x30EC: return 2;
    case 0x30D5: return 4;
    default: return 0;
  }
}

// Offsets of the flags field of every template of a two-byte-code model
// (one that TPL_CheckTemplateModel accepted), by code.
inline std::map<uint16_t, std::vector<size_t>> FlagOffsets(const std::string& model) {
  std::map<uint16_t, std::vector<size_t>> offsets;
  const auto* bytes = reinterpret_cast<const uint8_t*>(model.data());
  for (int s = 0; s < tarvo::kMaxShapeStrokes; ++s) {
    size_t at = tarvo::ReadU32(bytes + 4 * s);
    const uint16_t count = tarvo::ReadU16(bytes + at);
    at += 2;
    for (uint16_t t = 0; t < count; ++t) {
      offsets[tarvo::ReadU16(bytes + at + 2)].push_back(at + 4);
      at += 6;
      for (int k = 0; k <= s; ++k) at += 4 + tarvo::ReadU16(bytes + at);
    }
  }
  return offsets;
}

// The kana template model with its fine classification bits cleared: every
// template keeps only its script-choice bits.
inline std::string WithoutFineBits(std::string model) {
  for (const auto& [code, places] : FlagOffsets(model)) {
    const uint16_t keep = KanaScriptFlags(code);
    for (size_t at : places) {
      const uint16_t flags = static_cast<uint16_t>(tarvo::ReadU16(reinterpret_cast<const uint8_t*>(&model[at])) & keep);
      model[at] = static_cast<char>(flags & 0xFF);
      model[at + 1] = static_cast<char>(flags >> 8);
    }
  }
  return model;
}

}  // namespace tarvo_template_file

#endif  // HWR_TOOLS_TARVO_TEMPLATE_FILE_H
