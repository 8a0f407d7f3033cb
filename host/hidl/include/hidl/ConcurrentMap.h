// A map guarded by its own lock, as the runtime's process-wide tables are.
#ifndef HOST_HIDL_CONCURRENTMAP_H
#define HOST_HIDL_CONCURRENTMAP_H
#include <map>
#include <mutex>

namespace android {
namespace hardware {
namespace details {

template <typename K, typename V>
class ConcurrentMap {
 public:
  void set(const K& k, V v) {
    std::lock_guard<std::mutex> l(mLock);
    mMap[k] = std::move(v);
  }
  // The value under k, or `def` when there is none.
  V get(const K& k, const V& def = V()) const {
    std::lock_guard<std::mutex> l(mLock);
    auto it = mMap.find(k);
    return it == mMap.end() ? def : it->second;
  }
  bool contains(const K& k) const {
    std::lock_guard<std::mutex> l(mLock);
    return mMap.count(k) != 0;
  }
  size_t erase(const K& k) {
    std::lock_guard<std::mutex> l(mLock);
    return mMap.erase(k);
  }
  // Erases k only while it still maps to v.
  bool eraseIfEqual(const K& k, const V& v) {
    std::lock_guard<std::mutex> l(mLock);
    auto it = mMap.find(k);
    if (it == mMap.end() || !(it->second == v)) return false;
    mMap.erase(it);
    return true;
  }
  size_t size() const {
    std::lock_guard<std::mutex> l(mLock);
    return mMap.size();
  }
  std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(mLock); }
  // Callers hold lock().
  std::map<K, V>& unlocked() { return mMap; }

 private:
  mutable std::mutex mLock;
  std::map<K, V> mMap;
};

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HOST_HIDL_CONCURRENTMAP_H
