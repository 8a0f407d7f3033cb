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

namespace varnel {
namespace hwr {

using ResourceData = boost::shared_ptr<DataBlockMap>;
using SettingPtr = boost::shared_ptr<InternalSettingBase>;
using DataMap = ModuleDataMap<std::string>;
using StrokeSegments = SegmentBase<const TraceBase<Point>, TraceBase<Point>::ConstRange>;
using Readings = std::vector<std::vector<Candidate>>;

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
  virtual Result Run(TraceBase<Point>* trace, DataMap* data) = 0;
  virtual Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
    return InitializeMembers(setting, resource_data);
  }
};

class RecognizerInterface : public ModuleBase {};

class Recognizer : public RecognizerInterface, public ModuleHolder {
 public:
  // Fills the candidate lists of one line.
  virtual Result Run(TraceBase<Point>* line, DataMap* data, Readings* readings) = 0;
  virtual Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
    return InitializeMembers(setting, resource_data);
  }
  // Leaves in `readings` the alternative readings of the line, the preferred
  // first. This default refuses an empty list and a list of one empty block
  // (the list is left empty) and otherwise keeps the lists as the recognizer
  // gave them.
  virtual Result SearchSentence(Readings* readings);
};

// Parameters of the sentence and word searchers belong to their modules.
class SentenceSearcher : public ModuleBase, public ModuleHolder {
 public:
  virtual Result Run() = 0;
  virtual Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
    return InitializeMembers(setting, resource_data);
  }
};

class WordSearcher : public ModuleBase, public ModuleHolder {
 public:
  using Item = std::vector<Candidate>;
  using ResultList = std::vector<Candidate>;

  // Searches every item in order, appending one result list per item. Returns
  // 1 when a search fails, and when a search finds nothing (the output is
  // then emptied); 0 otherwise.
  virtual Result Run(const std::vector<Item>& items, std::vector<ResultList>* results);
  virtual Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
    return InitializeMembers(setting, resource_data);
  }
  virtual Result Search(const Item& item, ResultList* result) = 0;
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
