// Exported objects of the handwriting engine: the engine, from which every
// other object is created, and the resource context that holds one loaded
// resource package.
//
// Every exported class X is an abstract interface with static Create (from an
// engine; null when the engine is not ready) and Destroy (null ignored).
#ifndef HWR_SRC_HWR_API_V1_ENGINE_H
#define HWR_SRC_HWR_API_V1_ENGINE_H

#include <string>

namespace varnel {
namespace hwr {

class Engine {
 public:
  virtual ~Engine() = default;

  // Sets up the log channel "hwr" with console output and returns a new
  // engine, ready from the start.
  static Engine* Create();
  static void Destroy(Engine* engine);
  // "INKORA-CORE.<major>.<minor>.<patch>.<8 hex digits>(<yymmdd>)".
  static std::string GetVersion();
};

class ResourceContext {
 public:
  virtual ~ResourceContext() = default;
  // True when no package is held.
  virtual bool Empty() const = 0;
  // Releases the package and empties the library path; the locale option stays.
  virtual void Clear() = 0;
  // Directory from which outside engine libraries are loaded (normalised).
  virtual void SetExternalLibraryPath(const std::string& path) = 0;
  // Locale option bits, narrowed to the package's default option.
  virtual void SetLocaleOption(int option) = 0;
  // Loads the package at `path` (directory or zip archive); true when a
  // package is now held. A failed load leaves the context empty.
  virtual bool Load(const std::string& path) = 0;

  static ResourceContext* Create(const Engine* engine);
  static void Destroy(ResourceContext* context);
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_API_V1_ENGINE_H
