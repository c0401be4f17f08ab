# The registry store copies access lists onto rewritten values files.
find_library(GREENHOLLOW_ACL_LIBRARY acl REQUIRED)
find_path(GREENHOLLOW_ACL_INCLUDE sys/acl.h REQUIRED)
target_link_libraries(GreenhollowPlatform PUBLIC ${GREENHOLLOW_ACL_LIBRARY})
