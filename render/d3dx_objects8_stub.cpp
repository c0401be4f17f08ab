/*
 * Both factories fail with E_FAIL and leave the out parameter untouched.
 */
#include "prismor/direct3d_device8.h"
HRESULT CDirect3DDevice8::CreateSprite(CSprite*&) { return platform::E_FAIL; }
HRESULT CDirect3DDevice8::CreateRenderToSurface(UINT, UINT, D3DFORMAT, int, D3DFORMAT, CRenderToTexture*&) { return platform::E_FAIL; }
