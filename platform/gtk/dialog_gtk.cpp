// The GTK 3 runner of the host's dialogs: one widget per control of the
// dialog, filled from the dialog's state after every message its procedure
// handled, and user actions sent to the procedure as WM_COMMAND.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/cp1252.h"
#include "platform/dialog.h"

// C linkage gives the entry point an unmangled name, and default visibility keeps it exported even
// in a build that hides symbols.
#define GREENHOLLOW_GTK_API extern "C" __attribute__((visibility("default")))

namespace {

using platform::ControlKind;
using platform::Dialog;
using platform::DialogControl;

// Lives on RunDialog's stack while the signal handlers hold its address, so the window must be
// destroyed before RunDialog returns.
struct Runner {
  Dialog* dialog = nullptr;
  GtkWidget* window = nullptr;
  std::vector<std::pair<int, GtkWidget*>> widgets;  // control id, widget
  // True while Sync writes to the widgets. GTK's setters emit the same signals as a user's action;
  // without this flag, filling a combo box would send commands to the procedure and start Sync
  // again.
  bool syncing = false;
};

// Copies the dialog's state into the widgets, without echoing it back.
void Sync(Runner& runner) {
  runner.syncing = true;
  for (auto& [id, widget] : runner.widgets) {
    const DialogControl* c = runner.dialog->Find(id);
    if (!c) continue;
    gtk_widget_set_sensitive(widget, c->enabled);
    if (c->kind == ControlKind::kComboBox) {
      GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(widget);
      gtk_combo_box_text_remove_all(combo);
      for (const auto& item : c->items) gtk_combo_box_text_append_text(combo, platform::Cp1252ToUtf8(item.text).c_str());
      // The index refers to the items just appended, so it is set after them; GTK reads -1 as no
      // active item.
      gtk_combo_box_set_active(GTK_COMBO_BOX(combo), c->selection);
    } else if (c->kind == ControlKind::kCheckBox || c->kind == ControlKind::kRadioButton) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), c->checked);
    }
  }
  runner.syncing = false;
}

// The procedure may change any control, so the widgets are refreshed afterwards. If it ended the
// dialog, a response is emitted instead, which makes a running gtk_dialog_run return.
void Command(Runner& runner, int id, uint32_t notification) {
  runner.dialog->Send(platform::WM_COMMAND, platform::MakeCommand(id, notification), 0);
  if (runner.dialog->ended()) {
    gtk_dialog_response(GTK_DIALOG(runner.window), GTK_RESPONSE_NONE);
    return;
  }
  Sync(runner);
}

int IdOf(Runner& runner, GtkWidget* widget) {
  for (auto& [id, w] : runner.widgets)
    if (w == widget) return id;
  return -1;
}

void OnComboChanged(GtkComboBox* combo, gpointer data) {
  auto& runner = *static_cast<Runner*>(data);
  if (runner.syncing) return;
  const int id = IdOf(runner, GTK_WIDGET(combo));
  // The new selection is stored before the message is sent, so a procedure that reads the control
  // sees the user's choice and the following Sync does not undo it.
  if (DialogControl* c = runner.dialog->Find(id)) c->selection = gtk_combo_box_get_active(combo);
  Command(runner, id, platform::CBN_SELENDOK);
}

void OnToggled(GtkToggleButton* button, gpointer data) {
  auto& runner = *static_cast<Runner*>(data);
  if (runner.syncing) return;
  const int id = IdOf(runner, GTK_WIDGET(button));
  if (DialogControl* c = runner.dialog->Find(id)) c->checked = gtk_toggle_button_get_active(button);
  Command(runner, id, platform::BN_CLICKED);
}

// Needs no syncing check: for plain buttons Sync only sets the sensitivity, which emits no click.
void OnClicked(GtkButton* button, gpointer data) {
  auto& runner = *static_cast<Runner*>(data);
  Command(runner, IdOf(runner, GTK_WIDGET(button)), platform::BN_CLICKED);
}

GtkWidget* MakeWidget(Runner& runner, const DialogControl& c) {
  const std::string caption = platform::Cp1252ToUtf8(c.caption);
  GtkWidget* widget = nullptr;
  switch (c.kind) {
    case ControlKind::kComboBox:
      widget = gtk_combo_box_text_new();
      g_signal_connect(widget, "changed", G_CALLBACK(OnComboChanged), &runner);
      break;
    case ControlKind::kCheckBox:
      widget = gtk_check_button_new_with_label(caption.c_str());
      g_signal_connect(widget, "toggled", G_CALLBACK(OnToggled), &runner);
      break;
    case ControlKind::kRadioButton:
      widget = gtk_radio_button_new_with_label(nullptr, caption.c_str());
      g_signal_connect(widget, "toggled", G_CALLBACK(OnToggled), &runner);
      break;
    case ControlKind::kButton:
      widget = gtk_button_new_with_label(caption.c_str());
      g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), &runner);
      break;
    case ControlKind::kLabel: widget = gtk_label_new(caption.c_str()); break;
  }
  // Gives each widget a name built from its control id, such as "control-5" for id 5.
  gtk_widget_set_name(widget, ("control-" + std::to_string(c.id)).c_str());
  return widget;
}

bool RunDialog(Dialog& dialog) {
  Runner runner;
  runner.dialog = &dialog;
  runner.window = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(runner.window), platform::Cp1252ToUtf8(dialog.title()).c_str());
  gtk_window_set_modal(GTK_WINDOW(runner.window), TRUE);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
  int row = 0;
  for (const DialogControl& c : dialog.controls()) {
    if (c.id == platform::IDOK || c.id == platform::IDCANCEL) {
      // The control id doubles as the GTK response id, so the loop below can pass the response
      // straight to Command.
      GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(runner.window), c.caption.c_str(), c.id);
      gtk_widget_set_name(button, ("control-" + std::to_string(c.id)).c_str());
      continue;
    }
    GtkWidget* widget = MakeWidget(runner, c);
    runner.widgets.emplace_back(c.id, widget);
    if (c.kind == ControlKind::kComboBox) {
      // A combo box shows no caption of its own, so a label takes the first column; other controls
      // span both.
      gtk_grid_attach(GTK_GRID(grid), gtk_label_new(platform::Cp1252ToUtf8(c.caption).c_str()), 0, row, 1, 1);
      gtk_grid_attach(GTK_GRID(grid), widget, 1, row, 1, 1);
    } else {
      gtk_grid_attach(GTK_GRID(grid), widget, 0, row, 2, 1);
    }
    ++row;
  }
  gtk_dialog_set_default_response(GTK_DIALOG(runner.window), platform::IDOK);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(runner.window))), grid);
  // Fills the widgets before the window is shown, so the first thing seen is the dialog's own
  // state.
  Sync(runner);
  gtk_widget_show_all(runner.window);

  // Each response ends one gtk_dialog_run, but only the dialog's state ends the loop. A procedure
  // that handles OK without ending the dialog keeps the window open for another round.
  while (!dialog.ended()) {
    const gint response = gtk_dialog_run(GTK_DIALOG(runner.window));
    if (dialog.ended()) break;
    if (response == platform::IDOK || response == platform::IDCANCEL) {
      Command(runner, response, platform::BN_CLICKED);
    } else if (response == GTK_RESPONSE_DELETE_EVENT) {
      // Closing the window is Cancel; a procedure that ignores it still ends.
      Command(runner, platform::IDCANCEL, platform::BN_CLICKED);
      if (!dialog.ended()) dialog.End(platform::IDCANCEL);
    }
  }
  // Runs the events still pending after the destruction, so the window leaves the screen even if
  // the host runs no GTK loop afterwards.
  gtk_widget_destroy(runner.window);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace

// GTK must be initialised before this call. False means that no dialog was shown; the user's
// answer is left in the dialog itself.
GREENHOLLOW_GTK_API bool GreenhollowGtkDialog(Dialog& dialog) {
  GMainContext* context = g_main_context_default();
  // Ownership of the default context is held for the whole run and given back once, on the same
  // thread.
  if (!g_main_context_acquire(context)) return false;  // GTK belongs to another thread
  const bool shown = RunDialog(dialog);
  g_main_context_release(context);
  return shown;
}
