// The device choice dialog as the GTK runner shows it, on a virtual X server:
// its lists are filled from the device list, a screenshot shows them, and
// the OK button confirms.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gfx/core/ref_adapter.h"
#include "platform/resources.h"
#include "prismor/d3d_application.h"
#include "testsupport/virtual_display.h"
#include "testsupport/device_dialog_template.h"

namespace {

using namespace gfx;

// Filled by LookAndConfirm while the dialog is open and read by the test once it has closed. found
// stays false if no dialog was seen, and the other fields then mean nothing.
struct Seen {
  bool found = false;
  std::string adapter, device, mode, player;
  int width = 0, height = 0;
  int distinctColours = 0;
};

// Depth-first search that tests the widget itself before its children and stops at the first
// match. The list from GTK is a new one and is freed here; the widgets in it still belong to their
// container.
GtkWidget* FindNamed(GtkWidget* root, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = FindNamed(GTK_WIDGET(c->data), name);
  g_list_free(children);
  return found;
}

std::string ActiveText(GtkWidget* dialog, const char* name) {
  GtkWidget* combo = FindNamed(dialog, name);
  if (!combo) return "";
  gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
  // GTK returns null when no entry is chosen, which a std::string cannot take, so it becomes the
  // empty string, just as a missing combo does.
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// Timer callback that plays the user. Until a mapped dialog exists it asks to be called again;
// then it records what the lists show, takes the picture, presses OK and removes itself.
gboolean LookAndConfirm(gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) dialog = GTK_WIDGET(w->data);
  g_list_free(windows);
  if (!dialog) return G_SOURCE_CONTINUE;
  while (gtk_events_pending()) gtk_main_iteration();

  seen->found = true;
  seen->adapter = ActiveText(dialog, "control-1002");
  seen->device = ActiveText(dialog, "control-1000");
  seen->mode = ActiveText(dialog, "control-1003");
  seen->player = ActiveText(dialog, "control-1019");
  GdkWindow* window = gtk_widget_get_window(dialog);
  seen->width = gdk_window_get_width(window);
  seen->height = gdk_window_get_height(window);
  if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, seen->width, seen->height)) {
    // A blank window has one colour; text and widgets give many.
    const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    std::vector<uint32_t> colours;
    for (int y = 0; y < seen->height; y += 2)
      for (int x = 0; x < seen->width; x += 2) {
        const guchar* p = pixels + y * stride + x * channels;
        const uint32_t c = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        // The cap of 64 keeps the linear search short; the test only asks for more than 4.
        if (std::find(colours.begin(), colours.end(), c) == colours.end() && colours.size() < 64) colours.push_back(c);
      }
    seen->distinctColours = int(colours.size());
    // Kept beside the build for a person to look at.
    gdk_pixbuf_save(shot, "device-dialog.png", "png", nullptr, nullptr);
    g_object_unref(shot);
  }
  if (GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 1)) gtk_button_clicked(GTK_BUTTON(ok));
  // Ends the timer, which holds a pointer to the test's local Seen and must not fire after that is
  // gone.
  return G_SOURCE_REMOVE;
}

TEST(DeviceDialogGtk, ShowsTheListsAndConfirms) {
  testsupport::VirtualDisplay display;
  ASSERT_TRUE(display.Start("800x600x24"));
  // GTK reads DISPLAY when it initialises, so this must come before gtk_init_check.
  setenv("DISPLAY", display.display().c_str(), 1);

  RefAdapter adapter = MakeRefAdapter(0x10DE, 0x0110, "Test display adapter");
  adapter.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}};
  SetRefAdapters({adapter});
  CD3DApplication app;
  ASSERT_EQ(app.EnumerateDevices(), 0);
  app.m_windowed = 1;
  // Index 1 is the second mode, so the list must open on 1024 x 768; the 32 in its text is the bit
  // depth of X8R8G8B8.
  app.m_adapters[0].devices[0].currentMode = 1;
  platform::ResourceModule host("host program");
  const std::string text(testsupport::kDeviceDialogTemplate);
  ASSERT_TRUE(host.AddResource(platform::RT_DIALOG, 144, std::vector<uint8_t>(text.begin(), text.end())));

  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Seen seen;
  // Queued before the dialog opens, since the callback has to run while ChooseDeviceDialog is
  // waiting for an answer.
  g_timeout_add(50, LookAndConfirm, &seen);
  EXPECT_EQ(app.ChooseDeviceDialog(), 0);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.adapter, "Test display adapter");
  EXPECT_EQ(seen.device, "HARDWARE");
  EXPECT_EQ(seen.mode, "1024 x 768 x 32");
  EXPECT_EQ(seen.player, "Greenhollow");
  EXPECT_GT(seen.width, 50);
  EXPECT_GT(seen.distinctColours, 4);
  app.ReleaseEnvironment();
  ResetRefAdapters();
}

}  // namespace
