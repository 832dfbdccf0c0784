// The fatal-error hook: every unrecoverable condition ends the program
// through it, with exit code 1.
#pragma once

using KxFatalErrorHandler = void (*)(const char* message, void* user);

// Null restores the default handler, which writes "Fatal error." and the
// message to the error output.
void setFatalErrorHandler(KxFatalErrorHandler handler, void* user);
KxFatalErrorHandler getFatalErrorHandler();

// Formats the message (at most 1023 characters), calls the handler, then
// ends the process with code 1.
[[noreturn]] void raiseFatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
