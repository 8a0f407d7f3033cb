// Conversion of the cursive search's candidate matrices into the engine's
// candidate lattice: one triangular matrix of recognition blocks per block
// of frames, each cell with the bounding box and the strokes of its span and
// its candidates with text and score (5000 x probability).
#ifndef HWR_SRC_CURSIVE_MAIN_LATTICE_CONVERTER_H
#define HWR_SRC_CURSIVE_MAIN_LATTICE_CONVERTER_H

#include <string>
#include <vector>

#include "hwr/src/base/common/hangul_code.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/cursive/main/candidate.h"
#include "hwr/src/hwr/recognizer/reco_block.h"

namespace varnel {
namespace dnn {
class Dnn;
}
namespace hwr {
namespace cursive {

struct FeatureInfo;
class SearchAcceptor;

// Appends to *lattice (after emptying it) one triangular matrix per
// candidate matrix. Texts are the joined labels of a candidate's classes,
// or with an acceptor one piece per token (ConvertByEncoding). kFailure,
// lattice untouched, when no time segment can be built or a candidate
// matrix holds fewer cells than its dimensions say; kFailure (logged) with
// the blocks done so far when a text cannot be converted.
Result ConvertToCandLattice(const TraceBase<Point>& trace, CandidateMatrices& matrices,
                            const FeatureInfo& record, const dnn::Dnn& network,
                            const HangulEncoding& encoding, const SearchAcceptor* acceptor,
                            LineLattice* lattice);

// The text of one class sequence, token by token: a one-class token gives
// its whole label, a longer token one Hangul syllable. kFailure (logged)
// when the acceptor cannot tokenize the classes, a label is empty or a token
// is not a syllable; *text then holds what was converted before.
Result ConvertByEncoding(const HangulEncoding& encoding, const SearchAcceptor& acceptor,
                         const dnn::Dnn& network, const std::vector<unsigned int>& classes,
                         std::wstring* text);

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_MAIN_LATTICE_CONVERTER_H
