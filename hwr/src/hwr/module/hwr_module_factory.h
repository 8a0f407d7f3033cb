// The module registry: (section name, module name) -> a new module.
#ifndef HWR_SRC_HWR_MODULE_HWR_MODULE_FACTORY_H
#define HWR_SRC_HWR_MODULE_HWR_MODULE_FACTORY_H

#include "hwr/src/hwr/module/factory_base.h"
#include "hwr/src/hwr/module/module.h"

namespace varnel {
namespace hwr {

// Knows the 52 module names of the seven sections. A name whose module class
// is not part of this build is registered without a creator, so creating it
// throws boost::bad_function_call exactly like an unknown name.
class HwrModuleFactory : public FactoryBase<ModuleBase> {
 public:
  HwrModuleFactory();
  ~HwrModuleFactory() override = default;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_MODULE_HWR_MODULE_FACTORY_H
