# Shared build helpers.
include(GoogleTest)

# greenhollow_add_tests(<label> [NAME <target>] <sources...> [LIBS <libs...>])
# Builds a test binary and registers its cases with CTest under the folder's
# label, so that `ctest -L <label>` runs just that folder. NAME defaults to
# tests_<label>; subfolders of one deliverable pass their own NAME.
# The desktop libraries (windows, dialogs, input) keep memory for the life of
# the process, which the leak checker is told for every test program.
set(GREENHOLLOW_DESKTOP_TEST_ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/testsupport/desktop_leaks.supp:print_suppressions=0")
# The same as an environment modification, for registrations that set other variables too.
set(GREENHOLLOW_DESKTOP_TEST_ENVIRONMENT_SET
    "LSAN_OPTIONS=set:suppressions=${CMAKE_SOURCE_DIR}/testsupport/desktop_leaks.supp:print_suppressions=0")

function(greenhollow_add_tests label)
  cmake_parse_arguments(ARG "" "NAME" "LIBS" ${ARGN})
  if(ARG_NAME)
    set(target ${ARG_NAME})
  else()
    set(target tests_${label})
  endif()
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${label} ENVIRONMENT "${GREENHOLLOW_DESKTOP_TEST_ENVIRONMENT}"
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

# greenhollow_add_string_table(<target> <file.strings> [MODULE <name>])
# Compiles a string table text file into <target>; when the target is loaded
# its strings join the process-wide resource chain (platform/resources.h)
# under the module name (default: the target's name). The target must link
# GreenhollowPlatform.
#
# Text format, one entry per line, UTF-8:
#   # a comment (also // ...); blank lines are ignored
#   24000 "Greenhollow 2003"
#   0x6177 "Could not read \"%s\".\nRetry?"
#   24952 "Long texts may be given " "in several pieces"
# The id is decimal or 0x hex, 0..65535, each id once. The text is one or more
# double-quoted pieces, joined, with C escapes (\n \t \r \a \b \f \v \\ \" \'
# \? \ooo octal, \xHH hex bytes). Characters are stored in Windows-1252, the
# system's narrow text; a character outside that code page is an error, and
# \x and octal escapes give raw bytes.
function(greenhollow_add_string_table target file)
  cmake_parse_arguments(ARG "" "MODULE" "" ${ARGN})
  if(NOT ARG_MODULE)
    set(ARG_MODULE ${target})
  endif()
  get_filename_component(input ${file} ABSOLUTE)
  get_filename_component(stem ${file} NAME_WE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_strings.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND greenhollow_string_table_compiler ${input} ${output} ${ARG_MODULE}
    DEPENDS ${input} greenhollow_string_table_compiler
    COMMENT "Compiling string table ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
