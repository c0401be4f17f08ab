// The converter dialog in GTK 3: template 102's controls at their places
// (dialog units turned into pixels with the dialog font's base units) over
// a ConverterPresenter. Updates from the worker reach it through GTK's main
// loop.
#pragma once

#include <memory>

#include "legacyconverter/convert/converter.h"

namespace Sablemoor {

class ConverterDialogGtk;

// Starts GTK on the current display; false when there is none.
bool StartGtk();

// Builds the dialog and runs it until it closes; returns when it has.
// `onShown`, when set, is called once the dialog is on screen (for tests,
// which drive it from GTK timers).
void RunConverterDialog(ConverterC& converter, void (*onShown)(void*) = nullptr, void* context = nullptr);

}  // namespace Sablemoor
