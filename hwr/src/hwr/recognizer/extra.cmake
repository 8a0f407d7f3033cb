# Benchmark of the default sentence search (Google Benchmark executable, not
# a CTest test). Run it from a Release build.
inkora_core_benchmark(inkora_search_modeler_benchmark
  ${CMAKE_CURRENT_LIST_DIR}/bench/search_modeler_benchmark.cpp)
