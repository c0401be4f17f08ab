// The abstract resources' constructors and destructors: they hold the
// classes' slot tables in this library.
#include "prismor/resource_interfaces.h"

CDirectDrawSurface::CDirectDrawSurface() : m_desc() {}
CDirectDrawSurface::~CDirectDrawSurface() = default;
CDirect3DTexture::~CDirect3DTexture() = default;
CVertexBufferBase::~CVertexBufferBase() = default;
CIndexBufferBase::~CIndexBufferBase() = default;
CRenderToTexture::~CRenderToTexture() = default;
CSprite::~CSprite() = default;
