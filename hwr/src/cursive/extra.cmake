# Cursive word recognizer: the delay-stroke classifier's support-vector
# models are loaded and evaluated by the LIBSVM library.
target_link_libraries(inkora-core PRIVATE svm)
if(TARGET inkora_cursive_test)
  # The tests train small models with LIBSVM to check the classifier against.
  target_link_libraries(inkora_cursive_test PRIVATE svm)
  # The lattice tests build small networks with the DNN tests' model writer.
  target_sources(inkora_cursive_test PRIVATE
    ${PROJECT_SOURCE_DIR}/hwr/src/dnn/tests/dnn_test_support.cpp)
endif()

# The search-acceptor and configuration readers under libFuzzer. The fuzzer
# compiles its sources itself with clang: the readers and the few base files
# they call.
if(VENDOR_BUILD_TESTS)
  find_package(PkgConfig REQUIRED)
  # The configuration reader resolves imports inside zip packages too.
  pkg_check_modules(CURSIVE_FUZZ_MINIZIP REQUIRED minizip)
  set(cursive_dir ${CMAKE_CURRENT_LIST_DIR})
  set(cursive_base_dir ${PROJECT_SOURCE_DIR}/hwr/src/base)
  vendor_fuzz_test(inkora_cursive_config_fuzz
    LABELS inkora-core
    SOURCES ${cursive_dir}/fuzz/cursive_config_fuzz.cpp
            ${cursive_dir}/searcher/search_acceptor.cpp
            ${cursive_dir}/cursive_configuration.cpp
            ${cursive_dir}/features/feature_param.cpp
            ${cursive_base_dir}/common/configuration.cpp ${cursive_base_dir}/common/data_block.cpp
            ${cursive_base_dir}/common/directory_utils.cpp ${cursive_base_dir}/common/accessor.cpp
    INCLUDES ${PROJECT_SOURCE_DIR}/host/android/include ${CURSIVE_FUZZ_MINIZIP_INCLUDE_DIRS}
    OBJECTS inkora_base_fuzz_objects host_android_fuzz_objects
    LINK -llog4cpp -lpthread ${CURSIVE_FUZZ_MINIZIP_LINK_LIBRARIES}
    SECONDS 5)
endif()

# Recognizers on threads of their own, under ThreadSanitizer.
if(VENDOR_BUILD_TESTS)
  vendor_tsan_test(inkora_cursive_tsan_test LABELS inkora-core
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/man_recognizer_threads_test.cpp
            ${PROJECT_SOURCE_DIR}/hwr/src/dnn/tests/dnn_test_support.cpp
    LIBS inkora-core inkora-base host::android)
endif()

if(NOT TARGET inkora-core OR NOT VENDOR_BUILD_TESTS)
  return()
endif()

# The training tools of the tests' cursive model: the frames of the
# recognizer's own feature extractor for UNIPEN samples.
add_executable(cursive_frames ${PROJECT_SOURCE_DIR}/hwr/tools/cursive_frames.cpp)
target_link_libraries(cursive_frames PRIVATE inkora-core inkora-base)
vendor_warnings(cursive_frames)
vendor_machine_tool(cursive_frames)

# Accuracy of a package on UNIPEN writers through the function interface;
# a hand-run measuring tool, built only when asked for.
add_executable(cursive_accuracy EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/hwr/tools/cursive_accuracy.cpp)
target_link_libraries(cursive_accuracy PRIVATE inkora inkora-core inkora-base)
vendor_warnings(cursive_accuracy)

# Line segmentation of stacked UNIPEN text lines through the function
# interface; hand-run, built only when asked for.
add_executable(line_pages EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/hwr/tools/line_pages.cpp)
target_link_libraries(line_pages PRIVATE inkora inkora-core inkora-base)
vendor_warnings(line_pages)

# Word gaps and words of UNIPEN text lines, or of lines laid from isolated
# words, through the function interface; hand-run, built only when asked for.
add_executable(line_words EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/hwr/tools/line_words.cpp)
target_link_libraries(line_words PRIVATE inkora inkora-core inkora-base)
vendor_warnings(line_words)

# The trained test package: the cursive tests check the export and the
# accuracy on held-out writers; the benchmark times one text line.
inkora_core_benchmark(inkora_cursive_benchmark ${CMAKE_CURRENT_LIST_DIR}/bench/cursive_benchmark.cpp)
if(TARGET inkora_cursive_benchmark)
  target_compile_definitions(inkora_cursive_benchmark PRIVATE
    INKORA_CURSIVE_PACKAGE_DIR="${PROJECT_SOURCE_DIR}/hwr/src/hwr/tests/data/cursive"
    INKORA_UNIPEN_DIR="${PROJECT_SOURCE_DIR}/hwr/src/hwr/tests/data/unipen")
endif()
