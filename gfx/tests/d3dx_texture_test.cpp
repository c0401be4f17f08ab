// D3DX texture loading checked against the outside decoders: a PNG and a
// JPEG written here are decoded by libpng and libjpeg directly and must give
// the very pixels of the loaded texture; BMP, TGA and DDS sources, size
// fitting and the mip chain.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "gfx/d3dx/d3dx_texture.h"
#include "gfx/tests/ref_fixture.h"
#include "testsupport/dds_builder.h"
#include "testsupport/file_io.h"
#include "testsupport/image_builders.h"
#include "testsupport/temp_dir.h"

namespace gfx {
namespace {

using Bytes = std::vector<uint8_t>;

// A test pattern that differs by column, row and channel, so swapped axes or channels show up.
// Sums wrap at 256: x = 2, y = 1, c = 3 gives 74 + 11 + 213 = 298, stored as 42.
uint8_t Channel(int x, int y, int c) { return static_cast<uint8_t>((x * 37 + y * 11 + c * 71) & 0xFF); }

// An RGBA PNG of w x h written by libpng.
void WritePng(const std::filesystem::path& path, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The header has to be written before the first row, and png_write_end has to follow the last
  // one.
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) row[x * 4 + c] = Channel(x, y, c);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// The file decoded by libpng's own reader: 0xAARRGGBB, rows from the top.
std::vector<uint32_t> ReadPng(const std::filesystem::path& path, int* w, int* h) {
  FILE* f = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  // Expands palettes and low bit depths to 8-bit channels and cuts 16-bit ones down to 8. It adds
  // no alpha to a plain RGB file, so the 4-byte steps below rely on the RGBA layout WritePng
  // chose.
  png_read_png(png, info, PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16, nullptr);
  *w = static_cast<int>(png_get_image_width(png, info));
  *h = static_cast<int>(png_get_image_height(png, info));
  // The rows belong to the libpng structs and go away with them, so the pixels are copied out
  // before the destroy call.
  png_bytepp rows = png_get_rows(png, info);
  std::vector<uint32_t> out;
  for (int y = 0; y < *h; ++y)
    for (int x = 0; x < *w; ++x) {
      const png_bytep p = rows[y] + x * 4;
      // Reorders the file's R, G, B, A bytes: 1, 2, 3, 4 becomes 0x04010203.
      out.push_back(uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return out;
}

// JPEG is lossy, so the file does not give back the exact Channel values. That is why the test
// compares with what libjpeg decodes and not with the pattern itself.
void WriteJpeg(const std::filesystem::path& path, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  // The error handler must be in place before jpeg_create_compress, which may already report
  // through it. The standard handler ends the process on a fatal error, so no return path is
  // needed here.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, f);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Picks its defaults from in_color_space, so that field has to be set first; the quality comes
  // after, or the defaults would replace it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and gives the row number
  // for the pattern.
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = Channel(x, static_cast<int>(info.next_scanline), c);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(f);
}

std::vector<uint32_t> ReadJpeg(const std::filesystem::path& path, int* w, int* h) {
  FILE* f = std::fopen(path.c_str(), "rb");
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, f);
  jpeg_read_header(&info, TRUE);
  // Set after jpeg_read_header, which fills in the default output colour space, and before
  // jpeg_start_decompress, which acts on it and works out the output size read below.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  *w = static_cast<int>(info.output_width);
  *h = static_cast<int>(info.output_height);
  std::vector<uint8_t> row(static_cast<size_t>(*w) * 3);
  std::vector<uint32_t> out;
  while (info.output_scanline < info.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&info, &r, 1);
    for (int x = 0; x < *w; ++x)
      out.push_back(0xFF000000u | uint32_t(row[x * 3]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3 + 2]);
  }
  // Valid only once all scanlines have been read, which the loop above ensures.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(f);
  return out;
}

// Loads images through D3DX on the reference device and reads the texels back, row by row from the
// top, in the same layout ReadPng and ReadJpeg return, so whole vectors can be compared.
class D3DXTextureTest : public gfx::testing::RefDeviceTest {
 protected:
  // Level `level` of the texture as 0xAARRGGBB.
  std::vector<uint32_t> Pixels(IDirect3DTexture8* texture, UINT level = 0) {
    // The cast holds because the textures come from the fixture's reference device. PixelAt
    // converts from the surface's format, so formats without alpha read as opaque.
    auto* surface = static_cast<RefTexture*>(texture)->Level(level);
    std::vector<uint32_t> out;
    for (UINT y = 0; y < surface->Height(); ++y)
      for (UINT x = 0; x < surface->Width(); ++x) out.push_back(surface->PixelAt(x, y));
    return out;
  }
  // Loads with the image's own size, one level unless told otherwise, no filtering and no colour
  // key, so that nothing but decoding and format conversion can change a pixel.
  HRESULT LoadFile(const std::filesystem::path& path, IDirect3DTexture8** out, D3DXIMAGE_INFO* info = nullptr,
                   D3DFORMAT format = D3DFMT_UNKNOWN, UINT levels = 1) {
    return D3DXCreateTextureFromFileExA(device_.Get(), path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, levels, 0, format,
                                        D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0, info, nullptr, out);
  }
  testsupport::TempDir dir_;
};

TEST_F(D3DXTextureTest, PngAndJpegGiveWhatTheirLibrariesDecode) {
  // The sizes are neither powers of two nor multiples of the 8-pixel JPEG block, so partly filled
  // blocks and any unwanted resizing are covered too.
  WritePng(dir_ / "a.png", 13, 7);
  WriteJpeg(dir_ / "a.jpg", 19, 10);
  for (const char* name : {"a.png", "a.jpg"}) {
    SCOPED_TRACE(name);
    int w = 0, h = 0;
    const std::vector<uint32_t> expected =
        std::string(name) == "a.png" ? ReadPng(dir_ / name, &w, &h) : ReadJpeg(dir_ / name, &w, &h);
    ComPtr<IDirect3DTexture8> texture;
    D3DXIMAGE_INFO info{};
    // The format is fixed to A8R8G8B8 so that the PNG's varying alpha is kept and the JPEG's
    // pixels can be compared as opaque.
    ASSERT_EQ(LoadFile(dir_ / name, texture.Put(), &info, D3DFMT_A8R8G8B8), D3D_OK);
    EXPECT_EQ(info.Width, static_cast<UINT>(w));
    EXPECT_EQ(info.Height, static_cast<UINT>(h));
    EXPECT_EQ(info.ImageFileFormat, std::string(name) == "a.png" ? D3DXIFF_PNG : D3DXIFF_JPG);
    EXPECT_EQ(Pixels(texture.Get()), expected);
  }
}

TEST_F(D3DXTextureTest, BmpTgaAndDdsSourcesAndTheImageFormat) {
  namespace images = testsupport::images;
  // 24-bit BMP pixels are stored blue first: bytes 1, 2, 3 read back as 0xFF030201.
  ASSERT_TRUE(testsupport::WriteFile(dir_ / "a.bmp", images::Bmp(2, 1, 24, false, {}, {{1, 2, 3, 4, 5, 6}})));
  ASSERT_TRUE(testsupport::WriteFile(dir_ / "a.tga", images::Tga(2, 2, 1, 32, {1, 2, 3, 0x80, 4, 5, 6, 0xFF}, {}, 0,
                                                                  "", 8)));
  ComPtr<IDirect3DTexture8> texture;
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(LoadFile(dir_ / "A.BMP", texture.Put(), &info), D3D_OK);  // found whatever the letter case
  EXPECT_EQ(info.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(Pixels(texture.Get()), (std::vector<uint32_t>{0xFF030201, 0xFF060504}));
  ASSERT_EQ(LoadFile(dir_ / "a.tga", texture.Put(), &info), D3D_OK);
  EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(Pixels(texture.Get()), (std::vector<uint32_t>{0x80030201, 0xFF060504}));

  // A DDS into another format, converted.
  const Bytes dds = testsupport::dds::Argb32(2, 1, {0xFFFF0000, 0xFF0000FF});
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_.Get(), dds.data(), static_cast<UINT>(dds.size()), 0, 0, 1, 0,
                                                D3DFMT_R5G6B5, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0,
                                                nullptr, nullptr, texture.Put()),
            D3D_OK);
  // Pure red and blue survive 5:6:5 unchanged, since a full channel of 31 widens back to 255.
  EXPECT_EQ(Pixels(texture.Get()), (std::vector<uint32_t>{0xFFFF0000, 0xFF0000FF}));
  EXPECT_EQ(LoadFile(dir_ / "none.png", texture.Put()), D3DERR_NOTFOUND);
  const Bytes junk(64, 7);
  EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_.Get(), junk.data(), 64, 0, 0, 1, 0, D3DFMT_UNKNOWN,
                                                D3DPOOL_MANAGED, 1, 1, 0, nullptr, nullptr, texture.Put()),
            D3DXERR_INVALIDDATA);
  // The pointer held the DDS texture before; after the failed loads it is empty.
  EXPECT_FALSE(texture);
}

TEST_F(D3DXTextureTest, SizeFitsTheDeviceAndTheChainIsAveraged) {
  // A 4 x 2 image: white left half, black right half.
  const Bytes image = testsupport::dds::Argb32(
      4, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000});
  ComPtr<IDirect3DTexture8> texture;
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_.Get(), image.data(), static_cast<UINT>(image.size()),
                                                D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                texture.Put()),
            D3D_OK);
  // 4 x 2, 2 x 1 and 1 x 1.
  ASSERT_EQ(texture->GetLevelCount(), 3u);
  // Each texel averages a 2 x 2 block lying wholly in one half, so the colours stay pure.
  EXPECT_EQ(Pixels(texture.Get(), 1), (std::vector<uint32_t>{0xFFFFFFFF, 0xFF000000}));
  // White and black average to 127.5, which is rounded up to 128, or 0x80.
  EXPECT_EQ(Pixels(texture.Get(), 2), (std::vector<uint32_t>{0xFF808080}));
  // Explicit size with the colour key: white becomes transparent black.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_.Get(), image.data(), static_cast<UINT>(image.size()), 2, 1, 1,
                                                0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_POINT, 1,
                                                0xFFFFFFFF, nullptr, nullptr, texture.Put()),
            D3D_OK);
  // Point sampling takes one texel from each half. The opaque black does not match the key and
  // stays, while the keyed white keeps its zero alpha in this format.
  EXPECT_EQ(Pixels(texture.Get()), (std::vector<uint32_t>{0x00000000, 0xFF000000}));
}

}  // namespace
}  // namespace gfx
