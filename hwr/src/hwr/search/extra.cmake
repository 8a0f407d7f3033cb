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
  set(search_base_dir ${PROJECT_SOURCE_DIR}/hwr/src/base)
  vendor_fuzz_test(inkora_search_dictionary_fuzz
    LABELS inkora-core
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/dictionary_fuzz.cpp
            ${CMAKE_CURRENT_LIST_DIR}/mph.cpp ${CMAKE_CURRENT_LIST_DIR}/vocab_tst.cpp
            ${search_base_dir}/common/result.cpp ${search_base_dir}/common/logging.cpp
            ${search_base_dir}/common/string_format.cpp ${search_base_dir}/port/memory.cpp
            ${PROJECT_SOURCE_DIR}/host/android/src/log.cpp
            ${PROJECT_SOURCE_DIR}/host/android/src/properties.cpp
    INCLUDES ${PROJECT_SOURCE_DIR}/host/android/include
    LINK -llog4cpp -lpthread
    SECONDS 20)
endif()
