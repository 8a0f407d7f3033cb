// Registry of the objects the function interface has handed out and not yet
// destroyed. Every call that receives a handle looks it up here and holds a
// reference to its entry for as long as it uses the object, so a handle that
// another thread destroys meanwhile stays valid until that call is done, and
// a stale, forged or twice-destroyed handle is refused instead of
// dereferenced (Java passes handles as plain 64-bit integers).
#ifndef HWR_SRC_WRAPPER_SRC_HANDLE_REGISTRY_H
#define HWR_SRC_WRAPPER_SRC_HANDLE_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"

namespace inkora {

enum class HandleKind : std::uint8_t { kInk, kResult, kSetting };

// Points one stroke of an ink may hold; a point past it is refused.
inline constexpr std::size_t kMaxStrokePoints = 65536;
// Points and strokes one ink may hold; a point or stroke past them is refused.
inline constexpr std::size_t kMaxInkPoints = 131072;
inline constexpr std::size_t kMaxInkStrokes = 2048;
// Range of a point's coordinates: every stage of recognition computes on
// them (differences, doubled extents, squared distances) within 32 bits.
inline constexpr int kMinCoordinate = -(1 << 20);
inline constexpr int kMaxCoordinate = (1 << 20) - 1;

// One live object. The entry owns it: the object is destroyed (with `destroy`)
// when the handle has been unregistered and the last call using it is done.
struct HandleEntry {
  HandleEntry(HandleKind kind, void* object, void (*destroy)(void*))
      : kind(kind), object(object), destroy(destroy) {}
  ~HandleEntry() { destroy(object); }
  HandleEntry(const HandleEntry&) = delete;
  HandleEntry& operator=(const HandleEntry&) = delete;

  const HandleKind kind;
  void* const object;
  void (*const destroy)(void*);
  // Serialises the interface's calls on this object: the pending stroke of
  // an ink, the fields of a setting, the document of a result.
  std::mutex mutex;
  // Ink only: the stroke being entered (points not yet ended), under `mutex`.
  varnel::hwr::TraceBase<varnel::hwr::Point> pending;
  // Ink only: the points and strokes the ink holds (ended strokes).
  std::size_t ink_points = 0;
  std::size_t ink_strokes = 0;
};

using HandleRef = std::shared_ptr<HandleEntry>;

// Takes ownership of `object` and records it. On failure (null object, no
// memory) the object has been destroyed and false is returned.
bool RegisterHandle(HandleKind kind, void* object, void (*destroy)(void*)) noexcept;
// Forgets an object and hands back its entry (null when it was not registered
// as `kind`): the caller's reference is the last one the registry gave out.
HandleRef UnregisterHandle(HandleKind kind, const void* object);
// The entry of a live object of `kind`, or null.
HandleRef FindHandle(HandleKind kind, const void* object);
// True when `object` is a live object of `kind`.
bool IsLiveHandle(HandleKind kind, const void* object);

// Calls `visit(entry, context)` with each live result's entry, locked, until
// it returns true; true when one did. Line and block handles point into a
// result's document: this finds the result that holds one. Needs no memory
// of its own: without room for its list of the results, it visits them with
// the registry held.
bool AnyLiveResult(bool (*visit)(HandleEntry& entry, void* context), void* context);

// For the Java bridge: copies the text of candidate `index` of `block` while
// the result holding the block is locked. False for an unknown block or an
// index out of range.
bool CopyCandidateText(const void* block, unsigned int index, std::wstring* text);

}  // namespace inkora

#endif  // HWR_SRC_WRAPPER_SRC_HANDLE_REGISTRY_H
