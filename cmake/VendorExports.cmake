# What a deliverable's shared library exports: its symbols are hidden by
# default and a version script made from the library's export list keeps
# exactly the listed names in the dynamic symbol table.
#
#   vendor_exports(<target> <list file> [KEEP_VISIBILITY])
#
# KEEP_VISIBILITY leaves the compiler's default visibility: for code that
# does not mark what it exports (generated sources among them), the version
# script alone then decides what the dynamic symbol table holds.
#
# The list holds one symbol a line, as the linker names it (C++ names
# mangled), with "#" starting a comment (the demangled name, for a reader).
# Names under a line "[test seams]" are the device seams that the tests of a
# host build reach from outside the library (the device-call tables that the
# simulators replace); they are exported only when the tests are built, so
# the release build installs the list above that line alone.
#
# With the tests built, the CTest test exports_<target> compares the names
# that the toolchain's nm reports as defined in the library's dynamic symbol
# table (`nm -D --defined-only`) with the list, both ways.

set(VENDOR_EXPORTS_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_exports.py)

function(vendor_exports target list)
  cmake_parse_arguments(E "KEEP_VISIBILITY" "" "" ${ARGN})
  get_filename_component(list ${list} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} lines)
  set(names "")
  set(seams OFF)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    elseif(line STREQUAL "[test seams]")
      set(seams ON)
      if(NOT VENDOR_BUILD_TESTS)
        break()
      endif()
    else()
      string(APPEND names "    ${line};\n")
    endif()
  endforeach()
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n${names}  local:\n    *;\n};\n")
  # Inline functions are every user's own: never exported, so that the list
  # holds the same names whatever the optimisation inlines.
  set_target_properties(${target} PROPERTIES VISIBILITY_INLINES_HIDDEN ON)
  if(NOT E_KEEP_VISIBILITY)
    set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
  endif()
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  if(VENDOR_BUILD_TESTS)
    set(nm ${CMAKE_NM})
    if(NOT nm)
      set(nm nm)
    endif()
    add_test(NAME exports_${target}
      COMMAND ${Python3_EXECUTABLE} ${VENDOR_EXPORTS_CHECK} --nm ${nm} --list ${list} --seams
              $<TARGET_FILE:${target}>)
    set_tests_properties(exports_${target} PROPERTIES LABELS exports TIMEOUT 60)
  endif()
endfunction()
