# Shared compile settings of the product, the tests and the helpers.

set(QD7_WARNINGS -Wall -Wextra)
# CI turns warnings into errors, so that none comes back; a developer's
# newer compiler may warn of new things without breaking the build.
if(QD7_WERROR)
  list(APPEND QD7_WARNINGS -Werror)
endif()
# Narrow literals are Shift-JIS bytes in product and test code.
set(QD7_CHARSET -finput-charset=UTF-8 -fexec-charset=CP932)

# Floating point is decided here once for everything: the geometry tests fix
# branch orders and ties by bit pattern, so results must not depend on the
# optimiser. Baseline x86-64 SSE (no -march=native, no FMA), no contraction
# of a*b+c into one rounding, never -ffast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)

# LLVM's linker (Debian's lld, which make deps installs) links the sanitized
# test programs, each with the whole engine archive, in about half the
# time of the default one; without it the default linker is used.
set(QD7_LINKER "lld" CACHE STRING "Linker given to the compiler as -fuse-ld= (empty: the compiler's default)")
if(QD7_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=${QD7_LINKER}" QD7_HAS_LINKER_${QD7_LINKER})
  if(QD7_HAS_LINKER_${QD7_LINKER})
    add_link_options(-fuse-ld=${QD7_LINKER})
  endif()
endif()

if(QD7_SANITIZE)
  set(QD7_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${QD7_SAN_FLAGS})
  add_link_options(${QD7_SAN_FLAGS})
  add_compile_definitions(QD7_SANITIZE=1)
endif()
if(QD7_TSAN)
  set(QD7_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${QD7_TSAN_FLAGS})
  add_link_options(${QD7_TSAN_FLAGS})
endif()

# Unity builds: a target's sources compile in batches of QD7_UNITY_BATCH
# files, new files joining a batch by themselves. Anonymous namespaces and
# file statics of one folder share a batch, so their names must differ
# across the folder's files (a batch of 0 puts each target in one batch,
# which is how a clash anywhere in a folder shows).
option(QD7_UNITY "Compile each target's sources in batches (unity build)" ON)
set(QD7_UNITY_BATCH 8 CACHE STRING "Sources per unity batch; 0 puts each target's sources in one")
# A test program's sources compile in batches of about QD7_TEST_UNITY_KB
# kilobytes of source, cut into equal counts of files: nearly all of a
# batch's time is its own code, not the headers it shares with the others,
# so a large program costs no more in halves, while on two processors a
# program of one 80 s source left one of them idle at the build's end.
# 0 puts each program's sources in one batch.
set(QD7_TEST_UNITY_KB 350 CACHE STRING "Kilobytes of test source per unity batch; 0 puts a program's sources in one")
if(QD7_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QD7_UNITY_BATCH})
  # In a batch every source is an included file, which GCC takes for a
  # header: a class with a member of a file-local type would be warned about
  # in each source that has one.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# Product code: no exceptions, no RTTI needs, warnings clean. It is linked
# into programs, never interposed, so calls between its functions may inline
# although the code is position-independent.
function(qd7_product_target target)
  target_compile_options(${target} PRIVATE ${QD7_WARNINGS} ${QD7_CHARSET} -fno-exceptions -fno-semantic-interposition)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# One object library per folder of a layer.
function(qd7_folder_library name)
  add_library(${name} OBJECT ${ARGN})
  qd7_product_target(${name})
  target_link_libraries(${name} PUBLIC Threads::Threads)
endfunction()

# ctest runs a test program's suites as one process each (each test used
# to be a process of its own); make tsan picks single tests, so it keeps a
# process per test.
option(QD7_TEST_BY_SUITE "One ctest test (and process) per test suite" ON)

# Test executables: same charset, exceptions on, GoogleTest through CTest.
# In the sanitizer build the tests' own sources compile without optimisation
# (the code under test keeps its flags): the checks are instrumented alike,
# and optimising large test bodies under the sanitizers costs most of the
# build. The standard, GoogleTest and GoogleMock headers are precompiled
# once, in qd7_test_pch, and every test program reuses them.
find_package(GTest QUIET)
function(qd7_test_settings target)
  target_compile_options(${target} PRIVATE ${QD7_WARNINGS} ${QD7_CHARSET})
  if(QD7_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  # A test program is one large source: GCC's collector, which by default
  # starts once the compiler's heap passes 128 MB, would run again and again
  # (a tenth of the compile); up to 1 GB it need not. About 1.4 GB for the
  # largest program instead of 1.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE --param=ggc-min-heapsize=1048576)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
# The unity batch size of a test program's sources (QD7_TEST_UNITY_KB).
function(qd7_test_batch_size out)
  set(_bytes 0)
  set(_count 0)
  foreach(f IN LISTS ARGN)
    file(SIZE ${f} _size)
    math(EXPR _bytes "${_bytes} + ${_size}")
    math(EXPR _count "${_count} + 1")
  endforeach()
  set(_size 0)
  if(QD7_TEST_UNITY_KB GREATER 0 AND _count GREATER 0)
    math(EXPR _batches "(${_bytes} + ${QD7_TEST_UNITY_KB} * 1024 - 1) / (${QD7_TEST_UNITY_KB} * 1024)")
    if(_batches GREATER 1)
      math(EXPR _size "(${_count} + ${_batches} - 1) / ${_batches}")
    endif()
  endif()
  set(${out} ${_size} PARENT_SCOPE)
endfunction()

function(qd7_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT TARGET qd7_test_pch)
    add_library(qd7_test_pch OBJECT ${PROJECT_SOURCE_DIR}/tests/support/TestPch.cpp)
    qd7_test_settings(qd7_test_pch)
    # Compiled as the programs' sources are (position-independent executable
    # code), or the header would not fit them.
    set_target_properties(qd7_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(qd7_test_pch PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    target_link_libraries(qd7_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(qd7_test_pch PRIVATE
      <gmock/gmock.h> <gtest/gtest.h>
      <algorithm> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
      <functional> <limits> <map> <memory> <random> <set> <sstream> <string> <thread> <vector>)
  endif()
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  qd7_test_settings(${name})
  qd7_test_batch_size(_batch ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${_batch})
  target_precompile_headers(${name} REUSE_FROM qd7_test_pch)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  # Each suite is a process of its own (each test under make tsan). Under
  # the sanitizers a position-independent program applies about a million
  # relocations to their check records at every start, nearly half of a
  # short process's time.
  if(QD7_SANITIZE)
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  # Each test carries its program's name as its label (make tsan picks
  # programs by it). An empty ENVIRONMENT would swallow the next property.
  # ThreadSanitizer runs the scene tests several times slower: a walking
  # scene near 300 s there is not a hung one.
  if(QD7_TSAN)
    set(_props TIMEOUT 900 LABELS ${name})
  else()
    set(_props TIMEOUT 300 LABELS ${name})
  endif()
  if(T_ENV)
    list(APPEND _props ENVIRONMENT "${T_ENV}")
  endif()
  if(QD7_TEST_BY_SUITE)
    qd7_suite_tests(${name} 600 "${T_ENV}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
  endif()
endfunction()

# A ctest test per suite of a test program, found when ctest runs (as
# gtest_discover_tests' PRE_TEST mode does), so that a rebuilt program's new
# tests are seen without configuring again.
function(qd7_suite_tests target timeout env)
  set(_base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  string(CONCAT _content
    "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
    "  if(NOT EXISTS \"${_base}.cmake\" OR\n"
    "     NOT \"${_base}.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
    "     NOT \"${_base}.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n"
    "    set(TEST_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "    set(TEST_TIMEOUT ${timeout})\n"
    "    set(TEST_LABEL [==[${target}]==])\n"
    "    set(TEST_ENVIRONMENT [==[${env}]==])\n"
    "    set(CTEST_FILE [==[${_base}.cmake]==])\n"
    "    include([==[${PROJECT_SOURCE_DIR}/cmake/Qd7SuiteTests.cmake]==])\n"
    "  endif()\n"
    "  include(\"${_base}.cmake\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${_base}_include.cmake" CONTENT "${_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_base}_include.cmake")
endfunction()

# A layer: the object libraries of its folders in one static archive. Programs
# link it whole, so that every static type record registers.
function(qd7_layer name)
  cmake_parse_arguments(L "" "" "FOLDERS;DEPS" ${ARGN})
  set(objs)
  foreach(f IN LISTS L_FOLDERS)
    list(APPEND objs $<TARGET_OBJECTS:${f}>)
  endforeach()
  add_library(${name} STATIC ${objs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPS})
  add_library(${name}_whole INTERFACE)
  target_link_libraries(${name}_whole INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
endfunction()

# Sources of a folder, found again whenever the build runs.
function(qd7_glob out)
  file(GLOB _src CONFIGURE_DEPENDS ${ARGN})
  list(SORT _src)
  set(${out} ${_src} PARENT_SCOPE)
endfunction()
