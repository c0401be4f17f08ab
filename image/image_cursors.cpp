// The game's mouse cursors, drawn for this project: ten cursor groups (ids
// 11005-11014) over eleven 32 x 32 images, and an animated busy cursor
// (11015). Stored in the platform's cursor resource layouts: each image a
// hotspot and a monochrome device-independent bitmap (colour mask over
// transparency mask), each group a directory of its images, the animated
// cursor a RIFF "ACON" file of cursor frames.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/resources.h"

namespace {

constexpr uint32_t RT_ANICURSOR = 21;
constexpr int kSize = 32;

// One image: 'B' black, 'W' white, anything else transparent.
struct Picture {
  std::vector<std::string> rows = std::vector<std::string>(kSize, std::string(kSize, ' '));
  int hotX = 0, hotY = 0;
  void Set(int x, int y, char c) {
    if (x >= 0 && y >= 0 && x < kSize && y < kSize) rows[size_t(y)][size_t(x)] = c;
  }
  // A filled white shape with a black border.
  void Fill(const std::function<bool(int, int)>& inside) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        if (!inside(x, y)) continue;
        bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
        Set(x, y, edge ? 'B' : 'W');
      }
  }
};

class Bytes {
 public:
  void U8(uint8_t v) { data.push_back(v); }
  void U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    U16(uint16_t(v));
    U16(uint16_t(v >> 16));
  }
  void Tag(const char* t) {
    for (int i = 0; i < 4; ++i) U8(uint8_t(t[i]));
  }
  void Append(const std::vector<uint8_t>& more) { data.insert(data.end(), more.begin(), more.end()); }
  std::vector<uint8_t> data;
};

// The bitmap part of a cursor image: header, two colours, colour mask and
// transparency mask, rows bottom-up.
std::vector<uint8_t> Bitmap(const Picture& p) {
  Bytes b;
  b.U32(40);
  b.U32(kSize);
  b.U32(kSize * 2);  // both masks
  b.U16(1);
  b.U16(1);
  b.U32(0);
  b.U32(kSize * kSize / 4);
  b.U32(0);
  b.U32(0);
  b.U32(2);
  b.U32(0);
  b.U32(0x00000000);  // black
  b.U32(0x00FFFFFF);  // white
  for (int pass = 0; pass < 2; ++pass)
    for (int y = kSize - 1; y >= 0; --y)
      for (int x = 0; x < kSize; x += 8) {
        uint8_t bits = 0;
        for (int i = 0; i < 8; ++i) {
          char c = p.rows[size_t(y)][size_t(x + i)];
          bool set = pass == 0 ? c == 'W' : (c != 'B' && c != 'W');
          bits = uint8_t(bits | (set ? 0x80 >> i : 0));
        }
        b.U8(bits);
      }
  return b.data;
}

std::vector<uint8_t> CursorImage(const Picture& p) {
  Bytes b;
  b.U16(uint16_t(p.hotX));
  b.U16(uint16_t(p.hotY));
  b.Append(Bitmap(p));
  return b.data;
}

// A cursor file (as the frames of an animated cursor hold).
std::vector<uint8_t> CursorFile(const Picture& p) {
  std::vector<uint8_t> bitmap = Bitmap(p);
  Bytes b;
  b.U16(0);
  b.U16(2);  // cursors
  b.U16(1);
  b.U8(kSize);
  b.U8(kSize);
  b.U8(2);
  b.U8(0);
  b.U16(uint16_t(p.hotX));
  b.U16(uint16_t(p.hotY));
  b.U32(uint32_t(bitmap.size()));
  b.U32(22);  // the image follows this header
  b.Append(bitmap);
  return b.data;
}

Picture Arrow() {
  Picture p;
  // A head that widens down to row 16, and a tail below it.
  p.Fill([](int x, int y) {
    return x >= 0 && y >= 0 && ((y < 17 && x <= y * 2 / 3) || (y >= 14 && y < 24 && x >= 5 && x <= 8));
  });
  return p;
}

Picture Crosshair() {
  Picture p;
  for (int i = 4; i < 28; ++i)
    if (i < 14 || i > 17) {
      p.Set(i, 15, 'B');
      p.Set(i, 16, 'B');
      p.Set(15, i, 'B');
      p.Set(16, i, 'B');
    }
  p.hotX = p.hotY = 15;
  return p;
}

Picture Ring(int radius, int thickness) {
  Picture p;
  p.Fill([=](int x, int y) {
    double d = std::hypot(x - 15.5, y - 15.5);
    return x >= 0 && y >= 0 && x < kSize && y < kSize && d <= radius && d >= radius - thickness;
  });
  p.hotX = p.hotY = 15;
  return p;
}

Picture Bar(bool vertical, bool arrows) {
  Picture p;
  p.Fill([=](int x, int y) {
    int along = vertical ? y : x, across = vertical ? x : y;
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return false;
    if (along >= 10 && along <= 21) return across >= 13 && across <= 18;
    if (!arrows) return false;
    int tip = along < 10 ? along - 2 : 29 - along;  // arrow heads at both ends
    return tip >= 0 && std::abs(across - 15) <= tip;
  });
  p.hotX = p.hotY = 15;
  return p;
}

Picture Move() {
  Picture p = Bar(true, true);
  Picture h = Bar(false, true);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (h.rows[size_t(y)][size_t(x)] != ' ' && p.rows[size_t(y)][size_t(x)] == ' ') p.Set(x, y, h.rows[size_t(y)][size_t(x)]);
  return p;
}

Picture IBeam() {
  Picture p;
  for (int y = 4; y < 28; ++y) p.Set(15, y, 'B');
  for (int x = 11; x < 20; ++x)
    if (x != 15) {
      p.Set(x, 4, 'B');
      p.Set(x, 27, 'B');
    }
  p.hotX = 15;
  p.hotY = 15;
  return p;
}

Picture No() {
  Picture p = Ring(13, 3);
  for (int i = 6; i < 26; ++i) {
    p.Set(i, i, 'B');
    p.Set(i + 1, i, 'B');
  }
  return p;
}

Picture Plus() {
  Picture p;
  p.Fill([](int x, int y) {
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return false;
    return (x >= 12 && x <= 19 && y >= 4 && y <= 27) || (y >= 12 && y <= 19 && x >= 4 && x <= 27);
  });
  p.hotX = p.hotY = 15;
  return p;
}

// A busy frame: a ring with one filled quarter that turns with the frame.
Picture Busy(int frame) {
  Picture p = Ring(12, 4);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      if (p.rows[size_t(y)][size_t(x)] != 'W') continue;
      int quarter = (x >= 16 ? 1 : 0) ^ (y >= 16 ? 3 : 0);
      if (quarter == frame % 4) p.Set(x, y, 'B');
    }
  return p;
}

bool Register(platform::ResourceModule& module) {
  // Groups and their images; 11007 holds two images.
  const std::vector<std::vector<Picture>> groups = {
      {Arrow()},        {Crosshair()},      {Arrow(), Plus()}, {IBeam()},    {Move()},
      {Bar(true, true)}, {Bar(false, true)}, {No()},            {Busy(0)},    {Plus()}};
  uint16_t imageId = 1;
  for (size_t g = 0; g < groups.size(); ++g) {
    Bytes directory;
    directory.U16(0);
    directory.U16(2);  // cursors
    directory.U16(uint16_t(groups[g].size()));
    for (const Picture& picture : groups[g]) {
      std::vector<uint8_t> image = CursorImage(picture);
      directory.U16(kSize);
      directory.U16(kSize * 2);
      directory.U16(1);
      directory.U16(1);
      directory.U32(uint32_t(image.size()));
      directory.U16(imageId);
      module.AddResource(platform::RT_CURSOR, imageId, std::move(image));
      ++imageId;
    }
    module.AddResource(platform::RT_GROUP_CURSOR, uint32_t(11005 + g), std::move(directory.data));
  }

  // The animated busy cursor: four frames, a quarter of a second each.
  Bytes frames;
  frames.Tag("fram");
  for (int f = 0; f < 4; ++f) {
    std::vector<uint8_t> file = CursorFile(Busy(f));
    frames.Tag("icon");
    frames.U32(uint32_t(file.size()));
    frames.Append(file);
    if (file.size() % 2) frames.U8(0);
  }
  Bytes body;
  body.Tag("ACON");
  body.Tag("anih");
  body.U32(36);
  body.U32(36);
  body.U32(4);   // frames
  body.U32(4);   // steps
  body.U32(0);   // width, height, bit count, planes: taken from the frames
  body.U32(0);
  body.U32(0);
  body.U32(0);
  body.U32(15);  // sixtieths of a second per step
  body.U32(1);   // frames are cursor files
  body.Tag("LIST");
  body.U32(uint32_t(frames.data.size()));
  body.Append(frames.data);
  Bytes riff;
  riff.Tag("RIFF");
  riff.U32(uint32_t(body.data.size()));
  riff.Append(body.data);
  module.AddResource(RT_ANICURSOR, 11015, std::move(riff.data));
  return true;
}

platform::ResourceModule g_cursors("Image cursors");
const bool g_registered = Register(g_cursors);

}  // namespace
