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

# Test executables: same charset, exceptions on, GoogleTest through CTest.
find_package(GTest QUIET)
function(qd7_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_compile_options(${name} PRIVATE ${QD7_WARNINGS} ${QD7_CHARSET})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  # Each test carries its program's name as its label (make tsan picks
  # programs by it). An empty ENVIRONMENT would swallow the next property.
  set(_props TIMEOUT 300 LABELS ${name})
  if(T_ENV)
    list(APPEND _props ENVIRONMENT "${T_ENV}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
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
