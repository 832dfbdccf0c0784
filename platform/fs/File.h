// Files, overlapped reads, directory search and the other file services,
// shaped like their Windows namesakes: results are success flags, the
// reason of a failure is the calling thread's last error (a Windows error
// code). Every path goes through plat::toPosixPath.
//
// Sharing modes are enforced among the handles of this process (by device
// and inode); other processes are not asked.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plat {

// Windows error codes the services report; any other failure reports the
// system's errno value.
enum : uint32_t {
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorSharingViolation = 32,
    kErrorHandleEof = 38,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorNegativeSeek = 131,
    kErrorAlreadyExists = 183,
    kErrorFilenameTooLong = 206,
    kErrorOperationAborted = 995,
};

uint32_t getLastError();
void setLastError(uint32_t code);

enum : uint32_t { kGenericRead = 1, kGenericWrite = 2 };
enum : uint32_t { kShareNone = 0, kShareRead = 1, kShareWrite = 2 };
enum : uint32_t { kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4, kTruncateExisting = 5 };
enum : uint32_t { kFileAttributeNormalFlag = 0x80, kFileFlagOverlapped = 0x40000000 };
enum : uint32_t { kFileBegin = 0, kFileCurrent = 1, kFileEnd = 2 };

struct File;

// Null on failure. Opening a directory is refused (access denied), as on
// Windows. Create-always truncates an existing file only after its sharing
// has been checked.
File* createFile(const char* path, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags);
// Cancels reads of the file that have not started (their completions report
// kErrorOperationAborted) and waits for the one running before it closes.
bool closeFile(File* file);
// Synchronous reads and writes at the file pointer; *done gets the count.
bool readFile(File* file, void* buffer, uint32_t count, uint32_t* done);
bool writeFile(File* file, const void* buffer, uint32_t count, uint32_t* done);
bool setFilePointer(File* file, int64_t distance, uint32_t method, uint64_t* newPosition);
bool getFileSize(File* file, uint64_t* size);
bool setEndOfFile(File* file);   // at the file pointer
bool flushFileBuffers(File* file);

// Overlapped reads. The record stays the caller's and must outlive the
// read; it is busy from readFileEx until its completion routine has run,
// which happens only inside an alertable sleepEx of the thread that issued
// the read.
struct Overlapped;
using IoCompletion = void (*)(uint32_t error, uint32_t bytes, Overlapped* overlapped);

struct Overlapped {
    uint64_t offset = 0;    // where the read starts
    uintptr_t event = 0;    // the caller's own word; the layer leaves it alone
    uint32_t status = 0;    // of the finished read: 0, kErrorHandleEof or another code
    uint32_t bytes = 0;     // moved by the finished read

    // The layer's bookkeeping while the read is outstanding.
    std::atomic<uint32_t> busy{0};
    File* file = nullptr;
    void* buffer = nullptr;
    uint32_t count = 0;
    IoCompletion completion = nullptr;
    void* queue = nullptr;
    Overlapped* next = nullptr;
};

// Queues a read of count bytes at overlapped->offset; it runs in the
// background (or in the issuing thread's next alertable wait, whichever
// comes first). False, with the last error, when it cannot be queued.
bool readFileEx(File* file, void* buffer, uint32_t count, Overlapped* overlapped, IoCompletion completion);

constexpr uint32_t kWaitIoCompletion = 0xC0;
constexpr uint32_t kSleepInfinite = 0xFFFFFFFFu;
// Alertable: runs the completions queued for this thread and returns
// kWaitIoCompletion, or 0 when the time (real milliseconds) runs out first.
// Not alertable: plat::sleepMs.
uint32_t sleepEx(uint32_t ms, bool alertable);

// Attributes, with the Windows bits: directory; read-only when nobody may
// write; hidden for dot-names; system for what is neither file nor
// directory; archive for files unless marked no-dump; normal when no other
// bit applies.
enum : uint32_t {
    kAttributeReadOnly = 0x01,
    kAttributeHidden = 0x02,
    kAttributeSystem = 0x04,
    kAttributeDirectory = 0x10,
    kAttributeArchive = 0x20,
    kAttributeNormal = 0x80,
};
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
uint32_t getFileAttributes(const char* path);

// Directory search with Windows wildcards: '*' any run, '?' one character
// (a double-byte character counts as one), ASCII letters without regard to
// case, and a trailing ".*" also matches names without a dot. Entries come
// in byte order of their names; "." and ".." are listed as Windows lists
// them, except in the root.
struct FindData {
    uint32_t attributes = 0;
    uint64_t size = 0;
    int64_t creationTime = 0;    // seconds since 1970-01-01 UTC
    int64_t lastAccessTime = 0;
    int64_t lastWriteTime = 0;
    char name[260] = {};
};
struct FindHandle;
FindHandle* findFirstFile(const char* pattern, FindData* data);
bool findNextFile(FindHandle* handle, FindData* data);
void findClose(FindHandle* handle);
bool matchWildcard(const char* pattern, const char* name);

bool createDirectory(const char* path);                              // fails when it exists
bool deleteFile(const char* path);
// Keeps mode and write time; fails, leaving no target behind, when a write
// or the close of the target fails.
bool copyFile(const char* from, const char* to, bool failIfExists);
bool moveFile(const char* from, const char* to);                     // never replaces an existing target
// A file's move with flags: replacing an existing target (in one step, so
// the target is either the old file or the new one), and written through
// (the moved file's data and the move itself are on disk on return).
enum : uint32_t { kMoveFileReplaceExisting = 0x1, kMoveFileWriteThrough = 0x8 };
bool moveFileEx(const char* from, const char* to, uint32_t flags);

// The kind of the drive whose root is given ("E:\"): removable for a
// letter listed in QD7_REMOVABLE (letters, e.g. "E" or "E,G") whose drive
// folder exists, fixed for any other drive whose folder exists, no root
// otherwise (also for anything that is not a drive root).
enum : uint32_t { kDriveUnknown = 0, kDriveNoRootDir = 1, kDriveRemovable = 2, kDriveFixed = 3 };
uint32_t getDriveType(const char* root);

// The current directory as a z: path; returns its length, or the size
// needed (with the zero) when out is too small, or 0 on failure.
uint32_t getCurrentDirectory(char* out, uint32_t outSize);
bool setCurrentDirectory(const char* path);

// The bytes per sector of the volume that holds the (existing) directory.
bool getDiskSectorSize(const char* directory, uint32_t* bytesPerSector);

} // namespace plat
