/*
 * Hands the command line to QuarrinMain and returns its exit status.
 */
#include "outside/quarrin/library_builder.h"

int main(int argc, char** argv) { return QuarrinMain(argc, argv); }
