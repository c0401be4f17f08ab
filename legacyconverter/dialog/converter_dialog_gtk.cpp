/*
 * Shows the converter's dialog as a GTK window and carries events both ways: signal handlers and a
 * timer call the ConverterPresenter, which acts on the widgets through the DialogView overrides.
 * The constructor builds the widgets, and Connect must follow before events are handled, because
 * the handlers use m_Presenter without testing it. RunConverterDialog keeps that order and blocks
 * in gtk_main until Close ends the loop. Post hands tasks from other threads to that loop.
 */
#include "legacyconverter/dialog/converter_dialog_gtk.h"

#include <gtk/gtk.h>

#include <string>

#include "legacyconverter/dialog/converter_presenter.h"

namespace Sablemoor {

namespace {

using T = DialogTemplate102;

// Base units of the dialog font (8-point sans serif at 96 dpi).
constexpr int kBaseX = 6;
constexpr int kBaseY = 13;

int Px(int units) { return DialogUnitsToPixelsX(units, kBaseX); }
int Py(int units) { return DialogUnitsToPixelsY(units, kBaseY); }

// A mnemonic text: '&' marks the access key, as GTK's '_' does.
std::string Mnemonic(const char* text) {
  std::string out;
  for (const char* c = text; *c; ++c) out += *c == '&' ? '_' : *c;
  return out;
}

class GtkView : public DialogView {
 public:
  GtkView() {
    m_Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_Window), T::kTitle);
    // The controls sit at fixed pixel positions and would not follow a resize.
    gtk_window_set_resizable(GTK_WINDOW(m_Window), FALSE);
    gtk_widget_set_name(m_Window, "ConverterDialog");
    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, Px(T::kSize.width), Py(T::kSize.height));
    gtk_container_add(GTK_CONTAINER(m_Window), fixed);

    GtkWidget* label = gtk_label_new(T::kLabelText);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    Place(fixed, label, T::kLabel);

    m_List = gtk_list_box_new();
    gtk_widget_set_name(m_List, "CourseList");
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(m_List), GTK_SELECTION_SINGLE);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(scroll), m_List);
    Place(fixed, scroll, T::kList);

    GtkWidget* instruction = gtk_label_new(T::kInstructionText);
    gtk_label_set_line_wrap(GTK_LABEL(instruction), TRUE);
    // A one-character limit keeps the label's natural width small, so the text wraps to the width
    // that Place requests instead of widening the label to fit a long line.
    gtk_label_set_max_width_chars(GTK_LABEL(instruction), 1);
    gtk_label_set_xalign(GTK_LABEL(instruction), 0);
    Place(fixed, instruction, T::kInstruction);

    m_Status = gtk_label_new("");
    gtk_widget_set_name(m_Status, "Status");
    gtk_label_set_xalign(GTK_LABEL(m_Status), 0);
    gtk_label_set_line_wrap(GTK_LABEL(m_Status), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(m_Status), 1);
    Place(fixed, m_Status, T::kStatus);

    m_Convert = gtk_button_new_with_mnemonic(Mnemonic(T::kConvertText).c_str());
    gtk_widget_set_name(m_Convert, "Convert");
    // A widget must be able to be the default before gtk_window_set_default accepts it below;
    // Enter then activates Convert.
    gtk_widget_set_can_default(m_Convert, TRUE);
    Place(fixed, m_Convert, T::kConvert);
    m_Close = gtk_button_new_with_mnemonic(Mnemonic(T::kCloseText).c_str());
    gtk_widget_set_name(m_Close, "Close");
    Place(fixed, m_Close, T::kClose);
    gtk_window_set_default(GTK_WINDOW(m_Window), m_Convert);
  }

  ~GtkView() override {
    // The timer callback holds a pointer to this view, so it must be removed before the view goes
    // away.
    if (m_Timer) g_source_remove(m_Timer);
    if (m_Window) gtk_widget_destroy(m_Window);
  }

  void Connect(ConverterPresenter* presenter) {
    m_Presenter = presenter;
    // The plus sign turns each captureless lambda into a plain function pointer, which G_CALLBACK
    // can cast; the view travels as the user data.
    g_signal_connect(m_List, "row-selected", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer self) {
                       static_cast<GtkView*>(self)->m_Presenter->OnSelectionChanged(
                           row ? gtk_list_box_row_get_index(row) : -1);
                     }), this);
    g_signal_connect(m_Convert, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<GtkView*>(self)->m_Presenter->OnConvert();
                     }), this);
    g_signal_connect(m_Close, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<GtkView*>(self)->m_Presenter->OnCancel();
                     }), this);
    // The close box and Escape close only when the converter is idle.
    g_signal_connect(m_Window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<GtkView*>(self)->m_Presenter->OnCancel();
                       // TRUE stops GTK from destroying the window itself, which leaves the
                       // decision to the presenter.
                       return TRUE;
                     }), this);
    g_signal_connect(m_Window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer self) -> gboolean {
                       // FALSE passes other keys on, so Tab, Enter and the mnemonics keep working.
                       if (key->keyval != GDK_KEY_Escape) return FALSE;
                       static_cast<GtkView*>(self)->m_Presenter->OnCancel();
                       return TRUE;
                     }), this);
    // The window menu's About command: a right click on the dialog.
    g_signal_connect(m_Window, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* b, gpointer self) -> gboolean {
                       if (b->button != 3) return FALSE;
                       static_cast<GtkView*>(self)->ShowMenu(reinterpret_cast<GdkEvent*>(b));
                       return TRUE;
                     }), this);
    m_Timer = g_timeout_add(T::kBlinkMilliseconds, +[](gpointer self) -> gboolean {
      static_cast<GtkView*>(self)->m_Presenter->OnTimer();
      return G_SOURCE_CONTINUE;
    }, this);
  }

  void Show() { gtk_widget_show_all(m_Window); }

  void SetListItems(const std::vector<std::string>& items) override {
    GList* children = gtk_container_get_children(GTK_CONTAINER(m_List));
    // Destroying the selected row makes the list emit row-selected without a row, so the presenter
    // can receive -1 during a refill.
    for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
    for (const std::string& item : items) {
      GtkWidget* label = gtk_label_new(item.c_str());
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      // Position -1 appends, so a row's index equals its item's position in the vector, and that
      // is the number OnSelectionChanged receives.
      gtk_list_box_insert(GTK_LIST_BOX(m_List), label, -1);
    }
    // New widgets start hidden, and Show covered only those that existed when it ran.
    gtk_widget_show_all(m_List);
  }
  void EnableList(bool on) override { gtk_widget_set_sensitive(m_List, on); }
  void EnableConvert(bool on) override { gtk_widget_set_sensitive(m_Convert, on); }
  void EnableClose(bool on) override { gtk_widget_set_sensitive(m_Close, on); }
  void SetStatusText(const std::string& text) override { gtk_label_set_text(GTK_LABEL(m_Status), text.c_str()); }
  // Opacity blinks the text while the label keeps its place and contents.
  void ShowStatus(bool visible) override { gtk_widget_set_opacity(m_Status, visible ? 1.0 : 0.0); }
  void SetBusyCursor(bool busy) override {
    GdkWindow* window = gtk_widget_get_window(m_Window);
    // There is no GdkWindow until the widget is realized, so an earlier call has no effect.
    if (!window) return;
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), busy ? "progress" : "default");
    gdk_window_set_cursor(window, cursor);
    // The window keeps its own reference, so this one is released. The cursor is null if the theme
    // lacks the name, and the window then uses its parent's cursor.
    if (cursor) g_object_unref(cursor);
  }
  void ShowAbout() override {
    GtkWidget* about = gtk_message_dialog_new(GTK_WINDOW(m_Window), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                              "Sablemoor\nConverter for Qel Championship Golf Courses");
    gtk_window_set_title(GTK_WINDOW(about), T::kAboutTitle);
    // This blocks in a nested main loop, so the blink timer and posted tasks still run while the
    // box is open.
    gtk_dialog_run(GTK_DIALOG(about));
    gtk_widget_destroy(about);
  }
  void Close() override {
    // The window is only hidden here; the destructor destroys it after gtk_main has returned.
    gtk_widget_hide(m_Window);
    gtk_main_quit();
  }
  void Post(std::function<void()> task) override {
    // The task moves to the heap because GLib passes only a pointer; the destroy callback frees it
    // after its single run. A call from the thread that owns the default context runs the task
    // before Post returns, while another thread's task is queued for the running loop.
    auto* heap = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
      (*static_cast<std::function<void()>*>(data))();
      return G_SOURCE_REMOVE;
    }, heap, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

 private:
  void ShowMenu(GdkEvent* event) {
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(Mnemonic(T::kAboutCommandText).c_str());
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                       static_cast<GtkView*>(self)->m_Presenter->OnSystemCommand(T::kAboutCommand);
                     }), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show_all(menu);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
  }

  void Place(GtkWidget* fixed, GtkWidget* widget, const DialogRect& r) {
    // The request is a minimum: a widget whose contents need more room grows beyond its rectangle.
    gtk_widget_set_size_request(widget, Px(r.width), Py(r.height));
    gtk_fixed_put(GTK_FIXED(fixed), widget, Px(r.x), Py(r.y));
  }

  GtkWidget* m_Window = nullptr;
  GtkWidget* m_List = nullptr;
  GtkWidget* m_Status = nullptr;
  GtkWidget* m_Convert = nullptr;
  GtkWidget* m_Close = nullptr;
  // GLib source ids are never 0, so 0 means no timer has been started.
  guint m_Timer = 0;
  ConverterPresenter* m_Presenter = nullptr;
};

}  // namespace

// Unlike gtk_init, this returns false when no display can be opened instead of ending the program.
// It must succeed before a GtkView is built.
bool StartGtk() { return gtk_init_check(nullptr, nullptr); }

void RunConverterDialog(ConverterC& converter, void (*onShown)(void*), void* context) {
  GtkView view;
  {
    // The inner block destroys the presenter before the view it refers to. The main loop has ended
    // by then, so the timer cannot call a dead presenter.
    ConverterPresenter presenter(view, converter);
    view.Connect(&presenter);
    view.Show();
    // Initialisation follows Connect and Show so that its calls reach a connected window that
    // already has a GdkWindow. The onShown callback then runs before the loop starts.
    presenter.OnInitDialog();
    if (onShown) onShown(context);
    gtk_main();
  }
}

}  // namespace Sablemoor
