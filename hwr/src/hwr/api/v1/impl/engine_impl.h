// Implementations of the engine and the resource context.
#ifndef HWR_SRC_HWR_API_V1_IMPL_ENGINE_IMPL_H
#define HWR_SRC_HWR_API_V1_IMPL_ENGINE_IMPL_H

#include <boost/shared_ptr.hpp>
#include <new>
#include <string>

#include "hwr/src/base/common/resource.h"
#include "hwr/src/base/common/resource_manager.h"
#include "hwr/src/hwr/api/v1/engine.h"
#include "hwr/src/hwr/api/v1/impl/context.h"

namespace varnel {
namespace hwr {

class EngineImpl : public Context<EngineImpl>, public Engine {
 public:
  EngineImpl() = default;
  EngineImpl(const EngineImpl& other);
  ~EngineImpl() override = default;

  bool Empty() const override { return false; }
  void Clear() override {}
  EngineImpl& operator=(const EngineImpl& other) override;

  // Read by every factory: objects are created only from a ready engine.
  bool ready = true;
};

// True when `engine` may create objects.
bool IsEngineReady(const Engine* engine);

// A new T for a factory: null when memory runs out, also in T's own
// construction (the factories answer null, they never throw).
template <class T>
T* NewObject() noexcept {
  try {
    return new T();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The library-wide resource manager through which every package is opened.
ResourceManager& LibraryResourceManager();

class ResourceContextImpl : public Context<ResourceContextImpl>, public ResourceContext {
 public:
  ResourceContextImpl() = default;
  ResourceContextImpl(const ResourceContextImpl& other);
  ~ResourceContextImpl() override = default;

  bool Empty() const override;
  void Clear() override;
  ResourceContextImpl& operator=(const ResourceContextImpl& other) override;
  void SetExternalLibraryPath(const std::string& path) override;
  void SetLocaleOption(int option) override;
  bool Load(const std::string& path) override;

  // Snapshot of the members, taken under the lock.
  int locale_option() const;
  boost::shared_ptr<Resource> resource() const;
  std::string external_library_path() const;

 private:
  int locale_option_ = 0;
  boost::shared_ptr<Resource> resource_;
  std::string external_library_path_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_API_V1_IMPL_ENGINE_IMPL_H
