/*
 * Finds the creator of a preprocessing module by comparing its name with a fixed table, one entry
 * after another. The comparison is exact, case included.
 */
#include "hwr/src/hwr/preprocessor/preprocessor_registry.h"

#include <boost/functional/factory.hpp>

#include "hwr/src/hwr/preprocessor/backup_trace.h"
#include "hwr/src/hwr/preprocessor/cleanup.h"
#include "hwr/src/hwr/preprocessor/histogram_skew_correction.h"
#include "hwr/src/hwr/preprocessor/normalizespace.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace.h"
#include "hwr/src/hwr/preprocessor/redirection_stroke.h"
#include "hwr/src/hwr/preprocessor/slant_correction.h"

namespace varnel {
namespace hwr {
namespace {

// Holds a plain function pointer instead of a finished creator, so the table is constant data and
// needs no code to run at start-up.
struct Entry {
  const char* name;
  FactoryBase<ModuleBase>::Creator (*creator)();
};

// boost::factory<C*> allocates a new C on each call and returns a raw pointer to it.
template <class C>
FactoryBase<ModuleBase>::Creator Make() {
  return boost::factory<C*>();
}

const Entry kEntries[] = {
    {"HistogramSkewCorrection", &Make<HistogramSkewCorrection>},
    {"SlantCorrection", &Make<english::SlantCorrection>},
    {"BackupTrace", &Make<BackupTrace>},
    {"CleanUp", &Make<CleanUp>},
    {"NormalizeSpace", &Make<NormalizeSpace>},
    {"NormalizeTimeSpace", &Make<NormalizeTimeSpace>},
    {"RedirectionStroke", &Make<RedirectionStroke>},
};

}  // namespace

FactoryBase<ModuleBase>::Creator PreprocessorCreator(const std::string& name) {
  for (const Entry& e : kEntries) {
    if (name == e.name) return e.creator();
  }
  return {};
}

}  // namespace hwr
}  // namespace varnel
