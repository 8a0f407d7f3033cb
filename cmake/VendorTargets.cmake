# Build helpers shared by every deliverable.
#
#   vendor_warnings(<target>)          warnings on, errors in the test build
#   vendor_install(<target> <dir>)     install into the device layout under out/
#   vendor_test(<name> LABELS ... SOURCES ... LIBS ...)        GoogleTest binary
#   vendor_tsan_test(<name> ...)       the same, under ThreadSanitizer (VENDOR_TSAN builds)
#   vendor_java_test(<name> LABELS ... SOURCES ... MAIN ... NATIVE_DIRS ...)
#                                      JUnit 4 test on a real JVM (-Xcheck:jni)
#   vendor_no_unity(<target>...)       compile those targets file by file
#   vendor_no_unity_sources(<file>...) compile those files alone (same folder)
#   vendor_machine_tool(<target>...)   programs run on the build machine only
#   vendor_jvm_test_library(<target>...) test libraries only a JVM test loads
#   vendor_finalize()                  once, after every folder (benchmarks)

set(VENDOR_LIB_DIR vendor/lib64)
set(VENDOR_HW_DIR vendor/lib64/hw)
set(VENDOR_BIN_DIR vendor/bin)
set(VENDOR_FIRMWARE_DIR firmware)
# The host's stand-ins of the platform and outside libraries that installed
# deliverables need (DT_NEEDED): installed apart from the device layout, so
# that every installed library's needed libraries resolve on this machine.
set(VENDOR_HOST_LIB_DIR host/lib64)

# Unity build: the sources of every target are compiled in batches of
# VENDOR_UNITY_BATCH files, each batch one translation unit, so that headers
# are parsed and their templates and inline functions are compiled once per
# batch rather than once per file. It applies to every target created after
# this point. Files of one batch share their file-local names (anonymous
# namespaces, static functions and constants): when two files of a target
# define the same such name, rename one, or take the file out of the batches
# with vendor_no_unity_sources(), or the whole target with vendor_no_unity().
# Test binaries (vendor_test) take batches of VENDOR_TEST_UNITY_BATCH files:
# compiled without optimisation in the sanitizer builds, parsing and
# instantiating the headers is a larger share of their time, and sixteen
# files per batch compile the handwriting tests in about a fifth less time
# than eight (a batch of the largest needs about 1.5 GB). Libraries gain
# about 5% from sixteen and stay at eight.
option(VENDOR_UNITY_BUILD "Compile the sources of each target in batches" ON)
set(VENDOR_UNITY_BATCH 8 CACHE STRING "Files per unity batch")
set(VENDOR_TEST_UNITY_BATCH 16 CACHE STRING "Files per unity batch of a test binary")
if(VENDOR_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VENDOR_UNITY_BATCH})
else()
  set(CMAKE_UNITY_BUILD OFF)
endif()

function(vendor_no_unity)
  set_target_properties(${ARGN} PROPERTIES UNITY_BUILD OFF)
endfunction()

# Source file properties are per folder: call it in the folder that creates
# the target.
function(vendor_no_unity_sources)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Programs the developers run on the build machine (model and table makers,
# training helpers): the sanitizer builds compile and link them, so that they
# keep building; a cross build leaves them out of its default build, since
# nothing runs them on the target (build them there on request by name).
function(vendor_machine_tool)
  if(CMAKE_CROSSCOMPILING)
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# Test-only JNI libraries that only the JUnit tests of vendor_java_test load:
# a cross build runs no JVM test (the machine's JVM cannot load the target's
# libraries), so it leaves them out of its default build.
function(vendor_jvm_test_library)
  if(CMAKE_CROSSCOMPILING)
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# Linker: LLVM's lld when installed (package lld). The test configurations
# link about a hundred executables and libraries, most of them carrying the
# sanitizers' runtimes; lld links them in about 60% of GNU ld's time. Only
# when the compiler can drive it (a cross compiler finds no ld.lld of its
# target's name and keeps its own linker).
find_program(VENDOR_LLD NAMES ld.lld)
option(VENDOR_USE_LLD "Link with lld when it is installed" ON)
set(VENDOR_LINKER_FLAG "")
if(VENDOR_USE_LLD AND VENDOR_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VENDOR_LLD_LINKS)
endif()
if(VENDOR_USE_LLD AND VENDOR_LLD AND VENDOR_LLD_LINKS)
  set(VENDOR_LINKER_FLAG -fuse-ld=lld)
  add_link_options(${VENDOR_LINKER_FLAG})
endif()

add_library(vendor_compile_options INTERFACE)
target_compile_options(vendor_compile_options INTERFACE
  -Wall -Wextra
  $<$<BOOL:${VENDOR_WERROR}>:-Werror>
  -fno-fast-math)
# Clang's -Wall says more than GCC's: the tests assign objects to themselves
# on purpose, brace elision in tables of arrays is meant, the DNN kernels'
# "omp simd" hints address GCC's vectoriser (clang reports the loops it
# leaves scalar), objects with virtual members and no virtual destructor are
# destroyed through their own type (make_shared), and the card reader's log
# wrapper forwards a caller's literal format without arguments.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(vendor_compile_options INTERFACE
    -Wno-self-assign-overloaded -Wno-missing-braces -Wno-pass-failed
    -Wno-delete-non-abstract-non-virtual-dtor -Wno-format-security)
endif()
# GCC 12 in optimised builds (the arm64 release build) reports out-of-bounds,
# over-read and uninitialised accesses inside libstdc++'s vector copies and
# comparisons that no run reaches (vector::insert after a resize, operator<=>
# over bytes, members with braced defaults): the same code at -Og, where the
# test builds check it, says nothing, and AddressSanitizer runs it. In those
# builds these four stay warnings, printed but not fatal; every other warning
# is still an error.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(flow_warnings -Wno-error=array-bounds -Wno-error=stringop-overread
                    -Wno-error=stringop-overflow -Wno-error=maybe-uninitialized)
  target_compile_options(vendor_compile_options INTERFACE
    "$<$<AND:$<BOOL:${VENDOR_WERROR}>,$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>:${flow_warnings}>")
endif()

if(VENDOR_SANITIZE AND VENDOR_TSAN)
  message(FATAL_ERROR "VENDOR_SANITIZE and VENDOR_TSAN exclude each other")
endif()
# Line tables (-g1) are what the sanitizers' reports need; full debug
# information would double the compile time of the test configurations.
if(VENDOR_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=thread)
endif()
if(VENDOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  # The test script builds this configuration with clang (scripts/test.sh
  # gives its optimisation level). Clang's "undefined" holds every check
  # GCC's has and two more, all on: "enum" (a load of a value that an enum
  # without a fixed underlying type cannot hold, as GCC's stops on too) and
  # "function" (a call through a pointer to another function type). Exempt,
  # each where it is declared: the imager's IAL_MODE (peripherals/imager/ial.h),
  # which C callers may pass as any int and IAL_StartSession refuses, takes
  # int as its fixed underlying type; the camera tests' two calls into the
  # sensor libraries' callbacks, made as the C daemon makes them, through its
  # own types of the record's slots, have the function-type check off.
  # cmake/canary/ checks that these flags catch what they must.
endif()

# JNI headers of the installed JDK (the headless JDK has no AWT, so the full
# FindJNI module is not used). JNI bridges link vendor::jni. The headers are
# the same for every Linux target, so a cross build takes them from the
# machine's JDK too.
find_path(VENDOR_JNI_INCLUDE jni.h
  PATHS /usr/lib/jvm/java-17-openjdk-amd64/include /usr/lib/jvm/default-java/include
  ENV JAVA_HOME PATH_SUFFIXES include CMAKE_FIND_ROOT_PATH_BOTH)
find_path(VENDOR_JNI_MD_INCLUDE jni_md.h
  PATHS ${VENDOR_JNI_INCLUDE}/linux NO_DEFAULT_PATH CMAKE_FIND_ROOT_PATH_BOTH)
add_library(vendor_jni INTERFACE)
target_include_directories(vendor_jni SYSTEM INTERFACE ${VENDOR_JNI_INCLUDE} ${VENDOR_JNI_MD_INCLUDE})
add_library(vendor::jni ALIAS vendor_jni)

function(vendor_warnings target)
  target_link_libraries(${target} PRIVATE vendor_compile_options)
endfunction()

# Shared libraries and programs are installed stripped, as on a device: the
# debug information and symbol table go to .debug/<file>.debug beside them,
# which the stripped file names in its .gnu_debuglink section (debuggers look
# there by themselves).
function(vendor_install target dir)
  install(TARGETS ${target}
          LIBRARY DESTINATION ${dir}
          RUNTIME DESTINATION ${dir}
          ARCHIVE DESTINATION ${dir}/static EXCLUDE_FROM_ALL)
  get_target_property(type ${target} TYPE)
  if(NOT CMAKE_OBJCOPY OR NOT type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  install(CODE "
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}\")
    set(name \"$<TARGET_FILE_NAME:${target}>\")
    file(MAKE_DIRECTORY \"\${dir}/.debug\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${dir}/\${name}\" \"\${dir}/.debug/\${name}.debug\"
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-unneeded \"--add-gnu-debuglink=\${dir}/.debug/\${name}.debug\"
                            \"\${dir}/\${name}\" COMMAND_ERROR_IS_FATAL ANY)
  ")
endfunction()

# GoogleTest's header is precompiled once, by vendor_test_pch with the flags
# every test binary shares, and each test binary reuses it: the header alone
# costs about as much to compile as a small test file.
option(VENDOR_TEST_PCH "Precompile GoogleTest's header for the test binaries" ON)
function(vendor_test_pch target)
  if(NOT VENDOR_TEST_PCH)
    return()
  endif()
  if(NOT TARGET vendor_test_pch)
    set(main ${PROJECT_BINARY_DIR}/vendor_test_pch.cpp)
    if(NOT EXISTS ${main})
      file(WRITE ${main} "int main() { return 0; }\n")
    endif()
    add_executable(vendor_test_pch EXCLUDE_FROM_ALL ${main})
    target_link_libraries(vendor_test_pch PRIVATE GTest::gtest)
    vendor_warnings(vendor_test_pch)
    if(VENDOR_SANITIZE OR VENDOR_TSAN OR CMAKE_CROSSCOMPILING)
      target_compile_options(vendor_test_pch PRIVATE -O0)
    endif()
    target_precompile_headers(vendor_test_pch PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>)
  endif()
  target_precompile_headers(${target} REUSE_FROM vendor_test_pch)
  # ccache caches compiles that use a precompiled header only when told that
  # the header's macros and the time macros need not be hashed.
  foreach(t IN ITEMS vendor_test_pch ${target})
    get_target_property(launcher ${t} CXX_COMPILER_LAUNCHER)
    if(launcher MATCHES "ccache" AND NOT launcher MATCHES "CCACHE_SLOPPINESS")
      set_target_properties(${t} PROPERTIES CXX_COMPILER_LAUNCHER
        "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${launcher}")
    endif()
  endforeach()
endfunction()

# In a cross build a test binary starts through a small script beside it,
# <name>.emu, which runs the binary under the emulator with the script's own
# path as the binary's argv[0]: GoogleTest's "threadsafe" death tests
# re-execute argv[0], and the emulator cannot start a program of the target
# by itself (no binfmt registration is assumed). VENDOR_EMULATOR tells a
# test that it runs emulated, for the few cases the emulator cannot carry.
# VENDOR_SMALL_WORKLOAD asks the tests that read many samples, seeds or
# drives for a smaller workload of the same code paths (emulated, the code
# runs several times slower than under the host's sanitizers); the host
# stages run them whole.
function(vendor_emulated_command name out)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.emu)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 program)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
  file(GENERATE OUTPUT ${script}
    CONTENT "#!/bin/sh\nVENDOR_EMULATOR=\"${program}\" VENDOR_SMALL_WORKLOAD=1 exec \"${emulator}\" -0 \"$0\" \"$<TARGET_FILE:${name}>\" \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${out} ${script} PARENT_SCOPE)
endfunction()

# Seconds each test that runs long in the emulated stage holds one of its
# two CTest slots: the arm64 build at -O2 under qemu-aarch64 with
# VENDOR_SMALL_WORKLOAD, two tests at a time on two cores (`ctest
# --parallel 2`, as scripts/test.sh runs the stage), the larger of the
# test's CPU seconds (user and system, of all its processes) and its wall
# seconds (zlog_test and serial_hal_test mostly wait on their peers); a
# GoogleTest program's entry is its whole run, split evenly among its shards.
# CTest starts tests in decreasing COST, so the long ones start first and a
# run on two cores does not end with one long test on one core while the
# other idles; a test left out starts in the order it was added. Every test
# of 8 s or more is listed. A test added with add_test() rather than
# vendor_test() takes its entry with vendor_emulated_cost(<test>); an entry
# that names no test stops the configuration. Measured at fb916a73, the
# larger figure of two runs on a machine shared with other builds (the CPU
# seconds vary by up to a third between them).
set(VENDOR_EMULATED_COSTS
  inkora_engine_test=245
  navfusion_itinerary_test=219
  navfusion_town_test=128
  appbaselib_crypto_test=85
  inkora_tarvo_test=63
  securekernel_storage_test=50
  navfusion_test=44
  inkora_hwr_test=37
  securekernel_crypto_pk_test=37
  securekernel_app_test=34
  inkora_cursive_test=32
  inkora_dnn_test=17
  vendor_hidlgen_table_test=15
  zlog_test=15
  securekernel_pil_test=14
  keymaster_tz_test=13
  securekernel_crypto_engine_test=13
  securekernel_secboot_test=13
  serial_hal_test=11
  securekernel_boot_test=8
  securekernel_crypto_machine_test=8)

# In an emulated build, the COST of CTest test <test> from its entry in
# VENDOR_EMULATED_COSTS (ENTRY: another entry's name, such as the program
# of a shard; SHARDS: the entry's figure is split among that many tests).
function(vendor_emulated_cost test)
  cmake_parse_arguments(C "" "ENTRY;SHARDS" "" ${ARGN})
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  if(NOT C_ENTRY)
    set(C_ENTRY ${test})
  endif()
  if(NOT C_SHARDS)
    set(C_SHARDS 1)
  endif()
  foreach(entry IN LISTS VENDOR_EMULATED_COSTS)
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} name)
    if(name STREQUAL C_ENTRY)
      math(EXPR at "${at} + 1")
      string(SUBSTRING "${entry}" ${at} -1 seconds)
      math(EXPR cost "${seconds} / ${C_SHARDS}")
      set_tests_properties(${test} PROPERTIES COST ${cost})
      set_property(GLOBAL APPEND PROPERTY VENDOR_EMULATED_COSTS_USED ${name})
    endif()
  endforeach()
endfunction()

# Stops the configuration of an emulated build when an entry of
# VENDOR_EMULATED_COSTS names no test (renamed, removed, misspelt).
function(vendor_emulated_costs_check)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  get_property(used GLOBAL PROPERTY VENDOR_EMULATED_COSTS_USED)
  foreach(entry IN LISTS VENDOR_EMULATED_COSTS)
    string(REGEX REPLACE "=.*" "" name "${entry}")
    if(NOT name IN_LIST used)
      message(FATAL_ERROR "VENDOR_EMULATED_COSTS: ${entry} names no test of this build")
    endif()
  endforeach()
endfunction()

#   SHARDS n: the binary runs as n CTest tests, each one GoogleTest shard,
#   so that a long binary runs on several cores.
function(vendor_test name)
  cmake_parse_arguments(T "" "SHARDS" "LABELS;SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${T_INCLUDES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${VENDOR_TEST_UNITY_BATCH})
  vendor_warnings(${name})
  # In the sanitizer builds the test code itself is compiled without
  # optimisation: the sanitizers check it all the same, the code under test
  # keeps its flags, and the test sources (assertion macros, tables of cases)
  # compile in 10 to 40% less time. The same in a cross build (the arm64
  # stage): its test sources compile in about a third less time than at
  # -O2, and the emulated tests spend their time in the code under test and
  # its libraries, not in the test code.
  if(VENDOR_SANITIZE OR VENDOR_TSAN OR CMAKE_CROSSCOMPILING)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  vendor_test_pch(${name})
  # One CTest test per binary: process start-up under the sanitizers costs
  # more than most tests, and CI runs on two cores.
  set(command ${name})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    vendor_emulated_command(${name} command)
  endif()
  # Each test writes GoogleTest's report to Testing/gtest/<test>.xml, where
  # the summary of scripts/test.sh finds the cases skipped inside it.
  set(report ${CMAKE_BINARY_DIR}/Testing/gtest)
  if(NOT T_SHARDS OR T_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${command} --gtest_brief=1 --gtest_output=xml:${report}/${name}.xml)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
    vendor_emulated_cost(${name})
    return()
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}_shard${i} COMMAND ${command} --gtest_brief=1
      --gtest_output=xml:${report}/${name}_shard${i}.xml)
    set_tests_properties(${name}_shard${i} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}")
    vendor_emulated_cost(${name}_shard${i} ENTRY ${name} SHARDS ${T_SHARDS})
  endforeach()
endfunction()

# ThreadSanitizer run of tests that exercise several threads. Only in a build
# configured with VENDOR_TSAN=ON (where every target is compiled with
# -fsanitize=thread); the target vendor_tsan_tests builds them all and the
# label "tsan" selects them. The same sources normally also run under ASan
# through vendor_test.
add_custom_target(vendor_tsan_tests)
function(vendor_tsan_test name)
  if(NOT VENDOR_TSAN)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LABELS;SOURCES;LIBS;INCLUDES" ${ARGN})
  vendor_test(${name} LABELS tsan ${T_LABELS} SOURCES ${T_SOURCES} LIBS ${T_LIBS} INCLUDES ${T_INCLUDES})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
  add_dependencies(vendor_tsan_tests ${name})
endfunction()

# Compiles Java sources (test classes and the stand-ins of the Java services)
# and runs the named JUnit class on a JVM that loads the native libraries.
find_file(VENDOR_JUNIT4_JAR NAMES junit4.jar PATHS /usr/share/java NO_DEFAULT_PATH)
find_file(VENDOR_HAMCREST_JAR NAMES hamcrest-core.jar hamcrest.jar PATHS /usr/share/java NO_DEFAULT_PATH)

function(vendor_java_test name)
  cmake_parse_arguments(T "" "MAIN" "LABELS;SOURCES;NATIVE_TARGETS;PRELOAD" ${ARGN})
  # The JVM of the machine cannot load the target's libraries.
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  if(NOT Java_JAVAC_EXECUTABLE OR NOT VENDOR_JUNIT4_JAR)
    message(WARNING "Java test ${name} skipped: javac or junit4.jar missing")
    return()
  endif()
  set(classes ${CMAKE_CURRENT_BINARY_DIR}/${name}.classes)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.stamp)
  set(cp ${VENDOR_JUNIT4_JAR}:${VENDOR_HAMCREST_JAR})
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${classes}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${classes}
    COMMAND ${Java_JAVAC_EXECUTABLE} -Xlint:all -Werror -d ${classes} -cp ${cp} ${T_SOURCES}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${T_SOURCES}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "javac ${name}")
  add_custom_target(${name} ALL DEPENDS ${stamp} ${T_NATIVE_TARGETS})
  set(libpath "")
  foreach(t IN LISTS T_NATIVE_TARGETS)
    list(APPEND libpath $<TARGET_FILE_DIR:${t}>)
  endforeach()
  list(JOIN libpath ":" libpath)
  add_test(NAME ${name}
    COMMAND ${Java_JAVA_EXECUTABLE} -Xcheck:jni -Djava.library.path=${libpath}
            -cp ${classes}:${cp} org.junit.runner.JUnitCore ${T_MAIN})
  set(env "LD_LIBRARY_PATH=${libpath}")
  # PRELOAD: test libraries that stand in for functions of the libraries
  # under test (an allocator that refuses to order), loaded ahead of them
  # and of the sanitizer runtime, whose own check of that order is then off.
  set(preload "")
  foreach(t IN LISTS T_PRELOAD)
    list(APPEND preload $<TARGET_FILE:${t}>)
  endforeach()
  set(asan_order "")
  if(preload)
    set(asan_order ":verify_asan_link_order=0")
  endif()
  if(VENDOR_SANITIZE)
    # The JVM itself is not instrumented: preload the sanitizer runtimes and
    # leave SIGSEGV to the JVM, which uses it for its own purposes.
    # GCC keeps the two runtimes apart; clang's shared AddressSanitizer
    # runtime carries UndefinedBehaviorSanitizer's too.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                      OUTPUT_VARIABLE runtimes OUTPUT_STRIP_TRAILING_WHITESPACE)
    else()
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                      OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
                      OUTPUT_VARIABLE ubsan OUTPUT_STRIP_TRAILING_WHITESPACE)
      set(runtimes "${asan}:${ubsan}")
    endif()
    list(APPEND preload ${runtimes})
    list(APPEND env
      "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:use_sigaltstack=0${asan_order}")
  endif()
  if(preload)
    list(JOIN preload ":" preload)
    list(APPEND env "LD_PRELOAD=${preload}")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300
                       ENVIRONMENT "${env}")
endfunction()

# libFuzzer target built with clang (when installed) and run for a bounded
# time as a CTest test. The fuzzer compiles every source it needs itself,
# because clang's sanitizer runtime cannot share a process with gcc's.
#   vendor_fuzz_test(<name> LABELS ... SOURCES ... [ALONE ...] [INCLUDES ...]
#                    [OBJECTS set...] [LINK ...] [DEFINES ...] [SECONDS n] [CORPUS dir])
# The first source (the fuzz entry point) and the ALONE sources are compiled
# on their own; the others in unity batches of eight files, so
# their file-local names must not clash within the batch (ALONE takes a
# source out of the batches). OBJECTS names sets of vendor_fuzz_objects.
#   vendor_fuzz_objects(<set> SOURCES ... [INCLUDES ...])
# Sources that the fuzzers of several folders link (the host's log and
# properties, the engine's base files, the interface transport), compiled
# with clang once for all of them, in batches of their own.
find_program(VENDOR_CLANGXX NAMES clang++ clang++-14)
# One libFuzzer object of vendor_fuzz_test (uses its args; appends to objs).
macro(_vendor_fuzz_object obj src what)
  get_property(made DIRECTORY PROPERTY VENDOR_FUZZ_OBJECTS)
  if(NOT ${obj} IN_LIST made)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${VENDOR_CLANGXX} ${args} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${ARGN}
      DEPFILE ${obj}.d
      COMMENT "clang++ libFuzzer object ${what}"
      VERBATIM)
    set_property(DIRECTORY APPEND PROPERTY VENDOR_FUZZ_OBJECTS ${obj})
  endif()
  list(APPEND objs ${obj})
endmacro()

# The compile flags of libFuzzer objects into args, and dir, the folder of
# objects for those flags (uses T_INCLUDES and T_DEFINES).
macro(_vendor_fuzz_args)
  # Line tables are enough for the sanitizers' reports and cost far less to
  # compile than full debug information.
  set(args -std=c++20 -gline-tables-only -O1 -fsanitize=fuzzer-no-link,address,undefined
           -fno-sanitize-recover=all -I${PROJECT_SOURCE_DIR})
  foreach(i IN LISTS T_INCLUDES)
    list(APPEND args -I${i})
  endforeach()
  foreach(d IN LISTS T_DEFINES)
    list(APPEND args -D${d})
  endforeach()
  string(SHA1 flags_id "${args}")
  string(SUBSTRING ${flags_id} 0 10 flags_id)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz_objects/${flags_id})
endmacro()

# The sources of the list named by batch_var in unity batches of eight,
# each its own object (uses args and dir; appends to objs).
macro(_vendor_fuzz_batches batch_var)
  list(LENGTH ${batch_var} n)
  while(n GREATER 0)
    set(part "")
    set(rels "")
    set(content "/* Unity batch of libFuzzer sources, generated by CMake. */\n")
    foreach(i RANGE 1 8)
      if(n EQUAL 0)
        break()
      endif()
      list(POP_FRONT ${batch_var} s)
      math(EXPR n "${n} - 1")
      list(APPEND part ${s})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${s})
      list(APPEND rels ${rel})
      string(APPEND content "#include \"${s}\"\n")
    endforeach()
    string(SHA1 part_id "${part}")
    string(SUBSTRING ${part_id} 0 10 part_id)
    set(unity ${dir}/unity_${part_id}.cpp)
    get_property(made DIRECTORY PROPERTY VENDOR_FUZZ_OBJECTS)
    if(NOT ${dir}/unity_${part_id}.o IN_LIST made)
      file(GENERATE OUTPUT ${unity} CONTENT "${content}")
    endif()
    list(JOIN rels " " rels)
    _vendor_fuzz_object(${dir}/unity_${part_id}.o ${unity} "${rels}" ${part} ${unity})
  endwhile()
endmacro()

function(vendor_fuzz_objects set)
  cmake_parse_arguments(T "" "" "SOURCES;INCLUDES" ${ARGN})
  if(CMAKE_CROSSCOMPILING OR NOT VENDOR_CLANGXX)
    return()
  endif()
  _vendor_fuzz_args()
  set(objs "")
  set(batch "")
  foreach(s IN LISTS T_SOURCES)
    get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(VENDOR_UNITY_BUILD)
      list(APPEND batch ${abs})
    else()
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
      string(REGEX REPLACE "[^A-Za-z0-9_.]" "_" flat ${rel})
      _vendor_fuzz_object(${dir}/${flat}.o ${abs} "${rel}" ${abs})
    endif()
  endforeach()
  _vendor_fuzz_batches(batch)
  add_custom_target(${set} DEPENDS ${objs})
  set_property(GLOBAL PROPERTY VENDOR_FUZZ_SET_${set} ${objs})
endfunction()

function(vendor_fuzz_test name)
  cmake_parse_arguments(T "" "SECONDS;CORPUS" "LABELS;SOURCES;ALONE;INCLUDES;OBJECTS;LINK;DEFINES" ${ARGN})
  # Fuzzers are built by the machine's clang for the machine (the host
  # build runs them).
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  if(NOT VENDOR_CLANGXX)
    message(STATUS "Fuzz test ${name} skipped: clang++ not found")
    return()
  endif()
  if(NOT T_SECONDS)
    set(T_SECONDS 10)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  # Units of compilation: the entry point, each ALONE source, and batches of
  # the other sources. Clang spends much of the time of these small
  # instrumented files in parsing the same headers again: a batch of eight
  # costs about 60% of its files compiled one by one (larger batches cost
  # more again: 23 HIDL sources in one unit took a third longer than in
  # three). Each unit is compiled to its own object, so that the objects
  # build in parallel and a unit that several fuzzers of one folder compile
  # with the same flags (a source, or the same batch of shared sources) is
  # compiled once.
  _vendor_fuzz_args()
  set(abs_alone "")
  foreach(s IN LISTS T_ALONE)
    get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND abs_alone ${abs})
  endforeach()
  set(objs "")
  set(batch "")
  set(first TRUE)
  foreach(s IN LISTS T_SOURCES)
    get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(first OR abs IN_LIST abs_alone OR NOT VENDOR_UNITY_BUILD)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
      string(REGEX REPLACE "[^A-Za-z0-9_.]" "_" flat ${rel})
      _vendor_fuzz_object(${dir}/${flat}.o ${abs} "${rel}" ${abs})
    else()
      list(APPEND batch ${abs})
    endif()
    set(first FALSE)
  endforeach()
  _vendor_fuzz_batches(batch)
  foreach(set IN LISTS T_OBJECTS)
    if(NOT TARGET ${set})
      message(FATAL_ERROR "vendor_fuzz_test(${name}): no set of fuzz objects ${set}")
    endif()
    get_property(set_objs GLOBAL PROPERTY VENDOR_FUZZ_SET_${set})
    list(APPEND objs ${set_objs})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${VENDOR_CLANGXX} -fsanitize=fuzzer,address,undefined ${VENDOR_LINKER_FLAG} ${objs} -o ${out} ${T_LINK}
    DEPENDS ${objs}
    COMMENT "clang++ libFuzzer ${name}"
    VERBATIM)
  add_custom_target(${name}_build ALL DEPENDS ${out})
  if(T_OBJECTS)
    add_dependencies(${name}_build ${T_OBJECTS})
  endif()
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  set(seed "")
  if(T_CORPUS)
    get_filename_component(seed ${T_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            ${out} -max_total_time=${T_SECONDS} -rss_limit_mb=2048 -timeout=10
            ${corpus} ${seed})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 120)
  file(MAKE_DIRECTORY ${corpus})
endfunction()

# Called once at the end of the top-level CMakeLists. Every executable that
# links Google Benchmark joins the target vendor_benchmarks. Benchmarks are run
# from a release build; in the sanitizer builds and the cross build they are
# left out of the default build (the suite does not run them) and built on
# request with --target vendor_benchmarks.
function(vendor_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vendor_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(vendor_finalize)
  vendor_emulated_costs_check()
  add_custom_target(vendor_benchmarks)
  vendor_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    if("benchmark::benchmark" IN_LIST libs OR "benchmark::benchmark_main" IN_LIST libs)
      add_dependencies(vendor_benchmarks ${t})
      if(VENDOR_SANITIZE OR VENDOR_TSAN OR CMAKE_CROSSCOMPILING)
        set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL TRUE)
      endif()
    endif()
  endforeach()
endfunction()

# The compiler arguments with which hidl/tools/hidlgen.py preprocesses the
# headers the generated code includes (-dM -E lists their macros, and a name
# of a description that one of them would replace is refused): the build's
# C++ compiler with the toolchain's target and sysroot, the build's flags and
# language standard, and the options, definitions and include folders of
# <target>, the target that compiles the generated sources (its own and
# those it takes from the libraries it links). Each argument is written
# --cxx-arg=<argument>; <separator> parts the arguments of one list-valued
# property (a list separator, $<SEMICOLON>, on a command line).
function(vendor_hidlgen_compiler out target separator)
  set(args --cxx=${CMAKE_CXX_COMPILER})
  set(line "")
  if(CMAKE_CXX_COMPILER_TARGET AND CMAKE_CXX_COMPILE_OPTIONS_TARGET)
    string(APPEND line " ${CMAKE_CXX_COMPILE_OPTIONS_TARGET}${CMAKE_CXX_COMPILER_TARGET}")
  endif()
  set(sysroot ${CMAKE_SYSROOT})
  if(CMAKE_SYSROOT_COMPILE)
    set(sysroot ${CMAKE_SYSROOT_COMPILE})
  endif()
  if(sysroot AND CMAKE_CXX_COMPILE_OPTIONS_SYSROOT)
    string(APPEND line " ${CMAKE_CXX_COMPILE_OPTIONS_SYSROOT}${sysroot}")
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags UNIX_COMMAND "${line} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  if(CMAKE_CXX_EXTENSIONS)
    list(APPEND flags ${CMAKE_CXX${CMAKE_CXX_STANDARD}_EXTENSION_COMPILE_OPTION})
  else()
    list(APPEND flags ${CMAKE_CXX${CMAKE_CXX_STANDARD}_STANDARD_COMPILE_OPTION})
  endif()
  foreach(f IN LISTS flags)
    list(APPEND args --cxx-arg=${f})
  endforeach()
  # Empty entries (of options that hold for other configurations) dropped.
  foreach(prop_flag COMPILE_OPTIONS= COMPILE_DEFINITIONS=-D INCLUDE_DIRECTORIES=-I)
    string(REGEX REPLACE "=.*" "" prop ${prop_flag})
    string(REGEX REPLACE "^[^=]*=" "" flag ${prop_flag})
    set(value "$<FILTER:$<TARGET_PROPERTY:${target},${prop}>,EXCLUDE,^$>")
    list(APPEND args "$<$<BOOL:${value}>:--cxx-arg=${flag}$<JOIN:${value},${separator}--cxx-arg=${flag}>>")
  endforeach()
  set(${out} ${args} PARENT_SCOPE)
endfunction()

# Interface headers and sources of one HIDL package generated at build time
# from its descriptions by hidl/tools/hidlgen.py (see its usage):
#   vendor_hidlgen(<prefix> ROOT <descriptions root> PACKAGE <package path under the root>
#                  UNITS <header>:<IName>[,<IName>...]... SUPPORT <macro>=<include>
#                  TRANSPORT <include>=<namespace> TARGET <target> OUT <dir>
#                  [FOREIGN <pkg@ver>=<include>...] [CODES <recorded transaction codes>])
# sets <prefix>_SOURCES, <prefix>_HEADERS and <prefix>_INCLUDE (the folder of
# the generated headers), and the target <prefix>_headers that makes them.
# TARGET names the target that compiles the generated sources: the generator
# preprocesses the headers they include with its flags and include folders.
function(vendor_hidlgen prefix)
  cmake_parse_arguments(G "" "ROOT;PACKAGE;SUPPORT;TRANSPORT;CODES;TARGET;OUT" "UNITS;FOREIGN" ${ARGN})
  if(NOT G_TARGET)
    message(FATAL_ERROR "vendor_hidlgen(${prefix}): no TARGET")
  endif()
  set(pkg_dir ${G_ROOT}/${G_PACKAGE})
  set(inc_dir ${G_OUT}/include/${G_PACKAGE})
  set(sources ${G_OUT}/types.cpp ${G_OUT}/registration.cpp)
  set(headers ${inc_dir}/types.h)
  vendor_hidlgen_compiler(compiler ${G_TARGET} "$<SEMICOLON>")
  set(args -I ${G_ROOT} --package-dir ${pkg_dir} --support ${G_SUPPORT} --transport ${G_TRANSPORT}
           --out-dir ${G_OUT} ${compiler})
  foreach(u IN LISTS G_UNITS)
    string(REGEX REPLACE "^([^:]*):.*$" "\\1" h ${u})
    list(APPEND sources ${G_OUT}/${h}.cpp)
    list(APPEND headers ${inc_dir}/${h}.h)
    list(APPEND args --unit ${u})
  endforeach()
  foreach(f IN LISTS G_FOREIGN)
    list(APPEND args --foreign ${f})
  endforeach()
  set(deps ${PROJECT_SOURCE_DIR}/hidl/tools/hidlgen.py)
  if(G_CODES)
    list(APPEND args --codes ${G_CODES})
    list(APPEND deps ${G_CODES})
  endif()
  # A description may name the package types and its parents' descriptions.
  file(GLOB_RECURSE hal_files CONFIGURE_DEPENDS ${G_ROOT}/*.hal)
  add_custom_command(OUTPUT ${sources} ${headers}
    COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/hidl/tools/hidlgen.py ${args}
    DEPENDS ${deps} ${hal_files}
    COMMENT "Generating the interfaces of ${G_PACKAGE}" VERBATIM COMMAND_EXPAND_LISTS)
  add_custom_target(${prefix}_headers DEPENDS ${headers})
  set(${prefix}_SOURCES ${sources} PARENT_SCOPE)
  set(${prefix}_HEADERS ${headers} PARENT_SCOPE)
  set(${prefix}_INCLUDE ${G_OUT}/include PARENT_SCOPE)
endfunction()

# The interfaces of one package in the binding of the interface libraries
# (FORM library) or of the outside packages they extend (FORM outside),
# generated at build time by hidl/tools/hidlgen.py from the descriptions
# under ROOTS (the package's root first; the others hold its parents):
#   vendor_hidlgen_binding(<prefix> FORM library|outside ROOTS <root>... PACKAGE <package path>
#                          [INTERFACES <IName>...] HASHES <table>... [CODES <recorded codes>]
#                          [TEMPLATES <package>@<version>] [VIRTUAL_PARENT <IName>...]
#                          [OFFSET_TYPE <type>] [ALIASES <name>=<target>...] [NO_HOOKS]
#                          [REQUESTING_SID] TARGET <target> OUT <dir>)
# One header and one source per interface, types.h/types.cpp when the
# package has a types.hal, the registration in the library form, and the
# shared templates' <Name>Methods_impl.h when TEMPLATES names the package
# itself. Sets <prefix>_SOURCES, <prefix>_HEADERS, <prefix>_INCLUDE and the
# target <prefix>_headers. TARGET names the target that compiles the
# generated sources, as for vendor_hidlgen.
function(vendor_hidlgen_binding prefix)
  cmake_parse_arguments(G "NO_HOOKS;REQUESTING_SID" "FORM;PACKAGE;CODES;TEMPLATES;OFFSET_TYPE;TARGET;OUT"
                        "ROOTS;INTERFACES;HASHES;VIRTUAL_PARENT;ALIASES" ${ARGN})
  if(NOT G_TARGET)
    message(FATAL_ERROR "vendor_hidlgen_binding(${prefix}): no TARGET")
  endif()
  list(GET G_ROOTS 0 own_root)
  set(pkg_dir ${own_root}/${G_PACKAGE})
  set(inc_dir ${G_OUT}/include/${G_PACKAGE})
  set(sources "")
  set(headers "")
  vendor_hidlgen_compiler(compiler ${G_TARGET} "$<SEMICOLON>")
  set(args --form ${G_FORM} --package-dir ${pkg_dir} --out-dir ${G_OUT} ${compiler})
  foreach(r IN LISTS G_ROOTS)
    list(APPEND args -I ${r})
  endforeach()
  if(EXISTS ${pkg_dir}/types.hal)
    list(APPEND sources ${G_OUT}/types.cpp)
    list(APPEND headers ${inc_dir}/types.h)
  endif()
  if(G_FORM STREQUAL "library")
    list(APPEND sources ${G_OUT}/registration.cpp)
  endif()
  string(REPLACE "/" "." pkg_name ${G_PACKAGE})
  string(REGEX REPLACE "\\.([0-9]+\\.[0-9]+)$" "@\\1" pkg_name ${pkg_name})
  foreach(i IN LISTS G_INTERFACES)
    list(APPEND sources ${G_OUT}/${i}.cpp)
    list(APPEND headers ${inc_dir}/${i}.h)
    list(APPEND args --unit ${i}:${i})
    if(G_TEMPLATES STREQUAL pkg_name)
      string(SUBSTRING ${i} 1 -1 name)
      list(APPEND headers ${inc_dir}/${name}Methods_impl.h)
    endif()
  endforeach()
  set(deps ${PROJECT_SOURCE_DIR}/hidl/tools/hidlgen.py ${PROJECT_SOURCE_DIR}/hidl/tools/hidlgen_binding.py)
  foreach(h IN LISTS G_HASHES)
    list(APPEND args --hashes ${h})
    list(APPEND deps ${h})
  endforeach()
  if(G_CODES)
    list(APPEND args --codes ${G_CODES})
    list(APPEND deps ${G_CODES})
  endif()
  if(G_TEMPLATES)
    list(APPEND args --templates ${G_TEMPLATES})
  endif()
  foreach(v IN LISTS G_VIRTUAL_PARENT)
    list(APPEND args --virtual-parent ${v})
  endforeach()
  foreach(v IN LISTS G_ALIASES)
    list(APPEND args --alias ${v})
  endforeach()
  if(G_NO_HOOKS)
    list(APPEND args --no-hooks)
  endif()
  if(G_REQUESTING_SID)
    list(APPEND args --requesting-sid)
  endif()
  if(G_OFFSET_TYPE)
    list(APPEND args --offset-type ${G_OFFSET_TYPE})
  endif()
  set(hal_files "")
  foreach(r IN LISTS G_ROOTS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${r}/*.hal)
    list(APPEND hal_files ${found})
  endforeach()
  add_custom_command(OUTPUT ${sources} ${headers}
    COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/hidl/tools/hidlgen.py ${args}
    DEPENDS ${deps} ${hal_files}
    COMMENT "Generating the interfaces of ${pkg_name}" VERBATIM COMMAND_EXPAND_LISTS)
  add_custom_target(${prefix}_headers DEPENDS ${headers})
  set(${prefix}_SOURCES ${sources} PARENT_SCOPE)
  set(${prefix}_HEADERS ${headers} PARENT_SCOPE)
  set(${prefix}_INCLUDE ${G_OUT}/include PARENT_SCOPE)
endfunction()
