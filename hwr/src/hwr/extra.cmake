# Framework tests write zip packages with minizip; the multi-threaded tests
# also run under ThreadSanitizer.
if(VENDOR_BUILD_TESTS AND TARGET inkora_hwr_test)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(INKORA_HWR_MINIZIP REQUIRED IMPORTED_TARGET minizip)
  target_link_libraries(inkora_hwr_test PRIVATE PkgConfig::INKORA_HWR_MINIZIP)
  # The multi-recognizer's end-to-end tests write small networks with the DNN
  # tests' model writer.
  target_sources(inkora_hwr_test PRIVATE
    ${PROJECT_SOURCE_DIR}/hwr/src/dnn/tests/dnn_test_support.cpp)
  vendor_tsan_test(inkora_hwr_tsan_test LABELS inkora-core
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/threads_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/syntax_parser_threads_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/wordseg_threads_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/multi_recognizer_threads_test.cpp
    LIBS inkora-core inkora-base host::android PkgConfig::INKORA_HWR_MINIZIP)
endif()

# A Google Benchmark executable over the engine (not a CTest test; run it from
# a Release build with tests on). The component extra.cmake files, included
# after this one, declare theirs with it.
function(inkora_core_benchmark name source)
  if(VENDOR_BUILD_TESTS AND TARGET benchmark::benchmark AND TARGET inkora-core)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE
      inkora-core inkora-base host::android benchmark::benchmark)
    vendor_warnings(${name})
  endif()
endfunction()
