# Ink readers under libFuzzer (run for a bounded time as tests) and the ink
# file format benchmark.
if(VENDOR_BUILD_TESTS)
  set(ink_src ${CMAKE_CURRENT_SOURCE_DIR}/ink/src/ink)
  # Each fuzzer compiles every source it needs with clang itself.
  set(ink_fuzz_sources
    ${ink_src}/segment_info.cpp ${ink_src}/segment_array.cpp ${ink_src}/ink_block.cpp
    ${ink_src}/ink_set.cpp ${ink_src}/verify.cpp ${ink_src}/dwfio.cpp ${ink_src}/xmlio.cpp)
  foreach(format dwf xml)
    vendor_fuzz_test(ink_${format}_read_fuzz LABELS inkora-base
      SOURCES tests/ink_fuzz/${format}_read_fuzz.cpp ${ink_fuzz_sources}
      INCLUDES ${PROJECT_SOURCE_DIR}/host/android/include
      OBJECTS inkora_base_fuzz_objects host_android_fuzz_objects
      LINK -llog4cpp -ltinyxml2 -lpthread
      SECONDS 10
      CORPUS tests/data/ink/fuzz/${format})
  endforeach()

  if(TARGET benchmark::benchmark)
    add_executable(ink_format_bench tests/ink_bench/ink_format_bench.cpp)
    target_link_libraries(ink_format_bench PRIVATE inkora-base benchmark::benchmark)
    vendor_warnings(ink_format_bench)
  endif()
endif()
