/*
 * Passes the command line unchanged to pushRomMain, whose result becomes the exit code.
 */
#include "tools/PushRom/PushRom.h"

int main(int argc, char** argv) { return pushRomMain(argc, argv); }
