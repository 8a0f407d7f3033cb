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

if(NOT TARGET inkora-core OR NOT VENDOR_BUILD_TESTS)
  return()
endif()

# The training tools of the tests' cursive model: the frames of the
# recognizer's own feature extractor for UNIPEN samples.
add_executable(cursive_frames ${PROJECT_SOURCE_DIR}/hwr/tools/cursive_frames.cpp)
target_link_libraries(cursive_frames PRIVATE inkora-core inkora-base)
vendor_warnings(cursive_frames)

# The trained test package: the cursive tests check the export and the
# accuracy on held-out writers; the benchmark times one text line.
inkora_core_benchmark(inkora_cursive_benchmark ${CMAKE_CURRENT_LIST_DIR}/bench/cursive_benchmark.cpp)
if(TARGET inkora_cursive_benchmark)
  target_compile_definitions(inkora_cursive_benchmark PRIVATE
    INKORA_CURSIVE_PACKAGE_DIR="${PROJECT_SOURCE_DIR}/hwr/src/hwr/tests/data/cursive"
    INKORA_UNIPEN_DIR="${PROJECT_SOURCE_DIR}/hwr/src/hwr/tests/data/unipen")
endif()
