/*
 * Opens packages under one lock and passes on the valid ones; with the life cycle constant false,
 * Get never fills the cache, so its lookup always misses.
 */
#include "hwr/src/base/common/resource_manager.h"

namespace varnel {

const bool ResourceManager::kEnableResourceLifeCycle = false;
const uint32_t ResourceManager::kMaxResourceCacheSize = 1;

ResourceManager::ResourceManager() : max_cache_size_(kMaxResourceCacheSize) {}

ResourceManager::~ResourceManager() = default;

bool ResourceManager::Get(const std::string& path, boost::shared_ptr<Resource>* out) {
  ScopedLock lock(*this);
  const auto cached = cache_.find(path);
  if (cached != cache_.end()) {
    *out = cached->second;
    return true;
  }
  // The whole opening (for an archive, decompressing every entry) runs under
  // the lock.
  boost::shared_ptr<Resource> resource(new Resource(path));
  // The constructor reports failure only through this flag; returning here frees the rejected
  // package and leaves *out untouched.
  if (!resource->valid) return false;
  if (kEnableResourceLifeCycle) cache_.emplace(path, resource);
  *out = resource;
  return true;
}

bool ResourceManager::SetMaxResourceCacheSize(unsigned long size) {
  ScopedLock lock(*this);
  max_cache_size_ = size;
  return true;
}

bool ResourceManager::GarbageCollection() { return true; }

bool find_use_count_one_element(
    const std::pair<const std::string, boost::shared_ptr<Resource>>& entry) {
  // The entry arrives by reference, so the call adds no owner and a count of 1 is the map's own
  // pointer.
  return entry.second && entry.second.use_count() == 1;
}

}  // namespace varnel
