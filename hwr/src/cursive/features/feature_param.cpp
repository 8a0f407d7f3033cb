/*
 * Keeps the top-level configuration entries as plain text beside the tree and derives the
 * extractor type from them. Both Read overloads load the tree first and call ParseOptions only on
 * success, because it works from that tree.
 */
#include "hwr/src/cursive/features/feature_param.h"

#include <boost/property_tree/ptree.hpp>

namespace varnel {
namespace hwr {

FeatureParam::FeatureParam(const FeatureParam& other)
    : Configuration(), options(other.options), type(other.type) {
  tree_ = other.tree_;
}

FeatureParam& FeatureParam::operator=(const FeatureParam& other) {
  if (this != &other) {
    options = other.options;
    type = other.type;
    tree_ = other.tree_;
  }
  return *this;
}

FeatureParam::~FeatureParam() = default;

bool FeatureParam::Read(const std::string& path) {
  if (!Configuration::Read(path)) return false;
  ParseOptions();
  return true;
}

bool FeatureParam::Read(const DataBlock& block) {
  if (!Configuration::Read(block)) return false;
  ParseOptions();
  return true;
}

void FeatureParam::Clear() {
  options.clear();
  Configuration::Clear();
}

Version FeatureParam::GetVersion() const { return Version("1.9.6"); }

// The match is exact, so "Conn" gives kNone.
int FeatureParam::TypeOf(const std::string& text) {
  if (text == "conn") return kConn;
  if (text == "slice") return kSlice;
  if (text == "offline") return kOffline;
  if (text == "l7") return kL7;
  return kNone;
}

// An unknown or absent "extractor" leaves type as it was. With "slice" followed by "l7" under that
// key, options keeps "slice" while type ends as kL7, since emplace ignores repeats but the
// assignment does not.
void FeatureParam::ParseOptions() {
  options.clear();
  for (const auto& [key, child] : tree()) {
    // A nested object or list contributes the empty text.
    const std::string text = child.empty() ? child.data() : std::string();
    options.emplace(key, text);
    if (key == "extractor") {
      const int code = TypeOf(text);
      if (code != kNone) type = code;
    }
  }
}

}  // namespace hwr
}  // namespace varnel
