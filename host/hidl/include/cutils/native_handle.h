// Host substitute of the platform's native handle: a block of file
// descriptors followed by integers, passed between processes with a call.
#ifndef HOST_CUTILS_NATIVE_HANDLE_H
#define HOST_CUTILS_NATIVE_HANDLE_H
#ifdef __cplusplus
extern "C" {
#endif

// Most descriptors plus integers one handle may hold.
#define NATIVE_HANDLE_MAX_FDS 1024
#define NATIVE_HANDLE_MAX_INTS 1024

typedef struct native_handle {
  int version;  // sizeof(native_handle_t)
  int numFds;
  int numInts;
  int data[0];  // numFds descriptors, then numInts integers
} native_handle_t;

// New handle with room for the given counts (descriptors set to -1), or
// null for counts out of range or no memory.
native_handle_t* native_handle_create(int numFds, int numInts);
// Closes the handle's descriptors; 0, or -EINVAL for null.
int native_handle_close(const native_handle_t* h);
// Frees the handle without closing its descriptors; 0, or -EINVAL.
int native_handle_delete(native_handle_t* h);
// New handle with duplicated descriptors and copied integers, or null.
native_handle_t* native_handle_clone(const native_handle_t* h);

#ifdef __cplusplus
}
#endif
#endif  // HOST_CUTILS_NATIVE_HANDLE_H
