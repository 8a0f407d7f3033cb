# Word and sentence searchers: the dictionary tests build "Dictionary/dict.mph"
# files with the CMPH library (libcmph-dev), and a Google Benchmark measures
# BasicOptimalPath::Search (executable, not a CTest test; run it from a Release
# build with tests on).
if(VENDOR_BUILD_TESTS AND TARGET inkora_hwr_test)
  find_library(INKORA_SEARCH_CMPH_LIBRARY cmph REQUIRED)
  target_link_libraries(inkora_hwr_test PRIVATE ${INKORA_SEARCH_CMPH_LIBRARY})
  target_compile_definitions(inkora_hwr_test PRIVATE INKORA_SEARCH_WITH_CMPH=1)
endif()
inkora_core_benchmark(inkora_word_search_benchmark
  ${CMAKE_CURRENT_LIST_DIR}/bench/word_search_benchmark.cpp)
# The dictionary readers under libFuzzer, compiled by clang from their own
# sources and the few base files they call.
if(VENDOR_BUILD_TESTS)
  vendor_fuzz_test(inkora_search_dictionary_fuzz
    LABELS inkora-core
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/dictionary_fuzz.cpp
            ${CMAKE_CURRENT_LIST_DIR}/mph.cpp ${CMAKE_CURRENT_LIST_DIR}/vocab_tst.cpp
    INCLUDES ${PROJECT_SOURCE_DIR}/host/android/include
    OBJECTS inkora_base_fuzz_objects host_android_fuzz_objects
    LINK -llog4cpp -lpthread
    SECONDS 20)
endif()
