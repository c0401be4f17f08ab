# Every outside package the build uses, found once, each as an imported
# target. Folders link these targets and never look a package up themselves.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
# libpng and libjpeg: the graphics layer's texture loaders decode PNG and JPEG
# files (and the test scene program writes its frame as a PNG).
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)

# GTK 3: only the message box module links it.
pkg_check_modules(GREENHOLLOW_GTK3 REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)
add_library(gtk3::gtk3 ALIAS PkgConfig::GREENHOLLOW_GTK3)

# Access lists (libacl has no CMake or usable pkg-config file of its own).
find_library(GREENHOLLOW_ACL_LIBRARY acl REQUIRED)
find_path(GREENHOLLOW_ACL_INCLUDE sys/acl.h REQUIRED)
add_library(acl::acl UNKNOWN IMPORTED)
set_target_properties(acl::acl PROPERTIES
  IMPORTED_LOCATION ${GREENHOLLOW_ACL_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${GREENHOLLOW_ACL_INCLUDE})

# libsquish: DXT1 compression in the texture tool, and the reference decoder
# of the block-colour tests. Its pkg-config file names a wrong include
# folder, so it is found directly.
find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
find_library(SQUISH_LIBRARY squish REQUIRED)
add_library(squish::squish UNKNOWN IMPORTED)
set_target_properties(squish::squish PROPERTIES
  IMPORTED_LOCATION ${SQUISH_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${SQUISH_INCLUDE_DIR})

# Test-only oracle and benchmark reference of the triangulation; it is slow
# to find, so only the folders that use it call this.
macro(greenhollow_find_cgal)
  if(NOT TARGET CGAL::CGAL)
    find_package(CGAL REQUIRED)
  endif()
endmacro()

# OpenGL 3.3 core and EGL: the graphics layer's OpenGL device (Mesa's llvmpipe in tests).
pkg_check_modules(GREENHOLLOW_GL REQUIRED IMPORTED_TARGET GLOBAL egl opengl)
add_library(gl::gl ALIAS PkgConfig::GREENHOLLOW_GL)

if(GREENHOLLOW_BENCH)
  find_package(benchmark REQUIRED)
  # The drawing benchmark's reference: OpenGL ES 2 through EGL (Mesa's llvmpipe, headless).
  pkg_check_modules(GREENHOLLOW_GLES REQUIRED IMPORTED_TARGET GLOBAL egl glesv2)
  add_library(gles::gles ALIAS PkgConfig::GREENHOLLOW_GLES)
endif()

# SDL2: the game window, its events and display modes (platform/window).
pkg_check_modules(GREENHOLLOW_SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
add_library(sdl2::sdl2 ALIAS PkgConfig::GREENHOLLOW_SDL2)

# The browser control of the browser host (WebKitGTK), its web-process
# extension interface, and Xlib for the host windows of its tests.
pkg_check_modules(GREENHOLLOW_WEBKIT REQUIRED IMPORTED_TARGET GLOBAL webkit2gtk-4.1)
add_library(webkit::webkit ALIAS PkgConfig::GREENHOLLOW_WEBKIT)
pkg_check_modules(GREENHOLLOW_WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET GLOBAL webkit2gtk-web-extension-4.1)
add_library(webkit::extension ALIAS PkgConfig::GREENHOLLOW_WEBKIT_EXTENSION)
pkg_check_modules(GREENHOLLOW_X11 REQUIRED IMPORTED_TARGET GLOBAL x11)
add_library(x11::x11 ALIAS PkgConfig::GREENHOLLOW_X11)
# XTest: tests press keys and move the pointer on a virtual X server.
pkg_check_modules(GREENHOLLOW_XTST REQUIRED IMPORTED_TARGET GLOBAL xtst)
add_library(x11::xtst ALIAS PkgConfig::GREENHOLLOW_XTST)

# FreeType draws the glyph fonts' characters, fontconfig chooses the face (platform/glyphs).
pkg_check_modules(GREENHOLLOW_FREETYPE REQUIRED IMPORTED_TARGET GLOBAL freetype2)
add_library(freetype::freetype ALIAS PkgConfig::GREENHOLLOW_FREETYPE)
pkg_check_modules(GREENHOLLOW_FONTCONFIG REQUIRED IMPORTED_TARGET GLOBAL fontconfig)
add_library(fontconfig::fontconfig ALIAS PkgConfig::GREENHOLLOW_FONTCONFIG)
