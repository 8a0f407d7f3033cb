// Which sanitizer the code is compiled under, asked both ways: GCC defines
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang answers through
// __has_feature (clang 14 defines neither macro). Code and tests that depend
// on a sanitizer test VENDOR_SANITIZE_ADDRESS or VENDOR_SANITIZE_THREAD (1 or
// 0) from here, never one compiler's own macro.
#ifndef CMAKE_SANITIZERS_H
#define CMAKE_SANITIZERS_H

#if defined(__has_feature)
#define VENDOR_COMPILER_HAS_(feature) __has_feature(feature)
#else
#define VENDOR_COMPILER_HAS_(feature) 0
#endif

#if defined(__SANITIZE_ADDRESS__) || VENDOR_COMPILER_HAS_(address_sanitizer)
#define VENDOR_SANITIZE_ADDRESS 1
#else
#define VENDOR_SANITIZE_ADDRESS 0
#endif

#if defined(__SANITIZE_THREAD__) || VENDOR_COMPILER_HAS_(thread_sanitizer)
#define VENDOR_SANITIZE_THREAD 1
#else
#define VENDOR_SANITIZE_THREAD 0
#endif

#endif  // CMAKE_SANITIZERS_H
