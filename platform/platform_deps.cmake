# The registry store copies access lists onto rewritten values files.
target_link_libraries(GreenhollowPlatform PUBLIC acl::acl)

# The values file codec runs on every registry write (the whole file is parsed
# and rewritten); keep it optimised in debug builds too.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/registry_values.cpp PROPERTIES COMPILE_OPTIONS "-O2")

# The GTK 3 message box and dialogs are a module of their own, loaded at run time by
# desktop_message_box.cpp only when a display is there.
add_library(GreenhollowGtk MODULE ${CMAKE_CURRENT_SOURCE_DIR}/gtk/message_box_gtk.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gtk/dialog_gtk.cpp)
# It lands beside the platform library (CMAKE_LIBRARY_OUTPUT_DIRECTORY), where
# the loader looks for it; libraries that show message boxes depend on it.
set_target_properties(GreenhollowGtk PROPERTIES PREFIX "lib" CXX_VISIBILITY_PRESET hidden)
target_link_libraries(GreenhollowGtk PRIVATE GreenhollowPlatform gtk3::gtk3)

# The game window over SDL2: a shared library of its own, so that the window
# list and message queue exist once, and only the 3D library loads SDL.
add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/window)
