# What a deliverable's shared library exports: its symbols are hidden by
# default and a version script made from the library's export list keeps
# exactly the listed names in the dynamic symbol table.
#
#   vendor_exports(<target> <list file> [KEEP_VISIBILITY] [KEEP_INLINES])
#
# KEEP_VISIBILITY leaves the compiler's default visibility: for code that
# does not mark what it exports (generated sources among them), the version
# script alone then decides what the dynamic symbol table holds.
# KEEP_INLINES leaves inline functions visible too: for a library whose list
# names a whole namespace by patterns, so that an inline function of that
# namespace (and the statics it holds) is one for the library and its users.
#
# The list holds one symbol a line, as the linker names it (C++ names
# mangled), with "#" starting a comment (the demangled name, for a reader).
# A line holding "*", "?" or "[" is a pattern, shell wildcards over those
# names as the version script reads them (for a library whose interface is a
# namespace: "_ZN6varnel*" for every function and variable in varnel).
# Names under a line "[test seams]" are the device seams that the tests of a
# host build reach from outside the library (the device-call tables that the
# simulators replace); they are exported only when the tests are built, so
# the release build installs the list above that line alone.
#
# With the tests built, the CTest test exports_<target> compares the names
# that the toolchain's nm reports as defined in the library's dynamic symbol
# table (`nm -D --defined-only`) with the list, both ways.

set(VENDOR_EXPORTS_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_exports.py)
# Clang emits no complete-object constructor for an abstract class (GCC emits
# both): the lists, written for GCC, which builds the device's libraries, name
# both, and a clang build's check accepts the base-object one alone where the
# library defines no complete-object twin at all. A complete-object
# constructor that the library defines (a concrete class's) must be exported
# whenever its twin is, with either compiler (cmake/check_exports.py).
set(VENDOR_EXPORTS_COMPILER_ARGS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(VENDOR_EXPORTS_COMPILER_ARGS --c1-optional)
endif()

function(vendor_exports target list)
  cmake_parse_arguments(E "KEEP_VISIBILITY;KEEP_INLINES" "" "" ${ARGN})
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
  if(NOT E_KEEP_INLINES)
    set_target_properties(${target} PROPERTIES VISIBILITY_INLINES_HIDDEN ON)
  endif()
  if(NOT E_KEEP_VISIBILITY)
    set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
  endif()
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(GLOBAL APPEND PROPERTY VENDOR_EXPORT_LISTS "${target}=${list}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  if(VENDOR_BUILD_TESTS)
    set(nm ${CMAKE_NM})
    if(NOT nm)
      set(nm nm)
    endif()
    add_test(NAME exports_${target}
      COMMAND ${Python3_EXECUTABLE} ${VENDOR_EXPORTS_CHECK} --nm ${nm} --list ${list} --seams
              ${VENDOR_EXPORTS_COMPILER_ARGS} $<TARGET_FILE:${target}>)
    set_tests_properties(exports_${target} PROPERTIES LABELS "exports;${target}" TIMEOUT 60)
  endif()
endfunction()

# Once, after every folder: writes the build's export_lists.txt, the installed
# file name and export list of every listed library, which
# scripts/check_installed_exports.py reads to check an install tree (the
# set-up's out/ among them); with the tests built, the CTest test
# exports_installed installs this build afresh and checks it so.
function(vendor_exports_finalize)
  get_property(entries GLOBAL PROPERTY VENDOR_EXPORT_LISTS)
  set(content "")
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "^([^=]+)=(.*)$" _ "${entry}")
    string(APPEND content "$<TARGET_FILE_NAME:${CMAKE_MATCH_1}>\t${CMAKE_MATCH_2}\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/export_lists.txt CONTENT "${content}")
  if(VENDOR_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
    set(nm ${CMAKE_NM})
    if(NOT nm)
      set(nm nm)
    endif()
    add_test(NAME exports_installed
      COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/scripts/check_installed_exports.py
              --install ${CMAKE_COMMAND} --seams --nm ${nm} ${VENDOR_EXPORTS_COMPILER_ARGS}
              ${PROJECT_BINARY_DIR}/exports_install_check ${PROJECT_BINARY_DIR})
    set_tests_properties(exports_installed PROPERTIES LABELS exports TIMEOUT 300)
  endif()
endfunction()
