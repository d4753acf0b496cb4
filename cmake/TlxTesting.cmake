# Test, benchmark and fuzzer registration shared by every module.
#
#   tlx_add_unit_test(NAME SOURCES a.cpp ... LIBS lib ... [LABELS ...])
#       A GoogleTest program, labelled "unit": it runs in the normal and in the
#       sanitizer build.  Unit tests need no server and no display.
#   tlx_add_test(NAME SOURCES ... LIBS ... [LABELS ...] [POSTGRES] [ENV K=V ...])
#       An integration or end-to-end GoogleTest program.  POSTGRES makes it
#       require the test server fixture (tests/pg) and passes TLX_TEST_PG_INFO,
#       the file that holds the connection string.
#   tlx_add_bench(NAME SOURCES ... LIBS ...)
#       A benchmark program (never a test); target "benchmarks" builds all.
#   tlx_add_fuzzer(NAME SOURCES ... LIBS ... [CORPUS dir ...] [SECONDS n])
#       A libFuzzer target, built only with TLX_FUZZ; a test labelled "fuzz"
#       runs it for a bounded time over a copy of its seed corpus.

include_guard(GLOBAL)
find_package(GTest REQUIRED)
include(GoogleTest)

if(NOT TARGET benchmarks)
  add_custom_target(benchmarks)
endif()
if(NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()

set(TLX_PG_INFO_FILE ${CMAKE_BINARY_DIR}/pgtest/conninfo)

function(_tlx_gtest name kind)
  cmake_parse_arguments(T "POSTGRES" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(TLX_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(env ${T_ENV} "TLX_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "TLX_BINARY_DIR=${CMAKE_BINARY_DIR}")
  set(labels ${kind} ${T_LABELS})
  set(extra "")
  if(T_POSTGRES)
    list(APPEND env "TLX_TEST_PG_INFO=${TLX_PG_INFO_FILE}")
    list(APPEND labels postgres)
    set(extra "FIXTURES_REQUIRED postgres")
  endif()
  if(TLX_SANITIZE AND NOT kind STREQUAL "unit")
    return()
  endif()
  # gtest_discover_tests flattens list-valued PROPERTIES, so the labels and the
  # environment are set by a script that ctest includes after the discovery.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_props.cmake CONTENT
    "set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\" ENVIRONMENT \"${env}\" ${extra})\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_props.cmake)
endfunction()

function(tlx_add_unit_test name)
  _tlx_gtest(${name} unit ${ARGN})
endfunction()

function(tlx_add_test name)
  _tlx_gtest(${name} integration ${ARGN})
endfunction()

function(tlx_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(TLX_FUZZ OR TLX_SANITIZE)
    return()
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  add_dependencies(benchmarks ${name})
endfunction()

function(tlx_add_fuzzer name)
  cmake_parse_arguments(F "" "SECONDS" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(NOT TLX_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}> -DSECONDS=${F_SECONDS}
                   -DWORK=${CMAKE_BINARY_DIR}/fuzz-work/${name} "-DCORPUS=${F_CORPUS}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
