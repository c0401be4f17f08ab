// The real GTK dialog on a virtual X server: the course list filled, a
// course selected, Convert pressed, the status line read as it changes, and
// the dialog closing itself after the conversion.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "legacyconverter/dialog/converter_dialog_gtk.h"
#include "legacyconverter/dialog/converter_presenter.h"
#include "testsupport/predecessor_fixture.h"
#include "testsupport/virtual_display.h"

namespace {

using Sablemoor::ConverterC;

// Searches depth first, starting with the root itself, and returns the first widget of that name,
// or null when there is none.
GtkWidget* FindNamed(GtkWidget* root, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  for (GList* c = children; c && !found; c = c->next) found = FindNamed(GTK_WIDGET(c->data), name);
  // Frees the list only; the widgets still belong to their container.
  g_list_free(children);
  return found;
}

GtkWidget* FindDialog() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w && !found; w = w->next)
    if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(w->data)), "ConverterDialog") == 0) found = GTK_WIDGET(w->data);
  g_list_free(windows);
  return found;
}

struct Drive {
  int step = 0;
  std::vector<std::string> listed;
  std::vector<std::string> statuses;
  // The starting values are the opposite of what the test expects, so a run in which Step never
  // gets to read them fails.
  bool convertEnabledBefore = true, convertEnabledAfterSelect = false;
  std::string title;
  bool timedOut = false;
};

// Listens to the label's change signal because polling every 50 ms could miss a short-lived
// message. Empty texts are skipped.
void OnStatusChanged(GObject* label, GParamSpec*, gpointer data) {
  const char* text = gtk_label_get_text(GTK_LABEL(label));
  if (text && *text) static_cast<Drive*>(data)->statuses.push_back(text);
}

// A timer callback that works in two ticks: the first reads the dialog and selects the row, the
// second presses Convert. The main loop runs in between and can deal with the selection.
gboolean Step(gpointer data) {
  auto* d = static_cast<Drive*>(data);
  GtkWidget* dialog = FindDialog();
  // Until the dialog is on screen the timer just keeps trying.
  if (!dialog || !gtk_widget_get_mapped(dialog)) return G_SOURCE_CONTINUE;
  GtkWidget* list = FindNamed(dialog, "CourseList");
  GtkWidget* convert = FindNamed(dialog, "Convert");
  if (d->step == 0) {
    d->title = gtk_window_get_title(GTK_WINDOW(dialog));
    GList* rows = gtk_container_get_children(GTK_CONTAINER(list));
    for (GList* r = rows; r; r = r->next)
      d->listed.push_back(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(r->data)))));
    g_list_free(rows);
    // Connected before Convert is pressed, so the first status message is caught.
    g_signal_connect(FindNamed(dialog, "Status"), "notify::label", G_CALLBACK(OnStatusChanged), d);
    d->convertEnabledBefore = gtk_widget_get_sensitive(convert);
    gtk_list_box_select_row(GTK_LIST_BOX(list), gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 0));
    d->step = 1;
    return G_SOURCE_CONTINUE;
  }
  d->convertEnabledAfterSelect = gtk_widget_get_sensitive(convert);
  gtk_button_clicked(GTK_BUTTON(convert));
  return G_SOURCE_REMOVE;
}

// Starts the driving timer and a 30-second limit. The limit ends the main loop, so a dialog that
// never closes gives a failed test instead of a hang.
void Shown(void* data) {
  g_timeout_add(50, Step, data);
  g_timeout_add_seconds(30, +[](gpointer data) -> gboolean {
    static_cast<Drive*>(data)->timedOut = true;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, data);
}

TEST(ConverterDialogGtk, ConvertsTheSelectedCourseAndClosesItself) {
  testsupport::VirtualDisplay display;
  if (!display.Start()) GTEST_SKIP() << "no Xvfb";
  // Has to be set before StartGtk, because GTK picks its display when it is initialised.
  setenv("DISPLAY", display.display().c_str(), 1);
  // No accessibility bridge: it would look for a session bus that the
  // virtual display does not have.
  setenv("NO_AT_BRIDGE", "1", 1);
  ASSERT_TRUE(Sablemoor::StartGtk());
  testsupport::predecessor::ConverterWorld world(DXTEX_PATH, QUARRIN_PATH);

  Drive drive;
  Sablemoor::RunConverterDialog(*ConverterC::GetConverter(), Shown, &drive);
  ConverterC::DeleteConverter();

  // Checked first, since after a timeout the values collected in drive may be incomplete.
  ASSERT_FALSE(drive.timedOut);
  EXPECT_EQ(drive.title, "Converter for Qel Championship Golf Courses");
  EXPECT_EQ(drive.listed, std::vector<std::string>{"Harrowgate Links"});
  EXPECT_FALSE(drive.convertEnabledBefore);
  EXPECT_TRUE(drive.convertEnabledAfterSelect);
  // Stops the test before the indexing below could read past the end of the list.
  ASSERT_GE(drive.statuses.size(), 2u);
  EXPECT_EQ(drive.statuses[0], "Converting Library 'Harrowgate'...");
  EXPECT_EQ(drive.statuses[1], "Converting Course 'Harrowgate Links'...");
  EXPECT_TRUE(world.SawBox("Done converting 'Harrowgate Links'.  Converter will now exit."));
  EXPECT_EQ(world.ProductString("Courses\\" + world.Old().courseKey, "Name"), "Harrowgate Links (CNV)");
}

}  // namespace
