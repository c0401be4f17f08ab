/*
 * Checks the process-wide list that device resources enter when constructed and leave when
 * destroyed, the two walks that invalidate and restore its entries, and the shortcuts that pass
 * creation calls on to the current renderer. Resource writes its calls into one shared log, so
 * their order across objects can be compared. The fixture frees the list and clears the log before
 * a test and frees the list again after it, because both outlive a single test.
 */
#include "prismor/device_resource.h"

#include <gtest/gtest.h>

#include <functional>

#include "prismor/display_link.h"
#include "render/tests/fake_renderer.h"

namespace {

using prismor_test::FakeRenderer;

std::vector<std::string> events;

class Resource : public CDeviceResource {
 public:
  explicit Resource(std::string name) : name_(std::move(name)) {}
  Resource(const Resource&) = default;
  HRESULT RestoreDeviceObjects() override {
    events.push_back("restore " + name_);
    // Runs after the event is logged, so "restore a" is recorded even when the callback changes
    // the list under the walk.
    if (onRestore) onRestore();
    return 0;
  }
  HRESULT InvalidateDeviceObjects() override {
    events.push_back("invalidate " + name_);
    return 0;
  }
  std::function<void()> onRestore;

 private:
  std::string name_;
};

std::vector<CDeviceResource*> Entries() {
  DeviceResourceList* list = GetDeviceResourceList();
  // No list and an empty list both come out as an empty vector, so tests that must tell them apart
  // ask GetDeviceResourceList directly.
  return list ? std::vector<CDeviceResource*>(list->begin(), list->end()) : std::vector<CDeviceResource*>{};
}

class DeviceResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeDeviceResourceList();
    events.clear();
  }
  void TearDown() override { FreeDeviceResourceList(); }
};

TEST_F(DeviceResourceTest, ListKeepsConstructionOrder) {
  EXPECT_EQ(GetDeviceResourceList(), nullptr);
  auto* a = new Resource("a");
  ASSERT_NE(GetDeviceResourceList(), nullptr);  // the first resource makes the list
  auto* b = new Resource("b");
  auto* c = new Resource("c");
  EXPECT_EQ(Entries(), (std::vector<CDeviceResource*>{a, b, c}));
  delete b;
  EXPECT_EQ(Entries(), (std::vector<CDeviceResource*>{a, c}));

  // A copy is not entered, and destroying it leaves the list as it was.
  {
    Resource copy(*a);
    EXPECT_EQ(Entries().size(), 2u);
  }
  EXPECT_EQ(Entries(), (std::vector<CDeviceResource*>{a, c}));

  delete a;
  delete c;
  // The list outlives its last resource; only unload frees it.
  EXPECT_NE(GetDeviceResourceList(), nullptr);
  EXPECT_TRUE(GetDeviceResourceList()->empty());
}

TEST_F(DeviceResourceTest, WalksVisitEntriesInOrder) {
  // These locals are destroyed before TearDown frees the list, so they leave a list that still
  // exists.
  Resource a("a"), b("b"), c("c");
  InvalidateDeviceResources();
  RestoreDeviceResources();
  EXPECT_EQ(events, (std::vector<std::string>{"invalidate a", "invalidate b", "invalidate c", "restore a",
                                              "restore b", "restore c"}));
  EXPECT_EQ(a.InitDeviceObjects(nullptr), 0);
  EXPECT_EQ(a.DeleteDeviceObjects(), 0);
}

TEST_F(DeviceResourceTest, WalkSurvivesResourcesMadeAndDestroyedOnTheWay) {
  Resource a("a");
  auto* b = new Resource("b");
  Resource* made = nullptr;
  // The callback runs while the walk stands at a. b is destroyed before its turn and must not be
  // called; the new entry joins behind a but gets no restore from this walk, so the log holds a
  // alone.
  a.onRestore = [&] {
    delete b;  // b goes before its turn
    made = new Resource("new");
  };
  RestoreDeviceResources();
  EXPECT_EQ(events, (std::vector<std::string>{"restore a"}));
  EXPECT_EQ(Entries(), (std::vector<CDeviceResource*>{&a, made}));
  delete made;
}

TEST_F(DeviceResourceTest, UnloadFreesTheList) {
  auto* survivor = new Resource("late");
  FreeDeviceResourceList();
  EXPECT_EQ(GetDeviceResourceList(), nullptr);
  delete survivor;  // finds no list and does nothing
  EXPECT_EQ(GetDeviceResourceList(), nullptr);
}

// The lambda given to the display link captures nothing and finds the test's renderer through this
// pointer.
FakeRenderer* gRenderer = nullptr;

TEST_F(DeviceResourceTest, ShortcutsGoToTheCurrentRenderer) {
  Resource res("r");
  CVertexBuffer vb;
  CIndexBuffer ib;
  CachableTextureC* tex = nullptr;
  DWORD handle = 0;
  EXPECT_EQ(res.CreateStateBlock(gfx::D3DSBT_ALL, &handle), platform::E_FAIL);

  FakeRenderer renderer;
  gRenderer = &renderer;
  DisplayLink link;
  link.currentRenderer = [] { return static_cast<Render3D*>(gRenderer); };
  // The old link is kept and put back at the end, since later tests must not reach a renderer
  // local to this one.
  DisplayLink previous = SetDisplayLink(link);
  EXPECT_EQ(GetGlobalRenderer(), &renderer);
  EXPECT_EQ(res.CreateStateBlock(gfx::D3DSBT_ALL, &handle), 0);
  EXPECT_EQ(handle, 42u);
  res.CreateVertexBuffer(0, 64, 0x2, vb, 0, gfx::D3DPOOL_SYSTEMMEM);
  res.CreateIndexBuffer(64, ib, 0, gfx::D3DFMT_INDEX16, gfx::D3DPOOL_DEFAULT);
  res.D3DXCreateTexture(8, 8, tex, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED);
  // A failing result set on the renderer has to come back unchanged from both shader shortcuts.
  renderer.result = static_cast<HRESULT>(0x8876086C);
  EXPECT_EQ(res.CreatePixelShader(nullptr, &handle), renderer.result);
  EXPECT_EQ(res.CreateVertexShader(nullptr, nullptr, &handle, 0), renderer.result);
  EXPECT_EQ(renderer.calls, (std::vector<std::string>{"CreateStateBlock", "CreateVertexBuffer", "CreateIndexBuffer",
                                                      "D3DXCreateTexture", "CreatePixelShader",
                                                      "CreateVertexShader"}));
  EXPECT_EQ(renderer.pools, (std::vector<gfx::D3DPOOL>{gfx::D3DPOOL_SYSTEMMEM,
                                                                 gfx::D3DPOOL_DEFAULT,
                                                                 gfx::D3DPOOL_MANAGED}));
  SetDisplayLink(previous);
}

}  // namespace
