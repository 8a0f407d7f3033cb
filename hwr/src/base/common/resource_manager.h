// The single door through which the engine opens resource packages. Every
// request opens the package anew (the cache life cycle is switched off);
// opening is serialised under the manager's lock and a package is handed out
// only when it opened completely.
#ifndef HWR_SRC_BASE_COMMON_RESOURCE_MANAGER_H
#define HWR_SRC_BASE_COMMON_RESOURCE_MANAGER_H

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "hwr/src/base/common/resource.h"
#include "hwr/src/base/port/mutex.h"

namespace varnel {

class ResourceManager : public MutexBase {
 public:
  // Whether packages are kept in the cache (off: every Get opens anew).
  static const bool kEnableResourceLifeCycle;
  static const uint32_t kMaxResourceCacheSize;

  ResourceManager();
  ~ResourceManager() override;

  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  // Opens the package at `path` under the lock. On success stores it in *out
  // and returns true; otherwise returns false and *out keeps what it held.
  // Two requests for one path give two independent packages.
  bool Get(const std::string& path, boost::shared_ptr<Resource>* out);
  // Stores the maximum cache size (unused while the life cycle is off).
  bool SetMaxResourceCacheSize(unsigned long size);
  // Does nothing while the life cycle is off.
  bool GarbageCollection();

 private:
  std::map<std::string, boost::shared_ptr<Resource>> cache_;
  unsigned long max_cache_size_;
};

// Collection predicate: the package is held by no one but the cache.
bool find_use_count_one_element(
    const std::pair<const std::string, boost::shared_ptr<Resource>>& entry);

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_RESOURCE_MANAGER_H
