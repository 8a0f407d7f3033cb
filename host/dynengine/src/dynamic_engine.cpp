// Stand-in engine library: the two entry points and an engine object that
// answers the recognizer interface as the test script says.
#include "hostsub/dynamic_engine_script.h"

namespace {

using varnel::Result;
using varnel::hwr::DataMap;
using varnel::hwr::Point;
using varnel::hwr::Readings;
using varnel::hwr::ResourceData;
using varnel::hwr::SettingPtr;
using varnel::hwr::TraceBase;

// Keeps no results of its own: what it is asked and what it answers go through the shared script,
// so a test needs no pointer to the engine.
class ScriptedEngine : public varnel::hwr::Recognizer {
 public:
  Result Run(TraceBase<Point>* line, DataMap* data, Readings* readings) override {
    auto& script = hostsub::EngineScript();
    // Copied before the check below, so runs without a scripted answer are recorded too.
    script.traces.push_back(*line);
    if (!script.run) return varnel::kSuccess;
    return script.run(*line, data, readings);
  }
  Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) override {
    auto& script = hostsub::EngineScript();
    ++script.initialized;
    script.last_setting = setting;
    script.last_resource = resource_data;
    // Runs even when the scripted result is a failure.
    InitializeMembers(setting, resource_data);
    return script.initialize_result;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* DynamicEngineCreate() {
  auto& script = hostsub::EngineScript();
  if (script.create_null) return nullptr;
  ++script.created;
  // The cast to the base comes before the conversion to void*, because DynamicEngineDestroy casts
  // back to that same base.
  return static_cast<varnel::hwr::Recognizer*>(new ScriptedEngine());
}

// The count rises for a null engine too; deleting null does nothing.
extern "C" __attribute__((visibility("default"))) void DynamicEngineDestroy(void* engine) {
  ++hostsub::EngineScript().destroyed;
  delete static_cast<varnel::hwr::Recognizer*>(engine);
}
