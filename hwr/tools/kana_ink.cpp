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
//   kana_ink tune <table> <kana model> <mark model> <samples> <seed> [strength]
//       chooses, per kana, the fine-classification bits its templates carry:
//       `samples` inks of every character drawn from `seed` (distortions
//       `strength` times the models' range, 1 when not given) are recognised
//       with the models, and for each kana the set of bits that reads most
//       of the inks it ranks first is written into the kana model's
//       templates (ties: the set with fewer bits, so no bits when nothing
//       helps). The seed must differ from the model's and the tests'.
// Every sample goes through the engine's own trace conversion, stroke loading
// and shape building, so a template is what the matcher sees of that ink.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "hwr/src/base/common/data_block.h"

#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/common/model_reader.h"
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

using tarvo_template_file::FlagOffsets;
using tarvo_template_file::KanaScriptFlags;
using tarvo_template_file::PutShape;
using tarvo_template_file::PutU16;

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
    PutU16(&out, KanaScriptFlags(code));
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

// ---- Choosing the fine-classification bits ----------------------------------------

// The bits a kana's rows of the fine classification use (the bits the script
// choices of し, つ, レ and フ use are kept apart and never changed).
uint16_t FineBitsOf(uint16_t code) {
  if (tarvo::KANA_GetClass(code) != 1) return 0;
  return 0x1F & static_cast<uint16_t>(~KanaScriptFlags(code));
}

int Tune(const std::string& table, const std::string& kanaFile, const std::string& markFile, int samples,
         uint32_t seed, double strength) {
  const kana_ink::PathTable paths = kana_ink::ReadPathTable(table);
  std::ifstream kanaIn(kanaFile, std::ios::binary), markIn(markFile, std::ios::binary);
  const std::string kanaBytes((std::istreambuf_iterator<char>(kanaIn)), std::istreambuf_iterator<char>());
  const std::string markBytes((std::istreambuf_iterator<char>(markIn)), std::istreambuf_iterator<char>());
  if (paths.empty() || !tarvo::TPL_CheckTemplateModel(reinterpret_cast<const uint8_t*>(kanaBytes.data()),
                                                      kanaBytes.size(), true)) {
    std::fprintf(stderr, "cannot read %s or %s\n", table.c_str(), kanaFile.c_str());
    return 1;
  }
  auto block = [](const std::string& bytes) {
    auto b = boost::make_shared<varnel::MemoryDataBlock>();
    boost::shared_ptr<varnel::DataBlockElementBase> element = *b;
    element->resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), element->get());
    return b;
  };
  TarvoSettingsHolder settings = boost::make_shared<varnel::hwr::InternalSettingBase>();
  TarvoResourceHolder resources = boost::make_shared<varnel::DataBlockMap>();
  auto kanaBlock = block(kanaBytes);
  (*resources)["Tarvo/ja_kana.mod"] = kanaBlock;
  (*resources)["Tarvo/ja_kana_ex.mod"] = block(markBytes);
  settings->candidate_count = 10;
  settings->locale = varnel::LocaleCode::ja_JP;
  settings->line_box = varnel::hwr::Rect{0, 0, 400, 330};
  settings->locale_option = 0x2000 | 0x4000;
  TarvoResetState();
  TarvoSetRecogMode(&settings, &resources, &settings);
  boost::shared_ptr<varnel::DataBlockElementBase> element = *kanaBlock;
  auto* model = reinterpret_cast<uint8_t*>(element->get());
  const std::map<uint16_t, std::vector<size_t>> offsets = FlagOffsets(kanaBytes);
  auto setBits = [&](uint16_t code, uint16_t bits) {
    const auto it = offsets.find(code);
    if (it == offsets.end()) return;
    const uint16_t flags = static_cast<uint16_t>(KanaScriptFlags(code) | bits);
    for (size_t at : it->second) {
      model[at] = static_cast<uint8_t>(flags & 0xFF);
      model[at + 1] = static_cast<uint8_t>(flags >> 8);
    }
  };
  for (const auto& entry : offsets) setBits(entry.first, 0);

  struct Sample {
    uint16_t code;
    varnel::hwr::TraceBase<varnel::hwr::Point> trace;
  };
  std::vector<Sample> inks;
  kana_ink::Random random(seed);
  for (const auto& [code, strokes] : paths) {
    if (tarvo::KANA_GetClass(code) == 0 || strokes.size() > static_cast<size_t>(tarvo::kMaxShapeStrokes)) continue;
    for (int v = 0; v < samples; ++v) {
      Sample sample{code, {}};
      for (const auto& stroke : kana_ink::MakeInk(strokes, random.Draw(strength), &random)) {
        for (const auto& [x, y] : stroke) sample.trace.PushBack(varnel::hwr::Point{x, y, 0});
        sample.trace.PushBackAttrib(1);
      }
      inks.push_back(std::move(sample));
    }
  }
  auto first = [](Sample& sample) -> wchar_t {
    varnel::hwr::RecognitionResultImpl result;
    if (TarvoRecognize(&sample.trace, &result) != 0 || result.Empty()) return 0;
    const auto& candidates = result.GetDocument().front().front().candidates;
    return candidates.empty() || candidates.front().text.empty() ? 0 : candidates.front().text[0];
  };
  // The kanas whose rows can touch an ink: every kana among its first few
  // candidates without fine classification.
  std::map<uint16_t, std::vector<size_t>> touched;
  int before = 0;
  for (size_t i = 0; i < inks.size(); ++i) {
    varnel::hwr::RecognitionResultImpl result;
    if (TarvoRecognize(&inks[i].trace, &result) != 0 || result.Empty()) continue;
    const auto& candidates = result.GetDocument().front().front().candidates;
    before += !candidates.empty() && candidates.front().text == std::wstring(1, inks[i].code) ? 1 : 0;
    for (size_t c = 0; c < candidates.size() && c < 10; ++c) {
      if (candidates[c].text.size() == 1) touched[static_cast<uint16_t>(candidates[c].text[0])].push_back(i);
    }
  }
  int chosenCount = 0;
  for (const auto& entry : offsets) {
    const uint16_t code = entry.first;
    const uint16_t bits = FineBitsOf(code);
    const auto it = touched.find(code);
    if (bits == 0 || it == touched.end()) continue;
    uint16_t best = 0;
    int bestRight = -1;
    for (uint16_t subset = 0; subset <= bits; ++subset) {
      if ((subset & ~bits) != 0) continue;
      setBits(code, subset);
      int right = 0;
      for (size_t i : it->second) right += first(inks[i]) == static_cast<wchar_t>(inks[i].code) ? 1 : 0;
      if (right > bestRight || (right == bestRight && __builtin_popcount(subset) < __builtin_popcount(best))) {
        bestRight = right;
        best = subset;
      }
    }
    setBits(code, best);
    if (best != 0) {
      ++chosenCount;
      std::printf("%04X bits %02X\n", code, best);
    }
  }
  int after = 0;
  for (Sample& sample : inks) after += first(sample) == static_cast<wchar_t>(sample.code) ? 1 : 0;
  std::printf("%d kana with bits; top-1 on the tuning inks %d -> %d of %zu\n", chosenCount, before, after,
              inks.size());
  TarvoReleaseState(&settings);
  std::ofstream(kanaFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(model), static_cast<std::streamsize>(kanaBytes.size()));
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
  if (mode == "tune" && (argc == 7 || argc == 8)) {
    return Tune(argv[2], argv[3], argv[4], std::max(1, std::atoi(argv[5])),
                static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 10)), argc == 8 ? std::atof(argv[7]) : 1.0);
  }
  std::fprintf(stderr,
               "usage: %s paths <svg dir> <table>\n"
               "       %s model <table> <kana model> <mark model> <variants> <seed>\n"
               "       %s tune <table> <kana model> <mark model> <samples> <seed> [strength]\n",
               argv[0], argv[0], argv[0]);
  return 2;
}
