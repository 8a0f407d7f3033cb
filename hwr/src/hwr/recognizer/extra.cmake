# Benchmark of the default sentence search (Google Benchmark executable, not
# a CTest test). Run it from a Release build.
if(VENDOR_BUILD_TESTS AND TARGET benchmark::benchmark AND TARGET inkora-core)
  add_executable(inkora_search_modeler_benchmark
    ${CMAKE_CURRENT_LIST_DIR}/bench/search_modeler_benchmark.cpp)
  target_link_libraries(inkora_search_modeler_benchmark PRIVATE
    inkora-core inkora-base host::android benchmark::benchmark)
  vendor_warnings(inkora_search_modeler_benchmark)
endif()
