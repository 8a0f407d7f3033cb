# Benchmark of the whole preprocessing chain per line (Google Benchmark
# executable, not a CTest test). Run it from a Release build.
inkora_core_benchmark(inkora_preprocess_benchmark
  ${CMAKE_CURRENT_LIST_DIR}/bench/preprocess_chain_benchmark.cpp)
