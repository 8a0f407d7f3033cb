/*
 * Wraps the dl functions so that a failed open or lookup is logged with the loader's own message
 * and reaches the caller as null.
 */
#include "hwr/src/base/port/loader.h"

#include <dlfcn.h>

#include "hwr/src/base/common/result.h"

namespace varnel {
namespace {

const char* LoaderError() {
  // dlerror hands out a message once and then returns null, hence the fallback text.
  const char* error = dlerror();
  return error != nullptr ? error : "unknown loader error";
}

}  // namespace

void* Loader::Open(const char* path) {
  void* handle = dlopen(path, RTLD_LAZY);
  if (handle == nullptr) VARNEL_LOG_ERROR("%s (%s)\n", LoaderError(), path != nullptr ? path : "");
  return handle;
}

void* Loader::FindSymbol(void* handle, const char* name) {
  dlerror();  // clear an earlier error
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    VARNEL_LOG_ERROR("%s (%s)\n", LoaderError(), name != nullptr ? name : "");
  }
  return symbol;
}

void Loader::Close(void* handle) {
  if (handle != nullptr) dlclose(handle);
}

}  // namespace varnel
