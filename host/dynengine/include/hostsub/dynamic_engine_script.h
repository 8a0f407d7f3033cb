// Test control of the stand-in engine libraries (libinkora-vantor,
// libinkora-hwql, libinkora-hwth): what their engine objects answer and what they were asked.
// The state is shared by every loaded stand-in and reset by Reset().
#ifndef HOST_DYNENGINE_HOSTSUB_DYNAMIC_ENGINE_SCRIPT_H
#define HOST_DYNENGINE_HOSTSUB_DYNAMIC_ENGINE_SCRIPT_H

#include <functional>
#include <string>
#include <vector>

#include "hwr/src/hwr/module/stage_interfaces.h"

namespace hostsub {

struct DynamicEngineScript {
  // "DynamicEngineCreate" answers null when set.
  bool create_null = false;
  // The engine's Initialize answer.
  varnel::Result initialize_result = varnel::kSuccess;
  // The engine's Run; unset: answers 0 with no candidate list.
  std::function<varnel::Result(const varnel::hwr::TraceBase<varnel::hwr::Point>& trace,
                               varnel::hwr::DataMap* data, varnel::hwr::Readings* readings)>
      run;

  // Observations.
  int created = 0;
  int destroyed = 0;
  int initialized = 0;
  std::vector<varnel::hwr::TraceBase<varnel::hwr::Point>> traces;  // one per Run
  varnel::hwr::SettingPtr last_setting;
  varnel::hwr::ResourceData last_resource;
};

DynamicEngineScript& EngineScript();
void ResetEngineScript();

}  // namespace hostsub

#endif  // HOST_DYNENGINE_HOSTSUB_DYNAMIC_ENGINE_SCRIPT_H
