// The converter dialog's logic without a toolkit: the course list, the
// Convert and Close buttons, the status line and its blink, the about box
// command and the worker thread. A toolkit view (the GTK dialog, or a test's
// fake) shows what it is told and reports the user's actions; everything the
// worker tells the dialog is handed to the view's own thread through Post.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "legacyconverter/convert/converter.h"

namespace Sablemoor {

// Layout of dialog template 102 in dialog units: x, y, width, height.
struct DialogRect {
  int x, y, width, height;
};
struct DialogTemplate102 {
  static constexpr const char* kTitle = "Converter for Qel Championship Golf Courses";
  static constexpr DialogRect kSize{0, 0, 209, 274};
  static constexpr DialogRect kLabel{7, 7, 195, 8};
  static constexpr DialogRect kList{7, 19, 195, 180};
  static constexpr DialogRect kInstruction{7, 206, 195, 19};
  static constexpr DialogRect kStatus{7, 228, 195, 18};
  static constexpr DialogRect kConvert{53, 253, 50, 14};
  static constexpr DialogRect kClose{107, 253, 50, 14};
  static constexpr const char* kLabelText = "Qel Championship Golf Installed Courses";
  static constexpr const char* kInstructionText =
      "Click on the course you would like to convert, then click the \"Convert\" button.";
  static constexpr const char* kConvertText = "&Convert";
  static constexpr const char* kCloseText = "C&lose";
  static constexpr const char* kAboutCommandText = "&About Sablemoor...";
  static constexpr const char* kAboutTitle = "About Sablemoor";
  static constexpr int kBlinkMilliseconds = 1200;
  static constexpr int kAboutCommand = 16;
};

// Pixels of dialog units for the dialog font's average character size
// (the font's base units): x * baseX / 4, y * baseY / 8.
inline int DialogUnitsToPixelsX(int units, int baseX) { return units * baseX / 4; }
inline int DialogUnitsToPixelsY(int units, int baseY) { return units * baseY / 8; }

class DialogView {
 public:
  virtual void SetListItems(const std::vector<std::string>& items) = 0;
  virtual void EnableList(bool on) = 0;
  virtual void EnableConvert(bool on) = 0;
  virtual void EnableClose(bool on) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void ShowStatus(bool visible) = 0;
  virtual void SetBusyCursor(bool busy) = 0;
  virtual void ShowAbout() = 0;
  virtual void Close() = 0;
  // Runs `task` on the view's thread (its main loop).
  virtual void Post(std::function<void()> task) = 0;
  virtual ~DialogView() = default;
};

class ConverterPresenter : public ConverterDialog {
 public:
  ConverterPresenter(DialogView& view, ConverterC& converter);
  // Waits for a running worker.
  ~ConverterPresenter() override;

  // The view's thread:
  void OnInitDialog();
  void OnSelectionChanged(int index);  // -1: none
  void OnConvert();
  // Closes unless the converter is busy; true when it closed.
  bool OnCancel();
  void OnTimer();
  void OnSystemCommand(int id);

  bool IsBusy() const { return m_Converter.IsBusy(); }
  const std::vector<std::string>& Items() const { return m_Items; }
  int Selection() const { return m_Selection; }
  const std::string& StatusText() const { return m_Status; }
  bool StatusVisible() const { return m_StatusVisible; }
  bool ConvertEnabled() const { return m_ConvertEnabled; }
  bool CloseEnabled() const { return m_CloseEnabled; }
  bool ListEnabled() const { return m_ListEnabled; }
  bool Closed() const { return m_Closed; }
  bool ExitFlag() const { return m_Exit; }

  // ConverterDialog, called by the worker: each goes through Post.
  void SetStatus(const std::string& text) override;
  void SetExitFlag() override;
  void UpdateButtons() override;

 private:
  void UpdateButtonsNow();
  void JoinWorker();

  DialogView& m_View;
  ConverterC& m_Converter;
  std::vector<std::string> m_Items;
  int m_Selection = -1;
  std::string m_Status;
  bool m_StatusVisible = true;
  bool m_ConvertEnabled = false, m_CloseEnabled = true, m_ListEnabled = true;
  bool m_Exit = false;
  bool m_Closed = false;
  std::thread m_Worker;
};

}  // namespace Sablemoor
