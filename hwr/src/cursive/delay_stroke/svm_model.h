// Holder of one support-vector model in LIBSVM's text model format, loaded
// and evaluated by the LIBSVM library itself.
#ifndef HWR_SRC_CURSIVE_DELAY_STROKE_SVM_MODEL_H
#define HWR_SRC_CURSIVE_DELAY_STROKE_SVM_MODEL_H

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

struct svm_model;

namespace varnel {
namespace hwr {

class SvmModel {
 public:
  // Bounds on what a model text may ask for, so that a corrupt text cannot
  // make the reader allocate without limit.
  static constexpr size_t kMaxTextBytes = size_t{64} << 20;
  static constexpr int kMaxClasses = 1 << 10;

  SvmModel() = default;
  SvmModel(const SvmModel&) = delete;
  SvmModel& operator=(const SvmModel&) = delete;
  ~SvmModel();

  // Reads a model text from the stream; false, with the held model kept,
  // when the text is not a well-formed model.
  bool Load(std::istream& in);
  // The same over `size` bytes at `text`; nothing past them is read.
  bool Load(const char* text, size_t size);
  bool Empty() const { return model_ == nullptr; }
  // LIBSVM's prediction for the features, feature k at index k + 1; 0 for an
  // empty holder.
  double Predict(const std::vector<double>& features) const;

  // True when `text` is a model text whose counts agree with each other
  // (LIBSVM's reader trusts them).
  static bool Check(const std::string& text);

 private:
  svm_model* model_ = nullptr;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_DELAY_STROKE_SVM_MODEL_H
