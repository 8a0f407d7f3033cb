// Drawn ink as the Tarvo matcher sees it, for the template model tools: the
// ink through the engine's own trace conversion, stroke loading and shape
// building, patterns grouped by stroke count, point-stroke signature and
// code, and a model file written from k medoids of every group.
#ifndef HWR_TOOLS_TARVO_INK_PATTERNS_H
#define HWR_TOOLS_TARVO_INK_PATTERNS_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "hwr/src/base/ink/trace.h"
#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/wrapper/inkora_tarvo.h"
#include "hwr/tools/pen_ink.h"
#include "hwr/tools/tarvo_medoids.h"
#include "hwr/tools/tarvo_template_file.h"

namespace tarvo_ink_patterns {

using tarvo_medoids::Pattern;

inline varnel::hwr::TraceBase<varnel::hwr::Point> ToTrace(const pen_ink::Ink& ink) {
  varnel::hwr::TraceBase<varnel::hwr::Point> trace;
  for (const auto& s : ink) {
    for (const auto& p : s) {
      trace.PushBack(varnel::hwr::Point{static_cast<int32_t>(std::lround(p.x)),
                                        static_cast<int32_t>(std::lround(p.y)), 0});
    }
    trace.PushBackAttrib(1);
  }
  return trace;
}

// The engine's shapes of an ink; false when it cannot load it.
inline bool Shapes(const pen_ink::Ink& ink, Pattern* pattern) {
  static tarvo::TarvoInk converted;
  static tarvo::CHAR_INK_DATA working;
  tarvo::RECOG_CONTEXT context{};
  context.nRecogMode = tarvo::RECOG_MODE_LETTERS;
  varnel::hwr::TraceBase<varnel::hwr::Point> trace = ToTrace(ink);
  if (TarvoConvertTrace(&trace, &converted) != 0 || !tarvo::INK_CopyInk(&working, &converted) ||
      !tarvo::STROKE_LoadInk(&context, &working, &tarvo::_udStrokeData)) {
    return false;
  }
  pattern->strokes = tarvo::_udStrokeData.ucStrokes;
  pattern->shapes.assign(tarvo::kMaxShapeStrokes, tarvo::STROKE_SHAPE{});
  tarvo::EFEATURE_ComputeShapes(&tarvo::_udStrokeData, pattern->shapes.data());
  pattern->shapes.resize(static_cast<size_t>(pattern->strokes));
  return true;
}

// Patterns by (stroke count, point-stroke signature, code); a caller that
// keeps written variants of one code apart (the positional forms of a
// letter, the sources of its shapes) gives each its own `variant`, below
// 2^24.
using Groups = std::map<std::tuple<int, uint32_t, uint16_t>, std::vector<Pattern>>;

// The signature: the variant above bit 8, one bit a stroke below it (at most
// kMaxShapeStrokes strokes).
inline void Add(Groups* groups, uint16_t code, Pattern pattern, uint32_t variant = 0) {
  uint32_t signature = 0;
  for (const auto& shape : pattern.shapes)
    signature = (signature << 1) | (shape.unCoordBytes == 2 ? 1u : 0u);
  signature |= variant << 8;
  (*groups)[{pattern.strokes, signature, code}].push_back(std::move(pattern));
}

// Writes a model of up to `perClass` medoids per group, every template with
// the flags `flagsOf(code)`; codes of two bytes or of one (the low byte).
// `more`, when given, are further groups whose medoids are chosen with their
// own generator `moreRandom` after those of `groups`: each stroke count's
// templates of `groups` come first and are the same whatever `more` holds.
// Returns the template count.
template <class FlagsOf>
size_t Write(const std::string& output, const Groups& groups, size_t perClass, std::mt19937* random,
             bool twoByteCodes, FlagsOf flagsOf, const Groups* more = nullptr,
             std::mt19937* moreRandom = nullptr) {
  std::vector<std::vector<uint8_t>> blocks(tarvo::kMaxShapeStrokes);
  std::vector<uint16_t> counts(tarvo::kMaxShapeStrokes, 0);
  uint16_t number = 0;
  auto put = [&](const auto& key, const Pattern& p) {
    const size_t block = static_cast<size_t>(std::get<0>(key) - 1);
    std::vector<uint8_t>& out = blocks[block];
    const uint16_t code = std::get<2>(key);
    const uint16_t flags = flagsOf(code);
    tarvo_template_file::PutU16(&out, number++);
    if (twoByteCodes) {
      tarvo_template_file::PutU16(&out, code);
      tarvo_template_file::PutU16(&out, flags);
    } else {
      out.push_back(static_cast<uint8_t>(code));
      out.push_back(static_cast<uint8_t>(flags));
    }
    for (const auto& shape : p.shapes) tarvo_template_file::PutShape(&out, shape);
    ++counts[block];
  };
  size_t templates = tarvo_medoids::ForEachRepresentative(groups, perClass, random, put);
  if (more != nullptr && moreRandom != nullptr) {
    templates += tarvo_medoids::ForEachRepresentative(*more, perClass, moreRandom, put);
  }
  const size_t size = tarvo_template_file::WriteModel(output, blocks, counts);
  std::printf("%s: %zu templates, %zu bytes\n", output.c_str(), templates, size);
  return templates;
}

}  // namespace tarvo_ink_patterns

#endif  // HWR_TOOLS_TARVO_INK_PATTERNS_H
