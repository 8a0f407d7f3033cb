// Recognizer modules whose recognition engine lives in an outside shared
// library, loaded by name from the external library directory of the
// settings. The library exports "DynamicEngineCreate" (no arguments, a new
// engine object or null) and "DynamicEngineDestroy" (takes the object back);
// the engine object answers the Recognizer interface.
#ifndef HWR_SRC_HWR_RECOGNIZER_DYNAMIC_RECOGNIZER_H
#define HWR_SRC_HWR_RECOGNIZER_DYNAMIC_RECOGNIZER_H

#include <string>

#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class DynamicRecognizer : public Recognizer {
 public:
  DynamicRecognizer() = default;
  DynamicRecognizer(const DynamicRecognizer&) = delete;
  DynamicRecognizer& operator=(const DynamicRecognizer&) = delete;
  // Hands the engine back to its library, then closes the library.
  ~DynamicRecognizer() override;

  // 1 without an engine, otherwise the engine's own answer.
  Result Run(TraceBase<Point>* line, DataMap* data, Readings* readings) override;
  // Opens the library, creates the engine and initialises it with the
  // module's settings and resource data; 1 on any failure.
  Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) override;
  // The library's file name without directory and extension.
  virtual const char* GetLibraryName() const = 0;

  // The full library path for an external library directory and a library
  // name: the two texts joined as they are, then ".so". Empty when the name
  // is not a bare file name or the directory climbs with "..", so that no
  // setting can make the module load a library from elsewhere.
  static std::string LibraryPath(const std::string& directory, const char* name);

  void* library_handle() const { return library_handle_; }
  Recognizer* engine() const { return engine_; }

 protected:
  void* library_handle_ = nullptr;
  Recognizer* engine_ = nullptr;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_DYNAMIC_RECOGNIZER_H
