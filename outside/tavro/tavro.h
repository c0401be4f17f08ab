// The image import and export library's interface: the entry points a host
// resolves by name after loading the library, the table of file and memory
// services the host hands it, and the frame information record.
//
// All file access of the library goes through the host's services: streams
// are the host's file handles (gopen/gwopen), memory that the host frees
// comes from galloc.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The host's services, in this order.
struct TavroCallbacks {
  void* (*gopen)(const char* path);                   // read handle or null
  void* (*gwopen)(const char* path);                  // write handle or null
  int (*gclose)(void* handle);                        // nonzero on success
  int (*gread)(void* handle, void* out, int n);       // bytes read
  int (*gwrite)(void* handle, const void* in, int n); // bytes written
  int (*gseek)(void* handle, int64_t position);       // nonzero on success
  int64_t (*glen)(void* handle);
  int64_t (*gpos)(void* handle);
  void* (*galloc)(int size);                          // null on failure
  int (*gfree)(void* block);                          // nonzero on success
};

// A frame's information record, allocated by the library with galloc and
// freed by the host with gfree. Width, height and bits per pixel lie at byte
// offsets 16, 20 and 24.
struct TavroInfo {
  int32_t format;       // the library's own pixel format tag
  int32_t frame;        // frame number
  int32_t reserved[2];
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int32_t pitch;        // bytes per row of the library's pixel blocks
};
static_assert(offsetof(TavroInfo, width) == 16);
static_assert(offsetof(TavroInfo, height) == 20);
static_assert(offsetof(TavroInfo, bitsPerPixel) == 24);

// Entry point types, by the exported names the host resolves.
typedef int (*TAVRO_init_fn)(void);
typedef int (*TAVRO_restore_fn)(void);
typedef int (*TAVRO_about_fn)(void);
typedef int (*TAVRO_is_fn)(void* stream);
// Opens an image on a stream; returns its number of frames (0 on failure).
typedef int (*TAVRO_open_fn)(void** image, void* stream, const char* name, int flags);
typedef int (*TAVRO_open3_fn)(void** image, void* stream, const char* name);
typedef TavroInfo* (*TAVRO_info_fn)(void* image, int frame);
// Reads a frame's pixels into `pixels`, rows `pitch` bytes apart.
typedef int (*TAVRO_read_fn)(void* image, TavroInfo* info, void* pixels, int pitch);
typedef int (*TAVRO_close_fn)(void* image);
// Opens a writer of the format chosen last by TAVRO_find on a write handle.
typedef int (*TAVRO_wopen_fn)(void** writer, void* handle, const char* name, int flags);
typedef int (*TAVRO_write_fn)(void* writer, TavroInfo* info, const void* pixels, int pitch);
typedef int (*TAVRO_wclose_fn)(void* writer);
typedef void* (*TAVRO_gopenstream_fn)(void* handle, int flags);
// Opens a file as a stream (a read handle of the host); `text` (256
// bytes) receives a description of the stream.
typedef void* (*TAVRO_gopen_fn)(const char* path, char* text);
typedef int (*TAVRO_set_fn)(void* settings);
typedef void* (*TAVRO_get_fn)(void);
// Chooses the output format by file extension; 0 when none matches.
typedef int (*TAVRO_find_fn)(const char* extension, int flags);
typedef int (*TAVRO_count_fn)(void);
typedef int (*TAVRO_freebitmap_fn)(void* bitmap);
typedef int (*TAVRO_loadframe_fn)(void* image, int frame);
typedef int (*TAVRO_installcallbacks64_fn)(const TavroCallbacks* callbacks);
typedef int (*TAVROabout_fn)(void);

}  // extern "C"
