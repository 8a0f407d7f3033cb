// Substitute libflp.so: its FLP interface table forwards to the stack.
#include <loc_interfaces.h>

extern "C" void hostsub_locstack_power_changes(FlpPowerStatusCallback callback);
extern "C" bool hostsub_locstack_flp_null();

extern "C" __attribute__((visibility("default"))) const FlpInterface* getFlpInterface() {
  static FlpInterface table = [] {
    FlpInterface t{};
    t.getPowerStateChanges = hostsub_locstack_power_changes;
    return t;
  }();
  return hostsub_locstack_flp_null() ? nullptr : &table;
}
