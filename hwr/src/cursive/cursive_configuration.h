// varnel::hwr::CursiveConfiguration: a flat key/value configuration entry of
// the cursive modules (INI or JSON), read into an option map kept in
// ascending key order.
#ifndef HWR_SRC_CURSIVE_CURSIVE_CONFIGURATION_H
#define HWR_SRC_CURSIVE_CURSIVE_CONFIGURATION_H

#include <map>
#include <string>

#include "hwr/src/base/common/configuration.h"

namespace varnel {
namespace hwr {

class CursiveConfiguration : public Configuration {
 public:
  CursiveConfiguration() = default;
  ~CursiveConfiguration() override = default;

  using Configuration::Read;
  // Parses the block through the base class; on success the option map holds
  // every top-level entry of the tree as (key, value text), the first value
  // of a repeated key winning. False (logged) when the block cannot be
  // parsed or a value cannot be read as text; the option map is then empty.
  bool Read(const DataBlock& block) override;
  // Empties the option map, then the tree.
  void Clear() override;
  // 1.9.6.
  Version GetVersion() const override;

  const std::map<std::string, std::string>& options() const { return options_; }

 private:
  std::map<std::string, std::string> options_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_CURSIVE_CONFIGURATION_H
