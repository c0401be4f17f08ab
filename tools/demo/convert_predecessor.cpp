// convert-predecessor [course name]: the predecessor converter driven
// through its dialog's presenter on the console: lists the predecessor's
// courses, selects the named one (the first when none is named), presses
// Convert and prints every status line and message until the converter is
// done. Exit status 0 when the dialog closed itself after a conversion.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "legacyconverter/dialog/converter_presenter.h"
#include "platform/message_box.h"

namespace {

class ConsoleView : public Sablemoor::DialogView {
 public:
  void SetListItems(const std::vector<std::string>& items) override {
    for (const std::string& item : items) std::printf("  course: %s\n", item.c_str());
  }
  void EnableList(bool) override {}
  void EnableConvert(bool) override {}
  void EnableClose(bool) override {}
  void SetStatusText(const std::string& text) override {
    if (!text.empty()) std::printf("  status: %s\n", text.c_str());
  }
  void ShowStatus(bool) override {}
  void SetBusyCursor(bool) override {}
  void ShowAbout() override {}
  void Close() override { closed = true; }
  void Post(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    cv_.notify_one();
  }
  // The main loop: runs posted tasks until `done`.
  void RunUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return !tasks_.empty(); });
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }
  bool closed = false;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace

int main(int argc, char** argv) {
  platform::ScopedMessageBoxHandler boxes([](void*, const char* text, const char*, uint32_t) {
    std::printf("  message: %s\n", text ? text : "");
    return platform::IDOK;
  });
  ConsoleView view;
  int result = 1;
  {
    Sablemoor::ConverterPresenter presenter(view, *Sablemoor::ConverterC::GetConverter());
    presenter.OnInitDialog();
    int selection = presenter.Items().empty() ? -1 : 0;
    for (size_t i = 0; argc > 1 && i < presenter.Items().size(); ++i)
      if (presenter.Items()[i] == argv[1]) selection = static_cast<int>(i);
    presenter.OnSelectionChanged(selection);
    if (!presenter.ConvertEnabled()) {
      std::fprintf(stderr, "convert-predecessor: no predecessor course to convert\n");
    } else {
      presenter.OnConvert();
      view.RunUntil([&] { return view.closed || (!presenter.IsBusy() && presenter.ListEnabled()); });
      result = view.closed ? 0 : 1;
    }
  }
  Sablemoor::ConverterC::DeleteConverter();
  return result;
}
