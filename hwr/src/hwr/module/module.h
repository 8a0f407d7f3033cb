// Pipeline modules: the root class of every module and the typed containers
// that hold modules in run order.
#ifndef HWR_SRC_HWR_MODULE_MODULE_H
#define HWR_SRC_HWR_MODULE_MODULE_H

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <vector>

namespace varnel {

// Root of every module class. Modules held by managers are heap objects
// destroyed through this destructor.
class ModuleBase {
 public:
  ModuleBase() = default;
  ModuleBase(const ModuleBase&) = default;
  ModuleBase& operator=(const ModuleBase&) = default;
  virtual ~ModuleBase() = default;
};

// Container interface through which callers that do not know the element type
// add modules.
class ModuleManagerBase {
 public:
  ModuleManagerBase() = default;
  ModuleManagerBase(const ModuleManagerBase&) = default;
  ModuleManagerBase& operator=(const ModuleManagerBase&) = default;
  virtual ~ModuleManagerBase() = default;

  // Takes ownership of `module`, which must be an object of the manager's
  // element type.
  virtual bool AddModule(ModuleBase* module) = 0;
  virtual void Clear() = 0;
  virtual bool Empty() const = 0;
  virtual unsigned long Size() const = 0;
};

// Modules of one stage interface T in the order they were added, which is the
// order in which callers run them. Copies share the modules.
template <class T>
class ModuleManager : public ModuleManagerBase {
 public:
  ModuleManager() = default;
  ModuleManager(const ModuleManager&) = default;
  ModuleManager& operator=(const ModuleManager&) = default;
  // Releases the modules from last to first.
  ~ModuleManager() override {
    while (!modules.empty()) modules.pop_back();
  }

  // Wraps `module` in a shared owner and appends it. When the owner cannot be
  // created the module is destroyed and the allocation failure propagates.
  bool AddModule(ModuleBase* module) override {
    // The shared_ptr constructor deletes the module when its count cannot be
    // allocated; a failed append destroys the temporary owner and so the module.
    modules.push_back(boost::shared_ptr<T>(static_cast<T*>(module)));
    return true;
  }
  // Releases the modules from first to last; the list keeps its storage.
  void Clear() override {
    for (auto& module : modules) module.reset();
    modules.clear();
  }
  bool Empty() const override { return modules.empty(); }
  unsigned long Size() const override { return modules.size(); }

  std::vector<boost::shared_ptr<T>> modules;
};

}  // namespace varnel

#endif  // HWR_SRC_HWR_MODULE_MODULE_H
