// Substitute libgnss.so: its GNSS interface table forwards to the stack.
#include <loc_interfaces.h>

// Hands out a GNSS entry table whose filled entries forward to the stack's C-linkage functions, or
// null while the stack is told to withhold it.
extern "C" void hostsub_locstack_delete_aiding(GnssAidingData* data);
extern "C" bool hostsub_locstack_gnss_null();
extern "C" void hostsub_locstack_agps_init(const AGnssExtCallbacks* callbacks);
extern "C" void hostsub_locstack_agps_open(int agpsType, const char* apn, int apnLen, int bearerType);
extern "C" void hostsub_locstack_agps_closed(int agpsType);
extern "C" void hostsub_locstack_agps_failed(int agpsType);

extern "C" __attribute__((visibility("default"))) const GnssInterface* getGnssInterface() {
  static GnssInterface table = [] {
    // Value-initialising leaves the reserved slots null.
    GnssInterface t{};
    t.gnssDeleteAidingData = hostsub_locstack_delete_aiding;
    t.agpsInit = hostsub_locstack_agps_init;
    t.agpsDataConnOpen = hostsub_locstack_agps_open;
    t.agpsDataConnClosed = hostsub_locstack_agps_closed;
    t.agpsDataConnFailed = hostsub_locstack_agps_failed;
    return t;
  }();
  // Asked on each call, so a table pointer handed out earlier stays usable.
  return hostsub_locstack_gnss_null() ? nullptr : &table;
}
