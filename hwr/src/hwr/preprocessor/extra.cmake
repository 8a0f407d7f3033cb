# Benchmark of the whole preprocessing chain per line (Google Benchmark
# executable, not a CTest test). Run it from a Release build.
if(VENDOR_BUILD_TESTS AND TARGET benchmark::benchmark AND TARGET inkora-core)
  add_executable(inkora_preprocess_benchmark
    ${CMAKE_CURRENT_LIST_DIR}/bench/preprocess_chain_benchmark.cpp)
  target_link_libraries(inkora_preprocess_benchmark PRIVATE
    inkora-core inkora-base host::android benchmark::benchmark)
  vendor_warnings(inkora_preprocess_benchmark)
endif()
