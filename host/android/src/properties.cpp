/*
 * Keeps properties in one mutex-guarded map that is created on first use. Both get and set seed it
 * from the file before touching it, so a value set by the program replaces the seeded one and is
 * not overwritten later.
 */
#include <cutils/properties.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "hostsub/log_capture.h"

namespace {

struct Store {
  std::mutex mutex;
  std::map<std::string, std::string> values;
  bool seeded = false;

  // Reads HOST_PROPERTY_FILE once, on first use.
  void SeedLocked() {
    if (seeded) return;
    // Set before the file is opened, so an absent variable or unreadable file is not tried again.
    seeded = true;
    const char* path = std::getenv("HOST_PROPERTY_FILE");
    if (!path) return;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const auto eq = line.find('=');
      // Skips lines without '=' or with an empty key; "a=b=c" gives key "a" and value "b=c", as
      // the first '=' splits.
      if (eq == std::string::npos || eq == 0) continue;
      std::string value = line.substr(eq + 1);
      if (value.size() >= PROPERTY_VALUE_MAX) continue;
      values[line.substr(0, eq)] = value;
    }
  }
};

Store& TheStore() {
  static Store store;
  return store;
}

}  // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value) {
  if (!value) return 0;
  std::string result;
  bool found = false;
  if (key) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.SeedLocked();
    auto it = s.values.find(key);
    if (it != s.values.end()) {
      result = it->second;
      found = true;
    }
  }
  if (!found) {
    if (!default_value) {
      value[0] = '\0';
      return 0;
    }
    result = default_value;
  }
  // Only a default can be cut here, since stored values have at most 91 characters; a
  // 100-character default yields 91 plus the terminator.
  const size_t n = std::min(result.size(), static_cast<size_t>(PROPERTY_VALUE_MAX - 1));
  std::memcpy(value, result.data(), n);
  value[n] = '\0';
  return static_cast<int>(n);
}

extern "C" int property_set(const char* key, const char* value) {
  if (!key || !*key) return -1;
  const std::string v = value ? value : "";
  if (v.size() >= PROPERTY_VALUE_MAX) return -1;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.SeedLocked();
  s.values[key] = v;
  return 0;
}

namespace hostsub {

void ResetProperties() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.values.clear();
  // Marks the store as seeded so that the file does not refill it after a reset.
  s.seeded = true;
}

}  // namespace hostsub
