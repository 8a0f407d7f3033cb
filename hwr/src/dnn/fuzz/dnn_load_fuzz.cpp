// libFuzzer entry: any bytes as a model stream. A model that loads is run
// once on a small batch and through its label and filter operations.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "hwr/src/base/common/logging.h"
#include "hwr/src/dnn/dnn.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Keep the refusals out of the fuzzer's output.
  varnel::LogHelper("hwr").SetLevel(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  varnel::dnn::Dnn dnn;
  if (dnn.Build(in) != varnel::kSuccess) return 0;

  const uint64_t width = dnn.model_info().input_dimension;
  if (width == 0 || width > 4096) return 0;
  const uint64_t frames = 3;
  std::vector<float> x(2 * frames * width);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(static_cast<int>(i % 7) - 3) * 0.5f;
  std::vector<int> lengths = {3, 2};
  const varnel::dnn::DnnFloatView view{x.data(), x.data() + x.size(), {2, frames, width}};
  const varnel::dnn::DnnLengthView lens{lengths.data(), lengths.data() + lengths.size(), {2}};
  for (int pass = 0; pass < 2; ++pass) {
    if (dnn.Forward(view, lens, pass == 0) == varnel::kSuccess) dnn.Clear();
    if (!dnn.labels().empty()) dnn.SetClassFilter({0});
  }
  std::vector<unsigned int> classes = {0, 1, 2};
  std::wstring text;
  dnn.GetLabelString(classes, &text);
  return 0;
}
