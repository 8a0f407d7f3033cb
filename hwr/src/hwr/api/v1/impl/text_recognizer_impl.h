#ifndef HWR_SRC_HWR_API_V1_IMPL_TEXT_RECOGNIZER_IMPL_H
#define HWR_SRC_HWR_API_V1_IMPL_TEXT_RECOGNIZER_IMPL_H

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hwr/src/base/common/resource.h"
#include "hwr/src/hwr/api/v1/impl/context.h"
#include "hwr/src/hwr/api/v1/impl/engine_impl.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/api/v1/impl/lexical_unit_impl.h"
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/api/v1/text_recognizer.h"
#include "hwr/src/hwr/line_segmenter/line_segmenter.h"
#include "hwr/src/hwr/module/hwr_module_factory.h"
#include "hwr/src/hwr/module/internal_setting.h"
#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class TextRecognizerImpl : public Context<TextRecognizerImpl>, public TextRecognizer {
 public:
  // The module registry through which every pipeline module is created.
  static HwrModuleFactory kHwrModuleFactory;

  TextRecognizerImpl();
  TextRecognizerImpl(const TextRecognizerImpl& other);
  ~TextRecognizerImpl() override;

  bool Empty() const override;
  void Clear() override;
  TextRecognizerImpl& operator=(const TextRecognizerImpl& other) override;
  void SetBlockCandidateSize(unsigned long size) override;
  bool Attach(const LexiconUnit* unit) override;
  bool Attach(const LexicalUnit* unit) override;
  bool Attach(const ResourceContext* context) override;
  bool DetachLexiconUnit() override;
  bool DetachLexicalUnit() override;
  bool Compile() override;
  bool IsCompiled() const override;
  bool Run(const InkContext* ink, RecognitionResult* result) override;

  // True when `trace` is the version-information gesture.
  static bool CheckVersionInfoPattern(const TraceBase<Point>& trace);
  // Appends the block carrying the core version text; false when there is
  // no memory for it.
  static bool ReplaceCandidateToVersionInfo(RecognitionResultImpl* result);
  // Rewrites the stroke indices of every piece from line to ink numbering.
  // False for no reading, an empty index list or an index past the list.
  static bool GetOriginStrokeIndex(const std::vector<unsigned int>& indices, Readings* readings);

  // The settings record the modules read (shared).
  boost::shared_ptr<InternalSettingBase> setting() const;
  unsigned long block_candidate_size() const;

 private:
  // A second set of the compiled modules with a settings record of its own,
  // for recognitions that overlap one already running on this recognizer's
  // own modules.
  struct Pipeline {
    boost::shared_ptr<InternalSettingBase> setting;
    PreprocessorManager preprocessors_;
    FeatureExtractorManager feature_extractors_;
    RecognizerManager recognizers_;
    LineSegmenterManager line_segmenters_;
  };
  // What an added pipeline is built from: a copy of the compiled
  // recognizer's resource context and settings record.
  struct PipelineSource {
    ResourceContextImpl resource_context;
    InternalSettingBase setting;
  };

  // The recognition pass over one set of modules.
  static bool RunModules(InkContextImpl& ink, unsigned long block_candidate_size,
                         InternalSettingBase* setting, PreprocessorManager& preprocessors,
                         FeatureExtractorManager& feature_extractors,
                         RecognizerManager& recognizers, LineSegmenterManager& line_segmenters,
                         RecognitionResultImpl* result);
  static bool BuildModules(const ResourceContextImpl& context,
                           const boost::shared_ptr<InternalSettingBase>& setting,
                           PreprocessorManager* preprocessors,
                           FeatureExtractorManager* feature_extractors,
                           RecognizerManager* recognizers, LineSegmenterManager* line_segmenters);
  static std::unique_ptr<Pipeline> BuildPipeline(const PipelineSource& source);
  bool RunOnOwnModules(InkContextImpl& ink, RecognitionResultImpl* result);
  bool RunOnPipeline(InkContextImpl& ink, RecognitionResultImpl* result);
  // Called with the object's lock held whenever the compiled modules or the
  // settings record change: added pipelines are dropped as they come back
  // and new ones follow the recognizer as it now is.
  void RenewPipelines();

  void ManagerClear();
  bool UpdateModule();
  static bool CreateModuleInstance(const Resource::Section& section, ModuleManagerBase* manager);
  bool MakeInternalSetting(boost::shared_ptr<InternalSettingBase>* setting);
  bool DefaultSetting(boost::shared_ptr<InternalSettingBase>* setting);
  bool IsCompiledLocked() const;

  unsigned long block_candidate_size_ = 30;
  boost::shared_ptr<InternalSettingBase> setting_;
  ResourceContextImpl resource_context_;
  PreprocessorManager preprocessors_;
  FeatureExtractorManager feature_extractors_;
  RecognizerManager recognizers_;
  LineSegmenterManager line_segmenters_;
  LexicalUnitImpl* lexical_unit_ = nullptr;
  LexiconUnitImpl* lexicon_unit_ = nullptr;

  // Guards the members below (never held while modules run). A recognition
  // runs on the recognizer's own modules, under its lock, when no other does;
  // otherwise on an idle added pipeline, or one built for it.
  mutable std::mutex pool_mutex_;
  bool own_modules_busy_ = false;
  uint64_t generation_ = 0;
  std::shared_ptr<const PipelineSource> pipeline_source_;
  std::vector<std::unique_ptr<Pipeline>> idle_pipelines_;
  unsigned long pool_candidate_size_ = 30;
};

// Version gesture matcher: true when the strokes of `trace` (at most four
// points each) start in the left-to-right order `first` and the top-to-bottom
// order `second`. Throws std::bad_alloc when memory runs out.
bool MatchStrokeDirectionPattern(const TraceBase<Point>& trace, const std::vector<uint64_t>& first,
                                 const std::vector<uint64_t>& second);

struct StrokeRecord {
  uint64_t number = 0;
  Point first;
};

// Appends (number, first point) of each range; 1 when a range has more than
// four points, else 0.
int CollectStrokePoints(const StrokeSegments& strokes, std::vector<StrokeRecord>* records);
bool MatchStrokeDirectionPatternStep(const std::vector<StrokeRecord>& records,
                                     const std::vector<uint64_t>& first,
                                     const std::vector<uint64_t>& second);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_API_V1_IMPL_TEXT_RECOGNIZER_IMPL_H
