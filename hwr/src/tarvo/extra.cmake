# Tarvo engine: the template model builder (a tool for the tests), the
# benchmark and the bounded fuzz run of the model readers.
if(NOT TARGET inkora-core OR NOT VENDOR_BUILD_TESTS)
  return()
endif()

set(tarvo_dir ${CMAKE_CURRENT_LIST_DIR})

# A model tool of hwr/tools/<name>.cpp on the engine's libraries.
function(tarvo_model_tool name)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/hwr/tools/${name}.cpp)
  target_link_libraries(${name} PRIVATE inkora-core inkora-base)
  vendor_warnings(${name})
  vendor_machine_tool(${name})
endfunction()

tarvo_model_tool(tarvo_model_builder)

# Why a printed word's right letter is missing from its position's list (a
# hand-run measuring tool).
add_executable(tarvo_letter_losses EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/hwr/tools/tarvo_letter_losses.cpp)
target_link_libraries(tarvo_letter_losses PRIVATE inkora inkora-core inkora-base)
vendor_warnings(tarvo_letter_losses)

# The letter-change table of the text-mode candidate lists
# (wrapper/tarvo_letter_changes.cpp) from the model's writers' words.
tarvo_model_tool(tarvo_letter_changes)

# Kana ink and template models from stroke-ordered outlines.
add_executable(tarvo_kana_ink ${PROJECT_SOURCE_DIR}/hwr/tools/kana_ink.cpp)
target_link_libraries(tarvo_kana_ink PRIVATE inkora-core inkora-base)
vendor_warnings(tarvo_kana_ink)
vendor_machine_tool(tarvo_kana_ink)

# The Korean template model from jamo stroke paths.
tarvo_model_tool(tarvo_hangul_model)

# Writes the Korean code tables (common/hangul_code_tables.cpp) from iconv.
add_executable(tarvo_hangul_tables ${PROJECT_SOURCE_DIR}/hwr/tools/tarvo_hangul_tables.cpp)
vendor_warnings(tarvo_hangul_tables)
vendor_machine_tool(tarvo_hangul_tables)

if(TARGET inkora_tarvo_test)
  # The module is also driven through the function interface (libinkora).
  target_link_libraries(inkora_tarvo_test PRIVATE inkora)
  target_compile_definitions(inkora_tarvo_test PRIVATE
    INKORA_UNIPEN_DIR="${PROJECT_SOURCE_DIR}/hwr/src/hwr/tests/data/unipen"
    INKORA_SHARED_DATA_DIR="${VENDOR_SHARED_DATA_DIR}")
endif()

inkora_core_benchmark(inkora_tarvo_benchmark ${tarvo_dir}/bench/tarvo_benchmark.cpp)
if(TARGET inkora_tarvo_benchmark)
  target_compile_definitions(inkora_tarvo_benchmark PRIVATE
    INKORA_TEST_DATA_DIR="${tarvo_dir}/tests/data"
    INKORA_UNIPEN_DIR="${PROJECT_SOURCE_DIR}/hwr/src/hwr/tests/data/unipen")
endif()

# Hangul component path: feature points, keys and the template matcher.
inkora_core_benchmark(inkora_tarvo_hangul_benchmark ${tarvo_dir}/bench/hangul_benchmark.cpp)
if(TARGET inkora_tarvo_hangul_benchmark)
  target_compile_definitions(inkora_tarvo_hangul_benchmark PRIVATE INKORA_TEST_DATA_DIR="${tarvo_dir}/tests/data")
endif()

vendor_fuzz_test(inkora_tarvo_model_fuzz
  LABELS inkora-core
  SOURCES ${tarvo_dir}/fuzz/model_reader_fuzz.cpp ${tarvo_dir}/common/model_reader.cpp
  INCLUDES ${PROJECT_SOURCE_DIR}/host/android/include
  OBJECTS inkora_base_fuzz_objects host_android_fuzz_objects
  LINK -llog4cpp -lpthread
  SECONDS 5
  CORPUS ${tarvo_dir}/fuzz/corpus)

inkora_core_benchmark(inkora_tarvo_kana_benchmark ${tarvo_dir}/bench/kana_benchmark.cpp)
if(TARGET inkora_tarvo_kana_benchmark)
  target_compile_definitions(inkora_tarvo_kana_benchmark PRIVATE INKORA_TEST_DATA_DIR="${tarvo_dir}/tests/data")
endif()

# The accent models (accented letters and Vietnamese tone marks) from UNIPEN
# base letters and drawn marks.
tarvo_model_tool(tarvo_accent_model)

# The Arabic models (letters in their forms, digits, punctuation) from drawn
# letter descriptions.
tarvo_model_tool(tarvo_arabic_model)

# Letter ink traced from font glyphs (a hand-run tool; only where FreeType's
# and HarfBuzz's development files are installed).
find_package(Freetype QUIET)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(HARFBUZZ QUIET harfbuzz)
endif()
if(FREETYPE_FOUND AND HARFBUZZ_FOUND)
  add_executable(font_letter_ink EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/hwr/tools/font_letter_ink.cpp)
  target_include_directories(font_letter_ink PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(font_letter_ink PRIVATE Freetype::Freetype ${HARFBUZZ_LIBRARIES})
  target_include_directories(font_letter_ink PRIVATE ${HARFBUZZ_INCLUDE_DIRS})
  vendor_warnings(font_letter_ink)
endif()
