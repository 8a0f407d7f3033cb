#include "hwr/src/wrapper/src/handle_registry.h"

#include <exception>
#include <new>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace inkora {
namespace {

// Lookups (every call with a handle) far outnumber creations and
// destructions, so readers share the lock.
std::shared_mutex& RegistryMutex() {
  static std::shared_mutex mutex;
  return mutex;
}

std::unordered_map<const void*, HandleRef>& Registry() {
  static auto* registry = new std::unordered_map<const void*, HandleRef>();
  return *registry;
}

}  // namespace

bool RegisterHandle(HandleKind kind, void* object, void (*destroy)(void*)) noexcept {
  if (object == nullptr) return false;
  HandleRef entry;
  try {
    entry = std::make_shared<HandleEntry>(kind, object, destroy);
  } catch (const std::exception&) {
    destroy(object);
    return false;
  }
  try {
    std::unique_lock<std::shared_mutex> lock(RegistryMutex());
    Registry()[object] = entry;
    return true;
  } catch (const std::exception&) {
    return false;  // `entry` destroys the object
  }
}

HandleRef UnregisterHandle(HandleKind kind, const void* object) {
  if (object == nullptr) return nullptr;
  std::unique_lock<std::shared_mutex> lock(RegistryMutex());
  auto it = Registry().find(object);
  if (it == Registry().end() || it->second->kind != kind) return nullptr;
  HandleRef entry = std::move(it->second);
  Registry().erase(it);
  return entry;
}

HandleRef FindHandle(HandleKind kind, const void* object) {
  if (object == nullptr) return nullptr;
  std::shared_lock<std::shared_mutex> lock(RegistryMutex());
  auto it = Registry().find(object);
  if (it == Registry().end() || it->second->kind != kind) return nullptr;
  return it->second;
}

bool IsLiveHandle(HandleKind kind, const void* object) { return FindHandle(kind, object) != nullptr; }

bool AnyLiveResult(bool (*visit)(HandleEntry& entry, void* context), void* context) {
  // The results are collected first and locked one by one afterwards: a
  // result stays locked for a whole recognition, which must not hold up the
  // registry.
  std::vector<HandleRef> results;
  try {
    std::shared_lock<std::shared_mutex> lock(RegistryMutex());
    results.reserve(Registry().size());
    for (const auto& [object, entry] : Registry()) {
      if (entry->kind == HandleKind::kResult) results.push_back(entry);
    }
  } catch (const std::bad_alloc&) {
    // No memory for the list: the results are visited with the registry
    // held (creating and destroying objects waits meanwhile), so that a
    // reader still answers. Nothing that holds an object's lock takes the
    // registry's.
    std::shared_lock<std::shared_mutex> lock(RegistryMutex());
    for (const auto& [object, entry] : Registry()) {
      if (entry->kind != HandleKind::kResult) continue;
      std::lock_guard<std::mutex> result_lock(entry->mutex);
      if (visit(*entry, context)) return true;
    }
    return false;
  }
  for (const HandleRef& entry : results) {
    std::lock_guard<std::mutex> lock(entry->mutex);
    if (visit(*entry, context)) return true;
  }
  return false;
}

}  // namespace inkora
