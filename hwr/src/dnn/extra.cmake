# DNN runtime: vectorisable kernels, the forward-pass benchmark and the
# model-loader fuzz target.

# The products are written for GCC's auto-vectoriser (kernels.cpp picks the
# best instruction set at run time); let its "omp simd" loops say which axis
# to vectorise. The file is compiled optimised in every configuration, the
# sanitizer builds included: below -O2 GCC neither vectorises those loops
# nor expands std::fma inline, and every multiply-add becomes a call into
# libm, which made the network 50-100 times slower than in Release and the
# handwriting tests overrun their time. The kernels are checked against
# their scalar definitions, for every set the CPU can run, by the kernel
# tests; the sanitizers still cover every caller and the rest of the engine.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/kernels.cpp PROPERTIES
  COMPILE_OPTIONS "-fopenmp-simd;-O3")

if(NOT TARGET inkora-core OR NOT VENDOR_BUILD_TESTS)
  return()
endif()

set(dnn_dir ${CMAKE_CURRENT_LIST_DIR})

# The runtime's tests once more with the AVX2 set chosen through the
# environment, as a machine with AVX-512 would not otherwise run it end to
# end (the kernel tests check every set the CPU can run either way). On a
# CPU without AVX2 the variable is ignored and the best set runs.
if(TARGET inkora_dnn_test)
  add_test(NAME inkora_dnn_test_avx2
           COMMAND inkora_dnn_test --gtest_brief=1 --gtest_filter=DnnRuntimeTest.*)
  set_tests_properties(inkora_dnn_test_avx2 PROPERTIES LABELS inkora-core TIMEOUT 600
                       ENVIRONMENT INKORA_DNN_KERNELS=avx2)
endif()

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
  SOURCES ${dnn_dir}/fuzz/dnn_load_fuzz.cpp ${dnn_sources} ${base_dir}/port/math.cpp
  INCLUDES ${PROJECT_SOURCE_DIR}/host/android/include
  OBJECTS inkora_base_fuzz_objects host_android_fuzz_objects
  LINK -llog4cpp -lpthread
  SECONDS 10
  CORPUS ${dnn_dir}/fuzz/corpus)
