// The abstract 3D device. Every drawing request goes to the one current
// renderer that the display holds; the hardware path implements it over a
// Direct3D 8 device and the software path over DirectDraw 7 / Direct3D 7.
// Beside the interface it carries the camera, the projection, the registered
// matrices, the captured default states and the state shadow. Virtual
// operations are declared in slot order (0 is the destructor).
#pragma once
#include <vector>

#include "prismor/resource_handles.h"

class CDisplay;

class PRISMOR_API Render3D : public CDXObject {
 public:
  static constexpr int kTransformSlots = 24;
  static constexpr int kRenderStates = 172;
  static constexpr int kStages = 8;
  static constexpr int kStageStates = 29;
  static constexpr int kStageStateEntries = kStages * kStageStates;
  // Registry indices of the matrices the constructor registers.
  static constexpr int kIdentityMatrixIndex = 0;
  static constexpr int kViewMatrixIndex = 1;
  static constexpr int kProjectionMatrixIndex = 2;

  Render3D();
  // A renderer holds a matrix registry of its own: it is never copied.
  Render3D(const Render3D&) = delete;
  Render3D& operator=(const Render3D&) = delete;

  // Slot 0: deletes the matrix registry (not the matrices it points to).
  ~Render3D() override;
  virtual HRESULT Set(Render3D* other) = 0;
  virtual UINT GetAvailableTextureMem() = 0;
  virtual HRESULT BeginSceneBase() = 0;
  virtual HRESULT EndSceneBase() = 0;
  virtual HRESULT Present(const RECT* source, const RECT* destination, HWND window, const RGNDATA* dirty) = 0;
  // The destination comes first.
  virtual HRESULT CopyRects(CDirectDrawSurface& destination, CDirectDrawSurface& source, const RECT* rects,
                            UINT count, const POINT* points) = 0;
  virtual HRESULT GetDepthStencilSurface(CDirectDrawSurface& out) = 0;
  virtual HRESULT GetBackBuffer(CDirectDrawSurface& out) = 0;
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD primitiveCount,
                                DWORD stride) = 0;
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                       UINT primitiveCount) = 0;
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount,
                                       unsigned short* indices, DWORD indexCount, DWORD reserved) = 0;
  virtual HRESULT SetRenderStateBase(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT SetTextureStageStateBase(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetTexture(CachableTextureC* texture, DWORD stage) = 0;
  virtual HRESULT SetMaterial(const CD3DMaterial* material) = 0;
  virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT8* viewport) = 0;
  virtual HRESULT GetViewport(CD3DViewport2* viewport) = 0;
  virtual HRESULT SetLight(DWORD index, const CD3DLight* light) = 0;
  virtual HRESULT GetLight(DWORD index, CD3DLight* light) = 0;
  virtual HRESULT LightEnable(DWORD index, int enable) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DXMATRIX* matrix) = 0;
  virtual HRESULT SetTransformBase(D3DTRANSFORMSTATETYPE type, D3DXMATRIX* matrix) = 0;
  virtual HRESULT FillSurface(DWORD value) = 0;
  virtual HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, CDirectDrawSurface& out) = 0;
  virtual HRESULT CopySurface(CDirectDrawSurface& source, const RECT* rect) = 0;
  virtual HRESULT CopyZSurface(CDirectDrawSurface& destination, const RECT* rect) = 0;
  virtual HRESULT CopyRect(const CRect& destination, Render3D* source, const CRect& sourceRect) = 0;
  virtual HRESULT GetDeviceCaps(CD3DDeviceDesc& caps) = 0;
  virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                            D3DMULTISAMPLE_TYPE multiSample, CDirectDrawSurface& out) = 0;
  // The first argument is not used: the vertex size follows from the FVF.
  virtual HRESULT CreateVertexBuffer(unsigned short reserved, UINT length, DWORD fvf, CVertexBuffer& out,
                                     DWORD usage, D3DPOOL pool) = 0;
  virtual HRESULT CreateIndexBuffer(UINT length, CIndexBuffer& out, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool) = 0;
  virtual HRESULT D3DXCreateTexture(UINT width, UINT height, CachableTextureC*& out, UINT levels, DWORD usage,
                                    D3DFORMAT format, D3DPOOL pool) = 0;
  virtual HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) = 0;
  virtual HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle,
                                     DWORD usage) = 0;
  virtual HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) = 0;
  virtual HRESULT CreateRenderToSurface(UINT width, UINT height, D3DFORMAT format, int depthStencil,
                                        D3DFORMAT depthFormat, CRenderToTexture*& out) = 0;
  // Slots 41 to 43: the create operations above in the managed pool.
  virtual HRESULT CreateVertexBufferManaged(unsigned short reserved, UINT length, DWORD fvf, CVertexBuffer& out,
                                            DWORD usage);
  virtual HRESULT CreateIndexBufferManaged(UINT length, CIndexBuffer& out, DWORD usage, D3DFORMAT format);
  virtual HRESULT D3DXCreateTextureManaged(UINT width, UINT height, CachableTextureC*& out, UINT levels,
                                           DWORD usage, D3DFORMAT format);
  virtual HRESULT SetVertexShader(DWORD handle) = 0;
  virtual HRESULT GetVertexShader(DWORD* handle) = 0;
  virtual HRESULT DeleteVertexShader(DWORD handle) = 0;
  virtual HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) = 0;
  virtual HRESULT GetVertexShaderConstant(DWORD reg, void* data, DWORD count) = 0;
  virtual HRESULT GetVertexShaderDeclaration(DWORD handle, void* data, DWORD* size) = 0;
  virtual HRESULT GetVertexShaderFunction(DWORD handle, void* data, DWORD* size) = 0;
  virtual HRESULT SetPixelShader(DWORD handle) = 0;
  virtual HRESULT GetPixelShader(DWORD* handle) = 0;
  virtual HRESULT DeletePixelShader(DWORD handle) = 0;
  virtual HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) = 0;
  virtual HRESULT GetPixelShaderConstant(DWORD reg, void* data, DWORD count) = 0;
  virtual HRESULT GetPixelShaderFunction(DWORD handle, void* data, DWORD* size) = 0;
  virtual HRESULT CreateSprite(CSprite*& out) = 0;
  // The stride comes second, the stream number third.
  virtual HRESULT SetStreamSource(CVertexBuffer& buffer, UINT stride, UINT stream) = 0;
  virtual HRESULT SetIndices(CIndexBuffer& buffer, UINT baseVertexIndex) = 0;
  virtual HRESULT SetRenderTarget(CDirectDrawSurface* target, CDirectDrawSurface* depthStencil) = 0;
  virtual HRESULT GetRenderTarget(CDirectDrawSurface& out) = 0;
  virtual HRESULT ApplyStateBlock(DWORD handle) = 0;
  virtual HRESULT BeginStateBlock() = 0;
  virtual HRESULT EndStateBlock(DWORD* handle) = 0;
  virtual HRESULT DeleteStateBlock(DWORD handle) = 0;
  virtual HRESULT CaptureStateBlock(DWORD handle) = 0;
  virtual HRESULT GetClipStatus(CD3DClipStatus& status) = 0;
  virtual HRESULT SetClipStatus(CD3DClipStatus& status) = 0;
  // Non-zero while the renderer holds a device.
  virtual operator int() = 0;
  // The renderer's own back-buffer surface object.
  virtual CDirectDrawSurface* GetSurface() = 0;
  virtual bool CreateFromDD(CDisplay* display, int width, int height);
  virtual bool PointInHorizonDist(float x, float z);
  virtual void SetViewer(const D3DXVECTOR3& direction, const D3DXVECTOR3& position, float roll);

  // Does nothing; renderers are deleted by the display.
  HRESULT Release() { return 0; }

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  void SetWidth(int width) { m_width = width; }
  void SetHeight(int height) { m_height = height; }
  float GetNearPlane() const { return m_nearPlane; }
  float GetFarPlane() const { return m_farPlane; }
  float GetFieldOfView() const { return m_fieldOfView; }
  const CD3DDeviceDesc& GetCaps() const { return m_caps; }
  bool IsZBiasDisabled() const { return m_zBiasDisabled; }
  const D3DXVECTOR3& GetPosition() const { return m_position; }
  const D3DXVECTOR3& GetDirection() const { return m_direction; }
  float GetHeading() const { return m_heading; }
  float GetPitch() const { return m_pitch; }
  float GetAmbient() const { return m_ambient; }
  D3DXVECTOR3 GetSunPosition() const { return m_sunDirection; }
  D3DXMATRIX& GetNonTranslatedViewMatrix() { return m_nonTranslatedView; }
  D3DXMATRIX& GetViewMatrix() { return m_view; }
  D3DXMATRIX& GetProjectionMatrix() { return m_projection; }
  D3DXMATRIX& GetWorldMatrix() { return m_world; }
  D3DXMATRIX& GetIdentityMatrix() { return m_identity; }
  // Kept up to date by its owner through this reference.
  D3DXMATRIX& GetViewProjScreenMatrix() { return m_viewProjScreen; }
  void SetBackgroundColor(unsigned char red, unsigned char green, unsigned char blue);

  // Appends the pointer to the registry (which never owns it); returns its index.
  int RegisterMatrix(D3DXMATRIX* matrix);

  // Camera, projection and letter-box.
  void SetProjection(float nearPlane, float farPlane, float fieldOfView);
  void SetProjectionMatrix(const D3DXMATRIX& matrix);
  HRESULT SetFOV(float fieldOfView);
  // Narrows the viewport to across:down, centred; E_FAIL when across < down
  // or down is not positive.
  HRESULT SetHDTVMode(int across, int down);

  // Transforms, sent through slot 26. The registry form skips the device
  // call when the slot already holds that index; D3DERR_INVALIDCALL for an
  // index outside the registry.
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, int registryIndex);
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, D3DXMATRIX* matrix);
  void TransformVector(D3DXVECTOR3& v, D3DXMATRIX* m);
  void TransformVector(D3DXVECTOR3& v, int registryIndex);
  void TransformVertices(D3DVERTEX* in, D3DTLVERTEX* out, int count, D3DXMATRIX* world);
  void TransformVertices(D3DVERTEX* in, D3DTLVERTEX* out, int count, const D3DXMATRIX& m);
  // Always false, also when every vertex was transformed.
  bool TransformVertices(unsigned long count, CD3DTransformData* data);
  // -1 for either size means the render size.
  D3DXMATRIX GetGlobalToScreen(int width, int height);
  void GlobalToScreen(float x, float y, float z, float& sx, float& sy, float& sz, bool unused);
  void GlobalToScreen(float x, float y, float z, float& sx, float& sy, bool unused);
  void GlobalToScreen(float& x, float& y, float& z, bool unused);
  void ScreenToGlobal(int x, int y, float& gx, float& gy, float& gz, bool unused);
  void ScreenToGlobal(int x, int y, int z, float& gx, float& gy, float& gz, bool unused);
  float ViewHeight(float x, float y, float z);
  unsigned short GetZValue(int x, int y);

  // Bearings and distance from the camera.
  float AngleToVector(float x, float z);
  float LocalizeDirection(float a, float b);
  float DistanceToPoint(float x, float y, float z);

  // Light and frame.
  void SetAmbient(float ambient);
  bool SetSunPosition(float x, float y, float z, float, float);
  // Clears with the background colour; false when the device refused.
  bool Clear(CRect* rect, unsigned long flags);
  // Scene nesting over slots 3 and 4.
  HRESULT BeginScene();
  HRESULT EndScene();

  // State shadow (recorded while a StateRestoreC scope is open).
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
  HRESULT RestoreRenderState(D3DRENDERSTATETYPE state);
  HRESULT RestoreTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type);
  HRESULT RestoreDefaultStates(D3DSTATEBLOCKTYPE type);
  HRESULT SetAlphaFactor(float alpha, int stage);
  void SetCurrentTexture(CachableTextureC* texture, CD3DMaterial* material);
  // A vertex shader made from the host's "VERTEX_SHADER" resource, or 0xFFFFFFFF.
  DWORD CreateVSFromResource(const char* name, DWORD* declaration);
  // Draws the texture, tile by tile, as screen-space quads into rect.
  HRESULT Blt(CRect& rect, CachableTextureC* texture, float scale, bool clipToImage, float alpha);

 protected:
  // The registered matrix at index, null for an index outside the registry.
  D3DXMATRIX* RegisteredMatrix(int index) const;
  // The transform cache slot of a transform type (type - 1 below 256, type -
  // 256 for world matrices); -1 for a type whose slot would lie outside the cache.
  static int TransformCacheSlot(D3DTRANSFORMSTATETYPE type);
  // Sends a registered matrix for a slot the caller just marked unknown.
  void SendRegisteredTransform(D3DTRANSFORMSTATETYPE type, int registryIndex);
  // The screen matrix for a render size: projected x and y to pixels.
  static D3DXMATRIX ScreenMatrix(int width, int height);
  // The ambient render-state value for an ambient level.
  static DWORD AmbientStateValue(float ambient);
  // The default material of the blits, the current texture and the state restore.
  static const CD3DMaterial& DefaultMaterial();
  // The display's services, with the defaults that hold without a display.
  bool IsHardwarePath() const;
  RECT FullScreenRect() const;

  friend class StateRestoreC;

  std::vector<D3DXMATRIX*>* m_matrices;
  int m_transformIndex[kTransformSlots];
  int m_width = 0;
  int m_height = 0;
  float m_pitch = 0;
  float m_heading = 0;
  D3DXVECTOR3 m_sunDirection{0.0f, -0.70710677f, 0.70710677f};
  float m_ambient = 1.0f;
  CDisplay* m_display = nullptr;
  unsigned char m_background[3] = {0, 0, 0};
  D3DXVECTOR3 m_position;
  D3DXVECTOR3 m_direction;
  float m_nearPlane = 10.0f;
  float m_farPlane = 27000.0f;
  float m_fieldOfView = 0.78539819f;
  int m_sceneDepth = 0;
  D3DXMATRIX m_nonTranslatedView;
  D3DXMATRIX m_view;
  D3DXMATRIX m_projection;
  D3DXMATRIX m_screen;
  D3DXMATRIX m_viewProjScreen;
  D3DXMATRIX m_world;
  D3DXMATRIX m_identity;
  CD3DDeviceDesc m_caps;
  DWORD m_pixelStateBlock = 0;
  DWORD m_vertexStateBlock = 0;
  DWORD m_defaultRenderStates[kRenderStates];
  DWORD m_defaultStageStates[kStageStateEntries];
  bool m_recording = false;
  unsigned char m_renderStateTouched[kRenderStates];
  int m_renderStateCount = 0;
  DWORD m_renderStateList[kRenderStates];
  int m_stageStateCount = 0;
  unsigned char m_stageStateTouched[kStageStateEntries];
  DWORD m_stageList[kStageStateEntries];
  DWORD m_typeList[kStageStateEntries];
  bool m_usingFrontBuffer = true;
  bool m_zBiasDisabled = false;
};
