/*
 * Default bodies for three stage classes: sentence search over a copy of the blocks,
 * initialisation that also keeps a path, and word search lattice by lattice.
 */
#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

Result Recognizer::SearchSentence(Readings* readings) {
  if (readings == nullptr) return kFailure;
  // The search reads a copy, so it may rewrite the caller's list freely.
  const Readings blocks(*readings);
  return search_modeler_.Search(blocks, readings) != kSuccess ? kFailure : kSuccess;
}

Result LatticeRecognizer::Initialize(const SettingPtr& setting, const ResourceData& resource_data,
                                     const std::string& config_path) {
  InitializeMembers(setting, resource_data);
  // config_path() returns a reference to this member, so a repeated Initialize may be handed the
  // member itself.
  if (&config_path != &config_path_) config_path_ = config_path;
  return kSuccess;
}

Result WordSearcher::Run(const LineLattice& lattices, Readings* results) {
  for (const TriangularMatrix<RecoBlock>& lattice : lattices) {
    results->emplace_back();
    if (Search(lattice, &results->back()) != kSuccess) return kFailure;
    if (results->back().empty()) {
      // Also drops the lists of earlier lattices and whatever the caller had in results
      // beforehand.
      results->clear();
      return kFailure;
    }
  }
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
