/*
 * Turns the search's candidate matrices into blocks that carry text, score, box and strokes.
 * ConvertToCandLattice first checks the matrices, then gathers the geometry of each cell, and only
 * after that empties the lattice and fills it matrix by matrix. Geometry comes from time segments
 * built once over all matrices and matched to cells by frame overlap, or from the whole trace when
 * there is a single cell. Text comes from the network's labels, through ConvertByEncoding when an
 * acceptor is given.
 */
#include "hwr/src/cursive/main/lattice_converter.h"

#include <algorithm>

#include "hwr/src/base/port/math.h"
#include "hwr/src/cursive/features/cursive_feature_extractor.h"
#include "hwr/src/cursive/main/time_segments.h"
#include "hwr/src/cursive/searcher/search_acceptor.h"
#include "hwr/src/dnn/dnn.h"

namespace varnel {
namespace hwr {
namespace cursive {
namespace {

constexpr char kConverterFile[] = "lattice_converter";

// The line comes from the caller, so the log points at the check that failed rather than at this
// helper.
Result LogConverterFailure(int line, const char* function) {
  return _ParseResultWithLogging(kFailure, kLogError, kConverterFile, line, function);
}

// One per candidate matrix, indexed by the same (i, j), i <= j, as its cells.
struct LatticeSpanData {
  TriangularMatrix<Rect> bounds;
  TriangularMatrix<std::vector<unsigned int>> strokes;
};

// Number of strokes of a trace: attribute entries with the stroke-end bit,
// plus the last entry when it is not one.
unsigned int LatticeCountStrokes(const TraceBase<Point>& trace) {
  unsigned int count = 0;
  for (size_t i = 0; i < trace.Size(); ++i) {
    const Point& p = trace[i];
    const bool ends = TraceBase<Point>::IsAttrib(p) && (p.y & 1) != 0;
    if (ends || i + 1 == trace.Size()) ++count;
  }
  return count;
}

// Must pass before CellAt is used on the matrix. The division tests n * stride <= data.size()
// without a product that could overflow: with n = 3 and stride = 4, 11 cells give 11 / 3 = 3 and
// are refused, 12 give 4 and pass.
bool LatticeMatrixConsistent(const CandidateMatrix& m) {
  const uint64_t n = m.dims[0];
  const uint64_t stride = m.dims[1];
  if (n > stride || n > 0x7fffffffu) return false;
  if (n != 0 && stride > m.data.size() / n) return false;
  return true;
}

// A cell that no segment overlaps keeps its default box and an empty stroke list.
void LatticeBuildSpanData(const CandidateMatrix& m, const std::vector<TimeSegment>& segments,
                          LatticeSpanData* span) {
  const uint64_t n = m.dims[0];
  span->bounds = TriangularMatrix<Rect>(n);
  span->strokes = TriangularMatrix<std::vector<unsigned int>>(n);
  for (uint64_t i = 0; i < n; ++i) {
    for (uint64_t j = i; j < n; ++j) {
      const TimeRange& range = CellAt(m, i, j).first;
      Rect& bound = span->bounds.At(i, j);
      std::vector<unsigned int>& strokes = span->strokes.At(i, j);
      bool any = false;
      for (const TimeSegment& segment : segments) {
        const uint64_t end = std::min(segment.range.end, range.end);
        const uint64_t begin = std::max(segment.range.begin, range.begin);
        // Ranges that are disjoint or merely touch are skipped. The subtraction is unsigned, so
        // the cast recovers the sign: end 5 and begin 8 give -3.
        if (static_cast<int32_t>(static_cast<uint32_t>(end - begin)) <= 0) continue;
        // The first overlapping segment sets the box outright, so the default Rect's coordinates
        // never enter the minima and maxima.
        if (!any) {
          bound = segment.bound;
          strokes = segment.strokes;
          any = true;
          continue;
        }
        bound.left = std::min(bound.left, segment.bound.left);
        bound.top = std::min(bound.top, segment.bound.top);
        bound.right = std::max(bound.right, segment.bound.right);
        bound.bottom = std::max(bound.bottom, segment.bound.bottom);
        strokes.insert(strokes.end(), segment.strokes.begin(), segment.strokes.end());
      }
      // Segments are visited in their own order, so the joined numbers need sorting; a number
      // found in two segments stays twice.
      std::sort(strokes.begin(), strokes.end());
    }
  }
}

}  // namespace

Result ConvertByEncoding(const HangulEncoding& encoding, const SearchAcceptor& acceptor,
                         const dnn::Dnn& network, const std::vector<unsigned int>& classes,
                         std::wstring* text) {
  text->clear();
  std::vector<unsigned int> ends;
  // The cap keeps the cast to int from turning a huge size negative.
  if (acceptor.Tokenize(classes, 0, static_cast<int>(std::min<size_t>(classes.size(), 0x7fffffff)),
                        &ends) != kSuccess) {
    return LogConverterFailure(__LINE__, "ConvertByEncoding");
  }
  unsigned int previous = 0;
  std::wstring piece;
  for (unsigned int end : ends) {
    // Skipping ends that do not advance also keeps the unsigned end - previous from wrapping.
    if (end <= previous) continue;  // an empty token adds nothing
    if (end - previous == 1) {
      network.GetLabelString(classes, previous, static_cast<int>(end), &piece);
      if (piece.empty()) return LogConverterFailure(__LINE__, "ConvertByEncoding");
      text->append(piece);
    } else {
      // With ends 1 and 3, class 0 gives its label and classes 1 and 2 together give one syllable.
      wchar_t syllable = 0;
      if (!HangulCode::ClassArrayToUtf16(encoding, classes, static_cast<int>(previous),
                                         static_cast<int>(end), &syllable)) {
        return LogConverterFailure(__LINE__, "ConvertByEncoding");
      }
      text->push_back(syllable);
    }
    previous = end;
  }
  return kSuccess;
}

Result ConvertToCandLattice(const TraceBase<Point>& trace, CandidateMatrices& matrices,
                            const FeatureInfo& record, const dnn::Dnn& network,
                            const HangulEncoding& encoding, const SearchAcceptor* acceptor,
                            LineLattice* lattice) {
  // All matrices are checked before any work, so a bad one leaves the lattice as it was.
  for (const CandidateMatrix& m : matrices) {
    if (!LatticeMatrixConsistent(m)) return kFailure;
  }
  std::vector<LatticeSpanData> spans(matrices.Size());
  // A lone cell covers the whole line: it takes the trace's full bounds and strokes 0 to count -
  // 1, without time segments.
  if (matrices.Size() == 1 && matrices[0].dims[0] * matrices[0].dims[1] == 1) {
    spans[0].bounds = TriangularMatrix<Rect>(1);
    spans[0].bounds.At(0, 0) = TraceBase<Point>::GetBound(trace.GetRange());
    spans[0].strokes = TriangularMatrix<std::vector<unsigned int>>(1);
    const unsigned int count = LatticeCountStrokes(trace);
    for (unsigned int s = 0; s < count; ++s) spans[0].strokes.At(0, 0).push_back(s);
  } else {
    std::vector<TimeSegment> segments;
    if (!BuildTimeSegments(trace, matrices, record, &segments)) return kFailure;
    for (size_t b = 0; b < matrices.Size(); ++b)
      LatticeBuildSpanData(matrices[b], segments, &spans[b]);
  }

  lattice->clear();
  lattice->reserve(matrices.Size());
  std::wstring text;
  for (size_t b = 0; b < matrices.Size(); ++b) {
    CandidateMatrix& m = matrices[b];
    const uint64_t n = m.dims[0];
    TriangularMatrix<RecoBlock> blocks(n);
    for (uint64_t i = 0; i < n; ++i) {
      for (uint64_t j = i; j < n; ++j) {
        RecoBlock block;
        block.box = spans[b].bounds.At(i, j);
        const std::vector<unsigned int>& strokes = spans[b].strokes.At(i, j);
        CandidateList& list = CellAt(m, i, j).second;
        block.candidates.reserve(list.Size());
        for (Candidate& c : list) {
          if (acceptor != nullptr) {
            if (ConvertByEncoding(encoding, *acceptor, network, c.classes, &text) != kSuccess) {
              // The matrix in progress is dropped, since blocks reach the lattice only once
              // complete.
              return LogConverterFailure(__LINE__, "ConvertToCandLattice");
            }
          } else {
            network.GetLabelString(c.classes, &text);
          }
          // Qualified because plain Candidate here is the search's own type, which holds classes
          // instead of text.
          hwr::Candidate out;
          out.text = text;
          // A probability of 0.5 gives 2500; the fixed 4000 of BuildDotLattice would correspond to
          // 0.8.
          out.score = 5000.0 * static_cast<double>(ProbabilityOf(&c.score));
          out.strokes = strokes;
          out.stroke_count = static_cast<int64_t>(strokes.size());
          block.candidates.push_back(std::move(out));
        }
        blocks.At(i, j) = std::move(block);
      }
    }
    lattice->push_back(std::move(blocks));
  }
  return kSuccess;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
