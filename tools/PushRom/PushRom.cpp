#include "tools/PushRom/PushRom.h"

#include "platform/base/Process.h"
#include "platform/base/Time.h"
#include "platform/fs/File.h"
#include "platform/serial/Serial.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kFailurePauseMs = 3000;
constexpr uint32_t kWrittenPauseMs = 4000;
constexpr uint32_t kCurrentPauseMs = 1000;
constexpr uint32_t kPollMs = 30;
constexpr int kPollsPerWrite = 10;
constexpr int kWritesPerFrame = 5;
constexpr int kTriesPerStep = 3;

constexpr uint32_t kMinImage = 257;
constexpr uint32_t kMaxImage = 65536;
constexpr uint32_t kVersionOffset = 128;
constexpr uint32_t kComparedFrom = 21;                               // in the board's text
constexpr uint32_t kComparedOffset = kVersionOffset + kComparedFrom; // in the file
constexpr uint32_t kImageAddress = 0x60000;
constexpr uint32_t kProbeAddress = 0x70000;
constexpr uint32_t kFrameBytes = 128;
constexpr uint32_t kLineBytes = 16;
constexpr uint32_t kPageBytes = 256;

constexpr size_t kPortChars = 5;
constexpr size_t kMaxPath = 259;
constexpr uint32_t kReplyCapacity = 4096;   // with its terminating zero
constexpr uint32_t kReadPiece = 4096;
// More than one piece may be queued: read them all in the same poll, up to
// a bound, so a line that never stops still gives the poll back.
constexpr int kPiecesPerPoll = 16;

constexpr char kEtx = 0x03;

struct PushRomFrame {
    char text[1024];
    uint32_t length = 0;

    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text + length, sizeof text - length, format, args);
        va_end(args);
        if (n > 0) length += static_cast<uint32_t>(n);
        if (length >= sizeof text) length = sizeof text - 1;
    }
    void end() {
        add("/e\n");
        add("%c", kEtx);
    }
};

enum class Poll { Waiting, Complete, TooLong };

struct Session {
    plat::SerialPort* port = nullptr;
    char reply[kReplyCapacity] = {};
    uint32_t replyLength = 0;
    bool overflow = false;
    bool replyEnded = false;
    uint8_t readBuffer[kReadPiece];
};

void trace(const char* head, const char* text) {
    plat::outputDebugString(head);
    plat::outputDebugString(text);
    plat::outputDebugString("\n");
}

void clearReply(Session& s) {
    s.reply[0] = 0;
    s.replyLength = 0;
    s.overflow = false;
    s.replyEnded = false;
}

// A reply that does not fit is no reply: its bytes are dropped up to its
// ETX, so that no part of it is read as a reply of its own.
void appendReply(Session& s, const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n && !s.replyEnded; ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == 0) continue;
        if (s.overflow) {
            if (c == kEtx) s.replyEnded = true;
            continue;
        }
        if (s.replyLength + 1 >= kReplyCapacity) {
            s.overflow = true;
            if (c == kEtx) s.replyEnded = true;
            continue;
        }
        s.reply[s.replyLength++] = c;
        s.reply[s.replyLength] = 0;
        if (c == kEtx) s.replyEnded = true;
    }
}

// Reads what the driver has queued, a piece of at most 4096 bytes at a time.
void pushRomReadPort(Session& s) {
    for (int piece = 0; piece < kPiecesPerPoll && !s.replyEnded; ++piece) {
        uint32_t errors = 0;
        plat::SerialStatus status;
        if (!plat::serialClearErrors(s.port, &errors, &status) || status.inQueue == 0) return;
        const uint32_t want = status.inQueue < kReadPiece ? status.inQueue : kReadPiece;
        uint32_t got = 0;
        plat::serialRead(s.port, s.readBuffer, want, &got, nullptr);
        if (got == 0) return;
        appendReply(s, s.readBuffer, got);
    }
}

bool pushRomCheckReply(Session& s) {
    if (!s.replyEnded || s.overflow) return false;
    trace("Rx:\n", s.reply);
    return true;
}

Poll pushRomPollReply(Session& s) {
    pushRomReadPort(s);
    if (pushRomCheckReply(s)) return Poll::Complete;
    return s.replyEnded ? Poll::TooLong : Poll::Waiting;
}

// True when a complete reply came; it is then in the session's reply text.
bool pushRomSendFrame(Session& s, const PushRomFrame& frame) {
    for (int write = 0; write < kWritesPerFrame; ++write) {
        clearReply(s);
        uint32_t done = 0;
        plat::serialWrite(s.port, frame.text, frame.length, &done, nullptr);
        trace("Tx:\n", frame.text);
        for (int poll = 0; poll < kPollsPerWrite; ++poll) {
            const Poll p = pushRomPollReply(s);
            if (p == Poll::Complete) return true;
            if (p == Poll::TooLong) break;   // written again at once
            plat::sleepMs(kPollMs);
        }
    }
    return false;
}

// "%x" as the status line writes its numbers: blanks, a sign, "0x", digits;
// a value past 32 bits reads as the largest. False when no digit follows.
bool readHex(const char*& p, const char* end, uint32_t* out) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (end - p >= 3 && p[0] == '0' && (p[1] | 0x20) == 'x') {
        const char c = static_cast<char>(p[2] | 0x20);
        if ((p[2] >= '0' && p[2] <= '9') || (c >= 'a' && c <= 'f')) p += 2;
    }
    uint64_t v = 0;
    const char* digits = p;
    for (; p < end; ++p) {
        const char c = static_cast<char>(*p | 0x20);
        uint32_t d;
        if (*p >= '0' && *p <= '9') d = static_cast<uint32_t>(*p - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else break;
        v = v > 0xFFFFFFFFull ? v : v * 16 + d;
    }
    if (p == digits) return false;
    if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
    *out = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
    return true;
}

// "F:%c,%c,%x,%x,%x,%x" over one line; fields not present stay 0.
void parseStatus(const char* p, const char* end, PushRomReply* r) {
    if (p >= end) return;
    r->field1 = *p++;
    if (p >= end || *p++ != ',' || p >= end) return;
    r->field2 = *p++;
    uint32_t* numbers[4] = {&r->field3, &r->field4, &r->field5, &r->field6};
    for (uint32_t* f : numbers) {
        if (p >= end || *p++ != ',') return;
        if (!readHex(p, end, f)) return;
    }
}

// The version text ends at the first byte that is not printable ASCII.
void parseVersion(const char* p, const char* end, PushRomReply* r) {
    size_t n = 0;
    while (p + n < end && n < sizeof r->version - 1) {
        const unsigned char c = static_cast<unsigned char>(p[n]);
        if (c < 0x20 || c > 0x7F) break;
        ++n;
    }
    std::memcpy(r->version, p, n);
    r->version[n] = 0;
}

bool holds(char condition, const PushRomReply& r) {
    switch (condition) {
    case 'I': return r.code == 'I';
    case 'V': return r.code == 'I' && r.versionLine;
    case 'F': return r.code == 'I' && r.statusLine;
    case 'X': return r.code == 'I' && r.statusLine && r.field1 == 'X' && r.field2 == 'A';
    case 'E': return r.code == 'I' && r.statusLine && r.field1 == 'E' && r.field2 == 'A';
    case 'S': return r.code == 'S';
    }
    return false;
}

// One step: the frame until its condition holds, up to three times. False
// ends the dialogue (unanswered, or the condition failed every time).
// Conditions: 'I', 'V' (I+V), 'F' (I+F), 'X' (X-ack), 'E' (E-ack), 'S'.
bool step(Session& s, const PushRomFrame& frame, char condition, PushRomReply* reply) {
    for (int attempt = 0; attempt < kTriesPerStep; ++attempt) {
        if (!pushRomSendFrame(s, frame)) return false;
        pushRomParseReply(s.reply, reply);
        if (holds(condition, *reply)) return true;
    }
    return false;
}

PushRomFrame simpleFrame(char command) {
    PushRomFrame f;
    f.add("/%c\n", command);
    f.end();
    return f;
}

PushRomFrame addressFrame(uint32_t address, char command) {
    PushRomFrame f;
    f.add("/i\na:%lx\n%c:\n", static_cast<unsigned long>(address), command);
    f.end();
    return f;
}

// Start until S, once more without looking at the answer, then the pause.
void startFirmware(Session& s, uint32_t pauseMs) {
    PushRomReply reply;
    const PushRomFrame start = simpleFrame('s');
    if (!step(s, start, 'S', &reply)) return;
    pushRomSendFrame(s, start);
    plat::sleepMs(pauseMs);
}

// The board is older when its text from the 22nd character orders below
// the file's; equal texts, or a text too short to have that part, are not.
bool boardIsCurrent(const char* board, const uint8_t* image) {
    const size_t length = std::strlen(board);
    const char* fileText = reinterpret_cast<const char*>(image + kVersionOffset);
    if (std::strncmp(board, fileText, length) == 0) return true;
    const size_t tail = length > kComparedFrom ? length - kComparedFrom : 0;
    return std::strncmp(board + kComparedFrom, reinterpret_cast<const char*>(image + kComparedOffset), tail) >= 0;
}

bool writeImage(Session& s, const uint8_t* image, uint32_t size) {
    PushRomReply reply;
    if (!step(s, addressFrame(0, 'x'), 'X', &reply)) return false;
    if (!step(s, addressFrame(kProbeAddress, 'm'), 'F', &reply)) return false;
    if (!step(s, addressFrame(kImageAddress, 'e'), 'E', &reply)) return false;
    if (!step(s, addressFrame(kImageAddress, 'm'), 'F', &reply) || reply.field6 != 0) return false;

    uint32_t offset = 0;
    uint32_t address = kImageAddress;
    uint32_t pageSum = 0;
    bool secondHalf = false;
    while (offset < size) {
        const uint32_t count = size - offset < kFrameBytes ? size - offset : kFrameBytes;
        const bool last = offset + count == size;
        PushRomFrame f;
        f.add("/i\n");
        for (uint32_t line = 0; line < count; line += kLineBytes) {
            const uint32_t n = count - line < kLineBytes ? count - line : kLineBytes;
            f.add("d:%02x,", (offset + line) & 0xFF);
            for (uint32_t k = 0; k < n; ++k) {
                const uint8_t b = image[offset + line + k];
                f.add("%02x", b);
                pageSum += b;
            }
            f.add("\n");
        }
        const bool writesPage = secondHalf || last;
        if (writesPage) {
            f.add("a:%lx\nw:\n", static_cast<unsigned long>(address));
            address += kPageBytes;
        }
        f.end();
        if (!step(s, f, 'F', &reply)) return false;
        if (writesPage) {
            // A page that did not land as sent is never sent again.
            if ((reply.field6 & 0xFF) != (pageSum & 0xFF)) return false;
            pageSum = 0;
        }
        offset += count;
        secondHalf = !secondHalf;
    }

    if (!step(s, addressFrame(kImageAddress, 'x'), 'X', &reply)) return false;
    if (!step(s, addressFrame(kProbeAddress, 'm'), 'F', &reply)) return false;
    startFirmware(s, kWrittenPauseMs);
    return true;
}

void pushRomSendFirmware(Session& s, const uint8_t* image, uint32_t size) {
    PushRomReply reply;
    if (!step(s, simpleFrame('i'), 'I', &reply)) return;
    if (!step(s, simpleFrame('v'), 'V', &reply)) return;
    if (boardIsCurrent(reply.version, image)) {
        startFirmware(s, kCurrentPauseMs);
        return;
    }
    writeImage(s, image, size);
}


int fail(int code) {
    plat::sleepMs(kFailurePauseMs);
    return code;
}

// Reads the whole firmware file; 0 or the exit code of the failure.
int readImage(const char* path, uint8_t** image, uint32_t* size) {
    plat::File* file = plat::createFile(path, plat::kGenericRead, plat::kShareRead, plat::kOpenExisting,
                                        plat::kFileAttributeNormalFlag);
    if (!file) return kPushRomNoFile;
    uint64_t length = 0;
    const bool sized = plat::setFilePointer(file, 0, plat::kFileEnd, &length) &&
                       plat::setFilePointer(file, 0, plat::kFileBegin, nullptr);
    if (!sized || length < kMinImage || length > kMaxImage) {
        plat::closeFile(file);
        return kPushRomBadSize;
    }
    const uint32_t n = static_cast<uint32_t>(length);
    uint8_t* bytes = new (std::nothrow) uint8_t[n];
    if (!bytes) {
        plat::closeFile(file);
        return kPushRomNoMemory;
    }
    uint32_t got = 0;
    const bool read = plat::readFile(file, bytes, n, &got);
    plat::closeFile(file);
    if (!read || got != n) {
        delete[] bytes;
        return kPushRomShortRead;
    }
    *image = bytes;
    *size = n;
    return 0;
}

} // namespace

plat::SerialPort* pushRomOpenPort(const char* name) {
    if (std::strlen(name) != 4) return nullptr;
    plat::SerialPort* port = plat::serialOpen(name, 0);
    if (!port) return nullptr;
    plat::SerialSettings settings;
    bool ok = plat::serialGetSettings(port, &settings);
    if (ok) {
        // Flow control and the handshake lines stay as the driver had them.
        settings.baudRate = 115200;
        settings.byteSize = 8;
        settings.parity = plat::kParityNone;
        settings.flags &= ~plat::kSerialParityCheck;
        settings.stopBits = plat::kStopBits1;
        ok = plat::serialSetSettings(port, settings);
    }
    if (ok) {
        plat::SerialTimeouts timeouts;
        timeouts.writeTotalConstant = 500;
        ok = plat::serialSetTimeouts(port, timeouts);
    }
    if (ok) {
        plat::SerialProperties properties;
        if (plat::serialGetProperties(port, &properties) && properties.currentRxQueue < 4096)
            plat::serialSetupQueues(port, 8192, properties.currentTxQueue);   // a refusal is no failure
        ok = plat::serialPurge(port, plat::kPurgeTxAbort | plat::kPurgeRxAbort | plat::kPurgeTxClear |
                                         plat::kPurgeRxClear);
    }
    if (!ok) {
        plat::serialClose(port);
        return nullptr;
    }
    return port;
}

void pushRomParseReply(const char* text, PushRomReply* out) {
    *out = PushRomReply{};
    const char* p = text;
    while (*p) {
        const char* end = std::strchr(p, '\n');
        if (!end) end = p + std::strlen(p);
        if (p[0] == '/' && p + 1 < end) {
            if (p[1] == 'E') return;
            out->code = p[1];
        } else if (p[0] == 'F' && p + 1 < end && p[1] == ':') {
            out->statusLine = true;
            parseStatus(p + 2, end, out);
        } else if (p[0] == 'V' && p + 1 < end && p[1] == ':') {
            out->versionLine = true;
            parseVersion(p + 2, end, out);
        }
        p = *end ? end + 1 : end;
    }
}

int pushRomRun(const char* portName, const char* firmwarePath, bool pathTooLong) {
    Session* s = new (std::nothrow) Session;
    if (!s) return fail(kPushRomNoMemory);
    s->port = pushRomOpenPort(portName);
    if (!s->port) {
        delete s;
        return fail(kPushRomNoPort);
    }
    uint8_t* image = nullptr;
    uint32_t size = 0;
    // A path too long for the name buffer names no file that can be opened.
    int code = pathTooLong ? static_cast<int>(kPushRomNoFile) : readImage(firmwarePath, &image, &size);
    if (code == 0 && std::memcmp(image, "\x7f" "ELF", 4) == 0) code = kPushRomElfFile;
    if (code == 0) pushRomSendFirmware(*s, image, size);
    plat::serialClose(s->port);
    delete[] image;
    delete s;
    return code == 0 ? static_cast<int>(kPushRomDone) : fail(code);
}

int pushRomMain(int argc, char** argv) {
    char port[kPortChars + 1] = {};
    char path[kMaxPath + 1] = {};
    bool havePort = false, havePath = false, pathTooLong = false;
    // From the last to the first: of two arguments of one kind the first wins.
    for (int i = argc - 1; i >= 1; --i) {
        const char* a = argv[i];
        const size_t n = std::strlen(a);
        if (n <= 3) continue;
        if (a[2] == '\\') {
            havePath = true;
            pathTooLong = n > kMaxPath;
            if (!pathTooLong) std::memcpy(path, a, n + 1);
        } else {
            havePort = true;
            const size_t keep = n < kPortChars ? n : kPortChars;
            std::memcpy(port, a, keep);
            port[keep] = 0;
        }
    }
    if (!havePort) std::strcpy(port, "COM1");
    if (!havePath) std::strcpy(path, "qd7io.bin");
    return pushRomRun(port, path, pathTooLong);
}
