// Configuration file "icl.conf" of the imager framework: where it is looked
// for, and the checks applied to the device nodes and the log path it names.
#ifndef PERIPHERALS_IMAGER_CONFIG_ICL_CONFIG_H
#define PERIPHERALS_IMAGER_CONFIG_ICL_CONFIG_H

#include <string>

namespace imager {

// The copy on world-writable storage, read only when kDebugConfigProperty
// is "1" (a debuggable build).
inline constexpr const char* kSdcardConfig = "/mnt/sdcard/icl.conf";
inline constexpr const char* kDebugConfigProperty = "ro.debuggable";
// The other places, in search order after the copy above.
inline constexpr const char* kSystemConfigs[] = {"/system/etc/icl.conf", "/data/icl.conf", "/vendor/etc/icl.conf"};

// Directory that holds the debug log; a configured log path must stay inside.
inline constexpr const char* kLogDirectory = "/mnt/sdcard/";

// Camera nodes of the imager: "/dev/video" followed by a number.
bool IsCameraNode(const std::string& path);
// Command nodes of the imager: "/dev/icl_control" or the older "/dev/brakka_icl"
// (a general I2C bus node would reach every device on the bus).
bool IsCommandNode(const std::string& path);
// A log path inside kLogDirectory with no "." or ".." component.
bool IsLogPathAllowed(const std::string& path);

}  // namespace imager

#endif  // PERIPHERALS_IMAGER_CONFIG_ICL_CONFIG_H
