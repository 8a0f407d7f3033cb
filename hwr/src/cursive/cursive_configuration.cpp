#include "hwr/src/cursive/cursive_configuration.h"

#include <boost/property_tree/ptree.hpp>

#include "hwr/src/base/common/result.h"

namespace varnel {
namespace hwr {

bool CursiveConfiguration::Read(const DataBlock& block) {
  if (!Configuration::Read(block)) return false;
  options_.clear();
  // A value the tree cannot give as text is a configuration error, reported
  // like a syntax error rather than thrown at the caller.
  try {
    for (const auto& entry : tree()) {
      options_.emplace(entry.first, entry.second.get_value<std::string>());
    }
  } catch (const boost::property_tree::ptree_error& error) {
    VARNEL_LOG_ERROR("%s\n", error.what());
    options_.clear();
    return false;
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
