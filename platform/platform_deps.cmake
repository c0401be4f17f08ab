# The registry store copies access lists onto rewritten values files.
find_library(GREENHOLLOW_ACL_LIBRARY acl REQUIRED)
find_path(GREENHOLLOW_ACL_INCLUDE sys/acl.h REQUIRED)
target_link_libraries(GreenhollowPlatform PUBLIC ${GREENHOLLOW_ACL_LIBRARY})

# The values file codec runs on every registry write (the whole file is parsed
# and rewritten); keep it optimised in debug builds too.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/registry_values.cpp PROPERTIES COMPILE_OPTIONS "-O2")
