#include "platform/fs/Profile.h"

#include "platform/fs/FileInternal.h"
#include "platform/fs/PathMap.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

pthread_mutex_t gWriteLock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<uint32_t> gTempCounter{0};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A character's bytes within [p, end): a lead byte at the end of a line
// stands alone.
size_t charLength(const char* p, const char* end) {
    return (isShiftJisLead(static_cast<unsigned char>(*p)) && p + 1 < end) ? 2 : 1;
}

void trim(const char*& b, const char*& e) {
    while (b < e && isBlank(*b)) ++b;
    while (e > b && isBlank(e[-1])) --e;
}

// A caller's section or key, trimmed as the file's names are, so that
// " Sec" and "Key " name what the file holds as "[Sec]" and "Key=".
struct Name {
    const char* b;
    const char* e;
    explicit Name(const char* text) : b(text), e(text + std::strlen(text)) { trim(b, e); }
    size_t size() const { return static_cast<size_t>(e - b); }
};

bool sameText(const char* b, const char* e, const Name& name) {
    return sameNameNoCase(b, static_cast<size_t>(e - b), name.b, name.size());
}

struct Text {
    char* data = nullptr;
    size_t size = 0;
    ~Text() { std::free(data); }
};

enum class Load { kLoaded, kMissing, kFailed };

Load loadFile(const char* path, Text* t, mode_t* mode) {
    // Non-blocking, so a FIFO in the file's place cannot hold the open up;
    // it is then refused as not a regular file.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? Load::kMissing : Load::kFailed;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Load::kFailed;
    }
    if (mode) *mode = st.st_mode;
    size_t capacity = static_cast<size_t>(st.st_size) + 1;
    t->data = static_cast<char*>(std::malloc(capacity + 1));
    if (!t->data) {
        close(fd);
        return Load::kFailed;
    }
    // Read to the real end: the file may have grown since fstat.
    for (;;) {
        if (t->size == capacity) {
            char* d = static_cast<char*>(std::realloc(t->data, capacity * 2 + 1));
            if (!d) {
                close(fd);
                return Load::kFailed;
            }
            t->data = d;
            capacity *= 2;
        }
        const ssize_t r = read(fd, t->data + t->size, capacity - t->size);
        if (r < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return Load::kFailed;
        }
        if (r == 0) break;
        t->size += static_cast<size_t>(r);
    }
    close(fd);
    t->data[t->size] = 0;
    return Load::kLoaded;
}

struct Line {
    const char* begin;
    const char* end;    // before CR LF or LF
    const char* next;   // after the line break
};

bool nextLine(const char*& p, const char* end, Line* l) {
    if (p >= end) return false;
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    l->begin = p;
    l->next = nl ? nl + 1 : end;
    const char* e = nl ? nl : end;
    if (e > p && e[-1] == '\r') --e;
    l->end = e;
    p = l->next;
    return true;
}

// "[name]" (the ']' may be missing); the name without blanks.
bool parseSection(const Line& l, const char** nb, const char** ne) {
    const char* b = l.begin;
    const char* e = l.end;
    trim(b, e);
    if (b == e || *b != '[') return false;
    ++b;
    const char* close = e;
    for (const char* p = b; p < e; p += charLength(p, e)) {
        if (*p == ']') {
            close = p;
            break;
        }
    }
    e = close;
    trim(b, e);
    *nb = b;
    *ne = e;
    return true;
}

// "key=value": key and raw value start (after the '=' and its blanks).
bool parseKey(const Line& l, const char** kb, const char** ke, const char** valueStart) {
    const char* b = l.begin;
    const char* e = l.end;
    trim(b, e);
    if (b == e || *b == ';' || *b == '[') return false;
    const char* eq = nullptr;
    for (const char* p = b; p < e; p += charLength(p, e)) {
        if (*p == '=') {
            eq = p;
            break;
        }
    }
    if (!eq) return false;
    const char* k = b;
    const char* kend = eq;
    trim(k, kend);
    *kb = k;
    *ke = kend;
    const char* v = eq + 1;
    while (v < l.end && isBlank(*v)) ++v;
    *valueStart = v;
    return true;
}

// The value as read: blanks dropped, then one pair of matching quotes.
void valueOf(const char* v, const char* lineEnd, const char** vb, const char** ve) {
    const char* b = v;
    const char* e = lineEnd;
    trim(b, e);
    if (e - b >= 2 && (*b == '"' || *b == '\'') && e[-1] == *b) {
        ++b;
        --e;
    }
    *vb = b;
    *ve = e;
}

uint32_t copyCut(const char* b, const char* e, char* out, uint32_t outSize) {
    const size_t room = outSize - 1;
    size_t n = 0;
    while (b + n < e) {
        const size_t c = charLength(b + n, e);
        if (n + c > room) break;   // never half of a double-byte character
        n += c;
    }
    std::memcpy(out, b, n);
    out[n] = 0;
    return static_cast<uint32_t>(n);
}

struct Buffer {
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool failed = false;
    ~Buffer() { std::free(data); }

    void add(const char* p, size_t n) {
        if (failed || n == 0) return;
        if (size + n > capacity) {
            size_t c = capacity ? capacity * 2 : 1024;
            while (c < size + n) c *= 2;
            char* d = static_cast<char*>(std::realloc(data, c));
            if (!d) {
                failed = true;
                return;
            }
            data = d;
            capacity = c;
        }
        std::memcpy(data + size, p, n);
        size += n;
    }
    void add(const char* text) { add(text, std::strlen(text)); }
    void add(const Name& name) { add(name.b, name.size()); }
};

bool hasLineBreak(const char* s) { return std::strpbrk(s, "\r\n") != nullptr; }
// Any byte of the name, also one that follows a lead byte: lines are split
// on the raw bytes.
bool hasLineBreak(const Name& n) {
    for (const char* p = n.b; p < n.e; ++p)
        if (*p == '\r' || *p == '\n') return true;
    return false;
}

// A lead byte at the end would take the '=' or ']' written after it as its
// second byte when the line is read back.
bool endsInLeadByte(const Name& n) {
    for (const char* p = n.b; p < n.e; p += charLength(p, n.e))
        if (p + 1 == n.e && isShiftJisLead(static_cast<unsigned char>(*p))) return true;
    return false;
}

bool contains(const Name& n, char c) {
    for (const char* p = n.b; p < n.e; p += charLength(p, n.e))
        if (*p == c) return true;
    return false;
}

// Section and key as they will be written, trimmed.
bool acceptable(const Name& section, const Name& key, const char* value) {
    if (hasLineBreak(value) || hasLineBreak(section) || hasLineBreak(key)) return false;
    if (endsInLeadByte(section) || endsInLeadByte(key)) return false;
    if (key.size() == 0 || *key.b == '[' || *key.b == ';') return false;
    return !contains(key, '=') && !contains(section, ']');
}

// The folder of a POSIX path ("." for a bare name) and its last component.
const char* splitFolder(const char* path, char (&dir)[kMaxPosixPath]) {
    std::memcpy(dir, path, std::strlen(path) + 1);
    char* slash = std::strrchr(dir, '/');
    if (!slash) {
        std::strcpy(dir, ".");
        return path;
    }
    const char* base = path + (slash - dir) + 1;
    if (slash == dir) slash[1] = 0;
    else *slash = 0;
    return base;
}

// "<base>.<pid>.<n>.tmp": the pid of a temporary of the file, else 0.
long temporaryOwner(const char* name, const char* base) {
    const size_t n = std::strlen(base);
    if (std::strncmp(name, base, n) != 0 || name[n] != '.') return 0;
    const char* p = name + n + 1;
    long pid = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && p - digits < 10) pid = pid * 10 + (*p++ - '0');
    if (p == digits || *p++ != '.') return 0;
    digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits || std::strcmp(p, ".tmp") != 0) return 0;
    return pid;
}

// The temporaries a power cut or a kill left between their creation and
// the rename: those of a process that is gone, or of an earlier holder of
// this process's id (this one has not written the file yet). A live
// process's may be a write in flight and stay.
void removeStaleTemporaries(const char* path) {
    char dir[kMaxPosixPath];
    const char* base = splitFolder(path, dir);
    DIR* d = opendir(dir);
    if (!d) return;
    const long self = static_cast<long>(getpid());
    while (const dirent* e = readdir(d)) {
        const long pid = temporaryOwner(e->d_name, base);
        if (pid > 0 && (pid == self || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)))
            unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// Settings files this process has written (hashes of their paths); the
// first write of each clears its stale temporaries. Guarded by gWriteLock.
constexpr uint32_t kCleanedCapacity = 32;
uint64_t gCleaned[kCleanedCapacity];
uint32_t gCleanedCount = 0;

void clearStaleTemporariesOnce(const char* path) {
    uint64_t h = 14695981039346656037ull;   // FNV-1a
    for (const char* p = path; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    for (uint32_t i = 0; i < gCleanedCount; ++i)
        if (gCleaned[i] == h) return;
    removeStaleTemporaries(path);
    if (gCleanedCount < kCleanedCapacity) gCleaned[gCleanedCount++] = h;   // past that, every write clears
}

// Temporary file beside the target, synced, renamed over it, then the
// folder synced so the rename itself is on disk.
bool replaceFile(const char* path, const char* data, size_t size, bool keepMode, mode_t mode) {
    char tmp[kMaxPosixPath];
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const int n = std::snprintf(tmp, sizeof tmp, "%s.%ld.%u.tmp", path, static_cast<long>(getpid()),
                                    gTempCounter.fetch_add(1));
        if (n < 0 || static_cast<size_t>(n) >= sizeof tmp) return false;
        fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = (!keepMode || fchmod(fd, mode & 07777) == 0) && writeAll(fd, data, size) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok) ok = rename(tmp, path) == 0;
    if (!ok) {
        unlink(tmp);
        return false;
    }
    char dir[kMaxPosixPath];
    splitFolder(path, dir);
    const int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

} // namespace

uint32_t getProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                          uint32_t outSize, const char* path) {
    if (!out || outSize == 0) return 0;
    const char* def = defaultValue ? defaultValue : "";
    const uint32_t defLength = copyCut(def, def + std::strlen(def), out, outSize);
    if (!section || !key) return defLength;
    const Name sectionName(section);
    const Name keyName(key);
    char posix[kMaxPosixPath];
    if (toPosixPath(path, posix, sizeof posix) != 0) return defLength;
    Text t;
    if (loadFile(posix, &t, nullptr) != Load::kLoaded) return defLength;
    const char* p = t.data;
    const char* end = t.data + t.size;
    bool inSection = false;
    bool seen = false;
    Line l;
    while (nextLine(p, end, &l)) {
        const char* nb;
        const char* ne;
        if (parseSection(l, &nb, &ne)) {
            if (seen) break;   // only the first section of the name counts
            inSection = sameText(nb, ne, sectionName);
            seen = inSection;
            continue;
        }
        const char* kb;
        const char* ke;
        const char* vs;
        if (!inSection || !parseKey(l, &kb, &ke, &vs) || !sameText(kb, ke, keyName)) continue;
        const char* vb;
        const char* ve;
        valueOf(vs, l.end, &vb, &ve);
        return copyCut(vb, ve, out, outSize);
    }
    return defLength;
}

bool writeProfileString(const char* section, const char* key, const char* value, const char* path) {
    if (!section || !key || !value) return failWith(kErrorInvalidParameter);
    const Name sectionName(section);
    const Name keyName(key);
    if (!acceptable(sectionName, keyName, value)) return failWith(kErrorInvalidParameter);
    char posix[kMaxPosixPath];
    const uint32_t code = toPosixPath(path, posix, sizeof posix);
    if (code) return failWith(code);

    pthread_mutex_lock(&gWriteLock);
    Text t;
    mode_t mode = 0;
    const Load load = loadFile(posix, &t, &mode);
    if (load == Load::kFailed) {
        // A file that cannot be read is never replaced by a rebuilt one.
        pthread_mutex_unlock(&gWriteLock);
        return failWith(kErrorAccessDenied);
    }
    const char* data = t.data ? t.data : "";
    const char* end = data + t.size;

    bool sectionFound = false;
    const char* insertAt = nullptr;   // after the last key line of the section
    const char* keyValueStart = nullptr;
    const char* keyLineNext = nullptr;
    {
        const char* p = data;
        bool inSection = false;
        Line l;
        while (nextLine(p, end, &l)) {
            const char* nb;
            const char* ne;
            if (parseSection(l, &nb, &ne)) {
                if (sectionFound) break;
                inSection = sameText(nb, ne, sectionName);
                if (inSection) {
                    sectionFound = true;
                    insertAt = l.next;
                }
                continue;
            }
            const char* kb;
            const char* ke;
            const char* vs;
            if (!inSection || !parseKey(l, &kb, &ke, &vs)) continue;
            insertAt = l.next;
            if (sameText(kb, ke, keyName)) {
                keyValueStart = vs;
                keyLineNext = l.next;
                break;
            }
        }
    }

    Buffer b;
    if (keyValueStart) {
        // The line keeps its key, spelling and blanks; only the value changes.
        b.add(data, static_cast<size_t>(keyValueStart - data));
        b.add(value);
        b.add("\r\n");
        b.add(keyLineNext, static_cast<size_t>(end - keyLineNext));
    } else if (sectionFound) {
        b.add(data, static_cast<size_t>(insertAt - data));
        if (insertAt == end && insertAt > data && insertAt[-1] != '\n') b.add("\r\n");
        b.add(keyName);
        b.add("=");
        b.add(value);
        b.add("\r\n");
        b.add(insertAt, static_cast<size_t>(end - insertAt));
    } else {
        b.add(data, t.size);
        if (t.size > 0 && end[-1] != '\n') b.add("\r\n");
        b.add("[");
        b.add(sectionName);
        b.add("]\r\n");
        b.add(keyName);
        b.add("=");
        b.add(value);
        b.add("\r\n");
    }
    if (!b.failed) clearStaleTemporariesOnce(posix);
    bool ok = !b.failed && replaceFile(posix, b.data ? b.data : "", b.size, load == Load::kLoaded, mode);
    const int err = errno;
    pthread_mutex_unlock(&gWriteLock);
    if (!ok) {
        errno = err;
        return b.failed ? failWith(kErrorNotEnoughMemory) : failWithErrno();
    }
    return true;
}

} // namespace plat
