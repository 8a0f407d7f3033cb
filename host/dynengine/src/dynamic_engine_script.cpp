/*
 * Holds the single shared script, built on first use and reset by assignment.
 */
#include "hostsub/dynamic_engine_script.h"

namespace hostsub {

DynamicEngineScript& EngineScript() {
  static DynamicEngineScript script;
  return script;
}

void ResetEngineScript() { EngineScript() = DynamicEngineScript(); }

}  // namespace hostsub
