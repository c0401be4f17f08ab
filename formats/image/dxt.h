// DXT1 to DXT5 blocks: decoding into 0xAARRGGBB, and the DXT1 colour palette
// at the two roundings that callers need.
//
// A DXT1 block's colours 2 and 3 lie between its two RGB565 end colours.
// Two roundings of them are in use and both are kept:
//  - Dxt1Palette interpolates the 5- and 6-bit channels themselves and gives
//    RGB565 colours. The block colour codec of old course archives
//    (UnpackDxt1) decodes to RGB565 this way, and its files were made
//    against that rounding, so the test encoder picks indexes with it too.
//  - DecodeDxtBlock first widens the end colours to 8 bits per channel and
//    then interpolates, the way graphics hardware decodes a DXT texture. The
//    graphics layer and the image library use it.
// The two differ: end colours 0x0800 and 0x0000 give colour 2 red 0 in RGB565
// but red 5 of 255 at 8 bits.
#pragma once
#include <cstdint>

namespace formats {

// The five block formats. DXT2 and DXT4 differ from DXT3 and DXT5 only in
// that their colours are premultiplied by alpha, which decoding leaves as is.
enum class DxtFormat { Dxt1, Dxt2, Dxt3, Dxt4, Dxt5 };

// Decodes one 4 x 4 block; out receives 16 pixels row by row. A DXT1 block
// whose first end colour is not above the second has three colours and
// transparent black; the colour block of DXT2 to DXT5 always has four.
void DecodeDxtBlock(DxtFormat format, const uint8_t* block, uint32_t out[16]);

// Colours 0..3 of one DXT1 block from its two end colours, as RGB565,
// interpolated on the 5:6:5 channels (colour 3 is 0 in the three-colour
// mode).
void Dxt1Palette(uint16_t c0, uint16_t c1, uint16_t palette[4]);

}  // namespace formats
