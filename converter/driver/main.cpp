#include "converter/driver/road.h"
#include "outside/utils/debug_log.h"

// The program's named log lives as long as the program; nothing is written to it.
static Logger g_converterLog("Converter");

int main(int argc, char** argv) { return holtmere::HoltmereMain(argc, argv); }
