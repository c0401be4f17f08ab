// The DDS texture reader: creates a texture of the image's own pixel format
// and copies the stored mip levels into it byte for byte (no conversion, no
// filtering), leaving out the `skip` largest levels on request. Every size it
// reads by is checked against the bytes given; an image shorter than its
// header says is refused with E_FAIL and nothing is handed out.
#pragma once
#include <cstddef>

#include "prismor/prismor_api.h"
#include "prismor/prismor_types.h"

namespace formats {
struct DdsHeader;
}

using DDSHeader = formats::DdsHeader;

// The Direct3D format of a DDS header (the rule of formats::DdsFormatOf).
PRISMOR_API D3DFORMAT FormatFromDDSHeader(const DDSHeader* header);

// *out := null, then a managed texture of the header's size >> skip with
// (mip-map count - skip, at least 1) levels, filled from the image. The
// image is `size` bytes: magic, header and levels.
PRISMOR_API HRESULT CreateTextureFromDDSMemory(IDirect3DDevice8* device, IDirect3DTexture8** out,
                                               const unsigned char* image, size_t size, UINT skip);
// The same from a whole file (resolved without regard to letter case when it
// does not exist as written); E_FAIL when it cannot be read.
PRISMOR_API HRESULT CreateTextureFromDDSFile(IDirect3DDevice8* device, IDirect3DTexture8** out, const CString& path,
                                             UINT skip);
// Copies `levels` levels into the texture from pixels (the bytes after the
// header, `size` of them), first leaving out the skipped levels.
PRISMOR_API HRESULT FillTextureFromDDS(IDirect3DTexture8* texture, const DDSHeader* header, UINT levels,
                                       D3DFORMAT format, UINT skip, const unsigned char* pixels, size_t size);
