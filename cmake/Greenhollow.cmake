# Shared build helpers.
include(GoogleTest)

# greenhollow_add_tests(<label> <sources...> [LIBS <libs...>])
# Builds one test binary for a folder and registers its cases with CTest under
# the folder's label, so that `ctest -L <label>` runs just that folder.
function(greenhollow_add_tests label)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(target tests_${label})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${label}
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
