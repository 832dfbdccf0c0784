// What the file services' sources share among themselves.
#pragma once
#include "platform/fs/File.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plat {

struct File {
    int fd = -1;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t access = 0;
    uint32_t share = 0;
    uint32_t flags = 0;
    std::atomic<uint32_t> outstanding{0};   // overlapped reads not yet finished
    File* nextOpen = nullptr;               // in the process's list of open files
};

// The Windows code for an errno value of a failed call.
uint32_t winErrorFromErrno(int err);
// Sets the last error from errno and returns false.
bool failWithErrno();
inline char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool failWith(uint32_t code) {
    setLastError(code);
    return false;
}

// Writes all n bytes, again after an interruption; false on an error, with
// errno set.
bool writeAll(int fd, const char* p, size_t n);

// Attributes, size and times of an entry; name is its last component.
bool statEntry(const char* posixPath, const char* name, FindData* out);

// Overlapped reads of a file that is being closed: cancels those not begun,
// waits for the running one.
void drainOverlapped(File* file);
void recordReadRequest(uint64_t offset, uint32_t count, const void* buffer);

} // namespace plat
