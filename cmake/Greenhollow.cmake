# Shared build helpers.
include(GoogleTest)

# greenhollow_add_tests(<label> [NAME <target>] <sources...> [LIBS <libs...>])
# Builds a test binary and registers its cases with CTest under the folder's
# label, so that `ctest -L <label>` runs just that folder. NAME defaults to
# tests_<label>; subfolders of one deliverable pass their own NAME.
function(greenhollow_add_tests label)
  cmake_parse_arguments(ARG "" "NAME" "LIBS" ${ARGN})
  if(ARG_NAME)
    set(target ${ARG_NAME})
  else()
    set(target tests_${label})
  endif()
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${label}
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# greenhollow_add_subfolders(): adds every direct subfolder that has a
# CMakeLists.txt, in name order. Lets parallel work add folders without
# touching a shared list.
function(greenhollow_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
