#include "hwr/src/dnn/dnn.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <boost/make_shared.hpp>
#include <new>
#include <stdexcept>

#include "hwr/src/dnn/dnn_activation_layers.h"
#include "hwr/src/dnn/dnn_blstm_layer.h"
#include "hwr/src/dnn/dnn_feed_forward_layer.h"
#include "hwr/src/dnn/dnn_filter_layer.h"

namespace varnel::dnn {
namespace {

// Unit name of the runtime's log lines.
constexpr char kUnit[] = "dnn";

// A pass over fewer than 1/kOversizeFactor of the steps the kept buffers
// were sized for lets those beyond the kept sizes go first.
constexpr uint64_t kOversizeFactor = 4;

// A record size or the input dimension is a signed 32-bit number widened to
// 64 bits (a negative one becomes a huge size that Initialize refuses).
uint64_t Widen(uint32_t size) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(size)));
}

boost::shared_ptr<DnnLayerInterface> MakeLayer(uint32_t type) {
  switch (type) {
    case kDnnLayerBlstm:
      return boost::make_shared<DnnBlstmFLayer>();
    case kDnnLayerFeedForward:
      return boost::make_shared<DnnFeedForwardFLayer>();
    case kDnnLayerSoftmax:
      return boost::make_shared<DnnSoftmaxfLayer>();
    case kDnnLayerSoftrelu:
      return boost::make_shared<DnnSoftrelufLayer>();
    case kDnnLayerTanh:
      return boost::make_shared<DnnTanhfLayer>();
    default:
      return boost::shared_ptr<DnnLayerInterface>();
  }
}

bool KnownLayerType(uint32_t type) {
  return type == kDnnLayerBlstm || type == kDnnLayerFeedForward || type == kDnnLayerSoftmax ||
         type == kDnnLayerSoftrelu || type == kDnnLayerTanh;
}

}  // namespace

Result Dnn::Build(std::istream& stream) {
  try {
    detail::ModelStream model(stream);
    return BuildModel(model);
  } catch (const std::bad_alloc&) {
    LogPrint(kLogError, kUnit, __LINE__, "Build", "out of memory while loading the model\n");
  } catch (const std::length_error&) {
    LogPrint(kLogError, kUnit, __LINE__, "Build", "model sizes exceed the addressable memory\n");
  }
  return FailBuild(__LINE__);
}

Result Dnn::FailBuild(int line) {
  // Layers of a half-read model may point at weights that were never read or
  // have been replaced: a failed build leaves nothing that could run.
  layers_.clear();
  return _ParseResultWithLogging(kFailure, kLogError, kUnit, line, "Build");
}

Result Dnn::BuildModel(detail::ModelStream& stream) {
  if (!header_.Read(stream)) {
    LogPrint(kLogError, kUnit, __LINE__, "Build", "model truncated in the header\n");
    return FailBuild(__LINE__);
  }
  if (!ReadNormalizer(stream)) return FailBuild(__LINE__);
  if (!model_info_.Read(stream, header_.layout_version)) {
    if (header_.layout_version > 2) {
      LogPrint(kLogError, kUnit, __LINE__, "Build", "unknown model layout %u\n",
               header_.layout_version);
    } else {
      LogPrint(kLogError, kUnit, __LINE__, "Build",
               "model truncated or malformed in the network description\n");
    }
    return FailBuild(__LINE__);
  }
  if (!detail::ReadLabels(stream, &labels_)) {
    LogPrint(kLogError, kUnit, __LINE__, "Build", "model truncated in the labels\n");
    return FailBuild(__LINE__);
  }
  if (!CreateLayers()) return FailBuild(__LINE__);
  if (!ReadWeights(stream)) return FailBuild(__LINE__);
  if (!AssignWeights()) return FailBuild(__LINE__);
  PrepareLayers();
  return kSuccess;
}

bool Dnn::ReadNormalizer(detail::ModelStream& stream) {
  const bool is_double = header_.IsDouble();
  if (!detail::ReadElementVector(stream, is_double, &mean_) ||
      !detail::ReadElementVector(stream, is_double, &scale_)) {
    LogPrint(kLogError, kUnit, __LINE__, "ReadNormalizer",
             "model truncated in the normalisation\n");
    return false;
  }
  if (mean_.empty()) {
    LogPrint(kLogError, kUnit, __LINE__, "ReadNormalizer", "model has an empty mean vector\n");
    return false;
  }
  return true;
}

bool Dnn::ReadWeights(detail::ModelStream& stream) {
  weights_.dims[0] = 0;
  if (!detail::ReadElementVector(stream, header_.IsDouble(), &weights_.data)) {
    weights_.data.clear();
    LogPrint(kLogError, kUnit, __LINE__, "ReadWeights", "model truncated in the weights\n");
    return false;
  }
  weights_.dims[0] = weights_.data.size();
  // Nothing is read after the weights: bytes that follow them (padding of a
  // resource block, for one) are left in the stream.
  return true;
}

bool Dnn::CreateLayers() {
  const std::vector<DnnLayerRecord>& records = model_info_.records;
  if (model_info_.input_dimension == 0 || records.size() < 2 || records.back().output_size == 0) {
    LogPrint(kLogError, kUnit, __LINE__, "CreateLayers",
             "model has no input, fewer than two layers or no output\n");
    return false;
  }
  for (size_t i = 0; i < records.size(); ++i) {
    if (!KnownLayerType(records[i].type)) {
      LogPrint(kLogError, kUnit, __LINE__, "CreateLayers", "layer %zu has the unknown type %u\n", i,
               records[i].type);
      return false;
    }
  }
  layers_.clear();
  for (const DnnLayerRecord& record : records) layers_.push_back(MakeLayer(record.type));
  for (size_t i = 0; i < layers_.size(); ++i) {
    const uint64_t in = Widen(i == 0 ? model_info_.input_dimension : records[i - 1].output_size);
    const uint64_t out = Widen(records[i].output_size);
    if (!layers_[i]->Initialize(in, out)) {
      LogPrint(kLogError, kUnit, __LINE__, "CreateLayers",
               "layer %zu refuses the sizes %lld -> %lld\n", i, static_cast<long long>(in),
               static_cast<long long>(out));
      return false;
    }
  }
  return true;
}

uint64_t Dnn::GetWeightCount() const {
  uint64_t total = 0;
  for (const boost::shared_ptr<DnnLayerInterface>& layer : layers_)
    total += layer->GetWeightCount();
  return total;
}

bool Dnn::AssignWeights() {
  const uint64_t total = GetWeightCount();
  const uint64_t n = weights_.data.size();
  if (total != n) {
    LogPrint(kLogError, kUnit, __LINE__, "AssignWeights", "Error Weight Size (%d : %d)\n",
             static_cast<int>(total), static_cast<int>(n));
    return false;
  }
  const float* cursor = weights_.data.data();
  for (const boost::shared_ptr<DnnLayerInterface>& layer : layers_)
    cursor = layer->AssignWeights(cursor);
  return true;
}

void Dnn::PrepareLayers() {
  // The layers' packed weights are made with the model, not on the first
  // recognition; a layer whose weights are not usable is refused by Forward.
  for (const boost::shared_ptr<DnnLayerInterface>& layer : layers_) {
    if (auto* blstm = dynamic_cast<DnnBlstmFLayer*>(layer.get())) {
      blstm->PrepareWeights();
    } else if (auto* dense = dynamic_cast<DnnFeedForwardFLayer*>(layer.get())) {
      dense->PrepareWeights();
    }
  }
}

Result Dnn::Forward(const DnnFloatView& input, DnnLengthView lengths, bool normalize) {
  try {
    return RunForward(input, lengths, normalize);
  } catch (const std::bad_alloc&) {
    LogPrint(kLogError, kUnit, __LINE__, "Forward",
             "out of memory for a batch of %llu x %llu x %llu\n",
             static_cast<unsigned long long>(input.dims[0]),
             static_cast<unsigned long long>(input.dims[1]),
             static_cast<unsigned long long>(input.dims[2]));
  } catch (const std::length_error&) {
    LogPrint(kLogError, kUnit, __LINE__, "Forward", "batch exceeds the addressable memory\n");
  }
  return kFailure;
}

Result Dnn::RunForward(const DnnFloatView& input, DnnLengthView lengths, bool normalize) {
  if (layers_.empty()) return kFailure;
  uint64_t steps = 0;
  if (__builtin_mul_overflow(input.dims[0], input.dims[1], &steps)) steps = UINT64_MAX;
  // Buffers kept from a pass over many times more steps than this one would
  // stand idle: those beyond the kept sizes go before this pass makes its
  // own (the kept sizes stay, as for any pass).
  if (kept_steps_ / kOversizeFactor > steps) {
    long_pass_ = false;
    const ScopedKeepAllStorage keep(false);
    if (ReleaseBuffers(false) != kSuccess) return kFailure;
    kept_steps_ = 0;
  }
  // A pass far beyond a normal line keeps none of its buffers: those it
  // releases on the way, and (through long_pass_) those released after it.
  // A shorter one keeps all of them, for the next pass of its length.
  long_pass_ = steps > kKeptPassSteps;
  kept_steps_ = long_pass_ ? 0 : std::max(kept_steps_, steps);
  const ScopedReleaseAllStorage release_all(long_pass_);
  const ScopedKeepAllStorage keep(!long_pass_);
  if (!SetInput(input)) return kFailure;
  if (normalize && !Normalize()) return kFailure;
  for (size_t i = 0; i < layers_.size(); ++i) {
    const DnnFloatView view = i == 0 ? MakeView(input_) : layers_[i - 1]->GetOutput();
    if (!layers_[i]->Forward(view, lengths, true)) return kFailure;
    layers_[i]->ReleaseWorkspace();
    if (i > 0) layers_[i - 1]->ReleaseOutput();
  }
  // A pass far beyond a normal line (over more than kKeptPassSteps steps,
  // its output with logarithms mapped on its own): the outputs that the
  // layers freed on the way are free pages of the heap by now. They go back
  // to the system before that output, six times the size of the last
  // layer's, is made, so that the two do not add up. Shorter passes keep
  // the heap's pages for the next one: trimming after each of them (from
  // some 950 frames on) made every pass fault its pages in again.
  if (long_pass_ &&
      layers_.back()->GetOutput().Size() >= kMappedBufferBytes / sizeof(LogWrapper<float>))
    ReturnFreeStorage();
  UpdateOutput();
  return kSuccess;
}

bool Dnn::SetInput(const DnnFloatView& input) {
  size_t count = 0;
  if (!ElementCount(input.dims, 3, &count) || input.end < input.begin || input.Size() != count)
    return false;
  for (size_t i = 0; i < 3; ++i) input_.dims[i] = input.dims[i];
  input_.data.assign(input.begin, input.end);
  return true;
}

bool Dnn::Normalize() {
  if (mean_.empty() || mean_.size() != scale_.size() || input_.dims[2] != mean_.size())
    return false;
  const size_t width = mean_.size();
  const size_t rows = input_.data.size() / width;
  for (size_t r = 0; r < rows; ++r) {
    float* x = input_.data.data() + r * width;
    for (size_t k = 0; k < width; ++k) {
      if (scale_[k] != 0.0f) x[k] = (x[k] - mean_[k]) / scale_[k];
    }
  }
  return true;
}

void Dnn::UpdateOutput() {
  const DnnFloatView v = layers_.back()->GetOutput();
  output_.data.clear();
  for (size_t i = 0; i < 3; ++i) output_.dims[i] = v.dims[i];
  output_.data.reserve(v.Size());
  for (const float* x = v.begin; x != v.end; ++x) output_.data.emplace_back(*x);
}

Result Dnn::ReleaseLayerStorage() {
  const ScopedReleaseAllStorage release_all(long_pass_);
  const ScopedKeepAllStorage keep(!long_pass_ && kept_steps_ != 0);
  return ReleaseBuffers(true);
}

Result Dnn::ReleaseBuffers(bool keep_output) {
  for (const boost::shared_ptr<DnnLayerInterface>& layer : layers_) {
    if (!layer->ReleaseWorkspace() || !layer->ReleaseOutput()) return kFailure;
  }
  for (size_t i = 0; i < 3; ++i) input_.dims[i] = 0;
  ReleaseStorage(input_.data);
  if (!keep_output) {
    for (size_t i = 0; i < 3; ++i) output_.dims[i] = 0;
    ReleaseStorage(output_.data);
  }
  return kSuccess;
}

Result Dnn::ReleaseAllStorage() {
  long_pass_ = true;
  return Clear();
}

Result Dnn::Clear() {
  const ScopedReleaseAllStorage release_all(long_pass_);
  const ScopedKeepAllStorage keep(!long_pass_ && kept_steps_ != 0);
  if (ReleaseBuffers(false) != kSuccess) return kFailure;
  if (long_pass_) kept_steps_ = 0;
  long_pass_ = false;
  return kSuccess;
}

bool Dnn::SetClassFilter(const std::vector<int>& classes) {
  if (layers_.empty() || labels_.size() < classes.size()) return false;
  for (int c : classes) {
    if (c < 0 || static_cast<size_t>(c) >= labels_.size()) {
      LogPrint(kLogError, kUnit, __LINE__, "SetClassFilter", "class %d has no label (%zu labels)\n",
               c, labels_.size());
      return false;
    }
  }
  const int32_t type =
      model_info_.records.empty() ? 0 : static_cast<int32_t>(model_info_.records.back().type);
  try {
    layers_.back() = boost::make_shared<DnnFilterLayer>(classes, layers_.back(), type);
  } catch (const std::bad_alloc&) {
    LogPrint(kLogError, kUnit, __LINE__, "SetClassFilter", "out of memory\n");
    return false;
  }
  return true;
}

Result Dnn::GetLabelString(const std::vector<unsigned int>& classes, unsigned int begin, int end,
                           std::wstring* text) const {
  text->clear();
  const int n = static_cast<int>(classes.size());
  const int first = static_cast<int>(begin);
  // A begin beyond the int range would index before the list: empty range.
  if (first < 0 || first >= n || first >= end) return kSuccess;
  try {
    for (int i = first; i < n && i < end; ++i) {
      const unsigned int c = classes[i];
      if (c >= labels_.size()) {
        text->clear();
        return kFailure;
      }
      text->append(labels_[c]);
    }
  } catch (const std::bad_alloc&) {
    text->clear();
    LogPrint(kLogError, kUnit, __LINE__, "GetLabelString", "out of memory\n");
    return kFailure;
  }
  return kSuccess;
}

Result Dnn::GetLabelString(const std::vector<unsigned int>& classes, std::wstring* text) const {
  return GetLabelString(classes, 0, static_cast<int>(classes.size()), text);
}

namespace {
std::atomic<bool> large_storage_released{false};
}  // namespace

void* MapBuffer(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Large pages where the system offers them: a fresh buffer is touched
  // through a fraction of the page faults.
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

void UnmapBuffer(void* p, std::size_t bytes) noexcept { munmap(p, bytes); }

void NoteLargeStorageReleased() { large_storage_released.store(true, std::memory_order_relaxed); }

void ReturnReleasedStorage() {
  if (!large_storage_released.exchange(false, std::memory_order_relaxed)) return;
  ReturnFreeStorage();
}

void ReturnFreeStorage() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace varnel::dnn
