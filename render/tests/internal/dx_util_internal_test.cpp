/*
 * Checks the multi-command timer and the conversion of an icon into a device cursor. The timer
 * tests inject a hand-moved clock, so each expected time follows from the counts added between
 * commands, and the order of the commands matters. One test uses the process-wide timer with a
 * real clock and can only check bounds. The cursor tests create a reference device, convert a
 * small icon and read the resulting 32-bit pixels back from the device's cursor state.
 */
#include <gtest/gtest.h>

#include "gfx/core/ref_adapter.h"
#include "gfx/core/ref_device.h"
#include "gfx/core/ref_surface.h"
#include "prismor/dx_util.h"
#include "render/high_res_timer.h"

namespace {

using namespace gfx;

// A counter the test moves by hand: 1000 counts a second.
struct ManualCounter {
  // Starting at 5000 rather than 0 keeps absolute time apart from application time: after 250
  // counts they read 5.25 and 0.25.
  int64_t now = 5000;
  // The callbacks capture this object's address, so the clock must outlive the timer and must not
  // be moved while the timer is in use.
  HighResTimerState Timer() {
    return HighResTimerState({1000, [this] { return now; }, [this] { return now / 1000.0; }});
  }
  // A frequency of 0 with no counter callback makes the timer fall back on the clock that reports
  // seconds.
  HighResTimerState SecondsTimer() { return HighResTimerState({0, nullptr, [this] { return now / 1000.0; }}); }
};

// Each elapsed-time query measures from the previous one, so the second returns 0 while the clock
// stands still. An unknown command, here 7 or -1, returns -1 instead of a time.
TEST(HighResTimer, CounterCommands) {
  ManualCounter clock;
  HighResTimerState timer = clock.Timer();
  EXPECT_EQ(timer.Command(TIMER_RESET), 0.0f);
  clock.now += 250;
  EXPECT_FLOAT_EQ(timer.Command(TIMER_GETAPPTIME), 0.25f);
  EXPECT_FLOAT_EQ(timer.Command(TIMER_GETABSOLUTETIME), 5.25f);
  EXPECT_FLOAT_EQ(timer.Command(TIMER_GETELAPSEDTIME), 0.25f);
  EXPECT_FLOAT_EQ(timer.Command(TIMER_GETELAPSEDTIME), 0.0f);  // twice in a row

  // Stopped, the application time stands still, an advance adds exactly 0.1 s
  // and the absolute time still runs.
  EXPECT_EQ(timer.Command(TIMER_STOP), 0.0f);
  clock.now += 1000;
  EXPECT_FLOAT_EQ(timer.Command(TIMER_GETAPPTIME), 0.25f);
  EXPECT_FLOAT_EQ(timer.Command(TIMER_GETABSOLUTETIME), 6.25f);
  EXPECT_EQ(timer.Command(TIMER_ADVANCE), 0.0f);
  EXPECT_FLOAT_EQ(timer.Command(TIMER_GETAPPTIME), 0.35f);

  // Started again, the time spent stopped does not count.
  EXPECT_EQ(timer.Command(TIMER_START), 0.0f);
  clock.now += 100;
  EXPECT_FLOAT_EQ(timer.Command(TIMER_GETAPPTIME), 0.45f);  // 0.25 run + 0.1 advanced + 0.1 since the start
  EXPECT_EQ(timer.Command(7), -1.0f);
  EXPECT_EQ(timer.Command(-1), -1.0f);
}

// The same rules hold on the fallback clock: 0.5 s run, 2 s stopped and not counted, 0.1 s
// advanced and 0.1 s after the restart give 0.7 s. The tolerance allows for rounding in the
// conversion from seconds.
TEST(HighResTimer, SecondsClockWithoutCounter) {
  ManualCounter clock;
  HighResTimerState timer = clock.SecondsTimer();
  timer.Command(TIMER_RESET);
  clock.now += 500;
  EXPECT_NEAR(timer.Command(TIMER_GETAPPTIME), 0.5f, 1e-6);
  timer.Command(TIMER_STOP);
  clock.now += 2000;
  timer.Command(TIMER_ADVANCE);
  EXPECT_NEAR(timer.Command(TIMER_GETAPPTIME), 0.6f, 1e-6);
  timer.Command(TIMER_START);
  clock.now += 100;
  EXPECT_NEAR(timer.Command(TIMER_GETAPPTIME), 0.7f, 1e-6);
  EXPECT_EQ(timer.Command(9), -1.0f);
}

// Real time passes between the two calls, so the test only requires that less than a second is
// reported after the reset.
TEST(HighResTimer, ProcessWideTimerRuns) {
  HighResTimer(TIMER_RESET);
  const float first = HighResTimer(TIMER_GETAPPTIME);
  EXPECT_GE(first, 0.0f);
  EXPECT_LT(first, 1.0f);
  EXPECT_EQ(HighResTimer(42), -1.0f);
}

class CursorFromIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRefAdapters({MakeRefAdapter(0x10DE, 0x0110, "Test adapter")});
    d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 16;
    params.BackBufferHeight = 16;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = 1;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_),
              D3D_OK);
  }
  void TearDown() override {
    // TearDown also runs when an assertion stops SetUp early, so either pointer can still be null
    // here. The device is released before the interface that created it.
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
    ResetRefAdapters();
  }
  // The cursor image's pixel (x, y).
  uint32_t CursorPixel(int x, int y) {
    // The cast relies on the reference Direct3D implementation having created the device. Pitch
    // counts bytes per row, so the row offset is added to a byte pointer before the pixels are
    // read as 32-bit values.
    const auto& cursor = static_cast<RefDevice*>(device_)->CursorState();
    const uint8_t* bits = static_cast<const uint8_t*>(cursor.image->Bits());
    return reinterpret_cast<const uint32_t*>(bits + size_t(y) * cursor.image->Pitch())[x];
  }

  IDirect3D8* d3d_ = nullptr;
  IDirect3DDevice8* device_ = nullptr;
};

// Icon pixels run row by row from the top. A black mask pixel keeps the colour and gets full
// alpha, so 0x112233 becomes 0xFF112233; a white one gives 0, dropping the colour 0x445566
// entirely.
TEST_F(CursorFromIcon, ColourIconMasksToTransparency) {
  platform::Icon icon;
  icon.hotSpotX = 1;
  icon.hotSpotY = 0;
  icon.mask = {2, 2, {0, 0xFFFFFF, 0, 0}};
  icon.hasColour = true;
  icon.colour = {2, 2, {0x112233, 0x445566, 0x778899, 0xAABBCC}};
  ASSERT_EQ(SetDeviceCursorFromIcon(device_, &icon), D3D_OK);
  const auto& cursor = static_cast<RefDevice*>(device_)->CursorState();
  EXPECT_EQ(cursor.hotSpotX, 1u);
  EXPECT_EQ(CursorPixel(0, 0), 0xFF112233u);
  EXPECT_EQ(CursorPixel(1, 0), 0u);  // AND mask set
  EXPECT_EQ(CursorPixel(0, 1), 0xFF778899u);
  EXPECT_EQ(CursorPixel(1, 1), 0xFFAABBCCu);
}

// Without a colour bitmap the mask holds both halves, so the cursor is half its height: 4 rows
// give 2. Pixel (0, 1) takes its AND bit from entry 2 and its XOR colour from entry 6; both are
// black, which gives opaque black. Pixel (1, 0) has its AND bit set and turns transparent.
TEST_F(CursorFromIcon, MonochromeIconTakesColourFromTheXorHalf) {
  platform::Icon icon;
  // Two rows of AND mask over two rows of XOR mask.
  icon.mask = {2, 4, {0, 0xFFFFFF, 0, 0, 0xFFFFFF, 0, 0, 0xFFFFFF}};
  ASSERT_EQ(SetDeviceCursorFromIcon(device_, &icon), D3D_OK);
  const auto& cursor = static_cast<RefDevice*>(device_)->CursorState();
  EXPECT_EQ(cursor.image->Height(), 2u);
  EXPECT_EQ(CursorPixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(CursorPixel(1, 0), 0u);
  EXPECT_EQ(CursorPixel(0, 1), 0xFF000000u);
  EXPECT_EQ(CursorPixel(1, 1), 0xFFFFFFFFu);
}

// The pixel count is checked against the declared size, so a short mask returns E_FAIL, as a null
// icon does.
TEST_F(CursorFromIcon, IconWithoutEnoughPixelsFails) {
  platform::Icon icon;
  icon.mask = {4, 4, {0, 0}};  // declares 16 pixels, holds 2
  EXPECT_EQ(SetDeviceCursorFromIcon(device_, &icon), platform::E_FAIL);
  EXPECT_EQ(SetDeviceCursorFromIcon(device_, nullptr), platform::E_FAIL);
}

}  // namespace
