# DNN runtime: vectorisable kernels, the forward-pass benchmark and the
# model-loader fuzz target.

# The products are written for GCC's auto-vectoriser (kernels.cpp picks the
# best instruction set at run time); make sure every optimised build runs it,
# and let its "omp simd" loops say which axis to vectorise.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/kernels.cpp PROPERTIES
  COMPILE_OPTIONS "-fopenmp-simd;$<$<NOT:$<CONFIG:Debug>>:-O3>")

if(NOT TARGET inkora-core OR NOT VENDOR_BUILD_TESTS)
  return()
endif()

set(dnn_dir ${CMAKE_CURRENT_LIST_DIR})

find_package(Eigen3 QUIET NO_MODULE)
if(benchmark_FOUND AND TARGET Eigen3::Eigen)
  add_executable(inkora_dnn_bench
    ${dnn_dir}/bench/dnn_bench.cpp
    ${dnn_dir}/tests/dnn_test_support.cpp)
  target_link_libraries(inkora_dnn_bench PRIVATE inkora-core inkora-base Eigen3::Eigen benchmark::benchmark)
  vendor_warnings(inkora_dnn_bench)
  # GCC 12 reports its own AVX-512 intrinsics headers as reading
  # uninitialised values when Eigen instantiates them.
  target_compile_options(inkora_dnn_bench PRIVATE -Wno-uninitialized -Wno-maybe-uninitialized)
  # Eigen gets the best instruction set of the build machine; the runtime
  # chooses its own at run time.
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-march=native DNN_BENCH_MARCH_NATIVE)
  if(DNN_BENCH_MARCH_NATIVE)
    target_compile_options(inkora_dnn_bench PRIVATE -march=native)
  endif()
else()
  message(STATUS "inkora_dnn_bench skipped: Google Benchmark or Eigen 3 missing")
endif()

# The loader under libFuzzer. The fuzzer compiles its sources itself with
# clang: the DNN runtime and the few base files it calls.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DNN_FUZZ_LOG4CPP QUIET log4cpp)
set(base_dir ${PROJECT_SOURCE_DIR}/hwr/src/base)
file(GLOB dnn_sources CONFIGURE_DEPENDS ${dnn_dir}/*.cpp)
vendor_fuzz_test(inkora_dnn_load_fuzz
  LABELS inkora-core
  SOURCES ${dnn_dir}/fuzz/dnn_load_fuzz.cpp ${dnn_sources}
          ${base_dir}/common/result.cpp ${base_dir}/common/logging.cpp
          ${base_dir}/common/string_format.cpp ${base_dir}/port/memory.cpp ${base_dir}/port/math.cpp
          ${PROJECT_SOURCE_DIR}/host/android/src/log.cpp ${PROJECT_SOURCE_DIR}/host/android/src/properties.cpp
  INCLUDES ${PROJECT_SOURCE_DIR}/host/android/include
  LINK -llog4cpp -lpthread
  SECONDS 10
  CORPUS ${dnn_dir}/fuzz/corpus)
