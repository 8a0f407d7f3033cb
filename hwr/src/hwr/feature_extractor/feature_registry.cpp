/*
 * Looks up the creator of a feature module by name in a fixed table. Each entry pairs a name with
 * a function that builds the creator, so the lookup itself constructs no module. Names match
 * exactly, case included: "OverLap" is found, "Overlap" is not.
 */
#include "hwr/src/hwr/feature_extractor/feature_registry.h"

#include <boost/functional/factory.hpp>

#include "hwr/src/hwr/feature_extractor/closedshape.h"
#include "hwr/src/hwr/feature_extractor/crosspoint.h"
#include "hwr/src/hwr/feature_extractor/normalizevalue.h"
#include "hwr/src/hwr/feature_extractor/overlap.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/feature_extractor/slope.h"
#include "hwr/src/hwr/feature_extractor/tracelength.h"

namespace varnel {
namespace hwr {
namespace {

struct Entry {
  const char* name;
  FactoryBase<ModuleBase>::Creator (*creator)();
};

template <class C>
FactoryBase<ModuleBase>::Creator Make() {
  return boost::factory<C*>();
}

// A module can be created by name only through an entry here; its class must be constructible
// without arguments.
const Entry kEntries[] = {
    {"SegmentBound", &Make<SegmentBound>},
    {"NormalizeValue", &Make<NormalizeValue>},
    {"Slope", &Make<Slope>},
    {"ClosedShape", &Make<ClosedShape>},
    {"TraceLength", &Make<TraceLength>},
    {"CrossPoint", &Make<CrossPoint>},
    {"OverLap", &Make<OverLap>},
};

}  // namespace

FactoryBase<ModuleBase>::Creator FeatureExtractorCreator(const std::string& name) {
  for (const Entry& e : kEntries) {
    if (name == e.name) return e.creator();
  }
  return {};
}

}  // namespace hwr
}  // namespace varnel
