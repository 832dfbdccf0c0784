// Files over POSIX descriptors, with the sharing rules kept among this
// process's handles, and the path-level services.
#include "platform/fs/File.h"

#include "platform/fs/FileInternal.h"
#include "platform/fs/PathMap.h"
#include "platform/fs/Trace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace plat {

namespace {

// Each thread has its own code, so a failure on one thread never overwrites what another is about
// to read. Most successful calls leave the old value in place, while createFile resets it to 0.
thread_local uint32_t tLastError = 0;

// Guards gOpenFiles and the nextOpen links. createFile holds it from the sharing check until the
// new handle is linked, or two conflicting opens could both pass the check.
pthread_mutex_t gOpenLock = PTHREAD_MUTEX_INITIALIZER;
// Open handles chained through nextOpen, newest first. The sharing rules see only what is on this
// list, so files opened by other processes play no part.
File* gOpenFiles = nullptr;

// 0 means no override, kSectorQueryFails makes getDiskSectorSize fail, and other values are
// reported as the sector size.
std::atomic<uint32_t> gSectorSizeOverride{0};

// Guards the trace count and records. gTraceOn is atomic as well, so that recordReadRequest can
// skip the lock while tracing is off.
pthread_mutex_t gTraceLock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> gTraceOn{false};
// Goes on counting after gTrace is full, so it can exceed the number of records kept.
uint32_t gTraceCount = 0;
ReadRequestRecord gTrace[kReadTraceCapacity];

// Holds the mutex for the enclosing scope, so early returns release it too. It keeps a reference,
// and the mutex must outlive it.
struct Lock {
    explicit Lock(pthread_mutex_t& m) : mMutex(m) { pthread_mutex_lock(&mMutex); }
    ~Lock() { pthread_mutex_unlock(&mMutex); }
    pthread_mutex_t& mMutex;
};

// A new handle may join the open ones of the same file only when each side
// shares what the other one uses.
bool sharingAllows(const File* open, uint32_t access, uint32_t share) {
    // The first two tests ask whether the open handle tolerates the new access, the next two
    // whether the new handle tolerates the existing access. With a reader open that shares
    // reading, a second reader that shares nothing passes here but is refused by the third test.
    if ((access & kGenericRead) && !(open->share & kShareRead)) return false;
    if ((access & kGenericWrite) && !(open->share & kShareWrite)) return false;
    if ((open->access & kGenericRead) && !(share & kShareRead)) return false;
    if ((open->access & kGenericWrite) && !(share & kShareWrite)) return false;
    return true;
}

// The caller must hold gOpenLock. Files are matched by device and inode rather than by path, so a
// hard link or another spelling of the path still meets the same rules.
bool sharingAllowsLocked(uint64_t device, uint64_t inode, uint32_t access, uint32_t share) {
    for (const File* f = gOpenFiles; f; f = f->nextOpen)
        if (f->device == device && f->inode == inode && !sharingAllows(f, access, share)) return false;
    return true;
}

// ENOENT means "file not found" when the parent directory is there, else
// "path not found".
uint32_t missingCode(const char* posixPath) {
    char parent[kMaxPosixPath];
    const size_t n = std::strlen(posixPath);
    if (n >= sizeof parent) return kErrorPathNotFound;
    std::memcpy(parent, posixPath, n + 1);
    // Cuts the path at its last slash: "/a/b.txt" is judged by whether "/a" is a directory.
    // "/b.txt" keeps its slash so that the root is tested, and a bare "b.txt" lies in the current
    // directory, which is taken to exist.
    char* slash = std::strrchr(parent, '/');
    if (!slash) return kErrorFileNotFound;
    if (slash == parent) slash[1] = 0;
    else *slash = 0;
    struct stat st;
    return (stat(parent, &st) == 0 && S_ISDIR(st.st_mode)) ? kErrorFileNotFound : kErrorPathNotFound;
}

// Takes the errno value as an argument because the stat inside missingCode can change errno
// itself.
uint32_t codeForPathErrno(int err, const char* posixPath) {
    if (err == ENOENT) return missingCode(posixPath);
    return winErrorFromErrno(err);
}

// What a failed open reports: the Windows codes for a missing file or path
// and for a refusal, the errno value for anything else.
uint32_t openErrorFromErrno(int err, const char* posixPath) {
    // Differs from winErrorFromErrno in its default: ENOSPC, for instance, comes back here as the
    // plain errno value, but there as kErrorDiskFull.
    switch (err) {
    case ENOENT: return missingCode(posixPath);
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    default: return static_cast<uint32_t>(err);
    }
}

// out must hold kMaxPosixPath bytes and is meant to be used only after a true result. On false the
// last error is already set, so callers just return.
bool translate(const char* path, char* out, size_t* rootLength = nullptr) {
    const uint32_t code = toPosixPath(path, out, kMaxPosixPath, rootLength);
    if (code) return failWith(code);
    return true;
}

// Returns a pointer into the argument, not a copy. A path that ends in a slash yields an empty
// name.
const char* lastComponent(const char* posixPath) {
    const char* slash = std::strrchr(posixPath, '/');
    return slash ? slash + 1 : posixPath;
}

} // namespace

// Goes on after short writes until all n bytes are out. On false errno still holds the reason from
// write, and some of the bytes may already have been written.
bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

uint32_t getLastError() { return tLastError; }
void setLastError(uint32_t code) { tLastError = code; }

uint32_t winErrorFromErrno(int err) {
    switch (err) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case ENOSPC: return kErrorDiskFull;
    case EEXIST: return kErrorAlreadyExists;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    default: return static_cast<uint32_t>(err);
    }
}

// Reads errno, so it has to come straight after the failing call, before a close or other clean-up
// can replace the value.
bool failWithErrno() { return failWith(winErrorFromErrno(errno)); }

// Opens the descriptor first, then rejects directories, applies the sharing rules, truncates and
// finally links the handle into gOpenFiles. The caller owns the result and gives it back through
// closeFile; null means failure, with the reason in the last error.
File* createFile(const char* path, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags) {
    char p[kMaxPosixPath];
    if (!translate(path, p)) return nullptr;
    int oflags = O_CLOEXEC;
    // With neither access bit set the descriptor is still opened for reading, but readFile tests
    // f->access and refuses such a handle.
    if ((access & kGenericRead) && (access & kGenericWrite)) oflags |= O_RDWR;
    else if (access & kGenericWrite) oflags |= O_WRONLY;
    else oflags |= O_RDONLY;
    // Truncation is kept apart from the open flags: O_TRUNC would empty the file before the
    // sharing check could refuse the open.
    bool truncate = false;
    switch (creation) {
    case kCreateNew: oflags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: oflags |= O_CREAT; truncate = true; break;
    case kOpenExisting: break;
    case kOpenAlways: oflags |= O_CREAT; break;
    case kTruncateExisting:
        if (!(access & kGenericWrite)) {
            setLastError(kErrorInvalidParameter);
            return nullptr;
        }
        truncate = true;
        break;
    default: setLastError(kErrorInvalidParameter); return nullptr;
    }
    int fd;
    // Non-blocking, so a FIFO in the file's place cannot hold the open up
    // waiting for a peer; reads and writes block again afterwards.
    do {
        fd = open(p, oflags | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        // EEXIST arises from O_EXCL under kCreateNew and gets kErrorFileExists here, not the
        // kErrorAlreadyExists that winErrorFromErrno would give.
        setLastError(err == EEXIST ? kErrorFileExists : openErrorFromErrno(err, p));
        return nullptr;
    }
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        // Saved first, since close may change errno.
        const int err = errno;
        close(fd);
        setLastError(winErrorFromErrno(err));
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        setLastError(openErrorFromErrno(err, p));
        return nullptr;
    }
    // POSIX lets a directory be opened read-only, so it has to be turned away here. An open for
    // writing already failed with EISDIR, which maps to the same code.
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        setLastError(kErrorAccessDenied);
        return nullptr;
    }
    File* f = new (std::nothrow) File;
    if (!f) {
        close(fd);
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    f->fd = fd;
    f->device = static_cast<uint64_t>(st.st_dev);
    f->inode = static_cast<uint64_t>(st.st_ino);
    f->access = access;
    f->share = share;
    f->flags = flags;
    {
        Lock lock(gOpenLock);
        // Checked before truncating, so a refused open leaves the file whole.
        if (!sharingAllowsLocked(f->device, f->inode, access, share)) {
            close(fd);
            delete f;
            setLastError(kErrorSharingViolation);
            return nullptr;
        }
        // An empty file needs no truncation. This also spares devices and FIFOs, which report size
        // 0 and on which ftruncate would fail.
        if (truncate && st.st_size != 0 && ftruncate(fd, 0) != 0) {
            const int err = errno;
            close(fd);
            delete f;
            setLastError(openErrorFromErrno(err, p));
            return nullptr;
        }
        // Linked only after the last step that can fail, so the error paths above need just to
        // close the descriptor and delete the record.
        f->nextOpen = gOpenFiles;
        gOpenFiles = f;
    }
    setLastError(0);
    return f;
}

// The handle is gone afterwards even when false is returned, so it must not be closed again. Reads
// cancelled by the drain still report kErrorOperationAborted to a living issuer, at its next
// alertable sleepEx.
bool closeFile(File* f) {
    if (!f) return failWith(kErrorInvalidHandle);
    // Has to come first: the worker may be inside pread on this descriptor, and it touches
    // f->outstanding when it finishes.
    drainOverlapped(f);
    {
        Lock lock(gOpenLock);
        // Walks the links rather than the nodes, so the head and a middle entry are removed the
        // same way. The handle must leave the list before the delete, or a later sharing check
        // would read freed memory.
        for (File** link = &gOpenFiles; *link; link = &(*link)->nextOpen) {
            if (*link == f) {
                *link = f->nextOpen;
                break;
            }
        }
    }
    const int r = close(f->fd);
    delete f;
    return r == 0 ? true : failWithErrno();
}

// Reads from the descriptor's own position and moves it on, unlike the queued reads, which use
// pread with an offset of their own. done, when given, holds the bytes actually read even on
// failure.
bool readFile(File* f, void* buffer, uint32_t count, uint32_t* done) {
    if (done) *done = 0;
    if (!f) return failWith(kErrorInvalidHandle);
    if (!(f->access & kGenericRead)) return failWith(kErrorAccessDenied);
    if (count && !buffer) return failWith(kErrorInvalidParameter);
    char* p = static_cast<char*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        // One read may return less than asked, so the loop runs until count is met or the file
        // ends. With count 10 and 4 bytes left, the first pass gets 4, the second gets 0, and the
        // call succeeds with done at 4.
        const ssize_t r = read(f->fd, p + total, count - total);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (done) *done = total;
            return failWithErrno();
        }
        if (r == 0) break;   // the end of the file: success with fewer bytes
        total += static_cast<uint32_t>(r);
    }
    if (done) *done = total;
    return true;
}

bool writeFile(File* f, const void* buffer, uint32_t count, uint32_t* done) {
    if (done) *done = 0;
    if (!f) return failWith(kErrorInvalidHandle);
    if (!(f->access & kGenericWrite)) return failWith(kErrorAccessDenied);
    if (count && !buffer) return failWith(kErrorInvalidParameter);
    const char* p = static_cast<const char*>(buffer);
    uint32_t total = 0;
    // Repeats after short writes. If a later write fails, done tells how much had already gone
    // out.
    while (total < count) {
        const ssize_t w = write(f->fd, p + total, count - total);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (done) *done = total;
            return failWithErrno();
        }
        total += static_cast<uint32_t>(w);
    }
    if (done) *done = total;
    return true;
}

// Works out the absolute target first and seeks once, so a refused move leaves the position where
// it was. In a file of 100 bytes, -10 from kFileEnd lands on 90, while -101 fails. Positions past
// the end are allowed.
bool setFilePointer(File* f, int64_t distance, uint32_t method, uint64_t* newPosition) {
    if (!f) return failWith(kErrorInvalidHandle);
    int64_t base = 0;
    if (method == kFileCurrent) {
        const off_t cur = lseek(f->fd, 0, SEEK_CUR);
        if (cur < 0) return failWithErrno();
        base = cur;
    } else if (method == kFileEnd) {
        struct stat st;
        if (fstat(f->fd, &st) != 0) return failWithErrno();
        base = st.st_size;
    } else if (method != kFileBegin) {
        return failWith(kErrorInvalidParameter);
    }
    // The second half tests for overflow by subtraction, because base + distance itself could
    // overflow. base is not negative, so a negative distance can be added without that risk.
    if ((distance < 0 && base + distance < 0) || (distance > 0 && base > INT64_MAX - distance))
        return failWith(kErrorNegativeSeek);
    const off_t pos = lseek(f->fd, static_cast<off_t>(base + distance), SEEK_SET);
    if (pos < 0) return failWithErrno();
    if (newPosition) *newPosition = static_cast<uint64_t>(pos);
    return true;
}

bool getFileSize(File* f, uint64_t* size) {
    if (!f) return failWith(kErrorInvalidHandle);
    struct stat st;
    if (fstat(f->fd, &st) != 0) return failWithErrno();
    if (size) *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool setEndOfFile(File* f) {
    if (!f) return failWith(kErrorInvalidHandle);
    if (!(f->access & kGenericWrite)) return failWith(kErrorAccessDenied);
    // The current position becomes the new size: at 40 a file of 100 bytes is cut to 40, and one
    // of 10 bytes grows to 40 with zeros. Callers place the position with setFilePointer first.
    const off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(f->fd, pos) != 0) return failWithErrno();
    return true;
}

bool flushFileBuffers(File* f) {
    if (!f) return failWith(kErrorInvalidHandle);
    if (!(f->access & kGenericWrite)) return failWith(kErrorAccessDenied);
    return fsync(f->fd) == 0 ? true : failWithErrno();
}

// Describes what the path leads to, following links; name serves only for the hidden attribute. On
// failure the last error is set and out is left as it was.
bool statEntry(const char* posixPath, const char* name, FindData* out) {
    struct statx sx;
    if (statx(AT_FDCWD, posixPath, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        // A link that leads nowhere is still an entry of its directory.
        if (errno != ENOENT || statx(AT_FDCWD, posixPath, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
            return failWith(codeForPathErrno(errno, posixPath));
    }
    const bool dir = S_ISDIR(sx.stx_mode);
    const bool regular = S_ISREG(sx.stx_mode);
    uint32_t a = 0;
    if (dir) a |= kAttributeDirectory;
    // Read-only means that no one has a write bit: 0444 counts, 0644 does not, whatever the
    // calling user may do.
    if ((sx.stx_mode & 0222) == 0) a |= kAttributeReadOnly;
    if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) a |= kAttributeHidden;
    if (!dir && !regular) a |= kAttributeSystem;
    // No-dump is the POSIX twin of a cleared archive bit: "needs no backup".
    const bool noDump = (sx.stx_attributes_mask & STATX_ATTR_NODUMP) && (sx.stx_attributes & STATX_ATTR_NODUMP);
    if (regular && !noDump) a |= kAttributeArchive;
    // Normal stands only alone, for example for a writable, visible regular file marked no-dump.
    if (a == 0) a = kAttributeNormal;
    out->attributes = a;
    out->size = dir ? 0 : sx.stx_size;
    out->lastAccessTime = sx.stx_atime.tv_sec;
    out->lastWriteTime = sx.stx_mtime.tv_sec;
    // Not every file system records a birth time. Without one, the earlier of the modification and
    // change times stands in: 100 and 200 give 100.
    if (sx.stx_mask & STATX_BTIME) out->creationTime = sx.stx_btime.tv_sec;
    else out->creationTime = sx.stx_mtime.tv_sec < sx.stx_ctime.tv_sec ? sx.stx_mtime.tv_sec : sx.stx_ctime.tv_sec;
    return true;
}

uint32_t getFileAttributes(const char* path) {
    char p[kMaxPosixPath];
    if (!translate(path, p)) return kInvalidFileAttributes;
    FindData d;
    if (!statEntry(p, lastComponent(p), &d)) return kInvalidFileAttributes;
    return d.attributes;
}

bool createDirectory(const char* path) {
    char p[kMaxPosixPath];
    size_t root = 0;
    if (!translate(path, p, &root)) return false;
    // A translated path no longer than its root part names the root itself, and so does "/".
    if (std::strlen(p) <= root || std::strcmp(p, "/") == 0) {
        // A drive's root is never made: it is there or the drive is missing.
        struct stat st;
        return failWith(stat(p[0] ? p : "/", &st) == 0 ? kErrorAlreadyExists : kErrorPathNotFound);
    }
    if (mkdir(p, 0777) == 0) return true;
    // For mkdir, ENOENT means that a parent is missing, so it is reported as a path error and not
    // as a missing file.
    return failWith(errno == ENOENT ? kErrorPathNotFound : winErrorFromErrno(errno));
}

bool deleteFile(const char* path) {
    char p[kMaxPosixPath];
    if (!translate(path, p)) return false;
    struct stat st;
    // lstat does not follow links, so a link to a directory passes this test and unlink removes
    // the link alone.
    if (lstat(p, &st) == 0 && S_ISDIR(st.st_mode)) return failWith(kErrorAccessDenied);
    if (unlink(p) == 0) return true;
    return failWith(codeForPathErrno(errno, p));
}

// Copies the data, then the times and mode, and closes the target before judging success. A
// failure once the target is open removes it, even if it existed before and was replaced.
bool copyFile(const char* from, const char* to, bool failIfExists) {
    File* src = createFile(from, kGenericRead, kShareRead, kOpenExisting, kFileAttributeNormalFlag);
    if (!src) return false;
    struct stat st;
    if (fstat(src->fd, &st) != 0) {
        // Kept in a local because closeFile can set the last error itself.
        const uint32_t code = winErrorFromErrno(errno);
        closeFile(src);
        return failWith(code);
    }
    // The source stays open, so copying a file onto itself is a sharing
    // violation before anything is truncated.
    File* dst = createFile(to, kGenericWrite, kShareNone, failIfExists ? kCreateNew : kCreateAlways,
                           kFileAttributeNormalFlag);
    if (!dst) {
        const uint32_t code = getLastError();
        closeFile(src);
        return failWith(code);
    }
    constexpr size_t kChunk = 1 << 20;
    char* buffer = static_cast<char*>(std::malloc(kChunk));
    // code doubles as the loop condition: a failed allocation skips the copying, and a failed
    // write ends it.
    uint32_t code = buffer ? 0u : static_cast<uint32_t>(kErrorNotEnoughMemory);
    while (!code) {
        const ssize_t r = read(src->fd, buffer, kChunk);
        if (r < 0) {
            if (errno == EINTR) continue;
            code = winErrorFromErrno(errno);
            break;
        }
        if (r == 0) break;
        if (!writeAll(dst->fd, buffer, static_cast<size_t>(r))) code = winErrorFromErrno(errno);
    }
    std::free(buffer);
    if (!code) {
        // Set after the last write, since writing would move the modification time again. st was
        // taken before the first read, so the reading does not show in the access time.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (futimens(dst->fd, times) != 0 || fchmod(dst->fd, st.st_mode & 07777) != 0) code = winErrorFromErrno(errno);
    }
    char target[kMaxPosixPath];
    const bool haveTarget = toPosixPath(to, target, sizeof target) == 0;
    // A write the file system defers can still fail at the close.
    if (!closeFile(dst) && !code) code = getLastError();
    closeFile(src);
    if (code) {
        if (haveTarget) unlink(target);   // no half-copied target is left behind
        return failWith(code);
    }
    return true;
}

bool moveFile(const char* from, const char* to) { return moveFileEx(from, to, 0); }

bool moveFileEx(const char* from, const char* to, uint32_t flags) {
    char a[kMaxPosixPath];
    char b[kMaxPosixPath];
    if (!translate(from, a) || !translate(to, b)) return false;
    const bool through = (flags & kMoveFileWriteThrough) != 0;
    if (through) {
        // The file's data is synced before the rename, so that the new name does not reach the
        // disk ahead of the contents.
        const int fd = open(a, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return failWith(codeForPathErrno(errno, a));
        const bool synced = fsync(fd) == 0 || errno == EINVAL;   // EINVAL: a file that cannot be synced
        // Read before close can change it; it is used only when the sync failed.
        const int err = errno;
        close(fd);
        if (!synced) return failWith(winErrorFromErrno(err));
    }
    int r;
    if (flags & kMoveFileReplaceExisting) {
        struct stat st;
        // A directory in the target's place is refused even with the replace flag. A link to a
        // directory is not one under lstat and can be replaced.
        if (lstat(b, &st) == 0 && S_ISDIR(st.st_mode)) return failWith(kErrorAccessDenied);
        r = rename(a, b);
    } else {
        // Test and rename are one step in the kernel, so a target that appears at the last moment
        // is not overwritten. An existing one gives EEXIST, reported as kErrorAlreadyExists.
        r = renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE);
        if (r != 0 && errno == EINVAL) {
            // A file system without the no-replace rename: test, then rename.
            struct stat st;
            if (lstat(b, &st) == 0) return failWith(kErrorAlreadyExists);
            r = rename(a, b);
        }
    }
    if (r == 0) {
        if (through) {
            // The move itself is an entry of the target's folder.
            char dir[kMaxPosixPath];
            std::memcpy(dir, b, std::strlen(b) + 1);
            char* slash = std::strrchr(dir, '/');
            // As in missingCode, a target directly under the root keeps its slash, so that "/" is
            // opened and not an empty path.
            if (slash == dir) slash[1] = 0;
            else if (slash) *slash = 0;
            const int dfd = open(slash ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dfd >= 0) {
                fsync(dfd);
                close(dfd);
            }
        }
        return true;
    }
    const int err = errno;
    if (err == ENOENT) {
        struct stat st;
        // ENOENT can come from either side. If the source entry exists, the target's folder must
        // be the missing part. lstat counts a dangling link as present.
        return failWith(lstat(a, &st) != 0 ? missingCode(a) : kErrorPathNotFound);
    }
    return failWith(winErrorFromErrno(err));
}

uint32_t getCurrentDirectory(char* out, uint32_t outSize) {
    char cwd[kMaxPosixPath];
    char win[kMaxPosixPath];
    if (!getcwd(cwd, sizeof cwd)) {
        failWithErrno();
        return 0;
    }
    if (!toWindowsPath(cwd, win, sizeof win)) {
        setLastError(kErrorFilenameTooLong);
        return 0;
    }
    const size_t n = std::strlen(win);
    // Two kinds of length are returned: with the terminator when the buffer is absent or too
    // small, without it on success. A path of 10 characters gives 11 for a buffer of 10, with
    // nothing written, and 10 for a buffer of 11.
    if (!out || n + 1 > outSize) return static_cast<uint32_t>(n + 1);
    std::memcpy(out, win, n + 1);
    return static_cast<uint32_t>(n);
}

bool setCurrentDirectory(const char* path) {
    char p[kMaxPosixPath];
    if (!translate(path, p)) return false;
    // The current directory belongs to the whole process, so this changes how relative paths
    // resolve on every thread.
    if (chdir(p) == 0) return true;
    return failWith(codeForPathErrno(errno, p));
}

bool getDiskSectorSize(const char* directory, uint32_t* bytesPerSector) {
    const uint32_t forced = gSectorSizeOverride.load();
    // Comes before the path is looked at, so the forced failure does not depend on the directory.
    // A forced size, by contrast, still needs a directory that exists.
    if (forced == kSectorQueryFails) return failWith(kErrorPathNotFound);
    char p[kMaxPosixPath];
    if (!translate(directory, p)) return false;
    struct statvfs vs;
    if (statvfs(p, &vs) != 0) return failWith(codeForPathErrno(errno, p));
    // Disks report 512-byte logical sectors; the file system's block size is
    // not the sector size a volume query reports.
    if (bytesPerSector) *bytesPerSector = forced ? forced : 512;
    return true;
}

// ---- test control ----

void startReadTrace() {
    Lock lock(gTraceLock);
    // Old records stay in the array but can no longer be reached, because getReadTraceEntry checks
    // against the count.
    gTraceCount = 0;
    gTraceOn = true;
}

void stopReadTrace() {
    Lock lock(gTraceLock);
    // The count and the records stay readable until the next start.
    gTraceOn = false;
}

uint32_t getReadTraceCount() {
    Lock lock(gTraceLock);
    // May be larger than kReadTraceCapacity, which shows that requests were left out of the
    // records.
    return gTraceCount;
}

bool getReadTraceEntry(uint32_t index, ReadRequestRecord* out) {
    Lock lock(gTraceLock);
    // Both limits are needed: the count alone would let an index past the array through once more
    // than kReadTraceCapacity requests had come in.
    if (index >= gTraceCount || index >= kReadTraceCapacity || !out) return false;
    *out = gTrace[index];
    return true;
}

// readFileEx calls this before it queues a read, so a request is recorded even if it is cancelled
// later. The buffer is noted as an address and not read.
void recordReadRequest(uint64_t offset, uint32_t count, const void* buffer) {
    if (!gTraceOn.load(std::memory_order_relaxed)) return;
    Lock lock(gTraceLock);
    // Tested again under the lock, since the trace may have been stopped after the quick test
    // above.
    if (!gTraceOn) return;
    // The earliest requests are kept; once the array is full, later ones only raise the count.
    if (gTraceCount < kReadTraceCapacity) gTrace[gTraceCount] = {offset, count, buffer};
    ++gTraceCount;
}

// Passing 0 removes the override.
void setSectorSizeForTest(uint32_t bytesPerSector) { gSectorSizeOverride.store(bytesPerSector); }

} // namespace plat
