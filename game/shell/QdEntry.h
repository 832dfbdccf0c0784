// The program's entry: the application object, the heaps, the start-up
// settings of this cabinet and the message loop.
#pragma once

int qd7Main(const char* commandLine);
