// The entry layer's block sentence paths and the result converter: an ink is
// cut into words of stroke blocks, each word's runs are recognised and split
// into characters, and the answer goes either into per-character result
// lists or, for the Korean modes, into one lattice per word.
#include <algorithm>
#include <cstring>

#include "hwr/src/base/common/logging.h"
#include "hwr/src/hwr/load_time_tables.h"
#include "hwr/src/tarvo/wrapper/converter.h"
#include "hwr/src/tarvo/wrapper/inkora_tarvo.h"

namespace varnel {
namespace hwr {

Converter::Converter()
    : normalizer_(5000.0 * 5000.0 / (0.0 - 120.0), 120.0, 0.0, 0.0, gTarvoScoreDefaults[0], gTarvoScoreDefaults[1],
                  false) {
  // Keyed by the small letter alone: a read c also offers C, while a read C has no entry here and
  // offers nothing further.
  static constexpr wchar_t kCase[][2] = {{L'c', L'C'}, {L'o', L'O'}, {L'p', L'P'}, {L's', L'S'}, {L'u', L'U'},
                                         {L'v', L'V'}, {L'w', L'W'}, {L'x', L'X'}, {L'z', L'Z'}};
  // One way as well: v offers u and h offers n, not the reverse. As v stands in both tables, a
  // read v gives three candidates: v, V and u.
  static constexpr wchar_t kShape[][2] = {{L'v', L'u'}, {L'h', L'n'}};
  for (const auto& pair : kCase) case_alternates_.FindOrInsert(pair[0]) = pair[1];
  for (const auto& pair : kShape) shape_alternates_.FindOrInsert(pair[0]) = pair[1];
}

// The trace is emptied before the strokes are looked at, so an ink without strokes leaves an empty
// trace rather than an earlier one's points.
Result Converter::ConvertInk(const tarvo::INK_DATA& ink, TraceBase<Point>* trace) const {
  if (trace == nullptr) return kSuccess;
  trace->Resize(0);
  if (ink.nStrokes < 1) return kSuccess;
  const int16_t strokes = std::min<int16_t>(ink.nStrokes, tarvo::kMaxInkStrokes);
  // Strokes count from 1 and nStrokeEnd[s] is one past the last point of stroke s, so entry s - 1
  // is where it begins. With ends 0, 5, 9, stroke 2 takes points 5 to 8.
  for (int16_t s = 1; s <= strokes; ++s) {
    const int16_t first = std::max<int16_t>(ink.nStrokeEnd[s - 1], 0);
    const int16_t end = std::min<int16_t>(ink.nStrokeEnd[s], tarvo::kMaxInkPoints);
    for (int16_t i = first; i < end; ++i) {
      Point p{};
      p.x = ink.udPoint[i].x;
      p.y = ink.udPoint[i].y;
      trace->PushBack(p);
    }
    // The whole trace is tested, not this stroke: leading strokes without points write no mark, so
    // the trace begins with a point.
    if (trace->Size() != 0) trace->PushBackAttrib(1);
  }
  return kSuccess;
}

// Cell (i, j) stands for segments i to j of the word read as one character. Missing input returns
// early and leaves the lattice as it was; a word of no segments gives an empty one.
Result Converter::ConvertToLattice(const tarvo::SEG_HYPOTHESIS& hypothesis, int strokeOffset,
                                   TriangularMatrix<RecoBlock>* lattice) const {
  if (lattice == nullptr || hypothesis.pSegmentation == nullptr || hypothesis.nSegments < 0) return kSuccess;
  const unsigned long n = static_cast<unsigned long>(hypothesis.nSegments);
  lattice->n = n;
  // Three segments need 6 cells. resize keeps cells that already exist and the loop below appends
  // to them, hence the need for a new lattice.
  lattice->cells.resize(n * (n + 1) / 2);
  const tarvo::SEGMENTATION& seg = *hypothesis.pSegmentation;
  for (int16_t i = 0; i < hypothesis.nSegments; ++i) {
    Rect r{0, 0, 0, 0};
    for (int16_t j = i; j < hypothesis.nSegments; ++j) {
      const tarvo::INK_BOX& b = seg.pudBox[j];
      // The engine's box may have its sides in either order; they are sorted first, or the union
      // below would come out wrong.
      const Rect box{std::min<int32_t>(b.left, b.right), std::min<int32_t>(b.top, b.bottom),
                     std::max<int32_t>(b.left, b.right), std::max<int32_t>(b.top, b.bottom)};
      // The all-zero start box is replaced, not joined, or every union would reach to the origin.
      // Segments at x 100 to 140 and 150 to 190 give 100 to 190, not 0 to 190.
      if (r.left == r.right && r.top == r.bottom) {
        r = box;
      } else {
        r = Rect{std::min(r.left, box.left), std::min(r.top, box.top), std::max(r.right, box.right),
                 std::max(r.bottom, box.bottom)};
      }
      const tarvo::SEG_CELL* cell =
          hypothesis.pCells != nullptr ? tarvo::SEG_CellAt(hypothesis.pCells, i, j, hypothesis.nSegments) : nullptr;
      // Skipped only after r has grown: a run without a result still widens the box of the longer
      // runs that start at i.
      if (cell == nullptr || cell->pResult == nullptr) continue;
      RecoBlock& block = lattice->At(static_cast<unsigned long>(i), static_cast<unsigned long>(j));
      block.box = r;
      // One number for the run, not a list of its strokes: the boundary after segment j, counted
      // from the start of this word.
      block.strokes.push_back(static_cast<unsigned int>(seg.pnBoundary[j + 1] - strokeOffset));
      const tarvo::RECOG_RESULT& list = *cell->pResult;
      const int16_t count = std::clamp<int16_t>(list.nCand, 0, tarvo::kMaxCandidates);
      for (int16_t c = 0; c < count; ++c) {
        const double score = normalizer_.Normalize(list.udCandList[c].nScore);
        if (score == Candidate::kInf) continue;
        const wchar_t code = static_cast<wchar_t>(list.udCandList[c].unCode);
        Candidate candidate;
        candidate.text = std::wstring(1, code);
        candidate.score = score;
        block.candidates.push_back(candidate);
        if (const wchar_t* alternate = case_alternates_.Find(code)) {
          candidate.text = std::wstring(1, *alternate);
          // Both alternates are taken from the score of the letter read, not from each other: v at
          // 4000 puts V and u at 3990 each.
          candidate.score = score - 10.0;
          block.candidates.push_back(candidate);
        }
        if (const wchar_t* alternate = shape_alternates_.Find(code)) {
          candidate.text = std::wstring(1, *alternate);
          candidate.score = score - 10.0;
          block.candidates.push_back(candidate);
        }
      }
    }
  }
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel

namespace {

constexpr const char kBlockSource[] = "inkora_tarvo";
constexpr int kBlockFailure = 3;

// The common front and the word cuts of both paths; false (with everything
// released) when the path must answer 3.
bool BlocksFront(tarvo::TarvoContext* context, const tarvo::TarvoInk* ink, bool latticePath,
                 varnel::hwr::TraceBase<varnel::hwr::Point>* trace, tarvo::SEG_BLOCK_CONTEXT** out,
                 int16_t* dropped) {
  using namespace tarvo;
  // This changes the caller's own context, not a copy.
  if ((context->nClassMask & 0x40) != 0) context->nClassMask |= 0x80;
  varnel::hwr::Converter converter;
  converter.ConvertInk(*ink, trace);
  SEG_BLOCK_CONTEXT* seg = SEG_CreateBlockContext();
  if (seg == nullptr) return false;
  int16_t w = 0;
  int16_t h = 0;
  INK_GetStrokeBoxes(seg->udStrokeBox, ink, &w, &h);
  const int32_t m = std::max<int32_t>(std::max(w, h), 0);
  CTX_RestoreModeBits(context);
  int16_t blocks = 0;
  // Only the Korean grouping reads the trace; the other one works from the ink. A lattice call
  // without a Korean bit also takes the other one.
  if (latticePath && (context->nRecogMode & RECOG_MODE_KOREAN) != 0) {
    seg->pBlocks = SEG_GroupKoreanBlocks(context, trace, static_cast<int16_t>(m), &blocks);
  } else {
    // The first size is a quarter of the larger extent, rounded to nearest: 101 gives 25, 102
    // gives 26.
    seg->pBlocks = SEG_GroupStrokeBlocks(seg, context, ink, static_cast<int16_t>((m + 2) / 4),
                                         static_cast<uint16_t>(m), &blocks);
  }
  seg->nBlocks = blocks;
  if (seg->pBlocks == nullptr) {
    SEG_DestroyBlockContext(seg);
    return false;
  }
  const int16_t a = SEG_GetMeanSegmentWidth(seg->pBlocks, w);
  const int16_t b = SEG_GetMeanLargeSegmentHeight(seg->pBlocks, h);
  // The larger mean counts twice: means of 30 and 60 give (30 + 120) / 3 = 50.
  const int16_t unit = static_cast<int16_t>((std::min(a, b) + 2 * std::max(a, b)) / 3);
  const int16_t gap = SEG_GetWordGapThreshold(context, ink, seg->pBlocks, unit);
  const SEG_NODE* node = seg->pBlocks;
  // Each turn cuts one word starting at `node` and goes on from the node after it.
  while (node != nullptr && seg->nWords < kMaxBlockWords) {
    int16_t count = 0;
    const SEG_NODE* next = SEG_FindSegmentAt(context, node, &count, gap, unit);
    SEG_HYPOTHESIS& word = seg->udWord[seg->nWords];
    word.pSegmentation = SEG_CreateSegmentation(node, count);
    // `node` still points at the word that failed, so its blocks and all later ones are counted as
    // dropped below. nWords rises only once a word has its segmentation.
    if (word.pSegmentation == nullptr) break;
    word.nSegments = count;
    word.pCells = SEG_BuildWordMatrix(context, ink, word.pSegmentation, unit);
    ++seg->nWords;
    node = next;
  }
  // The words after the 20th take no part; say so instead of losing them.
  for (; node != nullptr; node = node->pNext) {
    ++seg->nDroppedBlocks;
    seg->nDroppedStrokes = static_cast<int16_t>(seg->nDroppedStrokes + node->nEnd - node->nFirst);
  }
  if (seg->nDroppedStrokes != 0) {
    varnel::LogPrint(varnel::kLogWarning, kBlockSource, __LINE__, latticePath ? "TarvoBuildKoreanLattices"
                                                                         : "TarvoRecognizeBlocks",
                     "%d strokes after the %dth word are not recognised\n", seg->nDroppedStrokes, kMaxBlockWords);
  }
  if (dropped != nullptr) *dropped = seg->nDroppedStrokes;
  // Room for at least one word is asked for, even when none was cut. `dropped` is already written
  // if this fails.
  if (!SEG_AllocWordWork(context, seg, std::max<int16_t>(seg->nWords, 1))) {
    SEG_DestroyBlockContext(seg);
    return false;
  }
  *out = seg;
  // From here the caller owns the block context and must destroy it.
  return true;
}

}  // namespace

// The counts are zeroed before the arguments are checked, so a refused call never leaves an
// earlier call's numbers. `max` is handed on unchecked.
int TarvoRecognizeBlocks(tarvo::TarvoContext* context, const tarvo::TarvoInk* ink, tarvo::TarvoResultList* lists,
                         int16_t max, int16_t* count, int16_t* dropped) {
  if (count != nullptr) *count = 0;
  if (dropped != nullptr) *dropped = 0;
  if (context == nullptr || ink == nullptr || lists == nullptr || ink->nStrokes < 1 ||
      ink->nStrokes > tarvo::kMaxInkStrokes || !tarvo::INK_HasValidStrokeEnds(*ink)) {
    return kBlockFailure;
  }
  varnel::hwr::TraceBase<varnel::hwr::Point> trace;
  tarvo::SEG_BLOCK_CONTEXT* seg = nullptr;
  if (!BlocksFront(context, ink, false, &trace, &seg, dropped)) return kBlockFailure;
  const int16_t filled = tarvo::SEG_RecognizeBlockWords(seg, context, seg->nWords, lists, max);
  if (count != nullptr) *count = filled;
  // The answer is in the lists. With the flag still up, TarvoRecognize would turn to the lattices
  // and ignore them.
  gTarvoState.latticesReady = 0;
  tarvo::SEG_DestroyBlockContext(seg);
  return 0;
}

int TarvoBuildKoreanLattices(tarvo::TarvoContext* context, const tarvo::TarvoInk* ink) {
  // Lattices of an earlier call are not this call's answer; a call that
  // fails leaves none and no flag.
  gTarvoBlockLattices.clear();
  gTarvoState.latticesReady = 0;
  if (context == nullptr || ink == nullptr || ink->nStrokes < 1 || ink->nStrokes > tarvo::kMaxInkStrokes ||
      !tarvo::INK_HasValidStrokeEnds(*ink)) {
    return kBlockFailure;
  }
  varnel::hwr::TraceBase<varnel::hwr::Point> trace;
  tarvo::SEG_BLOCK_CONTEXT* seg = nullptr;
  if (!BlocksFront(context, ink, true, &trace, &seg, nullptr)) return kBlockFailure;
  // Without a Korean bit the call still returns 0 but leaves no lattice and the flag down, so the
  // flag, not the return value, tells whether there are lattices.
  if ((context->nRecogMode & tarvo::RECOG_MODE_KOREAN) != 0) {
    varnel::hwr::Converter converter;
    int offset = 0;
    for (int16_t w = 0; w < seg->nWords; ++w) {
      gTarvoBlockLattices.emplace_back();
      converter.ConvertToLattice(seg->udWord[w], offset, &gTarvoBlockLattices.back());
      const tarvo::SEGMENTATION* s = seg->udWord[w].pSegmentation;
      // Boundaries run on through the line, so the next word subtracts this word's last one: after
      // a word ending at 7, a boundary of 9 becomes 2. The words must therefore be converted in
      // order.
      offset = s->pnBoundary[s->nSegments];
    }
    // Raised even if no word was cut; TarvoRecognize then finds no lattice with a path and answers
    // kTarvoNothing.
    gTarvoState.latticesReady = 1;
  }
  // Destroyed only now, since the conversion reads the segmentations and cells it holds.
  tarvo::SEG_DestroyBlockContext(seg);
  return 0;
}
