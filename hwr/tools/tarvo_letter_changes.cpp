// Learns the letter changes of Tarvo's text-mode candidate lists: reads
// words (and, if asked, isolated letters) of the writers a template model was
// built from through the engine's text mode of both cases, and counts, for
// each letter of a first reading and each further candidate of its position,
// whether that candidate was the letter written. It writes the table of
// change weights (a smoothed log-odds per read -> offered pair) as the source
// file hwr/src/tarvo/wrapper/tarvo_letter_changes.cpp.
//
//   tarvo_letter_changes MODEL OUT.cpp [--words ROOT WRITER...] [--letters ROOT WRITER...]
//
// --words reads every .dat file under ROOT/data/6/WRITER (the word files),
// --letters those under ROOT/data/1b/WRITER and ROOT/data/1c/WRITER (capitals
// and small letters, each read as a one-letter word). Only plain words of
// letters are read; a word counts only where its first reading has one letter
// per written letter, so that positions pair with the written letters.
// Characters drawn at another scale than their file's others are left out,
// as from the model (unipen_scale.h).
// Files are read in name order and nothing is drawn at random: the same data
// and model give the same table, byte for byte.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "hwr/src/base/common/data_block.h"
#include "hwr/src/base/port/memory.h"
#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/seg_paths.h"
#include "hwr/src/tarvo/wrapper/inkora_tarvo.h"
#include "hwr/src/tarvo/wrapper/tarvo_letter_changes.h"
#include "hwr/tools/unipen_scale.h"

namespace {

namespace fs = std::filesystem;
using varnel::hwr::Point;
using varnel::hwr::TraceBase;

// Ranks of a position's list whose candidates are counted (the engine's
// changes take ranks 1 and 2; deeper ranks are counted so a weight exists
// for them too).
constexpr int kCountedRanks = 8;
// Pseudo-counts of the smoothing: a pair seen n times weighs
// (k + kPrior * p) / (n - k + kPrior * (1 - p)) against the overall rate p.
constexpr double kPrior = 4.0;
// Pairs seen fewer times are left out (their weight would be near zero).
constexpr int kLeastSeen = 3;

struct Counts {
  int offered = 0;  // times the candidate stood at ranks 1..kCountedRanks-1
  int written = 0;  // of those, times it was the letter written
};

bool IsPlainWord(const std::string& label) {
  if (label.empty() || label.size() > 12) return false;
  return std::all_of(label.begin(), label.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

std::vector<std::string> DatFiles(const fs::path& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".dat")
      files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The engine configured as the function interface configures it for an
// en_US package in text mode of both cases with five candidates.
struct Engine {
  TarvoSettingsHolder settings = boost::make_shared<varnel::hwr::InternalSettingBase>();
  TarvoResourceHolder resources = boost::make_shared<varnel::DataBlockMap>();

  explicit Engine(const std::string& model) {
    auto block = boost::make_shared<varnel::MemoryDataBlock>();
    boost::shared_ptr<varnel::DataBlockElementBase> element = *block;
    element->resize(model.size());
    std::copy(model.begin(), model.end(), element->get());
    (*resources)["Tarvo/latin_1.mod"] = block;
    settings->candidate_count = 5;
    settings->locale = varnel::LocaleCode::en_US;
    settings->locale_option = varnel::LocaleOption::Option(0x1 | 0x2);
    settings->ink_type = varnel::hwr::InkContext::kType1;
  }
  ~Engine() { TarvoReleaseState(this); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool Ready() {
    return TarvoCheckModels(resources) && TarvoSetRecogMode(&settings, &resources, this) == 0;
  }

  // The first reading's position lists of the trace, as the text path of
  // the module's entry sees them; none where the engine reads nothing.
  std::vector<tarvo::TarvoResultList> Lists(const TraceBase<Point>& trace) {
    std::vector<tarvo::TarvoResultList> out;
    settings->line_box = TraceBase<Point>::GetBound(trace.GetRange());
    TarvoResetState();
    TarvoSetRecogMode(&settings, &resources, this);
    static tarvo::TarvoInk ink;
    if (TarvoConvertTrace(&trace, &ink) != 0) return out;
    tarvo::TarvoContext context = gTarvoState.activeContext;
    if ((context.localeFlags & 0x400000) != 0) {
      context.localeFlags = (context.localeFlags | 0x200000) & ~0x400000u;
    }
    std::vector<tarvo::TarvoResultList> lists(tarvo::kSentenceLists);
    std::memset(lists.data(), 0, sizeof(tarvo::TarvoResultList) * lists.size());
    const int16_t filled = std::clamp<int16_t>(
        tarvo::vrnRecognizeSentence(&context, &ink, lists.data(), tarvo::kSentenceLists), 0,
        tarvo::kSentenceLists);
    const bool lattices = gTarvoState.latticesReady != 0;
    gTarvoState.latticesReady = 0;
    tarvo::SEG_FreeLineAlternatives();
    if (lattices) return out;
    for (int16_t p = 0; p < filled; ++p) {
      tarvo::CAND_RemoveDuplicates(&lists[p]);
      out.push_back(lists[p]);
    }
    return out;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s MODEL OUT.cpp [--words ROOT WRITER...] [--letters ROOT WRITER...]\n",
                 argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string model((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (model.empty()) {
    std::fprintf(stderr, "%s: no model read\n", argv[1]);
    return 1;
  }
  // The files of each source, in the order given.
  std::vector<std::string> files;
  std::vector<std::string> commandLine = {"tarvo_letter_changes", "latin_1.mod",
                                          "tarvo_letter_changes.cpp"};
  for (int i = 3; i < argc;) {
    const std::string option = argv[i];
    if ((option != "--words" && option != "--letters") || i + 2 >= argc) {
      std::fprintf(stderr, "%s: expected --words or --letters, a root and writers\n", argv[i]);
      return 2;
    }
    const fs::path root = argv[i + 1];
    commandLine.push_back(option);
    commandLine.push_back(root.filename().string());
    i += 2;
    for (; i < argc && argv[i][0] != '-'; ++i) {
      commandLine.push_back(argv[i]);
      const std::vector<std::string> categories = option == "--words"
                                                      ? std::vector<std::string>{"6"}
                                                      : std::vector<std::string>{"1b", "1c"};
      for (const std::string& category : categories) {
        const std::vector<std::string> found = DatFiles(root / "data" / category / argv[i]);
        if (found.empty())
          std::fprintf(stderr, "warning: no files under %s\n",
                       (root / "data" / category / argv[i]).c_str());
        files.insert(files.end(), found.begin(), found.end());
      }
    }
  }

  Engine engine(model);
  if (!engine.Ready()) {
    std::fprintf(stderr, "%s: the engine refuses the model\n", argv[1]);
    return 1;
  }
  std::map<std::tuple<uint16_t, uint16_t, uint16_t>, Counts> pairs;
  int words = 0, aligned = 0, positions = 0, firstRight = 0;
  for (const std::string& file : files) {
    // Each file is read from the folder it lies in (its includes are
    // relative to the data root above it).
    const fs::path path(file);
    fs::path root = path.parent_path();
    while (!root.empty() && root.filename() != "data") root = root.parent_path();
    varnel::hwr::testing::UnipenReader reader(root.parent_path().string(), true);
    std::vector<varnel::hwr::testing::UnipenSample> samples;
    std::string error;
    if (!reader.Read(fs::relative(path, root.parent_path()).string(), &samples, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    // Characters drawn at another scale than the file's others are left out.
    const std::vector<bool> outOfScale = unipen_scale::OutOfScale(samples);
    size_t at = 0;
    for (const auto& sample : samples) {
      if (outOfScale[at++] || !IsPlainWord(sample.label) || sample.trace.Size() == 0) continue;
      ++words;
      const std::vector<tarvo::TarvoResultList> lists = engine.Lists(sample.trace);
      if (lists.size() != sample.label.size()) continue;
      ++aligned;
      for (size_t p = 0; p < lists.size(); ++p) {
        const tarvo::TarvoResultList& list = lists[p];
        const int count = std::clamp<int>(list.count, 0, tarvo::kMaxCandidates);
        if (count < 1 || list.entries[0].code == 0 || list.entries[0].code == ' ') continue;
        const uint16_t read = list.entries[0].code;
        const uint16_t written = static_cast<uint8_t>(sample.label[p]);
        ++positions;
        std::vector<uint16_t> firstCodes;
        for (const tarvo::TarvoResultList& l : lists)
          firstCodes.push_back(l.count > 0 ? l.entries[0].code : 0);
        firstRight += read == written ? 1 : 0;
        for (int r = 1; r < std::min(count, kCountedRanks); ++r) {
          const uint16_t offered = list.entries[r].code;
          if (offered == 0 || offered == ' ' || offered == read) continue;
          const bool fits =
              TarvoChangeFitsWordCase(firstCodes.data(), firstCodes.size(), p, offered);
          Counts& c = pairs[{read, offered, fits ? 1 : 0}];
          ++c.offered;
          c.written += offered == written ? 1 : 0;
        }
      }
    }
  }
  int offered = 0, right = 0;
  for (const auto& [key, c] : pairs) {
    offered += c.offered;
    right += c.written;
  }
  if (offered == 0 || right == 0) {
    std::fprintf(stderr, "no letter changes counted (%d words read)\n", words);
    return 1;
  }
  const double p = static_cast<double>(right) / offered;
  const double base = std::log(p / (1.0 - p));
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  std::fprintf(out,
               "// Generated by hwr/tools/tarvo_letter_changes from the checked-in latin_1.mod; do "
               "not edit.\n"
               "// Derived from UNIPEN train_r01_v07 (CC BY 4.0, see "
               "hwr/src/tarvo/tests/data/ATTRIBUTION.md).\n//");
  size_t column = 2;
  for (const std::string& word : commandLine) {
    if (column + word.size() + 1 > 100) {
      std::fprintf(out, "\n//    ");
      column = 7;
    }
    std::fprintf(out, " %s", word.c_str());
    column += word.size() + 1;
  }
  std::fprintf(
      out,
      "\n//\n// %d words read, %d with one letter per written letter (%d letters, %d read right\n"
      "// first); %d further candidates of ranks 1 to %d, %d of them the letter written.\n"
      "// Each row: the letter read first, a further candidate of its position,\n"
      "// whether it fits the case of the word's other letters, how often (n) it\n"
      "// stood there, how often (k) it was the letter written, and its weight:\n"
      "// 100 (ln((k + %.0f p) / (n - k + %.0f (1 - p))) - ln(p / (1 - p))), p the rate\n"
      "// over all pairs; pairs offered fewer than %d times are left out (weight 0).\n",
      words, aligned, positions, firstRight, offered, kCountedRanks - 1, right, kPrior, kPrior,
      kLeastSeen);
  std::fprintf(out,
               "#include \"hwr/src/tarvo/wrapper/tarvo_letter_changes.h\"\n\n"
               "const TarvoLetterChange gTarvoLetterChanges[] = {\n");
  size_t rows = 0;
  for (const auto& [key, c] : pairs) {
    if (c.offered < kLeastSeen) continue;
    const double odds =
        std::log((c.written + kPrior * p) / (c.offered - c.written + kPrior * (1.0 - p))) - base;
    const long weight = std::lround(odds * 100.0);
    const auto [read, offered, fits] = key;
    std::fprintf(out, "    {0x%02x, 0x%02x, %d, %d, %d, %ld},  // %c -> %c%s\n", read, offered,
                 fits, c.offered, c.written, weight, static_cast<char>(read),
                 static_cast<char>(offered), fits != 0 ? "" : ", against the word's case");
    ++rows;
  }
  std::fprintf(out,
               "};\n\nconst size_t gTarvoLetterChangeCount = sizeof(gTarvoLetterChanges) / "
               "sizeof(gTarvoLetterChanges[0]);\n");
  std::fclose(out);
  std::printf(
      "%d words, %d aligned, %d letters (%d right first), %d offers (%d right), %zu pairs "
      "written\n",
      words, aligned, positions, firstRight, offered, right, rows);
  return 0;
}
