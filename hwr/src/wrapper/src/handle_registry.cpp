#include "hwr/src/wrapper/src/handle_registry.h"

#include <mutex>
#include <unordered_map>

#include "hwr/src/wrapper/src/handle_registry_internal.h"

namespace inkora {
namespace {

// The interface itself takes no lock, but the registry is what stands between
// outside integers and memory, so it keeps itself consistent on its own.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_map<const void*, HandleKind>& Registry() {
  static auto* registry = new std::unordered_map<const void*, HandleKind>();
  return *registry;
}

}  // namespace

void RegisterHandle(HandleKind kind, const void* object) {
  if (object == nullptr) return;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry()[object] = kind;
}

bool UnregisterHandle(HandleKind kind, const void* object) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(object);
  if (it == Registry().end() || it->second != kind) return false;
  Registry().erase(it);
  return true;
}

bool IsLiveHandle(HandleKind kind, const void* object) {
  if (object == nullptr) return false;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(object);
  return it != Registry().end() && it->second == kind;
}

void ForEachLiveResult(const std::function<bool(const void*)>& visit) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (const auto& [object, kind] : Registry()) {
    if (kind == HandleKind::kResult && visit(object)) return;
  }
}

}  // namespace inkora
