// One platform GNSS implementation library: its passthrough factory.
#include <hostsub/gnsshal_control.h>

extern "C" bool hostsub_gnsshal_factory_null();

extern "C" __attribute__((visibility("default"))) android::hardware::gnss::V1_0::IGnss* HIDL_FETCH_IGnss(
    const char* /*name*/) {
  if (hostsub_gnsshal_factory_null()) return nullptr;
  return hostsub::gnsshal::NewGnss(HOST_GNSS_IMPL_VERSION);
}
