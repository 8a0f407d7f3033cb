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
