#include "hwr/src/hwr/recognizer/dynamic_recognizer.h"

#include <cstdint>
#include <cstring>

#include "hwr/src/base/common/result.h"
#include "hwr/src/base/port/loader.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kDynamicRecognizerSource[] = "dynamic_recognizer";

using CreateFunction = void* (*)();
using DestroyFunction = void (*)(void*);

// True when `path` holds ".." as one of its '/'-separated components.
bool ClimbsUp(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string DynamicRecognizer::LibraryPath(const std::string& directory, const char* name) {
  if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr ||
      std::strcmp(name, "..") == 0 || std::strcmp(name, ".") == 0) {
    return std::string();
  }
  // The directory text and the name are joined with no separator added; a
  // directory that ends in a component prefix ("/lib") therefore prefixes
  // the file name, as the setting has always been read. Only a ".." that
  // would climb out of the directory (or, joined, out of the name) is refused.
  std::string path = directory + name + ".so";
  if (ClimbsUp(path)) return std::string();
  return path;
}

DynamicRecognizer::~DynamicRecognizer() {
  if (engine_ != nullptr && library_handle_ != nullptr) {
    auto destroy = reinterpret_cast<DestroyFunction>(
        Loader::FindSymbol(library_handle_, "DynamicEngineDestroy"));
    // A library without the destroy entry keeps its engine: deleting an
    // object that another library allocated is not ours to do.
    if (destroy != nullptr) destroy(engine_);
  }
  engine_ = nullptr;
  if (library_handle_ != nullptr) {
    Loader::Close(library_handle_);
    library_handle_ = nullptr;
  }
}

Result DynamicRecognizer::Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
  InitializeMembers(setting, resource_data);
  const std::string directory = setting_ ? setting_->library_path : std::string();
  const std::string path = LibraryPath(directory, GetLibraryName());
  // A second Initialize opens the library afresh; the first handle and
  // engine are handed back so that nothing leaks.
  if (engine_ != nullptr && library_handle_ != nullptr) {
    auto destroy = reinterpret_cast<DestroyFunction>(
        Loader::FindSymbol(library_handle_, "DynamicEngineDestroy"));
    if (destroy != nullptr) destroy(engine_);
  }
  engine_ = nullptr;
  if (library_handle_ != nullptr) Loader::Close(library_handle_);
  library_handle_ = path.empty() ? nullptr : Loader::Open(path.c_str());
  LogPrint(kLogDebug, kDynamicRecognizerSource, __LINE__, "Initialize", "Path: %s, Handle:0x%08x\n",
           path.c_str(), static_cast<unsigned int>(reinterpret_cast<uintptr_t>(library_handle_)));
  if (library_handle_ == nullptr) return kFailure;
  auto create = reinterpret_cast<CreateFunction>(
      Loader::FindSymbol(library_handle_, "DynamicEngineCreate"));
  if (create == nullptr) return kFailure;
  engine_ = static_cast<Recognizer*>(create());
  if (engine_ == nullptr) return kFailure;
  return engine_->Initialize(setting_, resource_data_) != kSuccess ? kFailure : kSuccess;
}

Result DynamicRecognizer::Run(TraceBase<Point>* line, DataMap* data, Readings* readings) {
  if (engine_ == nullptr) return kFailure;
  return engine_->Run(line, data, readings);
}

}  // namespace hwr
}  // namespace varnel
