// Builds a template model of the Tarvo engine ("Tarvo/latin_1.mod" layout:
// one-byte codes) from UNIPEN isolated characters (categories 1a, 1b and 1c)
// of the contributors named on the command line. Every sample goes through the
// engine's own trace conversion, stroke loading and shape building; for every
// character and stroke count a few representative samples are chosen by
// k-medoids clustering under the matcher's own distance, with a fixed seed, so
// the same data and arguments always give the same file. Characters drawn at
// another scale than their file's others (unipen_scale.h) are left out.
//
// After "--sevens", a second UNIPEN root and folders of its category 1a add
// the sevens of those writers only. Every two-stroke seven whose body has a
// corner also gives a three-stroke template: the body cut at the corner.
// After "--capitals", a UNIPEN root and contributors of it add the capital
// letters (category 1b) of those contributors' writers: capitals of two to
// four strokes as more writers make them. After "--small", a UNIPEN root and
// contributors of it add their small letters (category 1c), leaving out the
// files whose letters are cut out of connected writing (delineations inside
// a stroke: most of cea's, ceb's and kai's). After "--new-shapes", a UNIPEN
// root and contributors of it whose small letters (category 1c, the same
// files as "--small" takes) fill only the groups the others leave without a
// template: a letter in a number of strokes (or of dot strokes) that they
// hold fewer than two samples of, one template a group. After "--new-paths",
// a UNIPEN root and contributors of it whose small letters (the same files)
// add only the pen paths no other template has: samples far from every
// template and nearest to another letter's, one medoid a group where three
// or more such samples of two writers or more share it. After
// "--border-letters", a root and contributors of it whose letters (category
// 1c, the files of `tarvo_letter_losses --letters-out`: letters cut out of
// printed words) only move the templates at --borders. With "--borders"
// (last), every one-stroke template is refined, once all are chosen, on the
// samples of the first root, the sevens, the capitals and the border
// letters: each template drawn toward the samples of its character it lies
// nearest to at a border, and pushed from the samples of other characters
// there (learning vector quantization).
//
// The checked-in model takes no small letters of the second root but those
// of --new-shapes: with
// those of lav, mot, pri, sie and tos the held-apart printed words read 761
// of 2,585 first against 851 (the printed words of the kai writers 300 of
// 765 against 315), each contributor alone lowering the held-apart figure
// too. Their letters come about fifty to a letter, where the first root has
// few of some (66 v in all): such a letter then gains templates up to the
// limit against the letters the first root already filled, and wins where
// it should not (141 more letters read as v, 50 more as c and as m).
//
//   tarvo_model_builder <unipen root> <output> <per-class templates> <seed> <contributor>...
//                       [--sevens <unipen root> <1a folder>...] [--capitals <unipen root> <contributor>...]
//                       [--small <unipen root> <contributor>...] [--new-shapes <unipen root> <contributor>...]
//                       [--new-paths <unipen root> <contributor>...]
//                       [--border-letters <unipen root> <contributor>...] [--borders]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/wrapper/inkora_tarvo.h"
#include "hwr/tools/tarvo_crossed_seven.h"
#include "hwr/tools/tarvo_medoids.h"
#include "hwr/tools/tarvo_template_file.h"
#include "hwr/tools/unipen_scale.h"
#include "hwr/tools/unipen_writer.h"

namespace fs = std::filesystem;

namespace {

struct Pattern : tarvo_medoids::Pattern {
  uint8_t code = 0;
  // The writer of the sample (its file's writer), for --new-paths.
  std::string writer;
};

// Template flags: 0x80 when a template of this code may stand for its case
// or digit look-alike; the low bits enable the verifier's rules for the code.
// The rule bits were chosen on contributors held out of the model (app, aga
// and ced, each left out in turn): bits 0 and 3 raise lower-case top-1 there
// by about three points; no bit helped upper-case letters, and the one
// digit bit that helped there a little (bit 4) cost digits elsewhere.
// Look-alikes of one height in printed words (chosen on the kai writers'
// words, each letter's bits toggled in turn): a u is also weighed against a
// (bit 1: the closed top), a v against r (bit 1), an a against n and a c
// against a (bit 1 of each), an n against r (bit 2: the right leg's end);
// an r drops bit 0, whose rules took written r's for v, o, q or p.
// Letters whose two cases differ in size only: the word's case, not the
// shape, tells them apart.
const std::string kCaseAlike = "cCkKoOpPsSuUvVwWxXzZ";

uint8_t FlagsOf(uint8_t code) {
  static const std::string kAlike = kCaseAlike + "01lI";
  uint8_t flags = kAlike.find(static_cast<char>(code)) != std::string::npos ? 0x80 : 0x00;
  // o and l templates also answer as the digits 0 and 1, whose rules the
  // same bits would enable: they get none.
  if (code < 'a' || code > 'z' || code == 'o' || code == 'l') return flags;
  switch (code) {
    case 'a': case 'c': case 'u': case 'v': return flags | 0x0B;
    case 'n': return flags | 0x0D;
    case 'r': return flags | 0x08;
    default: return flags | 0x09;
  }
}

// Whether a UNIPEN file delineates a character from inside a stroke ("c:p").
bool CutsStrokes(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(".SEGMENT", 0) != 0) continue;
    const size_t quote = line.find('"');
    if (line.find(':') < quote) return true;
  }
  return false;
}

// Templates at most of one group that only --new-shapes fills.
constexpr size_t kNewShapeTemplates = 1;

// --new-paths: the distance a stroke beyond which a sample is far from every
// template (about the nearest distance that a quarter of the small letters of
// the writers of --new-shapes exceed), the samples so far of one group and
// their writers that make a template, and the templates a group gains at most.
constexpr uint32_t kNewPathDistance = 300;
constexpr size_t kNewPathSupport = 3;
constexpr size_t kNewPathWriters = 2;
constexpr size_t kNewPathTemplates = 1;
// --borders: the stroke count whose templates are refined. Most letters of
// printed words are written in one stroke, and there the look-alikes of one
// height stand (a and u, r and n, e and c) and the capitals that a small
// letter's stroke comes near (a one-stroke A, an M or an N). Chosen on the
// kai writers' printed words and the printed words of the HP writers of
// mixed style (hpb5 das, jcb, ngb, scr, spc, swd and att's 41508323): the
// templates of every stroke count refined on the first root's samples read
// about as many of them (kai top-5 749 to 753 over three generator seeds
// against 751 to 756, the others 352 to 356 against 349 to 352) and took a
// held-apart writer's two-stroke g for an i; with the border letters too,
// two or three stroke counts read 763 and 762 against 762 (the others 365
// and 364 against 361).
constexpr int kBorderStrokes = 1;

using tarvo_template_file::PutShape;
using tarvo_template_file::PutU16;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s <unipen root> <output> <per-class> <seed> <contributor>...\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const std::string output = argv[2];
  const size_t perClass = static_cast<size_t>(std::max(1, std::atoi(argv[3])));
  const bool refineBorders = std::string(argv[argc - 1]) == "--borders";
  if (refineBorders) --argc;
  std::mt19937 random(static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));

  // Files to read: their root, their path below it, and whether only their
  // sevens are used.
  struct Source {
    std::string root;
    std::string file;
    bool sevensOnly;
    // Letters that only fill the groups the others leave empty.
    bool newShapesOnly = false;
    // Letters that only add the pen paths the other templates do not read.
    bool newPathsOnly = false;
    // Letters that only move the templates at --borders.
    bool bordersOnly = false;
    bool operator<(const Source& o) const { return std::tie(root, file) < std::tie(o.root, o.file); }
  };
  std::vector<Source> files;
  auto collect = [&files](const std::string& base, const fs::path& dir, bool sevensOnly) {
    if (!fs::exists(dir)) return;
    std::vector<Source> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file() && entry.path().extension() == ".dat") {
        found.push_back({base, fs::relative(entry.path(), base).string(), sevensOnly});
      }
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  };
  int a = 5;
  auto option = [&](int at) {
    const std::string arg = argv[at];
    return arg == "--sevens" || arg == "--capitals" || arg == "--small" || arg == "--new-shapes" ||
           arg == "--new-paths" || arg == "--border-letters";
  };
  for (; a < argc && !option(a); ++a) {
    for (const char* category : {"1a", "1b", "1c"}) collect(root, fs::path(root) / "data" / category / argv[a], false);
  }
  while (a + 1 < argc) {
    const std::string kind = argv[a];
    const std::string extra = argv[a + 1];
    int b = a + 2;
    for (; b < argc && !option(b); ++b) {
      if (kind == "--sevens") {
        collect(extra, fs::path(extra) / "data" / "1a" / argv[b], true);
      } else if (kind == "--capitals") {
        collect(extra, fs::path(extra) / "data" / "1b" / argv[b], false);
      } else {
        const size_t before = files.size();
        collect(extra, fs::path(extra) / "data" / "1c" / argv[b], false);
        // Letters cut out of connected writing (a delineation that starts or
        // ends inside a stroke) carry the joins to their neighbours and lack
        // the pen lifts of printed letters: such files are left out.
        files.erase(std::remove_if(files.begin() + static_cast<std::ptrdiff_t>(before), files.end(),
                                   [](const Source& s) { return CutsStrokes(fs::path(s.root) / s.file); }),
                    files.end());
        for (size_t f = before; f < files.size(); ++f) {
          files[f].newShapesOnly = kind == "--new-shapes";
          files[f].newPathsOnly = kind == "--new-paths";
          files[f].bordersOnly = kind == "--border-letters";
        }
      }
    }
    a = b;
  }

  // Group key: stroke count, byte-count signature, code.
  std::map<std::tuple<int, uint32_t, uint8_t>, std::vector<Pattern>> groups;
  // Pen-up moves between strokes are not ink: a template holds pen-down
  // strokes only, as a writer's ink reaches the engine.
  tarvo::RECOG_CONTEXT context{};
  context.nRecogMode = tarvo::RECOG_MODE_LETTERS | tarvo::RECOG_MODE_DIGIT | tarvo::RECOG_MODE_SYMBOL;
  static tarvo::TarvoInk ink;
  static tarvo::CHAR_INK_DATA working;
  size_t used = 0;
  size_t skipped = 0;
  // The pattern of one trace into its group; false when the engine cannot
  // load the ink.
  std::map<std::tuple<int, uint32_t, uint8_t>, std::vector<Pattern>> newShapes;
  std::map<std::tuple<int, uint32_t, uint8_t>, std::vector<Pattern>> newPaths;
  std::map<std::tuple<int, uint32_t, uint8_t>, std::vector<Pattern>> borderLetters;
  std::string writer;
  auto add = [&](varnel::hwr::TraceBase<varnel::hwr::Point>* trace, uint8_t code, const Source& source) {
    if (TarvoConvertTrace(trace, &ink) != 0 || !tarvo::INK_CopyInk(&working, &ink) ||
        !tarvo::STROKE_LoadInk(&context, &working, &tarvo::_udStrokeData)) {
      return false;
    }
    Pattern pattern;
    pattern.code = code;
    pattern.writer = writer;
    pattern.strokes = tarvo::_udStrokeData.ucStrokes;
    pattern.shapes.resize(static_cast<size_t>(pattern.strokes));
    tarvo::EFEATURE_ComputeShapes(&tarvo::_udStrokeData, pattern.shapes.data());
    uint32_t signature = 0;
    for (const auto& shape : pattern.shapes) signature = (signature << 1) | (shape.unCoordBytes == 2 ? 1u : 0u);
    (source.bordersOnly     ? borderLetters
     : source.newPathsOnly  ? newPaths
     : source.newShapesOnly ? newShapes
                            : groups)[{pattern.strokes, signature, pattern.code}]
        .push_back(std::move(pattern));
    return true;
  };
  size_t cutSevens = 0;
  size_t skippedOutOfScale = 0;
  for (const Source& source : files) {
    // Pen-up moves between strokes are not ink: a template holds pen-down
    // strokes only, as a writer's ink reaches the engine.
    varnel::hwr::testing::UnipenReader reader(source.root, true);
    // Writers are told apart within a contributor (data/<category>/<name>).
    const fs::path relative(source.file);
    auto part = relative.begin();
    fs::path contributor;
    for (int k = 0; k < 3 && part != relative.end(); ++k, ++part) contributor /= *part;
    writer = source.newPathsOnly
                 ? contributor.string() + ":" + unipen_writer::WriterOf(source.root, fs::path(source.root) / source.file)
                 : std::string();
    std::vector<varnel::hwr::testing::UnipenSample> samples;
    std::string error;
    if (!reader.Read(source.file, &samples, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    // Characters drawn at another scale than the file's others are left out.
    const std::vector<bool> outOfScale = unipen_scale::OutOfScale(samples);
    size_t at = 0;
    for (auto& sample : samples) {
      if (outOfScale[at++]) {
        ++skippedOutOfScale;
        ++skipped;
        continue;
      }
      if (sample.label.size() != 1 || !std::isalnum(static_cast<unsigned char>(sample.label[0])) ||
          (source.sevensOnly && sample.label != "7")) {
        ++skipped;
        continue;
      }
      const uint8_t code = static_cast<uint8_t>(sample.label[0]);
      if ((source.newShapesOnly || source.newPathsOnly || source.bordersOnly) && !std::isalpha(code)) {
        ++skipped;
        continue;
      }
      if (!add(&sample.trace, code, source)) {
        ++skipped;
        continue;
      }
      ++used;
      varnel::hwr::TraceBase<varnel::hwr::Point> cut;
      if (code == '7' && tarvo_crossed_seven::CutIntoThreeStrokes(sample.trace, &cut) && add(&cut, code, source)) {
        ++cutSevens;
      }
    }
  }

  // Blocks of templates per stroke count.
  std::vector<std::vector<uint8_t>> blocks(tarvo::kMaxShapeStrokes);
  std::vector<uint16_t> counts(tarvo::kMaxShapeStrokes, 0);
  uint16_t number = 0;
  // Every template kept, by stroke count and dot-stroke signature, as
  // chosen (before --borders refines them), and all of them in the order
  // they are written.
  std::map<std::pair<int, uint32_t>, std::vector<Pattern>> written;
  std::vector<std::pair<uint32_t, Pattern>> kept;
  auto put = [&](int strokes, uint32_t signature, const Pattern& p) {
    written[{strokes, signature}].push_back(p);
    kept.push_back({signature, p});
  };
  auto emit = [&](const Pattern& p) {
    const size_t block = static_cast<size_t>(p.strokes - 1);
    std::vector<uint8_t>& out = blocks[block];
    PutU16(&out, number++);
    out.push_back(p.code);
    out.push_back(FlagsOf(p.code));
    for (const auto& shape : p.shapes) PutShape(&out, shape);
    ++counts[block];
  };
  const size_t templates = tarvo_medoids::ForEachRepresentative(
      groups, perClass, &random,
      [&](const auto& key, const Pattern& p) { put(std::get<0>(key), std::get<1>(key), p); });
  // The letters of --new-shapes fill only the groups (a letter, its stroke
  // count and its dot strokes) that the others give no template: the
  // templates above stay as they are, and with them the number of templates
  // each letter has where it had some. Their medoids come from a generator
  // of their own, so that the templates above do not depend on them.
  std::mt19937 newRandom(static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) + 1u);
  std::map<std::tuple<int, uint32_t, uint8_t>, std::vector<Pattern>> filled;
  for (auto& [key, group] : newShapes) {
    const auto present = groups.find(key);
    if (present != groups.end() && present->second.size() >= 2) continue;
    // A letter of taps only is no printed letter.
    if (std::get<1>(key) == (1u << std::get<0>(key)) - 1u) continue;
    std::vector<Pattern>& merged = filled[key];
    if (present != groups.end()) merged = present->second;
    merged.insert(merged.end(), group.begin(), group.end());
  }
  size_t added = 0;
  for (auto& [key, group] : filled) {
    if (group.size() < 2) continue;
    for (size_t index : tarvo_medoids::Medoids(group, kNewShapeTemplates, &newRandom)) {
      put(std::get<0>(key), std::get<1>(key), group[index]);
      ++added;
    }
  }
  // The letters of --new-paths add only pen paths that no template above
  // has: a sample whose nearest template of its stroke count and dot strokes,
  // of any code, lies farther than kNewPathDistance a stroke, and is not of
  // its own letter (in either case), is a way of writing the letter the model
  // lacks (a round letter drawn the other way or begun elsewhere, a letter
  // with a lead-in). Where at least kNewPathSupport such samples of at least
  // kNewPathWriters writers share a group, their medoid is one template more
  // (a way that one writer alone has is left out). Samples near some template
  // add nothing: more of the same shapes makes their letters win where they
  // should not.
  std::mt19937 pathRandom(static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) + 2u);
  size_t unreadSamples = 0;
  size_t addedPaths = 0;
  // Samples are weighed against the templates before any new path, so that
  // one group's new path does not decide another's.
  const auto before = written;
  for (const auto& [key, group] : newPaths) {
    const auto& [strokes, signature, code] = key;
    // A stroke count and dot strokes without templates is --new-shapes' part.
    const auto present = before.find({strokes, signature});
    if (present == before.end()) continue;
    // A dotted letter whose dot is drawn too large for a dot stroke (a curl
    // or a dash over a j) differs from the templates by the dot's size, not
    // by its path; such a template (a j in two strokes) took a printed
    // word's two-stroke g.
    if (std::tolower(code) == 'i' || std::tolower(code) == 'j') continue;
    std::vector<Pattern> unread;
    for (const Pattern& sample : group) {
      uint32_t nearest = tarvo::kWorstScore;
      int nearestCode = 0;
      for (const Pattern& t : present->second) {
        const uint32_t d = tarvo_medoids::Distance(sample, t);
        if (d < nearest) {
          nearest = d;
          nearestCode = std::tolower(t.code);
        }
      }
      if (nearest >= kNewPathDistance * static_cast<uint32_t>(strokes) && nearestCode != std::tolower(code)) {
        unread.push_back(sample);
      }
    }
    unreadSamples += unread.size();
    std::set<std::string> writers;
    for (const Pattern& sample : unread) writers.insert(sample.writer);
    if (unread.size() < kNewPathSupport || writers.size() < kNewPathWriters) continue;
    for (size_t index : tarvo_medoids::Medoids(unread, kNewPathTemplates, &pathRandom)) {
      put(strokes, signature, unread[index]);
      ++addedPaths;
    }
  }
  size_t borderMoves = 0;
  if (refineBorders) {
    // The one-stroke templates' borders between characters are refined on
    // the samples of the first root, the sevens and the capitals and on the
    // letters of --border-letters (see RefineBorders), after every template
    // is chosen (the new shapes and new paths weighed against the templates
    // as chosen, not as refined). A case-alike letter and its other case are
    // one class, and so are the digits 0 and 1 with the letters they look
    // like: the word's case and the mode tell those apart, not the shape.
    auto classOf = [](uint8_t c) -> int {
      if (c == '0' || c == 'o' || c == 'O') return 'o';
      if (c == '1' || c == 'l' || c == 'I') return 'l';
      return kCaseAlike.find(static_cast<char>(c)) != std::string::npos ? std::tolower(c) : c;
    };
    std::mt19937 borderRandom(static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) + 3u);
    std::map<std::pair<int, uint32_t>, std::vector<Pattern*>> byShape;
    for (auto& [signature, p] : kept) byShape[{p.strokes, signature}].push_back(&p);
    for (const auto& [shape, members] : byShape) {
      if (shape.first != kBorderStrokes) continue;
      std::vector<const Pattern*> samples;
      for (const auto& [key, group] : groups) {
        if (std::get<0>(key) != shape.first || std::get<1>(key) != shape.second) continue;
        for (const Pattern& p : group) samples.push_back(&p);
      }
      for (const auto& [key, group] : borderLetters) {
        if (std::get<0>(key) != shape.first || std::get<1>(key) != shape.second) continue;
        for (const Pattern& p : group) samples.push_back(&p);
      }
      borderMoves += tarvo_medoids::RefineBorders(members, samples, tarvo_medoids::BorderSettings{}, &borderRandom,
                                                  [&](uint8_t a, uint8_t b) { return classOf(a) == classOf(b); });
    }
  }
  for (const auto& entry : kept) emit(entry.second);
  const size_t size = tarvo_template_file::WriteModel(output, blocks, counts);
  std::printf(
      "%zu samples used (%zu sevens also cut into three strokes), %zu skipped (%zu out of scale), %zu "
      "templates (%zu of new shapes, %zu of new paths from %zu samples far from every template), %zu border "
      "moves, %zu bytes\n",
      used, cutSevens, skipped, skippedOutOfScale, templates + added + addedPaths, added, addedPaths, unreadSamples,
      borderMoves, size);
  return 0;
}
