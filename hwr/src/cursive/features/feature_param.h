// varnel::hwr::FeatureParam: the feature-extraction configuration of the
// cursive recognizer. Every top-level key is kept as text in `options`; the
// "extractor" key selects the extractor type.
#ifndef HWR_SRC_CURSIVE_FEATURES_FEATURE_PARAM_H
#define HWR_SRC_CURSIVE_FEATURES_FEATURE_PARAM_H

#include <map>
#include <string>

#include "hwr/src/base/common/configuration.h"

namespace varnel {
namespace hwr {

class FeatureParam : public Configuration {
 public:
  // Type codes of the "extractor" values.
  static constexpr int kNone = 0;
  static constexpr int kConn = 1001;
  static constexpr int kSlice = 1002;
  static constexpr int kOffline = 1003;
  static constexpr int kL7 = 1004;

  FeatureParam() = default;
  // Copies the options and the type; the configuration tree is shared.
  FeatureParam(const FeatureParam& other);
  FeatureParam& operator=(const FeatureParam& other);
  ~FeatureParam() override;

  using Configuration::Read;
  using Configuration::Write;
  bool Read(const std::string& path) override;
  bool Read(const DataBlock& block) override;
  // Empties `options` and the tree; `type` keeps its value.
  void Clear() override;
  Version GetVersion() const override;

  // Refills `options` from the top-level entries of the tree (the first value
  // of a repeated key stays) and sets `type` from every "extractor" entry.
  void ParseOptions();

  // The type code of an "extractor" text, or kNone for any other text.
  static int TypeOf(const std::string& text);

  std::map<std::string, std::string> options;
  int type = kNone;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_FEATURES_FEATURE_PARAM_H
