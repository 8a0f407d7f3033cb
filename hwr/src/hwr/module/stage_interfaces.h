// Stage interfaces of the recognition pipeline. Every module that a stage
// holds keeps the package's resource data and the owning recognizer's shared
// settings record, both set by Initialize.
#ifndef HWR_SRC_HWR_MODULE_STAGE_INTERFACES_H
#define HWR_SRC_HWR_MODULE_STAGE_INTERFACES_H

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

#include "hwr/src/base/common/accessor.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/candidate.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/module/internal_setting.h"
#include "hwr/src/hwr/module/module.h"
#include "hwr/src/hwr/module/module_data_map.h"
#include "hwr/src/hwr/recognizer/reco_block.h"
#include "hwr/src/hwr/recognizer/search_modeler.h"

namespace varnel {
namespace hwr {

using ResourceData = boost::shared_ptr<DataBlockMap>;
using SettingPtr = boost::shared_ptr<InternalSettingBase>;
using DataMap = ModuleDataMap<std::string>;
using StrokeSegments = SegmentBase<const TraceBase<Point>, TraceBase<Point>::ConstRange>;
using Readings = std::vector<std::vector<Candidate>>;

namespace character_segmenter {
struct Cell;
template <class T>
class MatrixBase;
}  // namespace character_segmenter
// The cell matrices of a line, one per block (character_segmenter records).
using CellMatrix = character_segmenter::MatrixBase<character_segmenter::Cell>;
using CellMatrices = MutableArray<CellMatrix>;

// The two members every stage module keeps, in their order, and the default
// Initialize that replaces both. The destructor releases the setting first,
// then the resource data.
class ModuleHolder {
 public:
  ModuleHolder() = default;
  ModuleHolder(const ModuleHolder&) = default;
  ModuleHolder& operator=(const ModuleHolder&) = default;
  ~ModuleHolder() {
    setting_.reset();
    resource_data_.reset();
  }

  Result InitializeMembers(const SettingPtr& setting, const ResourceData& resource_data) {
    setting_ = setting;
    resource_data_ = resource_data;
    return kSuccess;
  }

  const ResourceData& resource_data() const { return resource_data_; }
  const SettingPtr& setting() const { return setting_; }

 protected:
  ResourceData resource_data_;
  SettingPtr setting_;
};

class Preprocessor : public ModuleBase, public ModuleHolder {
 public:
  // Works on the line's trace in place.
  virtual Result Run(TraceBase<Point>* trace, DataMap* data) = 0;
  virtual Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
    return InitializeMembers(setting, resource_data);
  }
};

class FeatureExtractor : public ModuleBase, public ModuleHolder {
 public:
  // Reads the trace and its stroke ranges and publishes results in `data`.
  virtual Result Run(TraceBase<Point>* trace, StrokeSegments* strokes, DataMap* data) = 0;
  virtual Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
    return InitializeMembers(setting, resource_data);
  }
};

class CharacterSegmenter : public ModuleBase, public ModuleHolder {
 public:
  // Reads the line's trace and the feature records of `data`, publishes its
  // own record in `data` and, for the matrix makers, replaces the content of
  // `matrices` (empty before the first step of a line).
  virtual Result Run(TraceBase<Point>* trace, DataMap* data, CellMatrices* matrices) = 0;
  virtual Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
    return InitializeMembers(setting, resource_data);
  }
};

class RecognizerInterface : public ModuleBase {};

class Recognizer : public RecognizerInterface, public ModuleHolder {
 public:
  // Fills the candidate blocks of one line, each block a list of ranked
  // candidates.
  virtual Result Run(TraceBase<Point>* line, DataMap* data, Readings* readings) = 0;
  virtual Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
    return InitializeMembers(setting, resource_data);
  }
  // Replaces the line's blocks by its alternative readings (sentences), the
  // preferred first. This default runs the recognizer's SearchModeler over a
  // copy of the blocks; it returns 1, leaving the list empty, for an empty
  // list, a list of one empty block or a failed search.
  virtual Result SearchSentence(Readings* readings);

 protected:
  SearchModeler search_modeler_;
};

// Word groups of a line: the stroke indices of each word.
using WordGrouping = std::vector<std::vector<unsigned int>>;
// How sure each gap between two consecutive word groups is: entry k, for
// the gap after group k, is +infinity for a certain word break. A finite
// entry leaves the gap to the reading (split there or joined, whichever
// reads better); it is the log-odds of a word end there as the word
// extractor weighs it, 0 and above where the extractor would break;
// -infinity: no word end there.
using WordBreaks = std::vector<float>;

// A recognizer that reads a line into a line lattice; the multi-recognizer
// drives its sub-recognizers through this interface.
class LatticeRecognizer : public ModuleBase, public ModuleHolder {
 public:
  // Takes no part in any recognition flow; kept as the interface's first
  // operation so that implementations keep their layout. Implementations
  // return 0 without any effect.
  virtual Result Reserved() = 0;
  // Reads the ink of one line into `lattice` (word groups in writing order).
  virtual Result Run(const TraceBase<Point>* ink, DataMap* data, LineLattice* lattice) = 0;
  // Stores the setting and resource data like every Initialize and keeps a
  // copy of `config_path` (the module's entry in the resource data);
  // implementations read their configuration relative to it.
  virtual Result Initialize(const SettingPtr& setting, const ResourceData& resource_data,
                            const std::string& config_path);

  const std::string& config_path() const { return config_path_; }
  // The multi-recognizer sets the word grouping of the current line before a
  // Run; it keeps ownership.
  void set_word_grouping(const WordGrouping* grouping) { word_grouping_ = grouping; }
  const WordGrouping* word_grouping() const { return word_grouping_; }
  // With the grouping, how sure its gaps are; null (or an entry missing):
  // every gap is a certain break. The multi-recognizer keeps ownership.
  void set_word_breaks(const WordBreaks* breaks) { word_breaks_ = breaks; }
  const WordBreaks* word_breaks() const { return word_breaks_; }

 protected:
  std::string config_path_;
  const WordGrouping* word_grouping_ = nullptr;
  const WordBreaks* word_breaks_ = nullptr;
};

class SentenceSearcher : public ModuleBase, public ModuleHolder {
 public:
  // Chooses the sentences of a line from its lattice and writes them as
  // candidate lists with their stroke indices, the best first.
  virtual Result Run(const LineLattice& lattice, Readings* sentences) = 0;
  virtual Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
    return InitializeMembers(setting, resource_data);
  }
};

class WordSearcher : public ModuleBase, public ModuleHolder {
 public:
  // Searches every block lattice in order, appending one candidate list per
  // lattice. Returns 1 when a search fails (what was appended stays), and when
  // a search finds nothing (the output is then emptied); 0 otherwise, also
  // for no lattice at all.
  virtual Result Run(const LineLattice& lattices, Readings* results);
  virtual Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
    return InitializeMembers(setting, resource_data);
  }
  // Writes the word candidates found through one block lattice.
  virtual Result Search(const TriangularMatrix<RecoBlock>& lattice, std::vector<Candidate>* result) = 0;
};

// The named managers add nothing to their element type's manager.
class PreprocessorManager : public ModuleManager<Preprocessor> {};
class FeatureExtractorManager : public ModuleManager<FeatureExtractor> {};
class RecognizerManager : public ModuleManager<Recognizer> {};
class CharacterSegmenterManager : public ModuleManager<CharacterSegmenter> {};
class WordSearcherManager : public ModuleManager<WordSearcher> {};
class SentenceSearcherManager : public ModuleManager<SentenceSearcher> {};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_MODULE_STAGE_INTERFACES_H
