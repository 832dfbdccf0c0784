// Starting a program and waiting for it, as the spawn call's wait mode
// does, and the debugger's output string.
#pragma once
#include <cstdint>

namespace plat {

struct ProcessEnd {
    bool started = false;   // false: no such program, or it could not be started
    uint32_t exitCode = 0;  // of a started program; 128 + n when signal n ended it
};

// Runs the program `name` from the current directory only (no search path)
// and waits for it to end. Its only argument is `name` itself; it inherits
// the environment and the console. Programs here carry no ".exe": when no
// file has the name, the name without its ".exe" is tried. A name with a
// path separator is refused.
ProcessEnd runProgramAndWait(const char* name);

// Appends the text to the file named in QD7_DEBUG_OUT (as a debugger would
// show it); does nothing at all when the setting is unset.
void outputDebugString(const char* text);

} // namespace plat
