#include "platform/fs/PathMap.h"

#include "platform/base/System.h"
#include "platform/fs/File.h"
#include "platform/fs/FileInternal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr uint32_t kPathNotFound = 3;
constexpr uint32_t kNameTooLong = 206;

bool isSeparator(char c) { return c == '\\' || c == '/'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Appends bytes to out, keeping room for the zero.
struct Builder {
    char* out;
    size_t size;
    size_t length = 0;
    bool overflow = false;

    void append(const char* p, size_t n) {
        if (length + n + 1 > size) {
            overflow = true;
            return;
        }
        std::memcpy(out + length, p, n);
        length += n;
        out[length] = 0;
    }
};

// The POSIX folder of a drive letter, without a trailing slash ("" for the
// root). False when the setting does not fit.
bool driveFolder(char letter, char* out, size_t outSize) {
    const char lower = foldAscii(letter);
    if (lower == 'z') {
        out[0] = 0;
        return true;
    }
    char name[] = "QD7_DRIVE_?";
    name[sizeof name - 2] = static_cast<char>(lower - 'a' + 'A');
    char fallback[] = "drives/?";
    fallback[sizeof fallback - 2] = lower;
    // Read on every call: resolved against the starting directory, never the
    // current one, so a later change of directory does not move a drive.
    if (!resolveSettingPath(name, fallback, out, outSize)) return false;
    size_t n = std::strlen(out);
    while (n > 0 && out[n - 1] == '/') out[--n] = 0;
    return true;
}

// Replaces the component [start, start + length) of path by the first entry
// of its directory that matches it without regard to case; false when none.
bool matchComponentNoCase(char* path, size_t start, size_t length) {
    char saved = path[start];
    path[start] = 0;
    DIR* d = opendir(start > 0 ? path : "/");
    path[start] = saved;
    if (!d) return false;
    const char* component = path + start;
    char best[256];
    bool found = false;
    while (dirent* e = readdir(d)) {
        const size_t n = std::strlen(e->d_name);
        if (n != length || n >= sizeof best) continue;
        if (!sameNameNoCase(e->d_name, n, component, length)) continue;
        // Directory order is arbitrary; byte order makes the choice stable.
        if (!found || std::strcmp(e->d_name, best) < 0) {
            std::memcpy(best, e->d_name, n + 1);
            found = true;
        }
    }
    closedir(d);
    if (found) std::memcpy(path + start, best, length);
    return found;
}

// Walks the components after the root; each missing one is looked up
// without regard to case. Stops at the first that has no match.
void resolveCase(char* path, size_t rootLength) {
    struct stat st;
    if (lstat(path, &st) == 0) return;
    size_t pos = rootLength;
    while (path[pos]) {
        if (path[pos] == '/') {
            ++pos;
            continue;
        }
        size_t end = pos;
        while (path[end] && path[end] != '/') ++end;
        const char saved = path[end];
        path[end] = 0;
        const bool exists = lstat(path, &st) == 0;
        const int err = errno;
        path[end] = saved;
        if (!exists) {
            if (err != ENOENT || !matchComponentNoCase(path, pos, end - pos)) return;
        }
        pos = end;
    }
}

} // namespace

bool sameNameNoCase(const char* a, size_t aLength, const char* b, size_t bLength) {
    if (aLength != bLength) return false;
    size_t i = 0;
    while (i < aLength) {
        const unsigned char c = static_cast<unsigned char>(a[i]);
        if (isShiftJisLead(c) && i + 1 < aLength) {
            // The trail byte may look like an ASCII letter: compare it exactly.
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            i += 2;
            continue;
        }
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
        ++i;
    }
    return true;
}

uint32_t toPosixPath(const char* in, char* out, size_t outSize, size_t* rootLength) {
    if (rootLength) *rootLength = 0;
    if (!out || outSize < 2) return kNameTooLong;
    out[0] = 0;
    if (!in || !in[0]) return kPathNotFound;
    if (isSeparator(in[0]) && isSeparator(in[1])) return kPathNotFound;   // network paths have no mapping

    Builder b{out, outSize};
    const char* rest = in;
    size_t root = 0;   // a parent step never climbs above this
    if (isAsciiLetter(in[0]) && in[1] == ':') {
        char folder[kMaxPosixPath];
        if (!driveFolder(in[0], folder, sizeof folder)) return kNameTooLong;
        b.append(folder, std::strlen(folder));
        root = b.length;
        rest = in + 2;   // "d:x" is taken as "d:\x": no per-drive current directory is kept
    } else if (isSeparator(in[0])) {
        rest = in + 1;   // the root of the current drive, which is always z:
    } else {
        char cwd[kMaxPosixPath];
        if (!getcwd(cwd, sizeof cwd)) return kPathNotFound;
        size_t n = std::strlen(cwd);
        while (n > 0 && cwd[n - 1] == '/') --n;
        b.append(cwd, n);
    }
    if (b.overflow) return kNameTooLong;

    const char* p = rest;
    while (*p) {
        while (isSeparator(*p)) ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && !isSeparator(*p)) p += sjisCharLength(p);
        size_t n = static_cast<size_t>(p - start);
        const bool last = (*p == 0);
        if (n == 1 && start[0] == '.') continue;
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            while (b.length > root && out[b.length - 1] != '/') --b.length;
            if (b.length > root) --b.length;
            out[b.length] = 0;
            continue;
        }
        // Windows drops the dots and blanks that end a name ('.' and ' ' are
        // never second bytes, so scanning backwards is safe).
        if (last) {
            while (n > 0 && (start[n - 1] == '.' || start[n - 1] == ' ')) --n;
        } else if (n >= 2 && start[n - 1] == '.' && start[n - 2] != '.') {
            --n;
        }
        if (n == 0) continue;
        b.append("/", 1);
        b.append(start, n);
        if (b.overflow) return kNameTooLong;
    }
    if (b.length == 0) b.append("/", 1);
    if (b.overflow) return kNameTooLong;
    resolveCase(out, root);
    if (rootLength) *rootLength = root;
    return 0;
}

uint32_t getDriveType(const char* root) {
    if (!root || !isAsciiLetter(root[0]) || root[1] != ':') return kDriveNoRootDir;
    if (root[2] && (!isSeparator(root[2]) || root[3])) return kDriveNoRootDir;
    char folder[kMaxPosixPath];
    if (!driveFolder(root[0], folder, sizeof folder)) return kDriveNoRootDir;
    struct stat st;
    if (stat(folder[0] ? folder : "/", &st) != 0 || !S_ISDIR(st.st_mode)) return kDriveNoRootDir;
    const char letter = foldAscii(root[0]);
    if (const char* list = getSetting("QD7_REMOVABLE"))
        for (const char* p = list; *p; ++p)
            if (foldAscii(*p) == letter) return kDriveRemovable;
    return kDriveFixed;
}

bool toWindowsPath(const char* posixPath, char* out, size_t outSize) {
    if (!posixPath || !out || outSize == 0) return false;
    Builder b{out, outSize};
    out[0] = 0;
    const char* p = posixPath;
    if (*p == '/') {
        b.append("z:\\", 3);
        while (*p == '/') ++p;
    }
    while (*p && !b.overflow) {
        const size_t n = sjisCharLength(p);
        if (n == 1 && *p == '/') {
            while (p[1] == '/') ++p;   // runs of slashes become one backslash
            if (p[1]) b.append("\\", 1);
        } else {
            b.append(p, n);
        }
        p += n;
    }
    return !b.overflow;
}

} // namespace plat
