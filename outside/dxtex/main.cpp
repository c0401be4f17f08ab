#include "outside/dxtex/texture_tool.h"

int main(int argc, char** argv) { return DxtexMain(argc, argv); }
