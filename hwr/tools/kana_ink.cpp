// Kana ink and template models from stroke-ordered outlines.
//
//   kana_ink paths <svg dir> <output table>
//       collects the stroke paths of every <code>.svg into one table (a line
//       per character: the code in hex, then its stroke paths, '|'-separated).
//   kana_ink model <table> <kana model> <mark model> <variants> <seed>
//       samples every character `variants` times with distortions drawn from
//       `seed` (the first sample undistorted) and writes the kana template
//       model (two-byte codes, one template per sample) and the sound-mark
//       model: ゛ from the last two strokes of every voiced kana and from ゛
//       itself, ゜ from the last stroke of every semi-voiced kana and ゜.
// Every sample goes through the engine's own trace conversion, stroke loading
// and shape building, so a template is what the matcher sees of that ink.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/wrapper/inkora_tarvo.h"
#include "hwr/tools/kana_ink.h"
#include "hwr/tools/tarvo_template_file.h"

namespace fs = std::filesystem;

namespace {

int WritePaths(const std::string& dir, const std::string& output) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".svg") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::ofstream out(output);
  out << "# Stroke paths of the KanjiVG kana (CC BY-SA 3.0, see KANA-ATTRIBUTION.md)\n";
  const std::regex path("<path[^>]* d=\"([^\"]*)\"");
  for (const fs::path& file : files) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out << std::hex << std::strtoul(file.stem().c_str(), nullptr, 16) << std::dec;
    for (std::sregex_iterator it(text.begin(), text.end(), path), end; it != end; ++it) out << '|' << (*it)[1];
    out << '\n';
  }
  return 0;
}

using tarvo_template_file::PutShape;
using tarvo_template_file::PutU16;

// Template flags: the bits that enable the script re-decisions of し/レ and
// つ/フ.
uint16_t FlagsOf(uint16_t code) {
  switch (code) {
    case 0x3057: return 16;
    case 0x3064: return 16;
    case 0x30EC: return 2;
    case 0x30D5: return 4;
    default: return 0;
  }
}

struct Model {
  std::vector<std::vector<uint8_t>> blocks = std::vector<std::vector<uint8_t>>(tarvo::kMaxShapeStrokes);
  std::vector<uint16_t> counts = std::vector<uint16_t>(tarvo::kMaxShapeStrokes, 0);
  uint16_t number = 0;

  // Adds the listed strokes of `ink` as one template of `code`.
  bool Add(const std::vector<std::vector<std::pair<int, int>>>& strokes, const std::vector<int16_t>& chosen,
           uint16_t code) {
    varnel::hwr::TraceBase<varnel::hwr::Point> trace;
    for (const auto& stroke : strokes) {
      for (const auto& [x, y] : stroke) trace.PushBack(varnel::hwr::Point{x, y, 0});
      trace.PushBackAttrib(1);
    }
    static tarvo::TarvoInk ink;
    static tarvo::CHAR_INK_DATA working;
    if (TarvoConvertTrace(&trace, &ink) != 0 || !tarvo::INK_CopyInk(&working, &ink)) return false;
    tarvo::STROKE_VIEW view;
    tarvo::KANA_BuildStrokeView(&view, &working);
    if (!tarvo::KANA_LoadStrokes(&view, chosen.data(), static_cast<int16_t>(chosen.size()), &tarvo::_udStrokeData)) {
      return false;
    }
    tarvo::STROKE_SHAPE shapes[tarvo::kMaxShapeStrokes];
    tarvo::EFEATURE_ComputeShapes(&tarvo::_udStrokeData, shapes);
    const size_t n = chosen.size();
    std::vector<uint8_t>& out = blocks[n - 1];
    PutU16(&out, number++);
    PutU16(&out, code);
    PutU16(&out, FlagsOf(code));
    for (size_t k = 0; k < n; ++k) PutShape(&out, shapes[k]);
    ++counts[n - 1];
    return true;
  }

  size_t Write(const std::string& output) const { return tarvo_template_file::WriteModel(output, blocks, counts); }
};

int WriteModels(const std::string& table, const std::string& kanaOut, const std::string& markOut, int variants,
                uint32_t seed) {
  const kana_ink::PathTable paths = kana_ink::ReadPathTable(table);
  if (paths.empty()) {
    std::fprintf(stderr, "no paths in %s\n", table.c_str());
    return 1;
  }
  kana_ink::Random random(seed);
  Model kana, marks;
  size_t skipped = 0;
  for (const auto& [code, strokes] : paths) {
    const int16_t n = static_cast<int16_t>(strokes.size());
    if (n < 1 || n > tarvo::kMaxShapeStrokes) {
      ++skipped;
      continue;
    }
    const uint32_t cls = tarvo::KANA_GetClass(code);
    for (int v = 0; v < variants; ++v) {
      const kana_ink::Distortion d = v == 0 ? kana_ink::Distortion{} : random.Draw();
      const auto ink = kana_ink::MakeInk(strokes, d, &random);
      std::vector<int16_t> all(static_cast<size_t>(n));
      for (int16_t k = 0; k < n; ++k) all[static_cast<size_t>(k)] = k;
      if (code != 0x309B && code != 0x309C && !kana.Add(ink, all, code)) ++skipped;
      if (code == 0x309B || code == 0x309C) {
        marks.Add(ink, all, code);
      } else if (cls == 3 && n >= 3) {
        marks.Add(ink, {static_cast<int16_t>(n - 2), static_cast<int16_t>(n - 1)}, 0x309B);
      } else if (cls == 4 && n >= 2) {
        marks.Add(ink, {static_cast<int16_t>(n - 1)}, 0x309C);
      }
    }
  }
  const size_t kanaBytes = kana.Write(kanaOut);
  const size_t markBytes = marks.Write(markOut);
  std::printf("%u kana templates (%zu bytes), %u mark templates (%zu bytes), %zu skipped\n", kana.number,
              kanaBytes, marks.number, markBytes, skipped);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "paths" && argc == 4) return WritePaths(argv[2], argv[3]);
  if (mode == "model" && argc == 7) {
    return WriteModels(argv[2], argv[3], argv[4], std::max(1, std::atoi(argv[5])),
                       static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 10)));
  }
  std::fprintf(stderr,
               "usage: %s paths <svg dir> <table>\n"
               "       %s model <table> <kana model> <mark model> <variants> <seed>\n",
               argv[0], argv[0]);
  return 2;
}
