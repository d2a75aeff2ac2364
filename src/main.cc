/*
 * Hands the command line to RunMain and exits with its result.
 */
#include "app/run_main.h"

int main(int argc, char** argv) { return zorvik::RunMain(argc, argv); }
