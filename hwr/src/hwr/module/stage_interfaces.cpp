#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

Result Recognizer::SearchSentence(Readings* readings) {
  if (readings == nullptr) return kFailure;
  if (readings->empty() || (readings->size() == 1 && readings->front().empty())) {
    readings->clear();
    return kFailure;
  }
  return kSuccess;
}

Result WordSearcher::Run(const std::vector<Item>& items, std::vector<ResultList>* results) {
  for (const Item& item : items) {
    results->emplace_back();
    if (Search(item, &results->back()) != kSuccess) return kFailure;
    if (results->back().empty()) {
      results->clear();
      return kFailure;
    }
  }
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
