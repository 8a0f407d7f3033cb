// Registry of the objects the function interface has handed out and not yet
// destroyed. Handles that arrive from outside (Java passes them as plain
// 64-bit integers) are looked up here before they are used, so a stale,
// forged or twice-destroyed handle is refused instead of dereferenced.
#ifndef HWR_SRC_WRAPPER_SRC_HANDLE_REGISTRY_H
#define HWR_SRC_WRAPPER_SRC_HANDLE_REGISTRY_H

#include <cstdint>

namespace inkora {

enum class HandleKind : std::uint8_t { kInk, kResult, kSetting };

// Records a live object; false for null and when memory runs out.
bool RegisterHandle(HandleKind kind, const void* object) noexcept;
// Forgets an object; false when it was not registered as `kind`.
bool UnregisterHandle(HandleKind kind, const void* object);
// True when `object` is a live object of `kind`.
bool IsLiveHandle(HandleKind kind, const void* object);

// Line and block handles point into the document of a live result; these
// walk the live results to find them.
bool IsLiveLine(const void* line);
bool IsLiveBlock(const void* block);

}  // namespace inkora

#endif  // HWR_SRC_WRAPPER_SRC_HANDLE_REGISTRY_H
