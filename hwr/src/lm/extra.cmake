# Language model: the file readers under libFuzzer.
if(NOT TARGET inkora-core OR NOT VENDOR_BUILD_TESTS)
  return()
endif()

vendor_fuzz_test(inkora_lm_format_fuzz
  LABELS inkora-core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/lm_format_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/lm_format.cpp
  SECONDS 10)
