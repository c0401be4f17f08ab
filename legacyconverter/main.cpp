// Sablemoor: lists the courses the predecessor product installed and
// converts the chosen one. With a display it shows its dialog; without one
// it says so and ends.
#include <cstdio>

#include "legacyconverter/convert/converter.h"
#include "legacyconverter/dialog/converter_dialog_gtk.h"
#include "platform/desktop_message_box.h"

int main() {
  if (!Sablemoor::StartGtk()) {
    std::fprintf(stderr, "Sablemoor: no display to show the converter on\n");
    return 1;
  }
  platform::InstallDesktopMessageBox();
  Sablemoor::RunConverterDialog(*Sablemoor::ConverterC::GetConverter());
  // The dialog has closed and its worker has been joined.
  Sablemoor::ConverterC::DeleteConverter();
  return 0;
}
