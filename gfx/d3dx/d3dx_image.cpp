/*
 * Turns an image file held in memory into a DecodedImage, choosing the decoder by the file's
 * leading bytes. DDS levels are copied as stored, while the other formats are first expanded to
 * 32-bit pixels and meet in SetPicture, which picks the final format. Each decoder fills the
 * caller's image only as its last step, so a refused file leaves the image as it was. Errors
 * travel as false plus an optional text through Fail.
 */
#include "gfx/d3dx/d3dx_image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "formats/image/bmp.h"
#include "formats/image/dds.h"
#include "formats/image/tga.h"

namespace gfx {

namespace {

// Both limits apply: 16384 x 1024 is exactly 2^24 pixels and passes, 16384 x 16384 does not. At 4
// bytes a pixel, the second limit caps a picture at 64 MB.
constexpr UINT kMaxSide = 16384;
constexpr uint64_t kMaxPixels = uint64_t(1) << 24;

// The arguments are 64 bits wide so that the product cannot wrap, and the sides are tested first,
// which keeps it to 2^28 at most.
bool SizeAcceptable(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// Returning false lets a caller report and leave in one statement. error may be null, and then the
// text is dropped.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// One level of 0xAARRGGBB pixels, stored as the bytes B, G, R, A.
void SetPicture(DecodedImage* image, D3DXIMAGE_FILEFORMAT fileFormat, int w, int h,
                const std::vector<uint32_t>& pixels) {
  image->fileFormat = fileFormat;
  image->width = static_cast<UINT>(w);
  image->height = static_cast<UINT>(h);
  // One pixel with alpha below 0xFF is enough to keep the alpha format for the whole picture.
  bool opaque = true;
  for (uint32_t p : pixels) opaque = opaque && (p >> 24) == 0xFF;
  image->format = opaque ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
  image->levels.assign(1, std::vector<uint8_t>(pixels.size() * 4));
  // Copying the words as they lie gives the B, G, R, A order on a little-endian machine:
  // 0xFF102030 becomes 30 20 10 FF.
  std::memcpy(image->levels[0].data(), pixels.data(), pixels.size() * 4);
}

bool DecodeDds(const uint8_t* data, size_t size, DecodedImage* image, std::string* error) {
  formats::DdsHeader header;
  std::string why;
  if (!formats::ReadDdsHeader(data, size, &header, &why)) return Fail(error, why);
  const formats::DdsFormat format = formats::DdsFormatOf(header);
  if (format == formats::DdsFormat::Unknown) return Fail(error, "DDS pixel format unknown");
  if (!SizeAcceptable(header.width, header.height)) return Fail(error, "DDS size out of range");
  // A count of 0 means the file has no mip chain, but the main image is still there.
  const UINT count = header.mipMapCount == 0 ? 1 : header.mipMapCount;
  DecodedImage out;
  out.fileFormat = D3DXIFF_DDS;
  out.width = header.width;
  out.height = header.height;
  // The cast needs each DdsFormat value to equal the matching D3DFORMAT value; a format added
  // there must keep to this.
  out.format = static_cast<D3DFORMAT>(format);
  size_t at = formats::kDdsPixelsOffset;
  for (UINT level = 0; level < count; ++level) {
    const uint32_t w = header.width >> level, h = header.height >> level;
    // A side that reaches 0 before the other counts as 1. An 8 x 2 image has levels 8x2, 4x1, 2x1
    // and 1x1, and a fifth would be 0x0 and is refused. With sides up to 16384 this also ends the
    // loop by level 15, before the shift could reach the width of the type.
    if (w == 0 && h == 0) return Fail(error, "DDS claims more levels than its size has");
    const uint64_t bytes = formats::DdsLevelBytes(format, w ? w : 1, h ? h : 1);
    // Comparing with what remains, instead of adding bytes to at, avoids an overflow. It also
    // keeps at from passing size for the levels that follow.
    if (bytes > size - at) return Fail(error, "DDS image shorter than its levels");
    out.levels.emplace_back(data + at, data + at + bytes);
    at += bytes;
  }
  *image = std::move(out);
  return true;
}

bool DecodePng(const uint8_t* data, size_t size, DecodedImage* image, std::string* error) {
  png_image png;
  // libpng's simplified reader expects the structure zeroed with only the version set before the
  // first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) return Fail(error, std::string("PNG: ") + png.message);
  // Checked between the two read steps, when the size is known but the pixel memory is not yet
  // allocated. The reader holds its own state by now, so leaving here has to free it.
  if (!SizeAcceptable(png.width, png.height)) {
    png_image_free(&png);
    return Fail(error, "PNG size out of range");
  }
  // Makes libpng convert any colour type to B, G, R, A bytes, which a little-endian machine reads
  // as 0xAARRGGBB.
  png.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> pixels(static_cast<size_t>(png.width) * png.height);
  // The row stride of 0 means tightly packed rows. Success frees the reader's state, so the normal
  // path needs no png_image_free.
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    std::string why = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return Fail(error, why);
  }
  SetPicture(image, D3DXIFF_PNG, static_cast<int>(png.width), static_cast<int>(png.height), pixels);
  return true;
}

// manager must stay the first member: libjpeg hands back only a pointer to it, and JpegExit casts
// that to the whole structure.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg does not expect its error exit to return, so this jumps back into RunJpeg. The text is
// formatted first, while the library's error record is still at hand.
void JpegExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  e->manager.format_message(info, e->message);
  std::longjmp(e->jump, 1);
}

// Replaces the default that prints warnings to stderr.
void JpegSilence(j_common_ptr) {}

// The decode itself, with no object that a jump out of the library would
// skip: the pixels go into a vector its caller owns.
bool RunJpeg(const uint8_t* data, size_t size, std::vector<uint8_t>* rgb, UINT* width, UINT* height, char* why) {
  jpeg_decompress_struct info;
  JpegError e;
  // jpeg_std_error fills in every handler, so the two replacements must come after it.
  info.err = jpeg_std_error(&e.manager);
  e.manager.error_exit = JpegExit;
  e.manager.output_message = JpegSilence;
  // Gives 0 when first reached and 1 when JpegExit jumps here. It stands before the first library
  // call on info, so that every later error has a place to land.
  if (setjmp(e.jump)) {
    std::snprintf(why, JMSG_LENGTH_MAX, "%s", e.message);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // The header gives the size before any pixel memory is taken.
  if (!SizeAcceptable(info.image_width, info.image_height)) {
    std::snprintf(why, JMSG_LENGTH_MAX, "size out of range");
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Has to be set after the header is read, which chooses a default, and before decompression
  // starts. Grey files come out as RGB too; a colour space that the library cannot convert ends in
  // JpegExit.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  *width = info.output_width;
  *height = info.output_height;
  rgb->resize(static_cast<size_t>(info.output_width) * info.output_height * 3);
  // jpeg_read_scanlines advances output_scanline itself, so it serves as both the loop counter and
  // the row index.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb->data() + static_cast<size_t>(info.output_scanline) * info.output_width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* image, std::string* error) {
  std::vector<uint8_t> rgb;
  UINT w = 0, h = 0;
  char why[JMSG_LENGTH_MAX] = "";
  if (!RunJpeg(data, size, &rgb, &w, &h, why)) return Fail(error, std::string("JPEG: ") + why);
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  // Bytes 10 20 30 become 0xFF102030. Alpha is always full, so SetPicture gives every JPEG the
  // X8R8G8B8 format.
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = 0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  SetPicture(image, D3DXIFF_JPG, static_cast<int>(w), static_cast<int>(h), pixels);
  return true;
}

// The length test comes first so that memcmp never reads past short data.
bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t n) {
  return size >= n && std::memcmp(data, magic, n) == 0;
}

}  // namespace

// The order matters: formats with a signature are tried first, and TGA last, since it has none at
// its start and can only be judged by whether its header makes sense. Once a signature matches, a
// failed decode is final and no other format is tried.
bool DecodeImage(const uint8_t* data, size_t size, DecodedImage* image, std::string* error) {
  if (!data || size == 0) return Fail(error, "no image data");
  if (StartsWith(data, size, "DDS ", 4)) return DecodeDds(data, size, image, error);
  if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) return DecodePng(data, size, image, error);
  if (StartsWith(data, size, "\xFF\xD8\xFF", 3)) return DecodeJpeg(data, size, image, error);
  std::string why;
  if (StartsWith(data, size, "BM", 2)) {
    formats::BmpImage bmp;
    if (!formats::DecodeBmp(data, size, &bmp, &why)) return Fail(error, why);
    SetPicture(image, D3DXIFF_BMP, bmp.width, bmp.height, bmp.pixels);
    return true;
  }
  formats::TgaHeader header;
  if (!formats::ReadTgaHeader(data, size, &header) || !formats::TgaTypeKnown(header))
    return Fail(error, "not an image file of a known format");
  formats::TgaImage tga;
  if (!formats::DecodeTga(data, size, formats::TgaOptions(), &tga, &why)) return Fail(error, why);
  SetPicture(image, D3DXIFF_TGA, tga.width, tga.height, tga.pixels);
  return true;
}

}  // namespace gfx
