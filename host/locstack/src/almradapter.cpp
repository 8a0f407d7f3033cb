// libalmradapter.so: the assistance-data adapter's entry points, recorded
// by the location stack substitute.
#include <hostsub/locstack_control.h>

extern "C" void hostsub_locstack_record(const char* name, uint32_t value);

extern "C" __attribute__((visibility("default"))) void createAlmrAdapterInstance() {
  hostsub_locstack_record("createAlmrAdapterInstance", 0);
}

extern "C" __attribute__((visibility("default"))) void setAlmrAdapterUserPref(bool userPref) {
  hostsub_locstack_record("setAlmrAdapterUserPref", userPref ? 1u : 0u);
}
