// Porting layer: loadable libraries.
#ifndef HWR_SRC_BASE_PORT_LOADER_H
#define HWR_SRC_BASE_PORT_LOADER_H

namespace varnel {

class Loader {
 public:
  // dlopen with lazy binding; on failure logs "<loader error> (<path>)" at
  // error level and returns null.
  static void* Open(const char* path);
  // dlsym; on failure logs "<loader error> (<name>)" and returns null.
  static void* FindSymbol(void* handle, const char* name);
  // dlclose; null is ignored.
  static void Close(void* handle);
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_PORT_LOADER_H
