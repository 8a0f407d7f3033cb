// Walk over the live result objects, for the line and block checks.
#ifndef HWR_SRC_WRAPPER_SRC_HANDLE_REGISTRY_INTERNAL_H
#define HWR_SRC_WRAPPER_SRC_HANDLE_REGISTRY_INTERNAL_H

#include <functional>

namespace inkora {

// Calls `visit` with each live result object (under the registry's lock)
// until it returns true.
void ForEachLiveResult(const std::function<bool(const void*)>& visit);

}  // namespace inkora

#endif  // HWR_SRC_WRAPPER_SRC_HANDLE_REGISTRY_INTERNAL_H
