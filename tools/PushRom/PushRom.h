// The firmware sender: brings the I/O board's firmware up to date over a
// serial port through the board's loader. Its results are its exit code
// and a trace of every frame on the debug output.
#pragma once
#include <cstdint>

// Exit codes.
enum : int {
    kPushRomDone = 0,        // the loader dialogue ran (current, written, or broken off)
    kPushRomNoPort = 1,
    kPushRomNoFile = 2,
    kPushRomBadSize = 3,
    kPushRomNoMemory = 4,
    kPushRomShortRead = 5,
    kPushRomElfFile = 6,
};

// One reply of the loader, as the sender reads it.
struct PushRomReply {
    char code = 0;           // after "/" on the last "/" line before "/E"
    bool statusLine = false; // an "F:" line was seen
    bool versionLine = false;
    char field1 = 0, field2 = 0;
    uint32_t field3 = 0, field4 = 0, field5 = 0, field6 = 0;
    char version[129] = {};
};

// The reply text up to its terminating zero.
void pushRomParseReply(const char* text, PushRomReply* out);

namespace plat {
struct SerialPort;
}
// Opens and sets up the port: 115200 8N1 with parity checking off, flow
// control as the driver had it; null on any failure.
plat::SerialPort* pushRomOpenPort(const char* name);

int pushRomMain(int argc, char** argv);
// pathTooLong: the path argument did not fit and is not used.
int pushRomRun(const char* portName, const char* firmwarePath, bool pathTooLong);
