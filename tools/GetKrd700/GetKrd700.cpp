#include "tools/GetKrd700/GetKrd700.h"

#include "cardlib/KrdLap/KrdLap.h"
#include "platform/fs/File.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kLogPath = "d:\\QD7\\GetKrd700.log";
constexpr const char* kMessageLogPath = "d:\\QD7\\messagelog.dat";
constexpr const char* kVersion = "1.00";
constexpr uint32_t kBufferBytes = 32768;
constexpr size_t kMaxPath = 260;   // with the terminating zero

struct Run {
    plat::File* log = nullptr;   // logging is on while set
    char root[4] = {};
    bool cardOpen = false;
    uint32_t sramSize = 0;
    uint32_t buffer[kBufferBytes / 4] = {};
    char dumpPath[kMaxPath] = {};
    char copyPath[kMaxPath] = {};
};

void logLine(Run& r, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logLine(Run& r, const char* format, ...) {
    if (!r.log) return;
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0) return;
    const uint32_t length = static_cast<uint32_t>(n) < sizeof line ? static_cast<uint32_t>(n) : sizeof line - 1;
    uint32_t done = 0;
    plat::writeFile(r.log, line, length, &done);
}

bool getKrd700FindRemovableDrive(Run& r) {
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const char root[4] = {letter, ':', '\\', 0};
        if (plat::getDriveType(root) == plat::kDriveRemovable) {
            std::memcpy(r.root, root, sizeof root);
            return true;
        }
    }
    return false;
}

void getKrd700OpenCard(Run& r) {
    if (KRD700_Open(0) != 0) {
        r.cardOpen = false;
        r.sramSize = 0;
        logLine(r, "not open KRD700 driver\n");
        return;
    }
    r.cardOpen = true;
    logLine(r, "open KRD700 driver\n");
    if (KRD700_GetSRAMSize(&r.sramSize) != 0) r.sramSize = 0;
    logLine(r, "SRAM size = %08xH\n", r.sramSize);
}

// The bytes of the SRAM that the dump holds; 0 when the read failed.
uint32_t getKrd700ReadSram(Run& r) {
    // A card larger than the buffer: its first 32768 bytes are dumped.
    const uint32_t n = r.sramSize < kBufferBytes ? r.sramSize : kBufferBytes;
    if (KRD700_Read(0, n, r.buffer, 0) != 0) return 0;
    logLine(r, "KRD700 backup data read ok\n");
    return n;
}

// The new file is made beside the old one and takes its place only once
// every byte of it is written and closed, so a failure keeps the old one.
bool replaceWith(const char* temporary, const char* target) {
    if (plat::moveFileEx(temporary, target, plat::kMoveFileReplaceExisting | plat::kMoveFileWriteThrough))
        return true;
    plat::deleteFile(temporary);
    return false;
}

bool temporaryName(const char* path, char* out) {
    const int n = std::snprintf(out, kMaxPath, "%s.tmp", path);
    return n > 0 && static_cast<size_t>(n) < kMaxPath;
}

bool writeDump(const char* path, const void* bytes, uint32_t n) {
    char temporary[kMaxPath];
    if (!temporaryName(path, temporary)) return false;
    plat::File* f = plat::createFile(temporary, plat::kGenericWrite, plat::kShareNone, plat::kCreateAlways,
                                     plat::kFileAttributeNormalFlag);
    if (!f) return false;
    uint32_t done = 0;
    bool ok = plat::writeFile(f, bytes, n, &done) && done == n;
    ok = plat::flushFileBuffers(f) && ok;
    ok = plat::closeFile(f) && ok;
    if (!ok) {
        plat::deleteFile(temporary);
        return false;
    }
    return replaceWith(temporary, path);
}

void getKrd700SaveFile(Run& r, uint32_t n) {
    if (writeDump(r.dumpPath, r.buffer, n)) logLine(r, "backup data file save finish\n");
    else logLine(r, "not make file < %s >\n", r.dumpPath);
}

void getKrd700CloseCard(Run& r) {
    if (!r.cardOpen) return;
    if (KRD700_Close() == 0) {
        logLine(r, "close KRD700 driver\n");
        r.cardOpen = false;
    } else {
        logLine(r, "not close KRD700 driver\n");
    }
}

// A temporary that a run killed while writing left behind.
void removeStaleTemporary(const char* target) {
    char temporary[kMaxPath];
    if (temporaryName(target, temporary)) plat::deleteFile(temporary);
}

bool copyMessageLog(const char* target) {
    char temporary[kMaxPath];
    if (!temporaryName(target, temporary)) return false;
    plat::deleteFile(temporary);
    if (!plat::copyFile(kMessageLogPath, temporary, false)) return false;
    return replaceWith(temporary, target);
}

} // namespace

int getKrd700Main() {
    static Run run;   // the 32 KiB buffer stays off the stack
    run = Run{};
    Run& r = run;
    r.log = plat::createFile(kLogPath, plat::kGenericWrite, plat::kShareRead, plat::kCreateAlways,
                             plat::kFileAttributeNormalFlag);
    // The log's lines end in a line feed alone.
    logLine(r, "KRD700 Backup Data Save Tool Ver.%s\n", kVersion);
    if (!getKrd700FindRemovableDrive(r)) {
        logLine(r, "not found removable drive\n");
        if (r.log) plat::closeFile(r.log);
        return 0;
    }
    logLine(r, "found removable drive < %s >\n", r.root);
    std::snprintf(r.dumpPath, sizeof r.dumpPath, "%.3sQD7\\backup.dat", r.root);
    std::snprintf(r.copyPath, sizeof r.copyPath, "%.3sQD7\\messagelog.dat", r.root);
    // Whatever this run does not get to write, no half-written file stays.
    removeStaleTemporary(r.dumpPath);
    removeStaleTemporary(r.copyPath);

    getKrd700OpenCard(r);
    if (r.cardOpen) {
        const uint32_t n = getKrd700ReadSram(r);
        // Nothing read, nothing written: a zeroed buffer would replace a good dump.
        if (n > 0) getKrd700SaveFile(r, n);
    }
    getKrd700CloseCard(r);

    if (copyMessageLog(r.copyPath)) logLine(r, "copy log file finish\n");
    else logLine(r, "not copy log file < %s >\n", r.copyPath);

    if (r.log) plat::closeFile(r.log);
    return 0;
}
