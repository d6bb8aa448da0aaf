# Our own targets build with warnings on; qdb_target() applies the house flags.
function(qdb_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# A unit test binary beside the code it tests, registered with CTest. The
# target unit_tests builds them all; `all` builds none, so that a tree whose
# unit tests run elsewhere (`make test` runs them in the sanitizer tree)
# builds only the programs and fixtures its other tests need.
function(qdb_unit_test name)
  if(NOT QDB_TESTS OR WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  add_dependencies(unit_tests ${name})
  qdb_target(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  # Listed when linked, so that ctest can run other tests of the tree while
  # this one is still being built. The longest take a minute under the
  # sanitizers in a loaded `make test`.
  gtest_discover_tests(${name} DISCOVERY_MODE POST_BUILD PROPERTIES LABELS unit TIMEOUT 180)
endfunction()
