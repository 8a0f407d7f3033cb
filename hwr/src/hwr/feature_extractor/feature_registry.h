// Creators of the feature modules that a resource package can name in its
// "FeatureExtractor" section: "SegmentBound", "NormalizeValue", "Slope",
// "ClosedShape", "TraceLength", "CrossPoint" and "OverLap". The module
// registry takes them from here.
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_FEATURE_REGISTRY_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_FEATURE_REGISTRY_H

#include <string>

#include "hwr/src/hwr/module/factory_base.h"
#include "hwr/src/hwr/module/module.h"

namespace varnel {
namespace hwr {

// The creator (a value-initialised new object of the module's class) of the
// feature module registered as `name`; an empty creator for any other name.
FactoryBase<ModuleBase>::Creator FeatureExtractorCreator(const std::string& name);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_FEATURE_REGISTRY_H
