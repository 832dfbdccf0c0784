// Directory search with Windows wildcard rules.
#include "platform/fs/File.h"

#include "platform/fs/FileInternal.h"
#include "platform/fs/PathMap.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>

namespace plat {

// A search works on a snapshot: findFirstFile translates the directory part, reads the whole
// directory, keeps the matching names and sorts them, then fillEntry reports the first that can
// still be examined. findNextFile goes on from the position kept in the handle, so files created
// later are not seen, while attributes, size and times are read only when an entry is reported.
// The handle owns the name memory until findClose.
struct FindHandle {
    char directory[kMaxPosixPath] = {};
    char* names = nullptr;          // the matching names, each with its zero
    uint32_t* offsets = nullptr;    // where each starts, in byte order of the names
    uint32_t count = 0;
    uint32_t next = 0;

    ~FindHandle() {
        std::free(names);
        std::free(offsets);
    }
};

namespace {

constexpr uint32_t kErrorNoMoreFiles = 18;


// One character of pattern against one of name.
bool sameChar(const char* p, size_t pl, const char* n, size_t nl) {
    if (pl != nl) return false;
    // The second byte may have the value of an ASCII letter, so folding it would make two
    // different characters equal.
    if (pl == 2) return p[0] == n[0] && p[1] == n[1];
    return foldAscii(*p) == foldAscii(*n);
}

// '*' and '?' over characters; a star is retried one character further on
// each mismatch, so the cost stays bounded by pattern times name length.
bool matchRange(const char* p, const char* pEnd, const char* n) {
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n) {
        if (p < pEnd && *p == '*') {
            // The star first takes an empty run; both places are remembered so that the run can
            // grow. A later star replaces an earlier one, whose run never needs to change again.
            starP = ++p;
            starN = n;
            continue;
        }
        const size_t nl = sjisCharLength(n);
        if (p < pEnd) {
            size_t pl = sjisCharLength(p);
            // matchWildcard may end the range before a final ".*"; a lead byte just before pEnd
            // must not take that dot as its second byte.
            if (p + pl > pEnd) pl = 1;
            if (*p == '?' || sameChar(p, pl, n, nl)) {
                p += (*p == '?') ? 1 : pl;
                n += nl;
                continue;
            }
        }
        // With "a*b" against "acab", b fails on c and then on a; the run grows to "ca" and the
        // last b matches.
        if (!starP) return false;
        starN += sjisCharLength(starN);
        n = starN;
        p = starP;
    }
    while (p < pEnd && *p == '*') ++p;
    return p == pEnd;
}

struct NameList {
    char* bytes = nullptr;
    size_t used = 0;
    size_t capacity = 0;
    // Offsets rather than pointers, since growing bytes may move the block.
    uint32_t* offsets = nullptr;
    uint32_t count = 0;
    uint32_t offsetCapacity = 0;

    bool add(const char* name) {
        const size_t n = std::strlen(name) + 1;
        if (used + n > capacity) {
            size_t c = capacity ? capacity * 2 : 4096;
            while (c < used + n) c *= 2;
            char* b = static_cast<char*>(std::realloc(bytes, c));
            // The old block stays valid and in the list, which has no destructor: the caller must
            // take over both arrays even after a failure.
            if (!b) return false;
            bytes = b;
            capacity = c;
        }
        if (count == offsetCapacity) {
            const uint32_t c = offsetCapacity ? offsetCapacity * 2 : 64;
            uint32_t* o = static_cast<uint32_t*>(std::realloc(offsets, c * sizeof(uint32_t)));
            if (!o) return false;
            offsets = o;
            offsetCapacity = c;
        }
        std::memcpy(bytes + used, name, n);
        offsets[count++] = static_cast<uint32_t>(used);
        used += n;
        return true;
    }
};

bool fillEntry(FindHandle* h, FindData* data) {
    while (h->next < h->count) {
        const char* name = h->names + h->offsets[h->next++];
        char full[kMaxPosixPath];
        const size_t dl = std::strlen(h->directory);
        const size_t nl = std::strlen(name);
        // Two more bytes for the slash and the zero; a name of 260 bytes or more does not fit
        // FindData and is passed over.
        if (dl + nl + 2 > sizeof full || nl >= sizeof data->name) continue;
        std::memcpy(full, h->directory, dl);
        size_t at = dl;
        if (at == 0 || full[at - 1] != '/') full[at++] = '/';
        std::memcpy(full + at, name, nl + 1);
        // Filled aside, so the caller's data stays as it was when no entry is left.
        FindData d;
        if (!statEntry(full, name, &d)) continue;   // gone since the listing
        std::memcpy(d.name, name, nl + 1);
        *data = d;
        return true;
    }
    return false;
}

} // namespace

bool matchWildcard(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    const size_t pl = std::strlen(pattern);
    if (matchRange(pattern, pattern + pl, name)) return true;
    // "*.*" and "x*.*" take names without a dot too.
    return pl >= 2 && pattern[pl - 2] == '.' && pattern[pl - 1] == '*' && matchRange(pattern, pattern + pl - 2, name);
}

FindHandle* findFirstFile(const char* pattern, FindData* data) {
    if (!pattern || !pattern[0] || !data) {
        setLastError(kErrorFileNotFound);
        return nullptr;
    }
    // The directory part ends at the last separator (never a second byte).
    size_t split = 0;
    for (const char* p = pattern; *p; p += sjisCharLength(p))
        if (*p == '\\' || *p == '/') split = static_cast<size_t>(p - pattern) + 1;
    // "d:*.txt" has no separator: "d:" becomes the directory part, which toPosixPath takes as the
    // drive's root.
    if (split == 0 && pattern[0] && pattern[1] == ':') split = 2;
    const char* namePattern = pattern + split;
    if (!namePattern[0]) {
        setLastError(kErrorFileNotFound);
        return nullptr;
    }
    char dirPart[kMaxPosixPath];
    if (split + 1 > sizeof dirPart) {
        setLastError(kErrorFilenameTooLong);
        return nullptr;
    }
    std::memcpy(dirPart, pattern, split);
    dirPart[split] = 0;
    FindHandle* h = new (std::nothrow) FindHandle;
    if (!h) {
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    size_t rootLength = 0;
    const uint32_t code = toPosixPath(split ? dirPart : ".", h->directory, sizeof h->directory, &rootLength);
    if (code) {
        delete h;
        setLastError(code);
        return nullptr;
    }
    DIR* d = opendir(h->directory);
    if (!d) {
        // Saved first, since freeing the handle may change errno.
        const int err = errno;
        delete h;
        setLastError(err == ENOENT ? kErrorPathNotFound : winErrorFromErrno(err));
        return nullptr;
    }
    // The POSIX root (z:) or the folder of a mapped drive.
    const bool root = std::strcmp(h->directory, "/") == 0 || (rootLength && std::strlen(h->directory) == rootLength);
    NameList list;
    bool ok = true;
    while (dirent* e = readdir(d)) {
        const bool dots = std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0;
        if (dots && root) continue;   // a drive's root lists no "." and ".."
        if (!matchWildcard(namePattern, e->d_name)) continue;
        if (!list.add(e->d_name)) {
            ok = false;
            break;
        }
    }
    closedir(d);
    // Handed over before ok is tested, so that deleting the handle frees the arrays on failure
    // too.
    h->names = list.bytes;
    h->offsets = list.offsets;
    h->count = list.count;
    if (!ok) {
        delete h;
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    const char* names = h->names;
    // Only the offsets move; strcmp compares bytes as unsigned, so names starting with a Shift-JIS
    // lead byte come after ASCII ones.
    std::sort(h->offsets, h->offsets + h->count,
              [names](uint32_t a, uint32_t b) { return std::strcmp(names + a, names + b) < 0; });
    if (!fillEntry(h, data)) {
        delete h;
        setLastError(kErrorFileNotFound);
        return nullptr;
    }
    return h;
}

// At the end next stays at count, so further calls keep failing with kErrorNoMoreFiles; the handle
// still has to be closed.
bool findNextFile(FindHandle* h, FindData* data) {
    if (!h || !data) return failWith(kErrorInvalidHandle);
    if (fillEntry(h, data)) return true;
    return failWith(kErrorNoMoreFiles);
}

void findClose(FindHandle* h) { delete h; }

} // namespace plat
