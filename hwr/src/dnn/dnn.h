// The inference runtime of the engine's recurrent networks.
//
// A Dnn reads a whole model from a stream (Build; format in dnn_format.h),
// creates its layers, binds them to one flat weight array, and then runs any
// number of forward passes (Forward), each followed by Clear once the owner
// has read the results. Everything is single precision and forward only.
// One network serves one thread at a time.
//
// Build refuses, with a logged error, any stream that does not hold exactly
// one complete model: a stream ending early, counts claiming more data than
// the stream holds, data left after the weights, an unknown layout, an
// unknown layer type or layer sizes above kDnnMaxLayerSize. After a failed
// Build the network has no layers, so Forward fails until a Build succeeds.
// No operation lets an allocation failure escape: it is logged and reported
// as failure.
#ifndef HWR_SRC_DNN_DNN_H
#define HWR_SRC_DNN_DNN_H

#include <boost/shared_ptr.hpp>
#include <istream>
#include <string>
#include <vector>

#include "hwr/src/base/common/result.h"
#include "hwr/src/dnn/dnn_format.h"
#include "hwr/src/dnn/dnn_layer.h"
#include "hwr/src/dnn/log_wrapper.h"
#include "hwr/src/dnn/tensor.h"

namespace varnel::dnn {

class Dnn {
 public:
  Dnn() = default;
  Dnn(const Dnn&) = delete;
  Dnn& operator=(const Dnn&) = delete;
  virtual ~Dnn() = default;

  // Reads a model and makes the network ready to run; may be called again
  // to replace the model. 0 on success, 1 (logged) on failure.
  virtual Result Build(std::istream& stream);

  // Runs the network on `input` (d0 sequences, d1 steps, d2 features; it must
  // hold exactly d0 * d1 * d2 values) with one length per sequence; with
  // `normalize`, each feature k becomes (x - mean[k]) / scale[k] first
  // (features whose scale is 0.0 are left as they are). The last layer's
  // output, with logarithms, is then in output(). 0 on success, 1 on failure.
  Result Forward(const DnnFloatView& input, DnnLengthView lengths, bool normalize);

  // Releases the layers' per-pass storage and empties the output.
  Result Clear();
  // Releases every buffer, those within the kept sizes too: for an owner
  // about to read ink far beyond a normal line, whose kept buffers (a normal
  // line's) would stand idle beside the work before the pass.
  Result ReleaseAllStorage();
  // Releases the layers' per-pass storage and the copy of the input but
  // keeps the output: for an owner that reads output() alone after the pass
  // (the last layer's own output, a sixth of output()'s size, is not held
  // beside it).
  Result ReleaseLayerStorage();

  // Wraps the last layer in a DnnFilterLayer that suppresses `classes`.
  // False, changing nothing, without layers, with more classes than labels,
  // or with a class index that is not a label index.
  bool SetClassFilter(const std::vector<int>& classes);

  // Joins the labels of classes[begin] .. classes[end - 1] into *text.
  // 0, with *text empty, when the range is empty; 1, with *text empty, when
  // a class has no label.
  Result GetLabelString(const std::vector<unsigned int>& classes, unsigned int begin, int end,
                        std::wstring* text) const;
  Result GetLabelString(const std::vector<unsigned int>& classes, std::wstring* text) const;

  // The text of each output class.
  const std::vector<std::wstring>& labels() const { return labels_; }
  // The layers in evaluation order (the last one may be a filter).
  const std::vector<boost::shared_ptr<DnnLayerInterface>>& layers() const { return layers_; }
  // The last pass's network output {d0, d1, classes} with logarithms.
  const MatrixBase<BufferVector<LogWrapper<float>>, 3>& output() const { return output_; }
  // The same, for owners that adjust the probabilities before reading them.
  MatrixBase<BufferVector<LogWrapper<float>>, 3>& mutable_output() { return output_; }
  const DnnHeader& header() const { return header_; }
  const DnnModelInfo& model_info() const { return model_info_; }

 private:
  Result BuildModel(detail::ModelStream& stream);
  Result FailBuild(int line);
  bool ReadNormalizer(detail::ModelStream& stream);
  bool ReadWeights(detail::ModelStream& stream);
  bool CreateLayers();
  bool AssignWeights();
  // Has every layer with weights make its packed form now.
  void PrepareLayers();
  uint64_t GetWeightCount() const;
  Result RunForward(const DnnFloatView& input, DnnLengthView lengths, bool normalize);
  // Releases the layers' buffers, the input's and (unless keep_output) the
  // output's under the release rules in force on this thread.
  Result ReleaseBuffers(bool keep_output);
  bool SetInput(const DnnFloatView& input);
  bool Normalize();
  void UpdateOutput();

  MatrixBase<std::vector<float>, 1> weights_;  // flat weight array; layers point into it
  DnnHeader header_;
  DnnModelInfo model_info_;
  std::vector<float> mean_;
  std::vector<float> scale_;
  std::vector<std::wstring> labels_;
  std::vector<boost::shared_ptr<DnnLayerInterface>> layers_;
  MatrixBase<BufferVector<float>, 3> input_;  // last pass's input, normalised when asked
  MatrixBase<BufferVector<LogWrapper<float>>, 3> output_;  // last layer's output with logarithms
  bool long_pass_ = false;  // the last pass ran over more than kKeptPassSteps steps
  // Steps of the longest pass since the buffers were last let go: they are
  // kept across passes up to that size (0: only the kept sizes are kept).
  uint64_t kept_steps_ = 0;
};

}  // namespace varnel::dnn

#endif  // HWR_SRC_DNN_DNN_H
