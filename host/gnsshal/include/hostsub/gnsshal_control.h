// Test controls of the platform GNSS implementation substitute
// ("android.hardware.gnss@1.1-impl.so" and "android.hardware.gnss@1.0-impl.so").
// Not part of the platform interface.
#ifndef HOSTSUB_GNSSHAL_CONTROL_H
#define HOSTSUB_GNSSHAL_CONTROL_H
#include <android/hardware/gnss/1.0/IGnss.h>

#include <string>
#include <vector>

namespace hostsub {
namespace gnsshal {

// Calls made on any platform GNSS object, "<method> <arguments>".
std::vector<std::string> Calls();
void Reset();
// What every Boolean method answers (default true).
void SetAnswer(bool answer);
// The factory of the libraries answers null while set.
void SetFactoryNull(bool null);
// Library that made the platform object, "1.0" or "1.1".
std::string VersionOf(const android::sp<android::hardware::gnss::V1_0::IGnss>& gnss);
// A new platform object, not yet referenced (as a passthrough factory
// hands it out).
android::hardware::gnss::V1_0::IGnss* NewGnss(const std::string& version);

}  // namespace gnsshal
}  // namespace hostsub

#endif  // HOSTSUB_GNSSHAL_CONTROL_H
