// Process-wide services: the processor, environment settings, process end.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

uint32_t processorCount();   // logical processors the process may run on, at least 1

// One leaf of the processor's identification instruction. Standard leaves
// count from 0, extended ones from 0x80000000; a leaf above the highest of
// its range reads as false, with zeros.
struct ProcessorId {
    uint32_t eax, ebx, ecx, edx;
};
bool readProcessorId(uint32_t leaf, uint32_t subleaf, ProcessorId* out);

// An environment setting, or null when unset or empty.
const char* getSetting(const char* name);

// The directory the process started in (POSIX form, no trailing slash).
const char* startDirectory();

// Copies a setting's value into out, relative values resolved against the
// starting directory; the default is used when the setting is unset.
// False when the result does not fit.
bool resolveSettingPath(const char* name, const char* defaultValue, char* out, size_t outSize);

// The raw command line: the program and its arguments, blank-separated.
const char* getCommandLine();

void writeStderr(const char* text);
[[noreturn]] void exitProcess(int code);
// Blocks the calling thread until the process ends.
[[noreturn]] void parkForever();

} // namespace plat
