# Word and sentence searchers: the dictionary tests build "Dictionary/dict.mph"
# files with the CMPH library (libcmph-dev), and a Google Benchmark measures
# BasicOptimalPath::Search (executable, not a CTest test; run it from a Release
# build with tests on).
if(VENDOR_BUILD_TESTS AND TARGET inkora_hwr_test)
  find_library(INKORA_SEARCH_CMPH_LIBRARY cmph REQUIRED)
  target_link_libraries(inkora_hwr_test PRIVATE ${INKORA_SEARCH_CMPH_LIBRARY})
  target_compile_definitions(inkora_hwr_test PRIVATE INKORA_SEARCH_WITH_CMPH=1)
endif()
if(VENDOR_BUILD_TESTS AND TARGET benchmark::benchmark AND TARGET inkora-core)
  add_executable(inkora_word_search_benchmark
    ${CMAKE_CURRENT_LIST_DIR}/bench/word_search_benchmark.cpp)
  target_link_libraries(inkora_word_search_benchmark PRIVATE
    inkora-core inkora-base host::android benchmark::benchmark)
  vendor_warnings(inkora_word_search_benchmark)
endif()
