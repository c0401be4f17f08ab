# Prismor's interfaces (the skinned-mesh records the tree meshes and poly
# objects are made of); Prismor itself is loaded at run time, never linked.
target_link_libraries(Verdanth PUBLIC PrismorInterface)
# The files that touch Prismor's classes are built without the sanitizer's
# dynamic-type checks, which would bind Prismor's type information at link
# time.
set_source_files_properties(poly_object.cpp course_manager_trees.cpp prismor_binding.cpp
  DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
