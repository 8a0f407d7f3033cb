// Substitute libgnss.so: its GNSS interface table forwards to the stack.
#include <loc_interfaces.h>

extern "C" void hostsub_locstack_delete_aiding(GnssAidingData* data);
extern "C" bool hostsub_locstack_gnss_null();

extern "C" __attribute__((visibility("default"))) const GnssInterface* getGnssInterface() {
  static GnssInterface table = [] {
    GnssInterface t{};
    t.gnssDeleteAidingData = hostsub_locstack_delete_aiding;
    return t;
  }();
  return hostsub_locstack_gnss_null() ? nullptr : &table;
}
