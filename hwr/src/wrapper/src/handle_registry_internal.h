// Walk over the live result objects, for the line and block checks.
#ifndef HWR_SRC_WRAPPER_SRC_HANDLE_REGISTRY_INTERNAL_H
#define HWR_SRC_WRAPPER_SRC_HANDLE_REGISTRY_INTERNAL_H

namespace inkora {

// Calls `visit(result, context)` with each live result object (under the
// registry's lock) until it returns true; true when one did.
bool AnyLiveResult(bool (*visit)(const void* result, const void* context), const void* context);

}  // namespace inkora

#endif  // HWR_SRC_WRAPPER_SRC_HANDLE_REGISTRY_INTERNAL_H
