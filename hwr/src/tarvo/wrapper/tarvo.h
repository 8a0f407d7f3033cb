// The recognizer module of the Tarvo template engine ("Tarvo" in the
// category "Recognizer"): configures the engine from the shared settings and
// resources and hands each line to it. The engine's state is process-wide:
// the modules take turns under one lock, and a module that finds the engine
// set up by another sets it up with its own settings before it recognises.
#ifndef HWR_SRC_TARVO_WRAPPER_TARVO_H
#define HWR_SRC_TARVO_WRAPPER_TARVO_H

#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class Tarvo : public Recognizer {
 public:
  Tarvo() = default;
  Tarvo(const Tarvo&) = delete;
  Tarvo& operator=(const Tarvo&) = delete;
  ~Tarvo() override;

  Result Run(TraceBase<Point>* line, DataMap* data, Readings* readings) override;
  Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) override;

  WordSearcherManager& word_searchers() { return word_searchers_; }

 private:
  WordSearcherManager word_searchers_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_TARVO_WRAPPER_TARVO_H
