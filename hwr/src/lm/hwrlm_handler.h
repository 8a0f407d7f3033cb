// Entry of the handwriting language model: loads the word dictionary and the
// word bigram model of a language into the library's single model store and
// finds the best paths through a candidate lattice with them.
//
// The store is process-wide: the last successful Init (of any handler)
// decides the models every handler runs with. An Init with the blocks of a
// load the store already holds (for the same language) shares that load, so
// handlers of one package may be initialised while others run; an Init with
// other blocks may also overlap runs, which finish with the models they
// started with. The models are read in place from the blocks given to Init,
// which the callers keep alive until their handler is destroyed: a load
// lives while a handler whose Init loaded its blocks lives, and when the
// last of them is destroyed (after the runs reading the load have ended)
// the store goes back to the load of the latest Init still alive, or to
// none, so that no later Run reads blocks their owners may have released.
#ifndef HWR_SRC_LM_HWRLM_HANDLER_H
#define HWR_SRC_LM_HWRLM_HANDLER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hwr/src/hwr/recognizer/lattice.h"

namespace varnel {
namespace hwrlm {

// One resource block handed to Init: its bytes, read in place.
struct ResourceBlock {
  const void* data = nullptr;
  uint32_t size = 0;
};
using ResourceBlockTable = std::map<std::string, ResourceBlock>;

// One lattice node on a path.
struct Token {
  std::wstring text;                        // the node's text
  double weight = 0.0;                      // the node's own score
  hwr::Lattice::Memory* memory = nullptr;   // the strokes it covers, in the lattice's pool
};

// One path from the lattice's start to its end position.
struct Path {
  std::wstring text;           // the tokens' texts joined by single spaces
  double score = 0.0;          // node scores plus language-model log probabilities
  std::vector<Token> tokens;   // in order along the line
};

class HwrlmHandler {
 public:
  // Resource names of the two files.
  static constexpr const char kDictionaryName[] = "HwrlmSearcher/word.dict";
  static constexpr const char kModelName[] = "HwrlmSearcher/word.hlm";
  // Upper bound of the paths one Run keeps per position and state, and so of
  // the paths it returns, whatever number is asked for.
  static constexpr int kMaxPaths = 1000;

  HwrlmHandler() = default;
  HwrlmHandler(const HwrlmHandler&) = delete;
  HwrlmHandler& operator=(const HwrlmHandler&) = delete;
  // Drops the load of this handler's blocks from the store when it was its
  // last loader, once the runs reading it have ended.
  virtual ~HwrlmHandler();

  // Loads the dictionary and the model named above from `blocks` for the
  // language of the locale code text `locale` ("en_US") and sets up the
  // language's processing chain. Returns 0; 6 (kFileOpenError) when the text
  // names no language ("unknown language code 74" is logged); 1 when a block
  // is missing ("can not find dictionary file", "can not find language model
  // file") or is not a valid file of its kind. A failed Init leaves the
  // store as it was.
  int Init(const char* locale, const ResourceBlockTable& blocks);

  // Appends to `paths` (emptied first) at most `wanted` paths through
  // `graph`, best first: a path's score is the sum of its nodes' scores and
  // of the model's log probabilities of the units of its words (see
  // lattice_expander.h), the sentence start and end included when the model
  // has them. None when `wanted` is 0 or less. Returns 1 when `graph` or
  // `paths` is null or no model is loaded, else 0. Nodes outside the graph's
  // start and end positions or not moving forward are not used; a NaN node
  // score counts as minus infinity.
  int Run(const hwr::Lattice::Graph* graph, std::vector<Path>* paths, int wanted,
          bool expand) const;
};

}  // namespace hwrlm
}  // namespace varnel

#endif  // HWR_SRC_LM_HWRLM_HANDLER_H
