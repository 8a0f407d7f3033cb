#include "hwr/src/cursive/cursive_configuration.h"

#include <boost/property_tree/ptree.hpp>

namespace varnel {
namespace hwr {

bool CursiveConfiguration::Read(const DataBlock& block) {
  if (!Configuration::Read(block)) return false;
  options_.clear();
  for (const auto& entry : tree()) {
    options_.emplace(entry.first, entry.second.get_value<std::string>());
  }
  return true;
}

void CursiveConfiguration::Clear() {
  options_.clear();
  Configuration::Clear();
}

Version CursiveConfiguration::GetVersion() const { return Version("1.9.6"); }

}  // namespace hwr
}  // namespace varnel
