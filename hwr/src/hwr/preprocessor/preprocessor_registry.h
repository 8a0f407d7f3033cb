// Creators of the preprocessing modules that a resource package can name in
// its "Preprocessor" section: "HistogramSkewCorrection", "SlantCorrection",
// "BackupTrace", "CleanUp", "NormalizeSpace", "NormalizeTimeSpace" and
// "RedirectionStroke". The module registry takes them from here.
#ifndef HWR_SRC_HWR_PREPROCESSOR_PREPROCESSOR_REGISTRY_H
#define HWR_SRC_HWR_PREPROCESSOR_PREPROCESSOR_REGISTRY_H

#include <string>

#include "hwr/src/hwr/module/factory_base.h"
#include "hwr/src/hwr/module/module.h"

namespace varnel {
namespace hwr {

// The creator (a value-initialised new object of the module's class) of the
// preprocessing module registered as `name`; an empty creator for any other
// name.
FactoryBase<ModuleBase>::Creator PreprocessorCreator(const std::string& name);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_PREPROCESSOR_PREPROCESSOR_REGISTRY_H
