#include "engine/core/KxFatal.h"

#include "platform/base/Sync.h"
#include "platform/base/System.h"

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
std::atomic<bool> gRaised{false};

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
    // The first caller ends the process; later ones wait for that.
    if (gRaised.exchange(true)) {
        plat::parkForever();
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (n < 0) message[0] = 0;
    message[sizeof message - 1] = 0;
    gHandler(message, gUser);
    plat::exitProcess(1);
}
