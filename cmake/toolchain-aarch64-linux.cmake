# Cross toolchain for the device's userland: the deliverables as aarch64
# Linux libraries and programs, built with Debian's aarch64-linux-gnu
# compilers against the sysroot that scripts/arm64-sysroot.sh makes from
# Debian's arm64 packages, and run under qemu-aarch64 (user mode) with that
# sysroot as its library prefix.
#
#   scripts/arm64-sysroot.sh build/sysroot-arm64
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux.cmake
#
# VENDOR_ARM64_SYSROOT (cache or environment) names another sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

if(NOT VENDOR_ARM64_SYSROOT)
  if(DEFINED ENV{VENDOR_ARM64_SYSROOT})
    set(VENDOR_ARM64_SYSROOT $ENV{VENDOR_ARM64_SYSROOT})
  else()
    get_filename_component(VENDOR_ARM64_SYSROOT
      ${CMAKE_CURRENT_LIST_DIR}/../build/sysroot-arm64 ABSOLUTE)
  endif()
endif()
set(VENDOR_ARM64_SYSROOT ${VENDOR_ARM64_SYSROOT} CACHE PATH "arm64 sysroot (scripts/arm64-sysroot.sh)")
if(NOT EXISTS ${VENDOR_ARM64_SYSROOT}/lib/ld-linux-aarch64.so.1)
  message(FATAL_ERROR "No arm64 sysroot at ${VENDOR_ARM64_SYSROOT}: run scripts/arm64-sysroot.sh first")
endif()
# try_compile projects see the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VENDOR_ARM64_SYSROOT)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The C library, its headers and start files are the cross toolchain's own
# (its search paths are not under the sysroot); every other library and
# header is looked up in the sysroot only.
set(CMAKE_SYSROOT ${VENDOR_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${VENDOR_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A library's own needed libraries (libssl -> libcrypto) are found in the
# sysroot's library folder when linking.
set(vendor_arm64_libdir ${VENDOR_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu)
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${vendor_arm64_libdir}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${vendor_arm64_libdir}")
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${vendor_arm64_libdir}")

# pkg-config reads the sysroot's .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR}
  "${vendor_arm64_libdir}/pkgconfig:${VENDOR_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${VENDOR_ARM64_SYSROOT})

# Test programs (and programs the build runs) start under user-mode QEMU,
# which loads the sysroot's loader and libraries.
find_program(VENDOR_QEMU_AARCH64 qemu-aarch64)
if(NOT VENDOR_QEMU_AARCH64)
  message(FATAL_ERROR "qemu-aarch64 not found (package qemu-user)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${VENDOR_QEMU_AARCH64} -L ${VENDOR_ARM64_SYSROOT})
