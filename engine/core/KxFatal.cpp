/*
 * Ends the process through a replaceable handler. The first raise claims gRaisingThread, formats
 * on its own stack, calls gHandler with gUser and exits with code 1.
 */
#include "engine/core/KxFatal.h"

#include "platform/base/Sync.h"
#include "platform/base/System.h"
#include "platform/base/Thread.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

void defaultFatalHandler(const char* message, void*) {
    plat::writeStderr("Fatal error.\n");
    plat::writeStderr(message);
    plat::writeStderr("\n");
}

constinit KxFatalErrorHandler gHandler = &defaultFatalHandler;
constinit void* gUser = nullptr;
std::atomic<uint32_t> gRaisingThread{0}; // 0 until the first raise

void formatMessage(char (&message)[1024], const char* format, va_list args) {
    const int n = std::vsnprintf(message, sizeof message, format, args);
    // After a formatting error the buffer's content can't be relied on, so the handler gets an
    // empty message.
    if (n < 0) message[0] = 0;
    message[sizeof message - 1] = 0;
}

} // namespace

void setFatalErrorHandler(KxFatalErrorHandler handler, void* user) {
    if (!handler) {
        handler = &defaultFatalHandler;
        user = nullptr;
    }
    gHandler = handler;
    gUser = user;
}

KxFatalErrorHandler getFatalErrorHandler() { return gHandler; }

void raiseFatalError(const char* format, ...) {
    // The first caller ends the process; later ones wait for that, except a
    // handler that raises again on the raising thread: nobody else would end it.
    const uint32_t self = plat::currentThreadId();
    uint32_t first = 0;
    char message[1024];
    va_list args;
    // On failure the exchange writes the stored id into first, which tells a nested raise (first
    // equals self) from one on another thread.
    if (!gRaisingThread.compare_exchange_strong(first, self)) {
        if (first != self) plat::parkForever();
        va_start(args, format);
        formatMessage(message, format, args);
        va_end(args);
        // Goes past gHandler, which was already running when this raise came; calling it again
        // could recurse without end.
        defaultFatalHandler(message, nullptr);
        plat::exitProcess(1);
    }
    va_start(args, format);
    formatMessage(message, format, args);
    va_end(args);
    gHandler(message, gUser);
    plat::exitProcess(1);
}
