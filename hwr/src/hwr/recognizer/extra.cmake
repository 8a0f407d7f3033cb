# Benchmark of the default sentence search (Google Benchmark executable, not
# a CTest test). Run it from a Release build.
inkora_core_benchmark(inkora_search_modeler_benchmark
  ${CMAKE_CURRENT_LIST_DIR}/bench/search_modeler_benchmark.cpp)
# The dynamic recognizer tests load the stand-in engine libraries of
# host/dynengine from their build directory and script them.
if(VENDOR_BUILD_TESTS AND TARGET inkora_hwr_test AND TARGET host_dynengine_script)
  target_link_libraries(inkora_hwr_test PRIVATE host::dynengine_script)
  add_dependencies(inkora_hwr_test host_engine_inkora_vantor host_engine_inkora_hwql host_engine_inkora_hwth
    host_engine_inkora_noentry)
  target_compile_definitions(inkora_hwr_test PRIVATE
    INKORA_ENGINE_DIR="${HOST_ENGINE_DIR}/")
endif()
