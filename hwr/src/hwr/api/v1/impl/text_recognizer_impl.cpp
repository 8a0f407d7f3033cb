#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"

#include <boost/any.hpp>
#include <boost/function.hpp>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "hwr/src/base/common/locale_code.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/geometry/geometry.h"
#include "hwr/src/hwr/line_segmenter/stacked_rows.h"

namespace varnel {
namespace hwr {
namespace {

// Log lines of this file name their source as the recognizer's own unit.
constexpr char kTextRecognizerImplSource[] = "text_recognizer_impl";

#define TR_LOG(level, ...) \
  ::varnel::LogPrint((level), kTextRecognizerImplSource, __LINE__, __func__, __VA_ARGS__)
// Lines written by the steps of Run carry the operation name "Run".
#define TR_RUN_LOG(level, ...) \
  ::varnel::LogPrint((level), kTextRecognizerImplSource, __LINE__, "Run", __VA_ARGS__)

// Locale text for log lines; empty for "no locale".
const std::string& LocaleText(LocaleCode::IsoCode code) { return Locale::GetString(code); }

// True when the blocks of the document name each of the ink's `strokes`
// strokes exactly once: a reading that leaves a stroke out (or names one
// twice or one the ink does not have) must not be reported as a success.
// The empty line of a line that could not be read names that line's strokes
// in its one block, so it counts as any other block.
bool NamesEveryStrokeOnce(const RecognitionResult::Document& document, size_t strokes) {
  std::vector<bool> named(strokes, false);
  size_t count = 0;
  for (const auto& line : document) {
    for (const RecognitionResult::Block& block : line) {
      for (unsigned int s : block.stroke_indices) {
        if (s >= strokes || named[s]) return false;
        named[s] = true;
        ++count;
      }
    }
  }
  return count == strokes;
}

}  // namespace

TextRecognizer* TextRecognizer::Create(const Engine* engine) {
  if (!IsEngineReady(engine)) return nullptr;
  try {
    return new TextRecognizerImpl();
  } catch (const std::exception&) {
    VARNEL_REPORT(kOutOfMemory);
    return nullptr;
  }
}

void TextRecognizer::Destroy(TextRecognizer* recognizer) { delete recognizer; }

TextRecognizerImpl::TextRecognizerImpl() : setting_(new InternalSettingBase()) {
  DefaultSetting(&setting_);
}

TextRecognizerImpl::TextRecognizerImpl(const TextRecognizerImpl& other)
    : Context<TextRecognizerImpl>(), TextRecognizer() {
  *this = other;
}

TextRecognizerImpl::~TextRecognizerImpl() {
  Clear();
}

bool TextRecognizerImpl::Empty() const {
  ScopedLock lock(*this);
  return resource_context_.Empty();
}

void TextRecognizerImpl::Clear() {
  ScopedLock lock(*this);
  ManagerClear();
  delete lexical_unit_;
  lexical_unit_ = nullptr;
  delete lexicon_unit_;
  lexicon_unit_ = nullptr;
  resource_context_.Clear();
  if (setting_ == nullptr) setting_.reset(new (std::nothrow) InternalSettingBase());
  DefaultSetting(&setting_);
  RenewPipelines();
}

TextRecognizerImpl& TextRecognizerImpl::operator=(const TextRecognizerImpl& other) {
  AssignmentLock lock(*this, other);
  if (!lock.distinct()) return *this;
  try {
    if (other.lexical_unit_ != nullptr) {
      LexicalUnitImpl* copy = new LexicalUnitImpl(*other.lexical_unit_);
      delete lexical_unit_;
      lexical_unit_ = copy;
    }
    if (other.lexicon_unit_ != nullptr) {
      LexiconUnitImpl* copy = new LexiconUnitImpl(*other.lexicon_unit_);
      delete lexicon_unit_;
      lexicon_unit_ = copy;
    }
    resource_context_ = other.resource_context_;
    setting_.reset(new InternalSettingBase(*other.setting_));
    block_candidate_size_ = other.block_candidate_size_;
    // The pipeline is rebuilt rather than shared: modules shared with `other`
    // would go on reading other's settings record, and the two recognizers'
    // locks would not protect one set of modules.
    ManagerClear();
    if (other.IsCompiledLocked() && !UpdateModule()) {
      TR_LOG(kLogError, "locale = %s compile error\n", LocaleText(setting_->locale).c_str());
      ManagerClear();
    }
  } catch (const std::exception&) {
    ManagerClear();
    VARNEL_REPORT(kOutOfMemory);
  }
  try {
    RenewPipelines();
  } catch (const std::exception&) {
    VARNEL_REPORT(kOutOfMemory);
  }
  return *this;
}

void TextRecognizerImpl::SetBlockCandidateSize(unsigned long size) {
  {
    // The recognition call sets the count it already has before every run:
    // that must not wait for a recognition running under the lock.
    std::lock_guard<std::mutex> pool(pool_mutex_);
    if (pool_candidate_size_ == size) return;
    pool_candidate_size_ = size;
  }
  ScopedLock lock(*this);
  block_candidate_size_ = size;
}

bool TextRecognizerImpl::Attach(const LexiconUnit* unit) {
  if (unit == nullptr) return false;
  ScopedLock lock(*this);
  LexiconUnitImpl* copy = new (std::nothrow) LexiconUnitImpl(*static_cast<const LexiconUnitImpl*>(unit));
  if (copy == nullptr) return false;
  delete lexicon_unit_;
  lexicon_unit_ = copy;
  return true;
}

bool TextRecognizerImpl::Attach(const LexicalUnit* unit) {
  if (unit == nullptr) return false;
  ScopedLock lock(*this);
  LexicalUnitImpl* copy = new (std::nothrow) LexicalUnitImpl(*static_cast<const LexicalUnitImpl*>(unit));
  if (copy == nullptr) return false;
  delete lexical_unit_;
  lexical_unit_ = copy;
  return true;
}

bool TextRecognizerImpl::Attach(const ResourceContext* context) {
  if (context == nullptr) return false;
  ScopedLock lock(*this);
  resource_context_ = *static_cast<const ResourceContextImpl*>(context);
  return true;
}

bool TextRecognizerImpl::DetachLexiconUnit() {
  ScopedLock lock(*this);
  setting_->lexicon_state = 2;
  delete lexicon_unit_;
  lexicon_unit_ = nullptr;
  RenewPipelines();
  return true;
}

bool TextRecognizerImpl::DetachLexicalUnit() {
  ScopedLock lock(*this);
  try {
    setting_->symbol_list = LexicalUnitImpl::kDefaultSymbolSet;
  } catch (const std::exception&) {
    VARNEL_REPORT(kOutOfMemory);
  }
  setting_->default_symbols = true;
  delete lexical_unit_;
  lexical_unit_ = nullptr;
  RenewPipelines();
  return true;
}

bool TextRecognizerImpl::Compile() {
  if (Empty()) return false;
  ScopedLock lock(*this);
  bool compiled = false;
  try {
    MakeInternalSetting(&setting_);
    TR_LOG(kLogDebug, "locale = %s compile begin\n", LocaleText(setting_->locale).c_str());
    compiled = UpdateModule();
  } catch (const std::exception& e) {
    // A module that throws while being created or initialised fails the
    // compilation like any other module failure.
    TR_LOG(kLogError, "exception while compiling: %s\n", e.what());
    compiled = false;
  }
  if (!compiled) {
    TR_LOG(kLogError, "locale = %s compile error\n", LocaleText(setting_->locale).c_str());
    ManagerClear();
  }
  try {
    RenewPipelines();
  } catch (const std::exception&) {
    VARNEL_REPORT(kOutOfMemory);
    return false;
  }
  return compiled;
}

bool TextRecognizerImpl::IsCompiled() const {
  // Answered from the pool's record (renewed whenever the modules change), so
  // that asking does not wait for a recognition running under the lock.
  std::lock_guard<std::mutex> pool(pool_mutex_);
  return pipeline_source_ != nullptr;
}

bool TextRecognizerImpl::IsCompiledLocked() const {
  return !preprocessors_.Empty() || !feature_extractors_.Empty() || !recognizers_.Empty() ||
         !line_segmenters_.Empty();
}

boost::shared_ptr<InternalSettingBase> TextRecognizerImpl::setting() const {
  ScopedLock lock(*this);
  return setting_;
}

unsigned long TextRecognizerImpl::block_candidate_size() const {
  ScopedLock lock(*this);
  return block_candidate_size_;
}

void TextRecognizerImpl::RenewPipelines() {
  std::shared_ptr<const PipelineSource> source;
  if (IsCompiledLocked()) {
    source = std::make_shared<const PipelineSource>(PipelineSource{resource_context_, *setting_});
  }
  std::vector<std::unique_ptr<Pipeline>> dropped;
  {
    std::lock_guard<std::mutex> pool(pool_mutex_);
    ++generation_;
    pipeline_source_ = std::move(source);
    pool_candidate_size_ = block_candidate_size_;
    dropped.swap(idle_pipelines_);
  }
}

void TextRecognizerImpl::ManagerClear() {
  preprocessors_.Clear();
  feature_extractors_.Clear();
  recognizers_.Clear();
  line_segmenters_.Clear();
}

bool TextRecognizerImpl::DefaultSetting(boost::shared_ptr<InternalSettingBase>* setting) {
  block_candidate_size_ = 30;
  InternalSettingBase& s = **setting;
  s.ink_type = InkContext::kType3;
  s.candidate_count = 30;
  s.locale = LocaleCode::kNoLocale;
  s.locale_option = LocaleOption::Option(0);
  try {
    s.library_path = resource_context_.external_library_path();
    if (&s.symbol_list != &LexicalUnitImpl::kDefaultSymbolSet) {
      s.symbol_list = LexicalUnitImpl::kDefaultSymbolSet;
    }
  } catch (const std::exception&) {
    VARNEL_REPORT(kOutOfMemory);
  }
  s.default_symbols = true;
  s.line_box = Rect{};
  s.lexicon_state = 1;
  return true;
}

bool TextRecognizerImpl::MakeInternalSetting(boost::shared_ptr<InternalSettingBase>* setting) {
  InternalSettingBase& s = **setting;
  const boost::shared_ptr<Resource> resource = resource_context_.resource();
  s.locale = static_cast<LocaleCode::IsoCode>(resource != nullptr ? resource->locale
                                                                  : Resource::kNoLocale);
  s.locale_option = LocaleOption::Option(resource_context_.locale_option());
  s.library_path = resource_context_.external_library_path();
  if (lexical_unit_ != nullptr) {
    s.symbol_list = lexical_unit_->symbol_list();
    s.default_symbols = false;
  } else {
    s.symbol_list = LexicalUnitImpl::kDefaultSymbolSet;
    s.default_symbols = true;
  }
  if (lexicon_unit_ != nullptr) s.lexicon_state = 0;
  s.line_box = Rect{};
  return true;
}

bool TextRecognizerImpl::CreateModuleInstance(const Resource::Section& section,
                                              ModuleManagerBase* manager) {
  for (const std::string& name : section.modules) {
    ModuleBase* module = nullptr;
    try {
      module = kHwrModuleFactory.CreateModule(section.name, name);
    } catch (const boost::bad_function_call&) {
      // Unknown names and names whose module is not part of this build.
      TR_LOG(kLogError, "no module %s in section %s\n", name.c_str(), section.name.c_str());
      VARNEL_REPORT(kNotSupported);
      return false;
    }
    if (!manager->AddModule(module)) return false;
  }
  return true;
}

bool TextRecognizerImpl::UpdateModule() {
  ManagerClear();
  return BuildModules(resource_context_, setting_, &preprocessors_, &feature_extractors_,
                      &recognizers_, &line_segmenters_);
}

bool TextRecognizerImpl::BuildModules(const ResourceContextImpl& context,
                                      const boost::shared_ptr<InternalSettingBase>& setting,
                                      PreprocessorManager* preprocessors,
                                      FeatureExtractorManager* feature_extractors,
                                      RecognizerManager* recognizers,
                                      LineSegmenterManager* line_segmenters) {
  const boost::shared_ptr<Resource> resource = context.resource();
  if (resource == nullptr) return false;
  const ResourceData resource_data = resource->data;
  for (size_t i = 0; i < resource->Size(); ++i) {
    const Resource::Section& section = resource->sections.at(i);
    if (section.name == "LineSegmenter") {
      if (!CreateModuleInstance(section, line_segmenters)) return false;
      if (line_segmenters->Size() != 1) return false;
      if (line_segmenters->modules[0]->Initialize(setting, resource_data) != kSuccess) return false;
    } else if (section.name == "Preprocessor") {
      if (!CreateModuleInstance(section, preprocessors)) return false;
      for (const auto& module : preprocessors->modules) {
        if (module->Initialize(setting, resource_data) != kSuccess) return false;
      }
    } else if (section.name == "FeatureExtractor") {
      if (!CreateModuleInstance(section, feature_extractors)) return false;
      for (const auto& module : feature_extractors->modules) {
        if (module->Initialize(setting, resource_data) != kSuccess) return false;
      }
    } else if (section.name == "Recognizer") {
      if (!CreateModuleInstance(section, recognizers)) return false;
      if (recognizers->Size() != 1) return false;
      if (recognizers->modules[0]->Initialize(setting, resource_data) != kSuccess) return false;
    } else {
      TR_LOG(kLogError, "unknown section %s\n", section.name.c_str());
      return false;
    }
  }
  return true;
}

std::unique_ptr<TextRecognizerImpl::Pipeline> TextRecognizerImpl::BuildPipeline(
    const PipelineSource& source) {
  std::unique_ptr<Pipeline> pipeline(new Pipeline());
  pipeline->setting.reset(new InternalSettingBase(source.setting));
  if (!BuildModules(source.resource_context, pipeline->setting, &pipeline->preprocessors_,
                    &pipeline->feature_extractors_, &pipeline->recognizers_,
                    &pipeline->line_segmenters_)) {
    TR_LOG(kLogError, "locale = %s compile error\n", LocaleText(source.setting.locale).c_str());
    return nullptr;
  }
  return pipeline;
}

bool TextRecognizerImpl::GetOriginStrokeIndex(const std::vector<unsigned int>& indices,
                                              Readings* readings) {
  if (readings == nullptr || readings->empty() || indices.empty()) return false;
  for (auto& reading : *readings) {
    for (auto& piece : reading) {
      for (unsigned int& s : piece.strokes) {
        if (s >= indices.size()) return false;
        s = indices[s];
      }
    }
  }
  return true;
}

bool TextRecognizerImpl::Run(const InkContext* ink, RecognitionResult* result) {
  if (result == nullptr || ink == nullptr) return false;
  result->Clear();
  if (ink->Empty()) return false;
  if (!IsCompiled()) return false;
  bool own = false;
  {
    std::lock_guard<std::mutex> pool(pool_mutex_);
    if (!own_modules_busy_) own_modules_busy_ = own = true;
  }
  try {
    InkContextImpl copy(*static_cast<const InkContextImpl*>(ink));
    if (!own) return RunOnPipeline(copy, static_cast<RecognitionResultImpl*>(result));
    const bool done = RunOnOwnModules(copy, static_cast<RecognitionResultImpl*>(result));
    std::lock_guard<std::mutex> pool(pool_mutex_);
    own_modules_busy_ = false;
    return done;
  } catch (const std::exception& e) {
    // Modules may throw (a wrong record type in the data map, exhausted
    // memory): the run ends with false instead of unwinding into the caller.
    if (own) {
      std::lock_guard<std::mutex> pool(pool_mutex_);
      own_modules_busy_ = false;
    }
    TR_LOG(kLogError, "error : exception while recognizing: %s\n", e.what());
    return false;
  }
}

bool TextRecognizerImpl::RunOnOwnModules(InkContextImpl& ink,
                                         RecognitionResultImpl* result) {
  ScopedLock lock(*this);
  if (!IsCompiledLocked()) return false;
  return RunModules(ink, block_candidate_size_, setting_.get(), preprocessors_,
                    feature_extractors_, recognizers_, line_segmenters_, result);
}

bool TextRecognizerImpl::RunOnPipeline(InkContextImpl& ink, RecognitionResultImpl* result) {
  std::unique_ptr<Pipeline> pipeline;
  std::shared_ptr<const PipelineSource> source;
  uint64_t generation = 0;
  unsigned long candidates = 0;
  {
    std::lock_guard<std::mutex> pool(pool_mutex_);
    generation = generation_;
    candidates = pool_candidate_size_;
    if (!idle_pipelines_.empty()) {
      pipeline = std::move(idle_pipelines_.back());
      idle_pipelines_.pop_back();
    } else {
      source = pipeline_source_;
    }
  }
  if (pipeline == nullptr) {
    if (source == nullptr) return false;
    pipeline = BuildPipeline(*source);
    if (pipeline == nullptr) return false;
  }
  const bool done = RunModules(ink, candidates, pipeline->setting.get(), pipeline->preprocessors_,
                               pipeline->feature_extractors_, pipeline->recognizers_,
                               pipeline->line_segmenters_, result);
  {
    std::lock_guard<std::mutex> pool(pool_mutex_);
    // A pipeline of modules that changed meanwhile is not kept.
    if (generation == generation_) {
      idle_pipelines_.push_back(std::move(pipeline));
      return done;
    }
  }
  return done;
}

bool TextRecognizerImpl::RunModules(InkContextImpl& ink, unsigned long block_candidate_size,
                                    InternalSettingBase* setting,
                                    PreprocessorManager& preprocessors,
                                    FeatureExtractorManager& feature_extractors,
                                    RecognizerManager& recognizers,
                                    LineSegmenterManager& line_segmenters,
                                    RecognitionResultImpl* result) {
  if (ink.trace().Empty()) return false;
  setting->ink_type = ink.type();
  setting->ink_points = 0;
  for (const Point& p : ink.trace()) setting->ink_points += TraceBase<Point>::IsAttrib(p) ? 0 : 1;
  const size_t ink_strokes = StrokeRanges(ink.trace(), 1).Size();

  std::vector<TraceLine> lines;
  if (ink.type() == InkContext::kType2 || ink.type() == InkContext::kType3) {
    if (line_segmenters.Size() != 1) return false;
    if (line_segmenters.modules[0]->Run(ink.trace(), &lines) != kSuccess) return false;
    if (lines.empty()) return false;
    // A segmenter keeps an ink of few strokes as one line whatever its
    // layout; words written one under another are still lines of their own.
    CutStackedRows(ink.trace(), &lines);
  } else {
    lines.emplace_back();
    lines.back().trace = ink.TakeTrace();
  }
  // The lines hold their own traces: the copy's is not read again, and a
  // long ink is not held once more while its lines are read.
  ink.TakeTrace();

  if (lines.size() == 1 && CheckVersionInfoPattern(lines.front().trace)) {
    return ReplaceCandidateToVersionInfo(result);
  }

  DataMap data;
  Readings readings;
  // A run in which no line was read has no answer: it ends with false, the
  // empty lines still in the result, instead of a success with nothing in it.
  bool any_recognized = false;
  for (TraceLine& line : lines) {
    data.clear();
    readings.clear();
    for (const auto& module : preprocessors.modules) {
      if (module->Run(&line.trace, &data) != kSuccess) return false;
    }
    // A line without entries has no stroke ranges; the empty segment list
    // stands for it.
    StrokeSegments segments(line.trace, 1);
    for (const auto& module : feature_extractors.modules) {
      if (module->Run(&line.trace, &segments, &data) != kSuccess) return false;
    }
    setting->line_box = TraceBase<Point>::GetBound(line.trace.GetRange());

    bool recognized = false;
    if (recognizers.Size() == 1) {
      Recognizer& recognizer = *recognizers.modules[0];
      recognized = recognizer.Run(&line.trace, &data, &readings) == kSuccess &&
                   recognizer.SearchSentence(&readings) == kSuccess;
    }
    if (!recognized) {
      TR_RUN_LOG(kLogWarning, "warning : failed to recognize a line\n");
      // The empty line's block names the strokes it stands for (no
      // candidate), so that every stroke of the ink stays in one block and
      // a caller can tell which ink went unread. Ink read as one line has
      // no index list of its own: the line is the whole ink.
      std::vector<unsigned int> unread = line.stroke_indices;
      if (unread.empty() && lines.size() == 1) {
        unread.resize(ink_strokes);
        for (size_t s = 0; s < ink_strokes; ++s) unread[s] = static_cast<unsigned int>(s);
      }
      if (!result->PushEmptyLine(unread)) return false;
      continue;
    }
    if (lines.size() >= 2 && !GetOriginStrokeIndex(line.stroke_indices, &readings)) {
      // A recognizer that names a stroke the line does not have is at fault;
      // the run ends with false instead of an out-of-range exception.
      if (!readings.empty() && !line.stroke_indices.empty()) {
        TR_RUN_LOG(kLogError, "error : stroke index out of range\n");
      }
      return false;
    }
    if (!result->PushLine(readings)) {
      TR_RUN_LOG(kLogError, "error : parse result block\n");
      return false;
    }
    any_recognized = true;
  }
  if (result->Empty() || !any_recognized) return false;
  if (!NamesEveryStrokeOnce(result->GetDocument(), ink_strokes)) {
    TR_RUN_LOG(kLogError, "error : the reading does not hold every stroke once\n");
    result->Clear();
    return false;
  }
  return result->FitCandidateSize(block_candidate_size);
}

}  // namespace hwr
}  // namespace varnel
