// Says why the right letter of a printed word is missing from the word
// recognizer's list at its position. The words of UNIPEN word files are read
// through the function interface's package set-up (English, text mode of both
// cases) and the engine's sentence recognizer; where the first reading has
// the word's number of letters, every wrong letter is looked up in its
// position's list. A letter found nowhere there is traced back through the
// template matcher on the strokes of its position:
//   strokes   the position holds 7 or more strokes (no cell is read);
//   load      the strokes cannot be loaded (small strokes only, or too many
//             points);
//   wide      the ink is more than five times wider than high (refused);
//   missing   the model holds no template of the letter, in either case,
//             for that many strokes;
//   dots      templates of that many strokes exist, but none of the ink's
//             signature of dot strokes;
//   distance  the letter, in either case, is not among the matcher's twenty
//             nearest codes;
//   case      the letter ranks among the twenty only in its other case;
//   filter    it ranks among the twenty but the cell read alone drops it
//             (mode tables, verifiers);
//   word      the cell read alone keeps it; the word's steps drop it.
//
// With --paths, every word read with fewer letters than written (and kept
// in one group of strokes) is looked up in the path search: the best path
// of the written letter count through the word's lattice (does it exist; is
// it among the paths the search kept, at which rank; its mean cost against
// the chosen path's; does it read the word); and, over every word read in
// one group, how often a path of the written count is in the lattice, among
// the kept paths and first.
//
//   tarvo_letter_losses <unipen root> <latin_1.mod> <word file>... [--list] [--paths] [--geometry]
//                       [--screen] [--nowhere [--cells WORD] [--letters-out DIR]]
//
// --nowhere reads every word through the function interface with twenty
// readings asked for and puts each word that is not among them in the first
// class that holds, by what the word's span lattices offered (the path
// search's lattices, seen while the interface reads the word):
//   not read over segments   the word recognizer over segments never ran;
//   cut into groups          the strokes were read as two words or more;
//   no path of the count     no run of readable cells holds the written
//                            number of letters: fewer strokes than letters,
//                            fewer segments than letters (two letters in one
//                            stroke or segment), or segments that read
//                            nothing alone (a bar taken for a dot);
//   letters there            a path of the written count whose every cell
//                            lists its letter exists: a cell of it barred by
//                            a cell rule (first score 5000), the path not
//                            among the kept ones, or kept (first or further
//                            path) with letters to change at their cells'
//                            places (beyond the seventh: out of the list's
//                            changes);
//   only in another case     such a path exists only with some letter in its
//                            other case;
//   letter missing           on the path holding the most letters, the
//                            letters no cell lists in either case, each
//                            traced through the template matcher as above.
// Each such word is also read as the list is made from (the sentence
// recognizer's final lists): its wrong letters' places there. --list prints
// a line per word; --cells WORD prints the lattices of every word so written
// and its strokes; --letters-out DIR writes the letters of the words whose
// lattices hold their written letters on one path, for the model builder's
// --border-letters (see WordLetters).
//
// --geometry prints, for every letter of a word read with its letter count, a
// line "G <word> <position> <letter written> <top> <bottom> <left> <right>
// <codes:scores>..." (the box of the position's strokes in the engine's
// coordinates, y downward; the position's list as read), for measuring how
// the letters' heights in their word tell look-alikes apart.
#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/model_reader.h"
#include "hwr/src/tarvo/common/seg_paths.h"
#include "hwr/src/tarvo/tests/tarvo_package_session.h"
#include "hwr/src/tarvo/wrapper/inkora_tarvo.h"
#include "hwr/tools/tarvo_crossed_seven.h"
#include "hwr/tools/unipen_writer.h"

namespace fs = std::filesystem;

namespace {

class Package : public tarvo_package_session::TarvoPackageSession {
 public:
  Package(const std::string& model, int candidates) {
    const fs::path tarvo = MakePackage("tarvo_losses_XXXXXX", "en_US.hdb");
    if (tarvo.empty()) return;
    fs::copy_file(model, tarvo / "latin_1.mod");
    Open(1, INKORA_LANG_EN_US, static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4), candidates);
  }
  // The interface's list for a trace (empty when it answers nothing).
  std::vector<std::wstring> Read(const varnel::hwr::TraceBase<varnel::hwr::Point>& trace) {
    if (RecognizeTrace(trace) != 0) return {};
    return FirstBlockCandidates();
  }
};

bool IsPlainWord(const std::string& label) {
  if (label.empty() || label.size() > 12) return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

// A plain word of a word file, and the file.
struct PlainWord {
  std::string file;
  varnel::hwr::testing::UnipenSample sample;
};

// Set by --screen: each file's ink moved to begin at 0, as a device gives it.
bool gOnScreen = false;

// The plain words of the word files, in order; a file that cannot be read is
// said on stderr and passed over.
std::vector<PlainWord> PlainWords(const std::string& root, const std::vector<std::string>& files) {
  varnel::hwr::testing::UnipenReader reader(root, true);
  if (gOnScreen) reader.PlaceOnScreen();
  std::vector<PlainWord> words;
  for (const std::string& file : files) {
    std::vector<varnel::hwr::testing::UnipenSample> samples;
    std::string error;
    if (!reader.Read(file, &samples, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      continue;
    }
    for (auto& s : samples) {
      if (IsPlainWord(s.label) && s.trace.Size() != 0) words.push_back({file, std::move(s)});
    }
  }
  return words;
}

uint16_t OtherCase(uint16_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(c - 32);
  if (c >= 'A' && c <= 'Z') return static_cast<uint16_t>(c + 32);
  return c;
}

bool InList(const tarvo::RECOG_RESULT& list, uint16_t code) {
  for (int16_t i = 0; i < std::min<int16_t>(list.nCand, tarvo::kMaxCandidates); ++i) {
    if (list.udCandList[i].unCode == code) return true;
  }
  return false;
}

// The cause of a letter missing from the list of strokes [first, end).
std::string Diagnose(tarvo::RECOG_CONTEXT* context, const tarvo::INK_DATA& ink, int16_t first, int16_t end,
                     uint16_t want, int* rankOut) {
  *rankOut = -1;
  const int n = end - first;
  if (n >= 7 || n < 1) return "strokes";
  static tarvo::CHAR_INK_DATA piece;
  std::memset(&piece, 0, sizeof(piece));
  if (!tarvo::INK_CopyStrokeRange(&ink, first, end, &piece)) return "load";
  tarvo::_pudStrokeData = &tarvo::_udStrokeData;
  if (!tarvo::STROKE_LoadInk(context, &piece, tarvo::_pudStrokeData)) return "load";
  tarvo::EFEATURE_ComputeShapes(tarvo::_pudStrokeData, tarvo::_udStrokeShape);
  const tarvo::STROKE_DATA& loaded = *tarvo::_pudStrokeData;
  const bool wide = loaded.nHeight != 0 && loaded.nWidth / loaded.nHeight > 5;
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t offset = 0;
  uint16_t count = 0;
  if (!tarvo::EFEATURE_GetModel(0, context, &data, &size, &offset, &count, static_cast<int16_t>(n))) return "missing";
  std::map<uint16_t, uint32_t> best;
  bool any = false;
  const bool riseAndFall = n == 1 ? tarvo::EFEATURE_HasRiseAndFall(&tarvo::_udStrokeShape[0]) : true;
  tarvo::TemplateRecord record;
  for (uint16_t r = 0; r < count; ++r) {
    if (!tarvo::TPL_ReadTemplate(data, size, &offset, n, false, &record)) break;
    any = any || record.code == want || record.code == OtherCase(want);
    uint32_t d = tarvo::EFEATURE_GetDistance(tarvo::_udStrokeShape, static_cast<int16_t>(n), record);
    // The matcher's rise-and-fall rule for one-stroke m, n, r and v.
    const bool archOrPoint = record.code == 'm' || record.code == 'n' || record.code == 'r' || record.code == 'v';
    if (d < 5000 && !riseAndFall && archOrPoint) d += 200;
    auto it = best.find(record.code);
    if (it == best.end() || d < it->second) best[record.code] = d;
  }
  if (!any) return "missing";
  std::vector<std::pair<uint32_t, uint16_t>> ranked;
  for (const auto& [code, d] : best) ranked.push_back({d, code});
  std::sort(ranked.begin(), ranked.end());
  int exact = -1;
  int other = -1;
  for (size_t i = 0; i < ranked.size(); ++i) {
    if (ranked[i].first >= 5000) break;
    if (ranked[i].second == want && exact < 0) exact = static_cast<int>(i);
    if (ranked[i].second == OtherCase(want) && other < 0) other = static_cast<int>(i);
  }
  if (exact < 0 && other < 0) return "dots";
  // The rank of the letter in either case among the codes.
  *rankOut = std::min(exact >= 0 ? exact : 999, other >= 0 ? other : 999);
  if (wide) return "wide";
  if (*rankOut >= tarvo::kMaxCandidates) return "distance";
  if (exact < 0 || exact >= tarvo::kMaxCandidates) return "case";
  static tarvo::RECOG_RESULT alone;
  std::memset(&alone, 0, sizeof(alone));
  tarvo::RECOG_CONTEXT local = *context;
  local.nCandidate = tarvo::kMaxCandidates;
  tarvo::CHAR_RecognizeLatinArabicAndCheck(&local, &piece, &alone);
  return InList(alone, want) ? "word" : "filter";
}

// The least sum of span costs of a reading of an n-segment lattice in exactly
// `cells` spans, and those spans' last segments in reading order (ends[0 ..
// cells - 1]); false when no reading of that many readable spans exists.
bool BestPathOfCount(tarvo::SEG_CELL* lattice, int16_t n, int16_t cells, int32_t* sum, int16_t* ends) {
  if (lattice == nullptr || n < 1 || n > tarvo::kMaxWordSegments || cells < 1 || cells > n) return false;
  // best[c][e]: the least sum of c spans covering segments 0 .. e - 1; from
  // [c][e]: where the last of them starts.
  constexpr int32_t kNone = INT32_MAX;
  static std::array<std::array<int32_t, tarvo::kMaxWordSegments + 1>, tarvo::kMaxWordSegments + 1> best;
  static std::array<std::array<int8_t, tarvo::kMaxWordSegments + 1>, tarvo::kMaxWordSegments + 1> from;
  for (auto& row : best) row.fill(kNone);
  best[0][0] = 0;
  for (int16_t e = 1; e <= n; ++e) {
    for (int16_t s = 0; s < e; ++s) {
      const tarvo::RECOG_RESULT* list = tarvo::SEG_CellAt(lattice, s, static_cast<int16_t>(e - 1), n)->pResult;
      if (list == nullptr || list->nCand < 1) continue;
      const int32_t c = list->udCandList[0].nScore;
      if (c >= tarvo::kNoReadingCost) continue;
      for (int16_t k = 0; k < cells && k < e; ++k) {
        if (best[k][s] == kNone || best[k][s] + c >= best[k + 1][e]) continue;
        best[k + 1][e] = best[k][s] + c;
        from[k + 1][e] = static_cast<int8_t>(s);
      }
    }
  }
  if (best[cells][n] == kNone) return false;
  *sum = best[cells][n];
  int16_t e = n;
  for (int16_t k = cells; k > 0; --k) {
    ends[k - 1] = static_cast<int16_t>(e - 1);
    e = from[k][e];
  }
  return true;
}

// What the path search offered for the last word read (see --paths).
struct PathLook {
  int16_t want = 0;      // letters written
  int16_t groups = 0;    // groups of strokes the word was read in
  int16_t segments = 0;  // segments of its one group
  int16_t strokes = 0;   // strokes of the ink
  int32_t chosenMean = 0;
  int16_t chosenCells = 0;
  std::string chosenText;
  std::string chosenCosts;
  bool exists = false;
  int32_t wantMean = 0;
  std::string wantText;
  std::string wantCosts;
  int keptRank = -1;  // rank of the best path of `want` cells among the kept paths
  int keptCount = 0;
  int firstOfCountRank = -1;  // first kept path of `want` cells
};
PathLook gLook;

std::string Codes(const tarvo::RECOG_RESULT* list) {
  const uint16_t c = list != nullptr && list->nCand > 0 ? list->udCandList[0].unCode : '?';
  return std::string(1, c < 128 ? static_cast<char>(c) : '?');
}

void ObservePaths(const tarvo::SEG_HYPOTHESIS* words, int16_t count) {
  gLook.groups = count;
  if (count != 1 || tarvo::_pudWordPaths[0] == nullptr || tarvo::_pudWordPaths[0]->pPath[0] == nullptr) return;
  const int16_t n = words[0].nSegments;
  gLook.segments = n;
  tarvo::SEG_PATH_ARRAY* paths = tarvo::_pudWordPaths[0];
  auto spans = [](const tarvo::SEG_SPAN_NODE* first, std::vector<const tarvo::SEG_SPAN_NODE*>* out) {
    const tarvo::SEG_SPAN_NODE* node = first;
    do {
      out->push_back(node);
      node = node->pNext;
    } while (node != nullptr && node != first);
  };
  std::vector<const tarvo::SEG_SPAN_NODE*> chosen;
  spans(paths->pPath[0], &chosen);
  int32_t sum = 0;
  gLook.chosenText.clear();
  gLook.chosenCosts.clear();
  for (const auto* node : chosen) {
    const int32_t c = node->pResult->udCandList[0].nScore;
    sum += c;
    gLook.chosenText += Codes(node->pResult);
    if (!gLook.chosenCosts.empty()) gLook.chosenCosts += ' ';
    gLook.chosenCosts += std::to_string(c);
  }
  gLook.chosenCells = static_cast<int16_t>(chosen.size());
  gLook.chosenMean = sum / static_cast<int32_t>(chosen.size());
  int16_t ends[tarvo::kMaxWordSegments];
  int32_t best = 0;
  gLook.exists = BestPathOfCount(words[0].pCells, n, gLook.want, &best, ends);
  if (!gLook.exists) return;
  gLook.wantMean = best / gLook.want;
  gLook.wantText.clear();
  gLook.wantCosts.clear();
  int16_t start = 0;
  for (int16_t k = 0; k < gLook.want; ++k) {
    const tarvo::RECOG_RESULT* list = tarvo::SEG_CellAt(words[0].pCells, start, ends[k], n)->pResult;
    gLook.wantText += Codes(list);
    if (k != 0) gLook.wantCosts += ' ';
    gLook.wantCosts += std::to_string(list->udCandList[0].nScore);
    start = static_cast<int16_t>(ends[k] + 1);
  }
  gLook.keptRank = -1;
  gLook.firstOfCountRank = -1;
  gLook.keptCount = 0;
  for (int r = 0; r <= tarvo::kSegPathsPerWord && paths->pPath[r] != nullptr; ++r) {
    ++gLook.keptCount;
    std::vector<const tarvo::SEG_SPAN_NODE*> path;
    spans(paths->pPath[r], &path);
    if (static_cast<int16_t>(path.size()) != gLook.want) continue;
    if (gLook.firstOfCountRank < 0) gLook.firstOfCountRank = r;
    bool same = true;
    for (int16_t k = 0; k < gLook.want; ++k) same = same && path[static_cast<size_t>(k)]->nLast == ends[k];
    if (same && gLook.keptRank < 0) gLook.keptRank = r;
  }
}


// --nowhere: what the lattices of a word offered for its written letters
// (filled by ObserveClasses while the interface reads the word).
struct ClassLook {
  std::string label;        // the word written
  bool seen = false;        // the observer ran
  int16_t groups = 0;       // groups of strokes the word was read in
  int16_t strokes = 0;      // strokes of the (possibly cut) ink the groups cover
  int16_t segments = 0;     // segments of all groups
  int16_t emptySingles = 0; // segments that read nothing alone
  bool countPath = false;   // a path of the written letter count exists
  bool exactPath = false;   // ... whose every cell lists its letter
  bool casePath = false;    // ... whose every cell lists its letter in some case
  int keptRank = -1;        // exact path among the kept paths (one group)
  int keptCount = 0;
  bool exactBarred = false; // a cell of the exact path costs kWorstScore or more
  int exactDeep = 0;        // its letters below the cell's first place
  int exactDeepest = 0;     // the lowest place of such a letter
  int32_t exactMean = 0;    // its mean cell cost
  int32_t chosenMean = 0;   // the best path's mean cell cost
  int16_t chosenCells = 0;
  int mostMissing = 0;      // letters missing from the path holding the most
  std::vector<std::string> missing;  // per missing letter: a description
  struct Cell {
    uint16_t want;
    int16_t first, end;
  };
  std::vector<Cell> missingCells;  // strokes of the (possibly cut) ink
  std::vector<Cell> exactCells;    // the exact path's letters and their strokes
};
ClassLook gClass;
std::string gDumpWord;  // --cells WORD: the lattices of that word are printed

// A path through the words' lattices (cells never cross a group) of exactly
// `cells` cells, cell k costing cost(group, s, e, k) (negative: not allowed);
// the least sum and each cell's (group, first, last). False when none.
struct PathCell {
  int16_t g, s, e;
};
template <class Cost>
bool BestLetterPath(const tarvo::SEG_HYPOTHESIS* words, int16_t count, int16_t cells, Cost cost, int64_t* sum,
                    std::vector<PathCell>* path) {
  std::vector<int16_t> offset(static_cast<size_t>(count) + 1, 0);
  for (int16_t g = 0; g < count; ++g) {
    if (words[g].pCells == nullptr || words[g].nSegments < 1) return false;
    offset[static_cast<size_t>(g) + 1] = static_cast<int16_t>(offset[static_cast<size_t>(g)] + words[g].nSegments);
  }
  const int total = offset[static_cast<size_t>(count)];
  constexpr int64_t kNone = INT64_MAX;
  std::vector<std::vector<int64_t>> best(static_cast<size_t>(cells) + 1,
                                         std::vector<int64_t>(static_cast<size_t>(total) + 1, kNone));
  std::vector<std::vector<PathCell>> from(static_cast<size_t>(cells) + 1,
                                          std::vector<PathCell>(static_cast<size_t>(total) + 1, PathCell{0, 0, 0}));
  best[0][0] = 0;
  for (int16_t g = 0; g < count; ++g) {
    const int16_t n = words[g].nSegments;
    const int16_t base = offset[static_cast<size_t>(g)];
    for (int16_t s = 0; s < n; ++s) {
      for (int16_t k = 0; k < cells; ++k) {
        const int64_t here = best[static_cast<size_t>(k)][static_cast<size_t>(base + s)];
        if (here == kNone) continue;
        for (int16_t e = s; e < n; ++e) {
          const int64_t c = cost(g, s, e, k);
          if (c < 0) continue;
          int64_t& there = best[static_cast<size_t>(k) + 1][static_cast<size_t>(base + e + 1)];
          if (here + c < there) {
            there = here + c;
            from[static_cast<size_t>(k) + 1][static_cast<size_t>(base + e + 1)] = PathCell{g, s, e};
          }
        }
      }
    }
  }
  if (best[static_cast<size_t>(cells)][static_cast<size_t>(total)] == kNone) return false;
  *sum = best[static_cast<size_t>(cells)][static_cast<size_t>(total)];
  path->assign(static_cast<size_t>(cells), PathCell{0, 0, 0});
  int at = total;
  for (int16_t k = cells; k > 0; --k) {
    const PathCell c = from[static_cast<size_t>(k)][static_cast<size_t>(at)];
    (*path)[static_cast<size_t>(k) - 1] = c;
    at = offset[static_cast<size_t>(c.g)] + c.s;
  }
  return true;
}

int PlaceIn(const tarvo::RECOG_RESULT* list, uint16_t code) {
  if (list == nullptr) return -1;
  for (int16_t i = 0; i < std::min<int16_t>(list->nCand, tarvo::kMaxCandidates); ++i) {
    if (list->udCandList[i].unCode == code) return i;
  }
  return -1;
}

const tarvo::RECOG_RESULT* ReadableList(const tarvo::SEG_HYPOTHESIS& word, int16_t s, int16_t e) {
  const tarvo::SEG_CELL* cell = tarvo::SEG_CellAt(word.pCells, s, e, word.nSegments);
  const tarvo::RECOG_RESULT* list = cell->pResult;
  if (list == nullptr || list->nCand < 1 || list->udCandList[0].nScore >= tarvo::kNoReadingCost) return nullptr;
  return list;
}

void ObserveClasses(const tarvo::SEG_HYPOTHESIS* words, int16_t count) {
  ClassLook& look = gClass;
  const std::string label = look.label;
  look = ClassLook{};
  look.label = label;
  look.seen = true;
  look.groups = count;
  if (count < 1) return;
  if (label == gDumpWord) {
    for (int16_t g = 0; g < count; ++g) {
      const tarvo::SEGMENTATION* seg = words[g].pSegmentation;
      std::printf("group %d: %d segments, boundaries", g, words[g].nSegments);
      for (int16_t k = 0; k <= words[g].nSegments; ++k) std::printf(" %d", seg->pnBoundary[k]);
      std::printf("\n");
      for (int16_t a = 0; a < words[g].nSegments; ++a) {
        for (int16_t b = a; b < words[g].nSegments; ++b) {
          const tarvo::SEG_CELL* cell = tarvo::SEG_CellAt(words[g].pCells, a, b, words[g].nSegments);
          std::printf("  (%d,%d) cost %d:", a, b, cell->nCost);
          if (cell->pResult != nullptr) {
            for (int16_t i = 0; i < std::min<int16_t>(cell->pResult->nCand, 8); ++i) {
              const uint16_t c = cell->pResult->udCandList[i].unCode;
              std::printf(" %c%d", c < 128 ? static_cast<char>(c) : '?', cell->pResult->udCandList[i].nScore);
            }
          }
          std::printf("\n");
        }
      }
    }
  }
  const auto L = static_cast<int16_t>(label.size());
  const tarvo::SEGMENTATION* last = words[count - 1].pSegmentation;
  look.strokes = last != nullptr ? last->pnBoundary[last->nSegments] : 0;
  for (int16_t g = 0; g < count; ++g) {
    look.segments = static_cast<int16_t>(look.segments + words[g].nSegments);
    for (int16_t a = 0; a < words[g].nSegments && words[g].pCells != nullptr; ++a) {
      if (ReadableList(words[g], a, a) == nullptr) ++look.emptySingles;
    }
  }
  auto want = [&](int16_t k) { return static_cast<uint16_t>(static_cast<uint8_t>(label[static_cast<size_t>(k)])); };
  int64_t sum = 0;
  std::vector<PathCell> path;
  look.countPath = BestLetterPath(words, count, L, [&](int16_t g, int16_t s, int16_t e, int16_t) -> int64_t {
    const tarvo::RECOG_RESULT* list = ReadableList(words[g], s, e);
    return list == nullptr ? -1 : list->udCandList[0].nScore;
  }, &sum, &path);
  if (count == 1 && tarvo::_pudWordPaths[0] != nullptr && tarvo::_pudWordPaths[0]->pPath[0] != nullptr) {
    const tarvo::SEG_SPAN_NODE* first = tarvo::_pudWordPaths[0]->pPath[0];
    const tarvo::SEG_SPAN_NODE* node = first;
    int32_t total = 0;
    int16_t n = 0;
    do {
      total += node->pResult->udCandList[0].nScore;
      ++n;
      node = node->pNext;
    } while (node != nullptr && node != first);
    look.chosenCells = n;
    look.chosenMean = total / n;
  }
  if (!look.countPath) return;
  look.exactPath = BestLetterPath(words, count, L, [&](int16_t g, int16_t s, int16_t e, int16_t k) -> int64_t {
    const tarvo::RECOG_RESULT* list = ReadableList(words[g], s, e);
    return list == nullptr || PlaceIn(list, want(k)) < 0 ? -1 : list->udCandList[0].nScore;
  }, &sum, &path);
  if (look.exactPath) {
    look.exactMean = static_cast<int32_t>(sum / L);
    for (int16_t k = 0; k < L; ++k) {
      const PathCell& c = path[static_cast<size_t>(k)];
      const tarvo::SEGMENTATION* cellSeg = words[c.g].pSegmentation;
      look.exactCells.push_back({want(k), cellSeg->pnBoundary[c.s], cellSeg->pnBoundary[c.e + 1]});
      const tarvo::RECOG_RESULT* list = ReadableList(words[c.g], c.s, c.e);
      const int place = PlaceIn(list, want(k));
      if (place >= 7) {
        std::string head;
        for (int i = 0; i <= place; ++i) head += static_cast<char>(list->udCandList[i].unCode);
        look.missing.push_back(std::string("deep ") + static_cast<char>(want(k)) + " at " + std::to_string(place) +
                               ": " + head);
      }
      if (place > 0) {
        ++look.exactDeep;
        look.exactDeepest = std::max(look.exactDeepest, place);
      }
      if (list->udCandList[0].nScore >= tarvo::kWorstScore) look.exactBarred = true;
    }
    if (count == 1 && tarvo::_pudWordPaths[0] != nullptr) {
      const tarvo::SEG_PATH_ARRAY* kept = tarvo::_pudWordPaths[0];
      for (int r = 0; r <= tarvo::kSegPathsPerWord && kept->pPath[r] != nullptr; ++r) {
        ++look.keptCount;
        std::vector<int16_t> ends;
        const tarvo::SEG_SPAN_NODE* node = kept->pPath[r];
        do {
          ends.push_back(static_cast<int16_t>(node->nLast));
          node = node->pNext;
        } while (node != nullptr && node != kept->pPath[r]);
        if (static_cast<int16_t>(ends.size()) != L || look.keptRank >= 0) continue;
        bool same = true;
        for (int16_t k = 0; k < L; ++k) same = same && ends[static_cast<size_t>(k)] == path[static_cast<size_t>(k)].e;
        if (same) look.keptRank = r;
      }
    }
    return;
  }
  look.casePath = BestLetterPath(words, count, L, [&](int16_t g, int16_t s, int16_t e, int16_t k) -> int64_t {
    const tarvo::RECOG_RESULT* list = ReadableList(words[g], s, e);
    return list == nullptr || (PlaceIn(list, want(k)) < 0 && PlaceIn(list, OtherCase(want(k))) < 0)
               ? -1
               : list->udCandList[0].nScore;
  }, &sum, &path);
  if (look.casePath) {
    for (int16_t k = 0; k < L; ++k) {
      const PathCell& c = path[static_cast<size_t>(k)];
      const tarvo::RECOG_RESULT* list = ReadableList(words[c.g], c.s, c.e);
      if (PlaceIn(list, want(k)) >= 0) continue;
      const tarvo::SEGMENTATION* seg = words[c.g].pSegmentation;
      char text[96];
      std::snprintf(text, sizeof(text), "case %c read %c (%d strokes, place %d)", static_cast<char>(want(k)),
                    static_cast<char>(list->udCandList[0].unCode), seg->pnBoundary[c.e + 1] - seg->pnBoundary[c.s],
                    PlaceIn(list, OtherCase(want(k))));
      look.missing.push_back(text);
    }
    return;
  }
  // The path that holds the most letters (then the cheapest): its missing
  // letters.
  constexpr int64_t kMiss = 1000000;
  BestLetterPath(words, count, L, [&](int16_t g, int16_t s, int16_t e, int16_t k) -> int64_t {
    const tarvo::RECOG_RESULT* list = ReadableList(words[g], s, e);
    if (list == nullptr) return -1;
    const bool has = PlaceIn(list, want(k)) >= 0 || PlaceIn(list, OtherCase(want(k))) >= 0;
    return list->udCandList[0].nScore + (has ? 0 : kMiss);
  }, &sum, &path);
  look.mostMissing = static_cast<int>(sum / kMiss);
  for (int16_t k = 0; k < L; ++k) {
    const PathCell& c = path[static_cast<size_t>(k)];
    const tarvo::RECOG_RESULT* list = ReadableList(words[c.g], c.s, c.e);
    if (PlaceIn(list, want(k)) >= 0 || PlaceIn(list, OtherCase(want(k))) >= 0) continue;
    const tarvo::SEGMENTATION* seg = words[c.g].pSegmentation;
    const int strokes = seg->pnBoundary[c.e + 1] - seg->pnBoundary[c.s];
    char text[96];
    std::snprintf(text, sizeof(text), "%c read %c (%d strokes, cost %d, first %d end %d)",
                  static_cast<char>(want(k)), static_cast<char>(list->udCandList[0].unCode), strokes,
                  list->udCandList[0].nScore, seg->pnBoundary[c.s], seg->pnBoundary[c.e + 1]);
    look.missing.push_back(text);
    look.missingCells.push_back({want(k), seg->pnBoundary[c.s], seg->pnBoundary[c.e + 1]});
  }
}


// --letters-out DIR: the letters of every word whose lattices hold a path of
// the written letter count with each letter in its cell's list (in the case
// written), cut out of the word's ink at that path's cells, as UNIPEN files
// of characters (DIR/data/1c/words/<word file's path, '/' as '_'>), one a
// word file, its writer named as the word file's. Words whose strokes the
// engine cut or joined are left out.
class WordLetters {
 public:
  WordLetters(std::string root, std::string out) : root_(std::move(root)), out_(std::move(out)) {}

  void Add(const std::string& file, const varnel::hwr::testing::UnipenSample& s, const ClassLook& look) {
    const std::vector<std::vector<varnel::hwr::Point>> strokes = tarvo_crossed_seven::Strokes(s.trace);
    if (static_cast<int>(strokes.size()) != look.strokes || look.exactCells.empty()) return;
    for (const ClassLook::Cell& c : look.exactCells) {
      if (c.first < 0 || c.end > static_cast<int16_t>(strokes.size()) || c.end <= c.first) return;
    }
    Output& out = files_[file];
    if (out.text.empty()) {
      out.text = ".VERSION 1.0\n.WRITER_ID " + unipen_writer::WriterOf(root_, fs::path(root_) / file) + "\n";
    }
    for (const ClassLook::Cell& c : look.exactCells) {
      const int from = out.components;
      for (int16_t k = c.first; k < c.end; ++k) {
        out.text += ".PEN_DOWN\n";
        // The reader turned the tablet's y (growing upward) into the ink's.
        for (const auto& p : strokes[static_cast<size_t>(k)]) {
          out.text += std::to_string(p.x) + " " + std::to_string(-static_cast<int64_t>(p.y)) + "\n";
        }
        ++out.components;
      }
      out.text += ".SEGMENT CHARACTER " + std::to_string(from) + "-" + std::to_string(out.components - 1) +
                  " OK \"" + std::string(1, static_cast<char>(c.want)) + "\"\n";
      ++letters_;
    }
  }

  // Writes the files; false when one cannot be written.
  bool Write() const {
    for (const auto& [file, out] : files_) {
      std::string name = file;
      std::replace(name.begin(), name.end(), '/', '_');
      const fs::path path = fs::path(out_) / "data" / "1c" / "words" / name;
      std::error_code error;
      fs::create_directories(path.parent_path(), error);
      std::ofstream stream(path);
      stream << out.text;
      if (!stream) return false;
    }
    std::printf("%zu letters of %zu word files written below %s\n", letters_, files_.size(), out_.c_str());
    return true;
  }

 private:
  struct Output {
    std::string text;
    int components = 0;
  };
  std::string root_;
  std::string out_;
  std::map<std::string, Output> files_;
  size_t letters_ = 0;
};

// --nowhere: every plain word is read through the interface with twenty
// readings asked for; a word not among them is put in the first class that
// holds (below) by what the lattices offered for its written letters.
int Nowhere(Package* package, const std::string& root, const std::vector<std::string>& files, bool list,
            WordLetters* letters) {
  tarvo::gSegPathsObserver = ObserveClasses;
  int words = 0, top1 = 0, top5 = 0, top20 = 0;
  int capitals[4] = {};  // words in capitals: all, first, among five, among twenty
  std::map<std::string, int> classes;
  std::map<std::string, int> causes;
  std::map<std::string, int> finals;
  for (auto& [file, s] : PlainWords(root, files)) {
    ++words;
    gClass = ClassLook{};
    gClass.label = s.label;
    const std::vector<std::wstring> read = package->Read(s.trace);
    if (s.label == gDumpWord) {
      static tarvo::TarvoInk dump;
      if (TarvoConvertTrace(&s.trace, &dump) == 0) {
        for (int16_t k = 0; k < dump.nStrokes; ++k) {
          std::printf("stroke %d:", k);
          for (int16_t q = dump.nStrokeEnd[k]; q < dump.nStrokeEnd[k + 1]; ++q) {
            std::printf(" %d,%d", dump.udPoint[q].x, dump.udPoint[q].y);
          }
          std::printf("\n");
        }
      }
    }
    if (letters != nullptr && gClass.exactPath) letters->Add(file, s, gClass);
    const std::wstring want(s.label.begin(), s.label.end());
    const auto at = std::find(read.begin(), read.end(), want);
    const long rank = at == read.end() ? -1 : at - read.begin();
    if (rank == 0) ++top1;
    if (rank >= 0 && rank < 5) ++top5;
    if (rank >= 0) ++top20;
    const bool capitalsWord = s.label.size() > 1 && std::all_of(s.label.begin(), s.label.end(), [](char ch) {
      return ch >= 'A' && ch <= 'Z';
    });
    if (capitalsWord) {
      ++capitals[0];
      if (rank == 0) ++capitals[1];
      if (rank >= 0 && rank < 5) ++capitals[2];
      if (rank >= 0) ++capitals[3];
    }
    if (rank >= 0) continue;
    const ClassLook c = gClass;
    const auto L = static_cast<int16_t>(s.label.size());
    // The word's final lists (after the case steps), as the interface's
    // list is made from them: the places of its wrong letters there.
    std::string finalPlaces;
    {
      static tarvo::TarvoInk ink;
      static tarvo::RECOG_RESULT lists[tarvo::kSentenceLists];
      if (TarvoConvertTrace(&s.trace, &ink) == 0) {
        tarvo::gSegPathsObserver = nullptr;
        tarvo::RECOG_CONTEXT context = gTarvoState.activeContext;
        std::memset(lists, 0, sizeof(lists));
        const int16_t filled = std::clamp<int16_t>(
            tarvo::vrnRecognizeSentence(&context, &ink, lists, tarvo::kSentenceLists), 0, tarvo::kSentenceLists);
        if (gTarvoState.latticesReady != 0) gTarvoState.latticesReady = 0;
        tarvo::SEG_FreeLineAlternatives();
        tarvo::gSegPathsObserver = ObserveClasses;
        std::vector<int16_t> positions;
        for (int16_t p = 0; p < filled; ++p) {
          if (lists[p].nCand > 0 && lists[p].udCandList[0].unCode != ' ') positions.push_back(p);
        }
        if (static_cast<int16_t>(positions.size()) == L) {
          int wrong = 0, far = 0;
          for (int16_t k = 0; k < L; ++k) {
            const int place = PlaceIn(&lists[positions[static_cast<size_t>(k)]],
                                      static_cast<uint16_t>(static_cast<uint8_t>(s.label[static_cast<size_t>(k)])));
            if (place == 0) continue;
            ++wrong;
            if (place < 0 || place >= 7) ++far;
            finalPlaces += " " + std::to_string(place);
            if (place >= 7) {
              finalPlaces += "(";
              const tarvo::RECOG_RESULT& fl = lists[positions[static_cast<size_t>(k)]];
              for (int i = 0; i <= place; ++i) {
                const uint16_t code = fl.udCandList[i].unCode;
                finalPlaces += static_cast<char>(code < 128 ? code : '?');
              }
              finalPlaces += ")";
            }
          }
          std::string kind = "final lists: changes of " + std::to_string(std::min(wrong, 3));
          if (wrong == 0) kind = "final lists read it";
          else if (far > 0) kind = "final lists: a letter beyond the seventh place or absent";
          else if (wrong == 1) kind = "final lists: one change";
          ++finals[kind];
        } else {
          ++finals["final lists: another letter count"];
        }
      }
    }
    std::string cls;
    if (!c.seen) {
      cls = "not read over segments";
    } else if (c.groups > 1) {
      cls = "cut into groups";
    } else if (!c.countPath) {
      cls = c.strokes < L ? "no path of the count: fewer strokes than letters"
            : c.segments < L ? "no path of the count: fewer segments than letters"
            : c.segments - c.emptySingles < L ? "no path of the count: segments that read nothing alone"
                                               : "no path of the count: other";
    } else if (c.exactPath) {
      if (c.exactBarred) cls = "letters there: a cell barred (5000)";
      else if (c.keptRank < 0) cls = "letters there: path not kept";
      else if (c.exactDeep == 0) cls = "letters there: kept path read first";
      else if (c.exactDeepest >= 7) cls = "letters there: kept, a letter beyond the seventh place";
      else if (c.exactDeep == 1) cls = "letters there: kept, one letter to change";
      else cls = "letters there: kept, letters to change " + std::to_string(std::min(c.exactDeep, 3));
      if (c.keptRank >= 0 && !c.exactBarred) cls += c.keptRank == 0 ? " (first path)" : " (further path)";
    } else if (c.casePath) {
      cls = "letters there only in another case";
    } else {
      cls = "letter missing: " + std::to_string(std::min(c.mostMissing, 3)) + (c.mostMissing >= 3 ? "+" : "");
    }
    std::string why;
    if (!c.missingCells.empty()) {
      static tarvo::TarvoInk ink;
      if (TarvoConvertTrace(&s.trace, &ink) == 0 && ink.nStrokes == c.strokes) {
        for (const ClassLook::Cell& m : c.missingCells) {
          int r = -1;
          tarvo::RECOG_CONTEXT diag = gTarvoState.activeContext;
          const std::string cause = Diagnose(&diag, ink, m.first, m.end, m.want, &r);
          ++causes[cause + " " + std::to_string(m.end - m.first) + " strokes"];
          why += " " + std::string(1, static_cast<char>(m.want)) + ":" + cause + " [";
          for (int16_t k = m.first; k < m.end; ++k) {
            int16_t l = 32767, t = 32767, r = -32768, b = -32768;
            for (int16_t q = ink.nStrokeEnd[k]; q < ink.nStrokeEnd[k + 1]; ++q) {
              l = std::min(l, ink.udPoint[q].x);
              r = std::max(r, ink.udPoint[q].x);
              t = std::min(t, ink.udPoint[q].y);
              b = std::max(b, ink.udPoint[q].y);
            }
            why += std::to_string(ink.nStrokeEnd[k + 1] - ink.nStrokeEnd[k]) + "p " + std::to_string(r - l) + "x" +
                   std::to_string(b - t) + (k + 1 < m.end ? ", " : "]");
          }
        }
      } else {
        ++causes["cut ink"];
      }
    }
    ++classes[cls];
    if (list) {
      const std::string first = read.empty() ? "" : std::string(read[0].begin(), read[0].end());
      std::printf("  [%s] %s read %s: %s; chosen %d cells mean %d, exact mean %d, kept rank %d of %d",
                  fs::path(file).stem().c_str(), s.label.c_str(),
                  first.c_str(), cls.c_str(), c.chosenCells, c.chosenMean, c.exactMean, c.keptRank, c.keptCount);
      for (const std::string& m : c.missing) std::printf("; %s", m.c_str());
      if (!why.empty()) std::printf(";%s", why.c_str());
      if (!finalPlaces.empty()) std::printf("; final places%s", finalPlaces.c_str());
      std::printf(" |");
      for (const std::wstring& r : read) std::printf(" %s", std::string(r.begin(), r.end()).c_str());
      std::printf("\n");
    }
  }
  tarvo::gSegPathsObserver = nullptr;
  std::printf("%d words: top-1 %d, top-5 %d, top-20 %d, nowhere %d\n", words, top1, top5, top20, words - top20);
  std::printf("words in capitals %d: top-1 %d, top-5 %d, top-20 %d\n", capitals[0], capitals[1], capitals[2],
              capitals[3]);
  for (const auto& [cls, n] : classes) std::printf("  %4d  %s\n", n, cls.c_str());
  for (const auto& [f, n] : finals) std::printf("  %4d  %s\n", n, f.c_str());
  std::printf("missing letters of the path holding the most:");
  for (const auto& [cause, n] : causes) std::printf(" %s %d;", cause.c_str(), n);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <unipen root> <latin_1.mod> <word file>... [--list] [--paths] [--geometry] "
                 "[--screen] [--nowhere [--cells WORD] [--letters-out DIR]]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  bool nowhere = false;
  for (int a = 3; a < argc; ++a) nowhere = nowhere || std::string(argv[a]) == "--nowhere";
  Package package(argv[2], nowhere ? tarvo::kMaxCandidates : 5);
  if (package.applied() != 0) {
    std::fprintf(stderr, "the package cannot be opened\n");
    return 1;
  }
  bool list = false;
  bool lookAtPaths = false;
  bool geometry = false;
  std::string lettersOut;
  std::vector<std::string> files;
  for (int a = 3; a < argc; ++a) {
    if (std::string(argv[a]) == "--list") list = true;
    else if (std::string(argv[a]) == "--paths") lookAtPaths = true;
    else if (std::string(argv[a]) == "--geometry") geometry = true;
    else if (std::string(argv[a]) == "--nowhere") continue;
    else if (std::string(argv[a]) == "--screen") gOnScreen = true;
    else if (std::string(argv[a]) == "--cells" && a + 1 < argc) gDumpWord = argv[++a];
    else if (std::string(argv[a]) == "--letters-out" && a + 1 < argc) lettersOut = argv[++a];
    else files.push_back(argv[a]);
  }
  if (nowhere) {
    std::unique_ptr<WordLetters> letters;
    if (!lettersOut.empty()) letters = std::make_unique<WordLetters>(root, lettersOut);
    const int status = Nowhere(&package, root, files, list, letters.get());
    if (letters != nullptr && !letters->Write()) {
      std::fprintf(stderr, "cannot write the letters below %s\n", lettersOut.c_str());
      return 1;
    }
    return status;
  }
  if (lookAtPaths) tarvo::gSegPathsObserver = ObservePaths;
  // Fewer-letter words in one group: counts, and the mean rise of the best
  // path of the written count over the chosen path.
  int fewerOneGroup = 0, fewerNoPath = 0, fewerFewStrokes = 0, fewerKept = 0, fewerKeptOther = 0, fewerNotKept = 0, fewerReadsWord = 0;
  std::map<int, int> rises;  // rise of the mean, in steps of 10
  // Words read in one group: a path of the written count in the lattice, among
  // the kept paths, first.
  int oneGroup = 0, countFound = 0, countKept = 0, countFirst = 0;
  static tarvo::TarvoInk ink;
  auto* lists = new tarvo::RECOG_RESULT[tarvo::kSentenceLists];
  int words = 0, sameLength = 0, longer = 0, shorter = 0, wrong = 0, absent = 0, otherCaseOnly = 0;
  int rankHistogram[4] = {};  // present at rank 1-2, 3-4, 5-9, 10-19
  std::map<std::string, int> causes;
  std::map<int, int> strokeCounts;
  std::map<std::string, int> pairs;
  for (auto& [file, s] : PlainWords(root, files)) {
    if (TarvoConvertTrace(&s.trace, &ink) != 0) continue;
    ++words;
    tarvo::RECOG_CONTEXT context = gTarvoState.activeContext;
    gLook = PathLook{};
    gLook.want = static_cast<int16_t>(s.label.size());
    gLook.strokes = ink.nStrokes;
    std::memset(lists, 0, sizeof(tarvo::RECOG_RESULT) * tarvo::kSentenceLists);
    const int16_t filled = std::clamp<int16_t>(
        tarvo::vrnRecognizeSentence(&context, &ink, lists, tarvo::kSentenceLists), 0, tarvo::kSentenceLists);
    if (gTarvoState.latticesReady != 0) gTarvoState.latticesReady = 0;
    std::vector<int16_t> positions;
    for (int16_t p = 0; p < filled; ++p) {
      if (lists[p].nCand > 0 && lists[p].udCandList[0].unCode != ' ') positions.push_back(p);
    }
    if (lookAtPaths && gLook.groups == 1 && gLook.segments > 0) {
      ++oneGroup;
      if (gLook.exists) ++countFound;
      if (gLook.firstOfCountRank >= 0) ++countKept;
      if (gLook.chosenCells == gLook.want) ++countFirst;
    }
    if (positions.size() != s.label.size()) {
      ++(positions.size() > s.label.size() ? longer : shorter);
      if (lookAtPaths && positions.size() < s.label.size() && gLook.groups == 1 && gLook.segments > 0) {
        ++fewerOneGroup;
        if (!gLook.exists) {
          ++fewerNoPath;
          if (gLook.strokes < gLook.want) ++fewerFewStrokes;
        } else {
          ++(gLook.keptRank >= 0 ? fewerKept : gLook.firstOfCountRank >= 0 ? fewerKeptOther : fewerNotKept);
          ++rises[(gLook.wantMean - gLook.chosenMean) / 10];
          std::string lower = gLook.wantText;
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          std::string label = s.label;
          for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (lower == label) ++fewerReadsWord;
        }
        std::printf("  paths %s: %d strokes, %d segments; chosen %s (%s) mean %d; %d letters %s (%s) mean %d, kept rank %d, "
                    "first of that count %d of %d\n",
                    s.label.c_str(), gLook.strokes, gLook.segments, gLook.chosenText.c_str(), gLook.chosenCosts.c_str(),
                    gLook.chosenMean, gLook.want, gLook.exists ? gLook.wantText.c_str() : "-",
                    gLook.wantCosts.c_str(), gLook.wantMean, gLook.keptRank, gLook.firstOfCountRank,
                    gLook.keptCount);
      }
      if (list) {
        std::string read;
        for (int16_t p : positions) read += static_cast<char>(lists[p].udCandList[0].unCode);
        std::printf("  %s read %s (%+d letters)\n", s.label.c_str(), read.c_str(),
                    static_cast<int>(positions.size()) - static_cast<int>(s.label.size()));
      }
      continue;
    }
    ++sameLength;
    if (geometry) {
      int16_t from = 0;
      for (size_t k = 0; k < positions.size(); ++k) {
        const tarvo::RECOG_RESULT& l = lists[positions[k]];
        const int16_t end = static_cast<int16_t>(l.nStrokes);
        int top = 32767, bottom = -32768, left = 32767, right = -32768;
        for (int16_t i = ink.nStrokeEnd[from]; i < ink.nStrokeEnd[std::min<int16_t>(end, ink.nStrokes)]; ++i) {
          top = std::min<int>(top, ink.udPoint[i].y);
          bottom = std::max<int>(bottom, ink.udPoint[i].y);
          left = std::min<int>(left, ink.udPoint[i].x);
          right = std::max<int>(right, ink.udPoint[i].x);
        }
        std::printf("G %d %zu %c %d %d %d %d", words, k, s.label[k], top, bottom, left, right);
        for (int16_t i = 0; i < std::min<int16_t>(l.nCand, tarvo::kMaxCandidates); ++i) {
          std::printf(" %c:%d", l.udCandList[i].unCode < 128 ? static_cast<char>(l.udCandList[i].unCode) : '?',
                      l.udCandList[i].nScore);
        }
        std::printf("\n");
        from = end;
      }
    }
    int16_t start = 0;
    for (size_t k = 0; k < positions.size(); ++k) {
      const tarvo::RECOG_RESULT& l = lists[positions[k]];
      const int16_t end = static_cast<int16_t>(l.nStrokes);
      const uint16_t want = static_cast<uint8_t>(s.label[k]);
      if (l.udCandList[0].unCode != want) {
        ++wrong;
        int at = -1;
        for (int16_t i = 0; i < std::min<int16_t>(l.nCand, tarvo::kMaxCandidates); ++i) {
          if (l.udCandList[i].unCode == want) {
            at = i;
            break;
          }
        }
        if (at >= 0) {
          ++rankHistogram[at <= 2 ? 0 : at <= 4 ? 1 : at <= 9 ? 2 : 3];
          if (list && at > 2) {
            std::string head;
            for (int16_t i = 0; i <= at; ++i) head += static_cast<char>(l.udCandList[i].unCode);
            std::printf("  %s [%zu] %c at %d: %s\n", s.label.c_str(), k, static_cast<char>(want), at, head.c_str());
          }
        } else {
          ++absent;
          if (InList(l, OtherCase(want))) ++otherCaseOnly;
          int rank = -1;
          tarvo::RECOG_CONTEXT diag = gTarvoState.activeContext;
          const std::string cause = Diagnose(&diag, ink, start, end, want, &rank);
          ++causes[cause];
          ++strokeCounts[end - start];
          ++pairs[std::string(1, static_cast<char>(want)) + "->" +
                  std::string(1, static_cast<char>(l.udCandList[0].unCode))];
          if (list) {
            std::printf("  %s [%zu] %c read %c, %d strokes, list %d, %s (rank %d)\n", s.label.c_str(), k,
                        static_cast<char>(want), static_cast<char>(l.udCandList[0].unCode), end - start, l.nCand,
                        cause.c_str(), rank);
          }
        }
      }
      start = end;
    }
  }
  std::printf("%d words, %d read with their letter count (%d with more, %d with fewer), %d wrong letters: right "
              "letter in the list at rank 2-3 %d, 4-5 %d, 6-10 %d, 11-20 %d; nowhere %d (%d of them in the other "
              "case)\n",
              words, sameLength, longer, shorter, wrong, rankHistogram[0], rankHistogram[1], rankHistogram[2], rankHistogram[3], absent,
              otherCaseOnly);
  std::printf("causes:");
  for (const auto& [cause, n] : causes) std::printf(" %s %d", cause.c_str(), n);
  std::printf("\nstroke counts:");
  for (const auto& [strokes, n] : strokeCounts) std::printf(" %d:%d", strokes, n);
  std::vector<std::pair<int, std::string>> top;
  for (const auto& [pair, n] : pairs) top.push_back({n, pair});
  std::sort(top.rbegin(), top.rend());
  std::printf("\nmost frequent:");
  for (size_t i = 0; i < std::min<size_t>(top.size(), 25); ++i) {
    std::printf(" %s %d", top[i].second.c_str(), top[i].first);
  }
  std::printf("\n");
  if (lookAtPaths) {
    std::printf("fewer letters in one group: %d; no path of the written count %d (%d of them of fewer strokes than letters); that best path kept %d, another "
                "of that count kept %d, none kept %d; its first letters read the word %d\nrise of its mean over the "
                "chosen path's:",
                fewerOneGroup, fewerNoPath, fewerFewStrokes, fewerKept, fewerKeptOther, fewerNotKept, fewerReadsWord);
    for (const auto& [step, n] : rises) std::printf(" %d..%d:%d", step * 10, step * 10 + 9, n);
    std::printf("\nwords in one group %d: a path of the written letter count in the lattice %d, among the kept "
                "paths %d, first %d\n",
                oneGroup, countFound, countKept, countFirst);
  }
  delete[] lists;
  return 0;
}
