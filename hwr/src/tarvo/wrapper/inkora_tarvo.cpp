#include "hwr/src/tarvo/wrapper/inkora_tarvo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hwr/src/base/common/result.h"
#include "hwr/src/base/port/memory.h"
#include "hwr/src/hwr/load_time_tables.h"
#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/model_reader.h"
#include "hwr/src/tarvo/common/seg_paths.h"
#include "hwr/src/tarvo/wrapper/tarvo_letter_changes.h"

using varnel::hwr::Point;
using varnel::hwr::RecognitionResult;
using varnel::hwr::RecognitionResultImpl;
using varnel::hwr::TraceBase;

TarvoEntryState gTarvoState;
int32_t gTarvoCharacterSetLength = 0;
uint32_t gTarvoCharacterSetClasses = 0;

namespace {

constexpr const char kSource[] = "inkora_tarvo";
constexpr size_t kMaxCharacterSet = 50;

// Resource names of the model numbers 0..8.
constexpr const char* kModelNames[9] = {
    "Tarvo/latin_1.mod", "Tarvo/latin_ex_a.mod", "Tarvo/vi.mod",
    "Tarvo/ar.mod",      "Tarvo/ar.mod",         "Tarvo/ar_sym.mod",
    "Tarvo/ko.mod",      "Tarvo/ja_kana.mod",    "Tarvo/ja_kana_ex.mod"};

const varnel::hwr::InternalSettingBase* Settings() {
  if (gTarvoState.settingsHolder == nullptr) return nullptr;
  return gTarvoState.settingsHolder->get();
}

bool IsStrokeEnd(const Point& entry) {
  return entry.x == TraceBase<Point>::kAttribMark && (entry.y & 1) != 0;
}

int16_t CutLimit(int16_t limit) {
  if (limit > tarvo::kMaxCandidates) return tarvo::kMaxCandidates;
  if (limit < 0) return 1;
  return limit;
}

// The lattices and the flag that announces them go together.
void ClearLattices() {
  gTarvoBlockLattices.clear();
  gTarvoState.latticesReady = 0;
}

// True when every word's lattice has a path of readable cells from its first
// segment to its last, and there is at least one word: a reader of the
// lattices then has a reading of the whole line.
bool EveryWordHasAPath(const std::vector<varnel::TriangularMatrix<varnel::hwr::RecoBlock>>& lattices) {
  if (lattices.empty()) return false;
  std::vector<bool> reached;
  for (const auto& word : lattices) {
    const unsigned long n = word.Dimension();
    if (n == 0) return false;
    reached.assign(n + 1, false);
    reached[0] = true;
    for (unsigned long end = 0; end < n; ++end) {
      for (unsigned long start = 0; start <= end && !reached[end + 1]; ++start) {
        reached[end + 1] = reached[start] && !word.At(start, end).Empty();
      }
    }
    if (!reached[n]) return false;
  }
  return true;
}

// The ranking of the word recognizer's further readings (chosen on the
// printed words of the kai writers of UNIPEN): a further grouping of the
// strokes counts a third of its mean distance's rise over the first
// reading, one of fewer letters kFewerLettersRelief less; the first reading
// in capitals kCapitalsFormRise more than it, its other case forms (small
// letters, one capital first) kCaseFormRise more.
constexpr int32_t kGroupingRiseShare = 3;
constexpr int32_t kFewerLettersRelief = 10;
constexpr int32_t kCaseFormRise = 45;
// Words printed in capitals whose case-alike letters (O, U, P, S, ...) read
// small ("onE" for "ONE", "Up" for "UP") have their capitals form among the
// first five more often than a further change or grouping of that distance.
// Chosen on the kai writers' printed words: alone, 15, 25 and 35 read 6, 5
// and 3 more among the first five than 45; with two-letter changes at 40
// (below), 25 read 643, 15 640 and 5 641.
constexpr int32_t kCapitalsFormRise = 25;
// A further grouping of fewer letters at most this much above the first
// reading's mean distance is read first (chosen on the same words).
constexpr int32_t kFewerLettersLead = 25;
// The changes of the first reading are ordered by their cost: a change of
// two letters costs the sum of its two changes and this much more, so that
// it follows the changes of one letter (the mixed-class line offers them in
// this order; the word recognizer's list keeps it among changes of the same
// mean distance). Chosen on the same words: 50 (any value from 15 to 400
// gave the same lists) read 3 more words among the first five than none;
// with the learned weights below and ranks 1 to 7, 200 to 1,000 read 612,
// 100 611, 50 608, none 603 (the mixed-class line 541 at 400 and 1,000,
// 538 at 200, 536 at 100, 533 at 50).
constexpr int32_t kTwoLetterChangeCost = 400;
// In the word recognizer's list a change of two letters stands this much
// further than its mean distance (the mean spreads the two changes' cost over
// the word's letters, so that without it a two-letter change of a long word
// stood among the one-letter changes; of the changes among the first five, a
// two-letter one was the word 2 % of the time, a one-letter one 5 %). Chosen
// on the kai writers' printed words: alone, 40 read 8 more among the first
// five than none (10: 2, 20: 5, 80: 6); with the capitals form at 25, 40 read
// 6 more (30: 5, 60: 4).
constexpr int32_t kTwoLetterChangeRise = 40;

// A letter's change into one of the next kChangeRanks - 1 candidates of its
// position costs their distance gap and kLetterChangeScale / 100 distance
// less for every unit of the pair's learned weight (tarvo_letter_changes.h:
// the log-odds, against the average pair, that the candidate is the letter
// written). Chosen on the printed words of the kai writers, with two-letter
// changes at 400: ranks 1 to 7 with the weights read 25 more words among the
// first five than ranks 1 and 2 without them (612 against 587), the
// mixed-class line 19 more (541 against 522); scales 50 and 120 gave 606 and
// 610. With two-letter changes at 50: ranks 1 to 3, 1 to 5 and 1 to 7 read
// 599, 606 and 608; ranks 1 and 2 with the weights 600, but the mixed-class
// line 516.
constexpr int16_t kChangeRanks = 8;
constexpr int32_t kLetterChangeScale = 80;
// A pair's weight counts at most this much against a change. The table is
// counted on the model's own writers, whose letters the templates were cut
// from: a pair they never wrote (n read, r offered: 89 offers, none right)
// weighs -317 there, while other writers' r often reads n. Chosen on the kai
// writers' printed words, with the two rises above: a floor of 150 read 3
// more among the first five than none (125 and 175: 2, 200: 1, 100: none).
constexpr int32_t kLetterChangeWeightFloor = -150;
// A change's distance gap counts against how well the letter read first
// matched: the gap times kGapScale / (that letter's distance + kGapOffset),
// so that a gap behind a close first match costs more than the same gap
// behind a poor one. Measured on the kai writers' printed words read with
// their letter count: the written letter, where a one-letter change gave it,
// stood a median 10 behind a first letter of distance below 100 and 82
// behind one of 100 or more, while the other changes stood about 405 behind
// either. Chosen on the kai writers' printed words: scales 100 to 250 against
// offsets 0 to 200 read 679 to 703 among the first five (692 with the plain
// gap); 150 and 100 read 702 (709 with n read, r offered below).
constexpr int32_t kGapScale = 150;
constexpr int32_t kGapOffset = 100;

// Look-alikes of one height that the model's own writers never confused in
// one direction, while other writers do: their weight counts for a change,
// never against it. The model's writers wrote no r that read n (89 offers
// of r for an n, none right: -317), the templates being cut from their own
// letters; of the kai writers' printed words read with their letter count,
// r offered for an n was the word 13 times in 25. Measured on those words,
// each of the look-alike pairs a/u, v/u, r/n, r/v, e/c and l/I in either
// direction, alone: n read, r offered read 7 more among the first five (702
// -> 709; with the plain gap 692 -> 697; the letters and symbols mode 547 ->
// 550); e read, c offered 2 fewer, the others none more.
constexpr struct {
  uint16_t read, offered;
} kUnderWeightedLookAlikes[] = {{'n', 'r'}};

// The distance a change of `read` into `offered` costs beyond their
// distance gap.
int32_t LetterChangePenalty(uint16_t read, uint16_t offered, bool fits) {
  const int32_t weight = std::max(TarvoLetterChangeWeight(read, offered, fits), kLetterChangeWeightFloor);
  const int32_t penalty = -weight * kLetterChangeScale / 100;
  for (const auto& pair : kUnderWeightedLookAlikes) {
    if (pair.read == read && pair.offered == offered) return std::min(penalty, 0);
  }
  return penalty;
}

// True when a word mixes the cases: a capital after its first letter beside
// a small letter ("gamE", "moJt", "nEED"). A capital first and small letters
// after it is a word's own case ("Under"), as are words all in capitals or
// all small. Counts its capitals and small letters.
bool MixesWordCase(const wchar_t* word, size_t length, int32_t* capitals, int32_t* smalls) {
  *capitals = 0;
  *smalls = 0;
  bool laterCapital = false;
  for (size_t i = 0; i < length; ++i) {
    const uint16_t code = static_cast<uint16_t>(word[i]);
    if (tarvo::CHAR_IsUpperLetter(code)) {
      ++*capitals;
      laterCapital = laterCapital || i > 0;
    } else if (tarvo::CHAR_IsLowerLetter(code)) {
      ++*smalls;
    }
  }
  return laterCapital && *smalls > 0;
}

// A first reading with a word that mixes the cases is offered first with
// each such word in the case most of its letters have (small letters on a
// tie), then as read, then with those words in the other case; the list
// keeps its length (at most `limit`) and its scores place by place. Words so
// written are rare ("McDonald"), and the letters' case read so often wrong
// where a letter's capital and small forms differ in size only, that the
// word's own case is the likelier reading: of the kai writers' printed words
// (none of them mixed), 65 first readings in the text mode of both cases
// mixed the cases, 7 of them the word in small letters and 4 in capitals;
// with the rule 488 read first (481 before) and 648 among the first five
// (646); with letters and symbols 436 first (385). Keeping a first capital in
// the small-letter form ("Unden" for "UndeN") read fewer (433 with letters
// and symbols).
void OfferWordCaseFirst(std::vector<RecognitionResult::Candidate>* candidates, size_t limit) {
  if (candidates->empty()) return;
  const std::wstring read = candidates->front().text;
  std::wstring major = read, minor = read;
  bool mixed = false;
  for (size_t start = 0; start < read.size();) {
    size_t end = read.find(L' ', start);
    if (end == std::wstring::npos) end = read.size();
    int32_t capitals = 0, smalls = 0;
    if (MixesWordCase(read.data() + start, end - start, &capitals, &smalls)) {
      mixed = true;
      for (size_t i = start; i < end; ++i) {
        const uint16_t code = static_cast<uint16_t>(read[i]);
        const wchar_t upper = static_cast<wchar_t>(tarvo::CHAR_ToUpperLetter(code));
        const wchar_t lower = static_cast<wchar_t>(tarvo::CHAR_ToLowerLetter(code));
        major[i] = capitals > smalls ? upper : lower;
        minor[i] = capitals > smalls ? lower : upper;
      }
    }
    start = end + 1;
  }
  if (!mixed) return;
  std::vector<std::wstring> order = {major, read, minor};
  for (size_t i = 1; i < candidates->size(); ++i) order.push_back((*candidates)[i].text);
  std::vector<float> scores;
  for (const auto& c : *candidates) scores.push_back(c.score);
  std::vector<RecognitionResult::Candidate> offered;
  for (std::wstring& text : order) {
    if (offered.size() >= limit) break;
    bool known = false;
    for (const auto& c : offered) known = known || c.text == text;
    if (known) continue;
    RecognitionResult::Candidate candidate;
    candidate.text = std::move(text);
    candidate.score = offered.size() < scores.size() ? scores[offered.size()] : offered.back().score - 1.0f;
    offered.push_back(std::move(candidate));
  }
  *candidates = std::move(offered);
}

}  // namespace

int32_t TarvoLetterChangeWeight(uint16_t read, uint16_t offered, bool fits) {
  const TarvoLetterChange* begin = gTarvoLetterChanges;
  const TarvoLetterChange* end = gTarvoLetterChanges + gTarvoLetterChangeCount;
  const auto key = std::make_tuple(read, offered, static_cast<uint16_t>(fits ? 1 : 0));
  const TarvoLetterChange* at =
      std::lower_bound(begin, end, key, [](const TarvoLetterChange& row, const decltype(key)& k) {
        return std::make_tuple(row.read, row.offered, row.fits) < k;
      });
  return at != end && std::make_tuple(at->read, at->offered, at->fits) == key ? at->weight : 0;
}

float TarvoCandidateScore(int32_t distance) {
  const int32_t d = std::clamp(distance, 0, 199);
  return static_cast<float>(5000 * (200 - d) / 200);
}

uint16_t TarvoCharacterSetAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= gTarvoCharacterSet.size()) return 0;
  return static_cast<uint16_t>(gTarvoCharacterSet[static_cast<size_t>(index)]);
}

const uint8_t* GetTempletModel(uint32_t model, size_t* size) {
  if (size != nullptr) *size = 0;
  if (gTarvoState.settingsHolder == nullptr) {
    varnel::LogPrint(varnel::kLogError, kSource, __LINE__, "GetTempletModel", "Context is null.\n");
    return nullptr;
  }
  if (model > 8 || gTarvoState.resourceHolder == nullptr || !*gTarvoState.resourceHolder) {
    return nullptr;
  }
  const varnel::DataBlockMap& map = **gTarvoState.resourceHolder;
  const auto it = map.find(kModelNames[model]);
  if (it == map.end() || !it->second) return nullptr;
  const boost::shared_ptr<varnel::DataBlockElementBase> element = it->second->Element();
  if (!element || element->empty()) return nullptr;
  // The resource map keeps the block, and with it the bytes, alive.
  if (size != nullptr) *size = element->size();
  return reinterpret_cast<const uint8_t*>(element->get());
}

bool TarvoCheckModels(const TarvoResourceHolder& resources) {
  if (!resources) return true;
  // The models the template matcher reads, with their code widths.
  static constexpr struct {
    uint32_t id;
    bool twoByteCodes;
  } kChecked[] = {{0, false}, {1, true}, {2, true}, {3, true}, {5, false}};
  for (const auto& model : kChecked) {
    const auto it = resources->find(kModelNames[model.id]);
    if (it == resources->end()) continue;
    boost::shared_ptr<varnel::DataBlockElementBase> element;
    if (it->second) element = it->second->Element();
    const bool ok = element && !element->empty() &&
                    tarvo::TPL_CheckTemplateModel(reinterpret_cast<const uint8_t*>(element->get()),
                                                  element->size(), model.twoByteCodes);
    if (!ok) {
      varnel::LogPrint(varnel::kLogError, kSource, __LINE__, "TarvoCheckModels",
                       "%s does not match its size: refused\n", kModelNames[model.id]);
      return false;
    }
  }
  return true;
}

tarvo::INK_BOX TarvoGetWritingArea() {
  tarvo::INK_BOX box{};
  const varnel::hwr::InternalSettingBase* settings = Settings();
  if (settings == nullptr) return box;
  // The area moves with an ink that was moved to non-negative coordinates
  // (held within 16 bits then; otherwise each value is cut to 16 bits).
  auto moved = [](int32_t v, int64_t d) {
    return d == 0 ? static_cast<int16_t>(v) : static_cast<int16_t>(std::clamp<int64_t>(int64_t{v} + d, -32768, 32767));
  };
  box.top = moved(settings->line_box.top, gTarvoState.inkShiftY);
  box.left = moved(settings->line_box.left, gTarvoState.inkShiftX);
  box.right = moved(settings->line_box.right, gTarvoState.inkShiftX);
  box.bottom = moved(settings->line_box.bottom, gTarvoState.inkShiftY);
  return box;
}

int TarvoGetAreaRatio() { return 40; }

namespace {

// TarvoConvertTrace; *whole receives how many of the trace's strokes, from
// the first on, the ink holds with all their points (the strokes the engine
// reads).
int ConvertTrace(const TraceBase<Point>* trace, tarvo::TarvoInk* ink, size_t* whole) {
  *whole = 0;
  if (trace == nullptr || trace->Empty()) return 2;
  std::memset(ink, 0, sizeof(*ink));
  const size_t n = trace->Size();
  // The engine measures widths, heights and gaps in 16 bits: in an ink wider
  // or higher than 32767 they wrap into those of another, plausible ink, as
  // coordinates cut to 16 bits would. Bounds are taken in 64 bits, so that
  // no caller's coordinates overflow them.
  int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
  for (size_t i = 0; i < n; ++i) {
    const Point& p = (*trace)[i];
    if (TraceBase<Point>::IsAttrib(p)) continue;
    minX = std::min<int64_t>(minX, p.x);
    maxX = std::max<int64_t>(maxX, p.x);
    minY = std::min<int64_t>(minY, p.y);
    maxY = std::max<int64_t>(maxY, p.y);
  }
  const bool anyPoint = minX <= maxX;
  if (anyPoint && (maxX - minX > 32767 || maxY - minY > 32767)) {
    varnel::LogPrint(varnel::kLogError, kSource, __LINE__, "TarvoConvertTrace",
                     "ink wider or higher than 32767: refused\n");
    return 3;
  }
  // The engine works in 16 bits, and its boxes grow from right 0 and bottom
  // 0, so a stroke at negative coordinates would get a box reaching to 0:
  // every letter of an ink drawn above or left of the origin would span the
  // gap to it. An ink that leaves 0..32767 on an axis (above or left of the
  // origin, or beyond 32767 right or down) is moved along it to begin at 0;
  // an ink within that frame is read where it lies.
  auto shiftOf = [anyPoint](int64_t lo, int64_t hi) -> int64_t {
    return anyPoint && (lo < 0 || hi > 32767) ? -lo : 0;
  };
  const int64_t shiftX = shiftOf(minX, maxX);
  const int64_t shiftY = shiftOf(minY, maxY);
  gTarvoState.inkShiftX = shiftX;
  gTarvoState.inkShiftY = shiftY;
  size_t droppedStrokes = 0;
  size_t droppedPoints = 0;
  auto addStroke = [&](size_t begin, size_t end) {
    if (ink->strokeCount >= tarvo::kMaxInkStrokes) {
      ++droppedStrokes;
      return;
    }
    const size_t droppedBefore = droppedPoints;
    for (size_t i = begin; i < end; ++i) {
      const Point& p = (*trace)[i];
      if (TraceBase<Point>::IsAttrib(p)) continue;  // an attribute entry is no point
      if (ink->pointCount >= tarvo::kMaxInkPoints) {
        ++droppedPoints;
        continue;
      }
      ink->points[ink->pointCount].x = static_cast<int16_t>(p.x + shiftX);  // 0..32767 once moved
      ink->points[ink->pointCount].y = static_cast<int16_t>(p.y + shiftY);
      ++ink->pointCount;
    }
    if (droppedPoints == droppedBefore && droppedStrokes == 0 &&
        *whole == static_cast<size_t>(ink->strokeCount)) {
      ++*whole;
    }
    ++ink->strokeCount;
    ink->strokeEnd[ink->strokeCount] = ink->pointCount;
  };
  size_t start = 0;
  for (size_t i = 1; i < n; ++i) {
    if (IsStrokeEnd((*trace)[i])) {
      addStroke(start, i);
      start = i + 1;
    }
  }
  // A final stroke without a closing mark keeps all its points.
  if (start < n) {
    size_t end = n;
    while (end > start && TraceBase<Point>::IsAttrib((*trace)[end - 1])) --end;
    if (end > start) addStroke(start, end);
  }
  if (droppedStrokes != 0 || droppedPoints != 0) {
    varnel::LogPrint(varnel::kLogWarning, kSource, __LINE__, "TarvoConvertTrace",
                     "ink cut to %d strokes and %d points: %zu strokes and %zu points left out\n",
                     tarvo::kMaxInkStrokes, tarvo::kMaxInkPoints, droppedStrokes, droppedPoints);
  }
  return 0;
}

}  // namespace

int TarvoConvertTrace(const TraceBase<Point>* trace, tarvo::TarvoInk* ink) {
  size_t whole = 0;
  return ConvertTrace(trace, ink, &whole);
}

size_t TarvoCountStrokes(const TraceBase<Point>& trace) {
  // As ConvertTrace splits the trace: a stroke end after the first entry
  // closes a stroke, and points after the last stroke end make a last one.
  size_t strokes = 0;
  bool open = false;
  for (size_t i = 0; i < trace.Size(); ++i) {
    if (i > 0 && IsStrokeEnd(trace[i])) {
      ++strokes;
      open = false;
    } else if (!TraceBase<Point>::IsAttrib(trace[i])) {
      open = true;
    }
  }
  return strokes + (open ? 1 : 0);
}

int TarvoRecognize(TraceBase<Point>* trace, RecognitionResultImpl* result) {
  const varnel::hwr::InternalSettingBase* settings = Settings();
  if (settings == nullptr) {
    varnel::LogPrint(varnel::kLogError, kSource, __LINE__, "TarvoRecognize", "Context is null.\n");
    return kTarvoNotConfigured;
  }
  gTarvoState.currentTrace = trace;
  gTarvoState.currentResult = result;
  // Lattices of an earlier call are not this call's answer.
  ClearLattices();
  static tarvo::TarvoInk ink;
  size_t whole = 0;
  if (ConvertTrace(trace, &ink, &whole) != 0) return kTarvoBadTrace;
  tarvo::TarvoContext context = gTarvoState.activeContext;
  std::memset(&gTarvoState.resultList, 0, sizeof(gTarvoState.resultList));

  if (settings->ink_type == varnel::hwr::InkContext::kType0) {
    tarvo::TarvoResultList& list = gTarvoState.resultList;
    if (tarvo::CHAR_Recognize(&context, &ink, &list) == 0) return kTarvoNothing;
    if (list.count > tarvo::kMaxCandidates) list.count = tarvo::kMaxCandidates;
    const int16_t n = std::min<int16_t>(list.count, CutLimit(context.candidateLimit));
    if (n < 1 || result == nullptr) return kTarvoRecognized;
    if ((context.modeFlags & tarvo::RECOG_MODE_GESTURE) != 0 && list.entries[0].code == 1) {
      list.entries[0].code = 16;
    }
    RecognitionResult::Block block;
    for (int16_t i = 0; i < n; ++i) {
      RecognitionResult::Candidate candidate;
      candidate.text.assign(1, static_cast<wchar_t>(list.entries[i].code));
      candidate.score = TarvoCandidateScore(list.entries[i].score);
      block.candidates.push_back(std::move(candidate));
    }
    // Only the strokes the engine was given whole are the character's.
    const int32_t read = std::min<int32_t>(list.strokeCount, static_cast<int32_t>(whole));
    for (int32_t s = 0; s < read; ++s) block.stroke_indices.push_back(static_cast<unsigned int>(s));
    result->PushBlock(block);
    for (int16_t i = 0; i < n; ++i) {
      varnel::LogPrint(varnel::kLogDebug, kSource, __LINE__, "TarvoRecognize",
                       "candidate %d: 0x%04x score %d\n", i, list.entries[i].code, list.entries[i].score);
    }
    return kTarvoRecognized;
  }

  if ((context.modeFlags & tarvo::RECOG_MODE_RTL) != 0 || (context.localeFlags & tarvo::kLangVietnamese) != 0) {
    return kTarvoNothing;
  }
  if ((context.localeFlags & 0x400000) != 0) context.localeFlags = (context.localeFlags | 0x200000) & ~0x400000u;
  auto* lists = static_cast<tarvo::TarvoResultList*>(
      varnel::Memory::Allocate(sizeof(tarvo::TarvoResultList) * tarvo::kSentenceLists));
  if (lists == nullptr) return kTarvoNoMemory;
  std::memset(lists, 0, sizeof(tarvo::TarvoResultList) * tarvo::kSentenceLists);
  tarvo::_bLineCut = false;
  const int16_t filled = std::clamp<int16_t>(
      tarvo::vrnRecognizeSentence(&context, &ink, lists, tarvo::kSentenceLists), 0, tarvo::kSentenceLists);
  if (gTarvoState.latticesReady != 0) {
    gTarvoState.latticesReady = 0;
    varnel::Memory::Deallocate(lists);
    // A line with a word that no path reads whole has no answer: an error,
    // not a success that leaves the caller nothing to read.
    if (!EveryWordHasAPath(gTarvoBlockLattices)) {
      gTarvoBlockLattices.clear();
      return kTarvoNothing;
    }
    // The blocks' boxes in the caller's coordinates, where the ink was moved.
    const int64_t dx = gTarvoState.inkShiftX;
    const int64_t dy = gTarvoState.inkShiftY;
    if (dx != 0 || dy != 0) {
      // Back by the shift, within 32 bits (a box lies within the ink, which
      // lies within them).
      auto back = [](int32_t v, int64_t d) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} - d, INT32_MIN, INT32_MAX));
      };
      for (auto& lattice : gTarvoBlockLattices) {
        for (auto& block : lattice.cells) {
          const varnel::hwr::Rect& b = block.box;
          block.box = varnel::hwr::Rect{back(b.left, dx), back(b.top, dy), back(b.right, dx),
                                        back(b.bottom, dy)};
        }
      }
    }
    return filled != 0 ? kTarvoRecognized : kTarvoNothing;
  }
  if (tarvo::_bLineCut && filled != 0) {
    // The answer reads the line's first words only: no reading of the line.
    varnel::LogPrint(varnel::kLogWarning, kSource, __LINE__, "TarvoRecognize",
                     "the line is read in part only (%d positions): no answer\n", filled);
    tarvo::SEG_FreeLineAlternatives();
    varnel::Memory::Deallocate(lists);
    return kTarvoNothing;
  }
  // Every position's list holds each code once: the small-kana and case
  // alternatives of the line recognizers may repeat one.
  for (int16_t p = 0; p < filled; ++p) tarvo::CAND_RemoveDuplicates(&lists[p]);
  if (filled != 0 && result != nullptr) {
    // The first reading, then its further readings (below); every text once.
    const int16_t k = CutLimit(context.candidateLimit);
    RecognitionResult::Block block;
    // The text of rank r of every position and its mean distance.
    auto reading = [&](const tarvo::TarvoResultList* from, int16_t n, int16_t r, int32_t* mean) {
      std::wstring text;
      int32_t total = 0;
      int32_t parts = 0;
      for (int16_t p = 0; p < n; ++p) {
        if (from[p].count > r && from[p].entries[r].code != 0) {
          text.push_back(static_cast<wchar_t>(from[p].entries[r].code));
          total += from[p].entries[r].score;
          ++parts;
        }
      }
      *mean = parts != 0 ? total / parts : 199;
      return text;
    };
    auto add = [&](const tarvo::TarvoResultList* from, int16_t n, int16_t r) {
      RecognitionResult::Candidate candidate;
      int32_t mean = 0;
      candidate.text = reading(from, n, r, &mean);
      if (candidate.text.empty() || static_cast<int16_t>(block.candidates.size()) >= k) return;
      for (const auto& c : block.candidates) {
        if (c.text == candidate.text) return;
      }
      candidate.score = TarvoCandidateScore(mean);
      block.candidates.push_back(std::move(candidate));
    };
    // The first reading with the letters of one or two positions replaced by
    // one of each position's next seven candidates, the replacements that
    // cost the least first (their distance gap, against the distance of the
    // letter read first, and the pair's learned penalty); each with its text
    // and mean distance, those costs counted in.
    struct Change {
      std::wstring text;
      int32_t mean, cost;
      bool twoLetters;
    };
    auto collectReplacements = [&]() {
      struct Replacement {
        int32_t cost;
        int16_t position, rank;
        int16_t position2 = -1, rank2 = 0;
      };
      std::vector<Replacement> replacements;
      // The first reading's codes, for the case its other letters show.
      std::vector<uint16_t> firstCodes(static_cast<size_t>(filled), 0);
      for (int16_t p = 0; p < filled; ++p) {
        firstCodes[static_cast<size_t>(p)] = lists[p].count > 0 ? lists[p].entries[0].code : 0;
      }
      // The cost of a change's distance gap (kGapScale above).
      auto gapCost = [&](int16_t p, int16_t r) {
        const int32_t gap = lists[p].entries[r].score - lists[p].entries[0].score;
        return gap * kGapScale / std::max(lists[p].entries[0].score + kGapOffset, 1);
      };
      auto penalty = [&](int16_t p, int16_t r) {
        const uint16_t offered = lists[p].entries[r].code;
        const bool fits =
            TarvoChangeFitsWordCase(firstCodes.data(), firstCodes.size(), static_cast<size_t>(p), offered);
        return LetterChangePenalty(lists[p].entries[0].code, offered, fits);
      };
      for (int16_t p = 0; p < filled; ++p) {
        const int16_t count = std::clamp<int16_t>(lists[p].count, 0, tarvo::kMaxCandidates);
        if (count < 1 || lists[p].entries[0].code == 0) continue;
        for (int16_t r = 1; r < std::min<int16_t>(count, kChangeRanks); ++r) {
          if (lists[p].entries[r].code == 0 || lists[p].entries[r].code == ' ' || lists[p].entries[0].code == ' ') continue;
          replacements.push_back({gapCost(p, r) + penalty(p, r), p, r});
        }
      }
      // Changes of two positions cost the sum of theirs and
      // kTwoLetterChangeCost (pairs of the 32 cheapest changes only, so that
      // a long line costs no more).
      std::stable_sort(replacements.begin(), replacements.end(),
                       [](const Replacement& a, const Replacement& b) { return a.cost < b.cost; });
      const size_t singles = std::min<size_t>(replacements.size(), 32);
      for (size_t i = 0; i < singles; ++i) {
        for (size_t j = i + 1; j < singles; ++j) {
          if (replacements[j].position == replacements[i].position) continue;
          Replacement both = replacements[i];
          both.cost += replacements[j].cost + kTwoLetterChangeCost;
          both.position2 = replacements[j].position;
          both.rank2 = replacements[j].rank;
          replacements.push_back(both);
        }
      }
      std::stable_sort(replacements.begin(), replacements.end(),
                       [](const Replacement& a, const Replacement& b) { return a.cost < b.cost; });
      std::vector<Change> changes;
      size_t length = 0;
      for (int16_t p = 0; p < filled; ++p) {
        length += lists[p].count > 0 && lists[p].entries[0].code != 0 ? 1 : 0;
      }
      for (const Replacement& r : replacements) {
        // The first reading's text holds one character per filled position.
        std::wstring text;
        int32_t total = 0;
        for (int16_t p = 0; p < filled; ++p) {
          const int16_t rank = p == r.position ? r.rank : p == r.position2 ? r.rank2 : 0;
          if (lists[p].count > rank && lists[p].entries[rank].code != 0) {
            text.push_back(static_cast<wchar_t>(lists[p].entries[rank].code));
            total += lists[p].entries[0].score;
            if (rank != 0) total += gapCost(p, rank) + penalty(p, rank);
          }
        }
        if (text.empty() || text.size() != length) continue;
        changes.push_back({text, total / static_cast<int32_t>(text.size()), r.cost, r.position2 >= 0});
      }
      return changes;
    };
    const std::vector<Change> changes = collectReplacements();
    size_t nextChange = 0;
    auto addReplacements = [&](size_t budget) {
      for (; nextChange < changes.size() && budget != 0; ++nextChange) {
        if (static_cast<int16_t>(block.candidates.size()) >= k) return;
        bool known = false;
        for (const auto& c : block.candidates) known = known || c.text == changes[nextChange].text;
        if (known) continue;
        RecognitionResult::Candidate candidate;
        candidate.text = changes[nextChange].text;
        candidate.score = TarvoCandidateScore(changes[nextChange].mean);
        block.candidates.push_back(std::move(candidate));
        --budget;
      }
    };
    add(lists, filled, 0);
    const bool mixed = tarvo::CHAR_IsMixedMode(context.modeFlags);
    const uint32_t cases = tarvo::RECOG_MODE_UPPER | tarvo::RECOG_MODE_LOWER;
    // Where both cases are asked for, the first reading in capitals, in
    // small letters and with one capital first.
    auto caseForms = [&]() {
      std::vector<std::wstring> forms;
      if ((context.modeFlags & cases) != cases || block.candidates.empty()) return forms;
      for (int variant = 0; variant < 3; ++variant) {
        std::wstring text = block.candidates[0].text;
        bool start = true;
        for (wchar_t& c : text) {
          const uint16_t code = static_cast<uint16_t>(c);
          const bool upper = variant == 0 || (variant == 2 && start);
          c = static_cast<wchar_t>(upper ? tarvo::CHAR_ToUpperLetter(code) : tarvo::CHAR_ToLowerLetter(code));
          start = c == L' ';
        }
        forms.push_back(text);
      }
      return forms;
    };
    if (!mixed && !block.candidates.empty()) {
      // The word recognizer's further readings, ranked by one distance: the
      // first reading's changes of one or two letters by their mean
      // distance, their learned penalties counted in (two letters
      // kTwoLetterChangeRise further); the line's other groupings of its
      // strokes into letters (the further paths) by a third of their mean's
      // rise over the first reading, those of fewer letters 10 less (a
      // letter read as two pieces that each resemble a letter lowers the
      // mean of the longer reading: "iplease" for "please"); the case forms
      // above the first reading (in capitals 25, the others 45). Each comes
      // after the first reading, and the scores fall strictly with the rank,
      // so that the line's list keeps this order.
      struct Further {
        std::wstring text;
        int32_t distance;
      };
      std::vector<Further> further;
      int32_t first = 0;
      const size_t letters = reading(lists, filled, 0, &first).size();
      // Where letters are asked for, the first further grouping of fewer
      // letters whose mean distance is at most kFewerLettersLead above the
      // first reading's is read first, the first reading next: a letter
      // split in two close letters is the likelier fault than a letter too
      // few (measured on letters; digit strings keep their first reading).
      const bool letterMode = (context.modeFlags & cases) != 0;
      std::wstring lead;
      for (int16_t a = 0; a < tarvo::_nLineAlternatives; ++a) {
        int32_t mean = 0;
        const tarvo::SEG_LINE_ALTERNATIVE& alternative = tarvo::_udLineAlternatives[a];
        std::wstring text = reading(alternative.pLists, alternative.nLists, 0, &mean);
        const bool fewer = !text.empty() && text.size() < letters;
        if (letterMode && lead.empty() && fewer && mean - first <= kFewerLettersLead) lead = text;
        const int32_t relief = fewer ? kFewerLettersRelief : 0;
        const int32_t rise = (mean - first) / kGroupingRiseShare - relief;
        further.push_back({std::move(text), first + 1 + std::max(rise, 0)});
      }
      for (const Change& c : changes) {
        further.push_back({c.text, std::max(c.mean + (c.twoLetters ? kTwoLetterChangeRise : 0), first + 1)});
      }
      std::vector<std::wstring> forms = caseForms();
      for (size_t f = 0; f < forms.size(); ++f) {
        // caseForms() gives the capitals form first.
        further.push_back({std::move(forms[f]), first + (f == 0 ? kCapitalsFormRise : kCaseFormRise)});
      }
      std::stable_sort(further.begin(), further.end(),
                       [](const Further& a, const Further& b) { return a.distance < b.distance; });
      const int16_t ranks = std::clamp<int16_t>(lists[0].count, 0, tarvo::kMaxCandidates);
      for (int16_t r = 1; r < ranks; ++r) {
        int32_t mean = 0;
        std::wstring text = reading(lists, filled, r, &mean);
        further.push_back({std::move(text), mean});
      }
      if (!lead.empty()) {
        // The lead takes the first place and the first reading's score;
        // the first reading follows it.
        further.insert(further.begin(), Further{block.candidates[0].text, first});
        block.candidates[0].text = lead;
      }
      for (const Further& f : further) {
        if (static_cast<int16_t>(block.candidates.size()) >= k) break;
        if (f.text.empty()) continue;
        bool known = false;
        for (const auto& c : block.candidates) known = known || c.text == f.text;
        if (known) continue;
        RecognitionResult::Candidate candidate;
        candidate.text = f.text;
        const float below = block.candidates.back().score - 1.0f;
        candidate.score = std::min(TarvoCandidateScore(f.distance), below);
        block.candidates.push_back(std::move(candidate));
      }
    } else {
      // The mixed-class line (which hands on no further grouping): the
      // first reading's likeliest change of one or two letters, its case
      // forms, the remaining changes, then the letters' further candidates
      // rank by rank; every text once.
      addReplacements(1);
      for (std::wstring& text : caseForms()) {
        bool known = false;
        for (const auto& c : block.candidates) known = known || c.text == text;
        if (known || static_cast<int16_t>(block.candidates.size()) >= k) continue;
        RecognitionResult::Candidate candidate;
        candidate.text = std::move(text);
        candidate.score = block.candidates[0].score;
        block.candidates.push_back(std::move(candidate));
      }
      addReplacements(changes.size());
      const int16_t ranks = std::clamp<int16_t>(lists[0].count, 0, tarvo::kMaxCandidates);
      for (int16_t r = 1; r < ranks; ++r) add(lists, filled, r);
    }
    if ((context.modeFlags & cases) == cases) {
      OfferWordCaseFirst(&block.candidates, static_cast<size_t>(std::max<int16_t>(k, 1)));
    }
    // The strokes the engine was given whole: a caller maps the answer back
    // to the ink by them, so none beyond the ink's limits is named.
    const size_t given = std::min(whole, static_cast<size_t>(ink.strokeCount));
    for (size_t s = 0; s < given; ++s) block.stroke_indices.push_back(static_cast<unsigned int>(s));
    result->PushBlock(block);
  }
  gTarvoState.latticesReady = 0;
  tarvo::SEG_FreeLineAlternatives();
  varnel::Memory::Deallocate(lists);
  return filled != 0 ? kTarvoRecognized : kTarvoNothing;
}

int TarvoSetRecogMode(const TarvoSettingsHolder* settings, const TarvoResourceHolder* resources,
                      const void* owner) {
  gTarvoState.resourceHolder = resources;
  gTarvoState.settingsHolder = settings;
  gTarvoState.owner = owner;
  tarvo::TarvoContext& context = gTarvoState.activeContext;
  context = tarvo::TarvoContext{};
  const varnel::hwr::InternalSettingBase* s = Settings();
  if (s == nullptr) return 0;
  context.candidateLimit = static_cast<int16_t>(s->candidate_count);
  const varnel::LocaleOption::Option options = s->locale_option;
  uint32_t mode = tarvo::RECOG_MODE_CODE_UNICODE;
  uint32_t optionFlags = 0;
  const bool arabicOption = options.Have(0x400);
  switch (s->locale) {
    case varnel::LocaleCode::ar_AE:
      if (arabicOption) { mode = 0x208008; optionFlags = 0x400; }
      break;
    case varnel::LocaleCode::fa_IR:
      if (arabicOption) { mode = 0x88008; optionFlags = 0x400; }
      break;
    case varnel::LocaleCode::ur_PK:
      if (arabicOption) { mode = 0xC008; optionFlags = 0x400; }
      break;
    case varnel::LocaleCode::vi_VN:
      context.localeFlags = tarvo::kLangVietnamese;
      break;
    // Latin locales whose letters carry marks: the language bit of the
    // letter tables that admits them (without any bit every accented letter
    // is refused, so é could only ever read as a plain letter). Bit 1 admits
    // the accented letters of Latin-1, bit 0 those of Latin Extended-A with
    // the Latin-1 letters the same languages use.
    case varnel::LocaleCode::fr_FR:
    case varnel::LocaleCode::es_ES:
    case varnel::LocaleCode::es_MX:
    case varnel::LocaleCode::de_DE:
    case varnel::LocaleCode::de_AT:
    case varnel::LocaleCode::it_IT:
    case varnel::LocaleCode::pt_PT:
    case varnel::LocaleCode::pt_BR:
    case varnel::LocaleCode::ca_ES:
    case varnel::LocaleCode::nl_NL:
    case varnel::LocaleCode::nl_BE:
      context.localeFlags = 0x2;
      break;
    case varnel::LocaleCode::cs_CZ:
    case varnel::LocaleCode::sk_SK:
    case varnel::LocaleCode::pl_PL:
    case varnel::LocaleCode::hu_HU:
    case varnel::LocaleCode::ro_RO:
    case varnel::LocaleCode::sl_SI:
    case varnel::LocaleCode::hr_HR:
      context.localeFlags = 0x1;
      break;
    case varnel::LocaleCode::ja_JP:
      if (options.Have(0x2000)) mode |= tarvo::RECOG_MODE_HIRAGANA;
      if (options.Have(0x4000)) mode |= tarvo::RECOG_MODE_KATAKANA;
      break;
    case varnel::LocaleCode::ko_KR: {
      size_t size = 0;
      const uint8_t* model = GetTempletModel(6, &size);
      if (model != nullptr && tarvo::TPL_LoadKoreanModel(model, size)) {
        if (options.Have(0x4)) mode |= tarvo::RECOG_MODE_HANGUL_WHOLE;
        if (options.Have(0x8000)) mode |= tarvo::RECOG_MODE_HANGUL;
        if (options.Have(0x8)) mode |= tarvo::RECOG_MODE_HANGUL_SHORT;
      } else {
        varnel::LogPrint(varnel::kLogError, kSource, __LINE__, "TarvoSetRecogMode",
                         "Korean Resource Load Fail");
      }
      break;
    }
    default:
      break;
  }
  if (options.Have(0x1)) mode |= tarvo::RECOG_MODE_UPPER;
  if (options.Have(0x2)) mode |= tarvo::RECOG_MODE_LOWER;
  if (options.Have(0x20)) mode |= tarvo::RECOG_MODE_DIGIT;
  if (options.Have(0x40)) mode |= tarvo::RECOG_MODE_SYMBOL;
  context.modeFlags = mode;
  context.optionFlags = optionFlags;
  context.candidateLimit = static_cast<int16_t>(s->candidate_count);
  tarvo::CHAR_SetRecogMode(mode);
  return 0;
}

int TarvoSetCharacterSet(const std::wstring& characters) {
  const size_t n = characters.size();
  if (n == 0 || n > kMaxCharacterSet) return 4;
  gTarvoCharacterSetLength = static_cast<int32_t>(n);
  gTarvoCharacterSet = characters;
  for (wchar_t& c : gTarvoCharacterSet) {
    for (int i = 0; i < 32; ++i) {
      if (c == tarvo::kTarvoHighCodeTable[i]) {
        c = static_cast<wchar_t>(128 + i);
        break;
      }
    }
  }
  gTarvoCharacterSetClasses = tarvo::CHAR_GetCharacterSetClasses(0, nullptr);
  return 0;
}

int TarvoResetState() {
  gTarvoCharacterSetLength = 0;
  gTarvoState.koreanCodeFilter = nullptr;
  gTarvoState.koreanCodeFilterCount = 0;
  gTarvoState.inkShiftX = 0;
  gTarvoState.inkShiftY = 0;
  ClearLattices();
  return 0;
}

void TarvoReleaseState(const void* owner) {
  // Another module's settings stay in place: a module releases only what it
  // set itself.
  if (owner != nullptr && owner != gTarvoState.owner) return;
  tarvo::RUNON_ResetDictionary();
  tarvo::TPL_FreeKoreanModel();
  tarvo::SEG_FreeLineAlternatives();
  ClearLattices();
  gTarvoState.settingsHolder = nullptr;
  gTarvoState.resourceHolder = nullptr;
  gTarvoState.owner = nullptr;
  gTarvoState.currentTrace = nullptr;
  gTarvoState.currentResult = nullptr;
  gTarvoState.inkShiftX = 0;
  gTarvoState.inkShiftY = 0;
}
