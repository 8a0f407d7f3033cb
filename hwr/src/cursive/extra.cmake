# Cursive word recognizer: the delay-stroke classifier's support-vector
# models are loaded and evaluated by the LIBSVM library.
target_link_libraries(inkora-core PRIVATE svm)
if(TARGET inkora_cursive_test)
  # The tests train small models with LIBSVM to check the classifier against.
  target_link_libraries(inkora_cursive_test PRIVATE svm)
endif()
