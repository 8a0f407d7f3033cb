#include "hwr/src/wrapper/src/handle_registry.h"

#include <exception>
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

bool RegisterHandle(HandleKind kind, const void* object) noexcept {
  if (object == nullptr) return false;
  try {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry()[object] = kind;
    return true;
  } catch (const std::exception&) {
    return false;
  }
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

bool AnyLiveResult(bool (*visit)(const void* result, const void* context), const void* context) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (const auto& [object, kind] : Registry()) {
    if (kind == HandleKind::kResult && visit(object, context)) return true;
  }
  return false;
}

}  // namespace inkora
