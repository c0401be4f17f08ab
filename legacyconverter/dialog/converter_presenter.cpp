/*
 * User events reach this code on the view's thread and change the selection, button and exit state
 * directly. The worker's calls only queue lambdas through Post, so that state has no lock.
 * OnConvert starts a thread on ConvertSelected, which reports back through the ConverterDialog
 * overrides. Both paths meet in UpdateButtonsNow, which derives the enabled flags from IsBusy,
 * joins an idle worker and closes the dialog once the exit flag is set.
 */
#include "legacyconverter/dialog/converter_presenter.h"

namespace Sablemoor {

ConverterPresenter::ConverterPresenter(DialogView& view, ConverterC& converter)
    : m_View(view), m_Converter(converter) {}

ConverterPresenter::~ConverterPresenter() { JoinWorker(); }

void ConverterPresenter::JoinWorker() {
  if (m_Worker.joinable()) m_Worker.join();
}

void ConverterPresenter::OnInitDialog() {
  m_Items = m_Converter.FillCourseList();
  m_View.SetListItems(m_Items);
  m_Selection = -1;
  UpdateButtonsNow();
}

void ConverterPresenter::OnSelectionChanged(int index) {
  m_Selection = index >= 0 && index < static_cast<int>(m_Items.size()) ? index : -1;
  UpdateButtonsNow();
}

void ConverterPresenter::OnConvert() {
  if (IsBusy() || m_Closed) return;
  // A thread that has ended is still joinable, and assigning over a joinable std::thread
  // terminates the program.
  JoinWorker();
  std::vector<std::string> selected;
  if (m_Selection >= 0) selected.push_back(m_Items[m_Selection]);
  m_Converter.SetBusyDialog(this);
  m_Worker = std::thread([this, selected] { m_Converter.ConvertSelected(selected); });
  UpdateButtonsNow();
}

bool ConverterPresenter::OnCancel() {
  if (IsBusy() || m_Closed) return false;
  JoinWorker();
  m_Closed = true;
  m_View.Close();
  return true;
}

void ConverterPresenter::OnTimer() {
  if (m_Status.empty()) return;
  m_StatusVisible = !m_StatusVisible;
  m_View.ShowStatus(m_StatusVisible);
}

void ConverterPresenter::OnSystemCommand(int id) {
  // Masking the low four bits lets 19 (16 | 3) match 16.
  if ((id & ~0xF) == DialogTemplate102::kAboutCommand) m_View.ShowAbout();
}

void ConverterPresenter::SetStatus(const std::string& text) {
  m_View.Post([this, text] {
    m_Status = text;
    m_View.SetStatusText(text);
    if (text.empty() && !m_StatusVisible) {
      m_StatusVisible = true;
      m_View.ShowStatus(true);
    }
  });
}

void ConverterPresenter::SetExitFlag() {
  m_View.Post([this] { m_Exit = true; });
}

void ConverterPresenter::UpdateButtons() {
  m_View.Post([this] { UpdateButtonsNow(); });
}

void ConverterPresenter::UpdateButtonsNow() {
  const bool busy = IsBusy();
  m_View.SetBusyCursor(busy);
  if (busy) {
    m_CloseEnabled = m_ConvertEnabled = m_ListEnabled = false;
  } else {
    JoinWorker();
    m_ListEnabled = true;
    m_ConvertEnabled = m_Selection >= 0;
    m_CloseEnabled = true;
  }
  m_View.EnableList(m_ListEnabled);
  m_View.EnableConvert(m_ConvertEnabled);
  m_View.EnableClose(m_CloseEnabled);
  // The exit flag is acted on only here, so SetExitFlag must be posted before the last
  // UpdateButtons.
  if (!busy && m_Exit) OnCancel();
}

}  // namespace Sablemoor
