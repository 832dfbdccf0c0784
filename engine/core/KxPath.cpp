/*
 * Turns a path into an absolute, normalised one and cuts it into its parts. makeAbsolutePath()
 * joins a relative path to the stored base directory in a local buffer, has normalisePath()
 * rewrite that buffer in place, copies it to parts->path and lets splitPath() fill the other
 * fields from there. setBaseDirectoryText() must therefore run before relative paths are resolved.
 * The forward scans step over the second byte of a double-byte character, since that byte may
 * equal a backslash. Text too long for its field is cut and still ends in a zero.
 */
#include "engine/core/KxPath.h"

#include <cstdio>
#include <cstring>

namespace {
constinit char gBaseDirectory[260] = {};

// Shift-JIS lead bytes; half-width katakana (0xA1-0xDF) stand alone.
bool isLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// dstSize must be at least 1, as one byte is kept for the zero: with 260, at most 259 characters
// are copied.
void copyCut(char* dst, size_t dstSize, const char* src, size_t n) {
    if (n >= dstSize) n = dstSize - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

bool hasColon(const char* p) {
    for (; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (isLeadByte(c)) {
            if (!p[1]) break;
            ++p;   // the trail byte of a double-byte character
            continue;
        }
        if (c == ':') return true;
    }
    return false;
}
} // namespace

// A null directory clears the base. The text is stored as given; normalisePath() sees it only once
// it is joined to a path.
void setBaseDirectoryText(const char* directory) {
    copyCut(gBaseDirectory, sizeof gBaseDirectory, directory ? directory : "", directory ? std::strlen(directory) : 0);
}

const char* getBaseDirectoryText() { return gBaseDirectory; }

// Works in place: what is written is never longer than what was read, so out cannot overtake in.
void normalisePath(char* text) {
    char* out = text;
    const char* in = text;
    while (*in == '\\') *out++ = *in++;   // leading backslashes stay (network paths)
    // Parent steps never climb above the start, nor above a drive and its root.
    char* start = out;
    // For "C:\a\..\..\b" start is text + 3: the first step removes "a", the second finds nothing
    // left to remove, and the result is "C:\b".
    if (out == text && text[0] && text[1] == ':') start = text + (text[2] == '\\' ? 3 : 2);
    while (*in) {
        const unsigned char c = static_cast<unsigned char>(*in);
        if (isLeadByte(c)) {
            *out++ = *in++;
            if (*in) *out++ = *in++;   // a lead byte at the end never takes the zero
            continue;
        }
        if (c == '/') {
            *out++ = '\\';
            ++in;
            continue;
        }
        if (c == '\\') {
            if (in[1] == '\\') {
                ++in;   // two in a row become one
                continue;
            }
            *out++ = *in++;
            continue;
        }
        if (out < start) {   // inside the drive prefix
            *out++ = *in++;
            continue;
        }
        if (c == '.' && in[1] == '.' && in[2] == '\\') {
            // Remove the step and the last directory written.
            in += 3;
            // The separator goes first, then the name before it: "a\b\" becomes "a\b" and then
            // "a\", ready for what follows.
            if (out > start && out[-1] == '\\') --out;
            while (out > start && out[-1] != '\\') --out;
            continue;
        }
        *out++ = *in++;
    }
    *out = 0;
}

void splitPath(KxPathParts* parts, const char* path) {
    parts->drive[0] = 0;
    if (path[0] == '\\' && path[1] == '\\') {
        std::strcpy(parts->drive, "\\\\");
    } else if (const char* colon = std::strchr(path, ':')) {
        copyCut(parts->drive, sizeof parts->drive, path, static_cast<size_t>(colon - path));
    }
    // The last backslash, stepping over double-byte characters.
    const char* lastSep = nullptr;
    for (const char* p = path; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (isLeadByte(c)) {
            if (!p[1]) break;
            ++p;
            continue;
        }
        if (c == '\\') lastSep = p;
    }
    const char* name = lastSep ? lastSep + 1 : path;
    // The directory keeps its drive but not the last backslash: "C:\data\x.bin" gives "C:\data",
    // with drive "C".
    if (lastSep) copyCut(parts->directory, sizeof parts->directory, path, static_cast<size_t>(lastSep - path));
    else parts->directory[0] = 0;
    copyCut(parts->fileName, sizeof parts->fileName, name, std::strlen(name));
    // The first dot ends the base name: "a.b.c" gives "a" and "b.c".
    const char* dot = nullptr;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (isLeadByte(c)) {
            if (!p[1]) break;
            ++p;
            continue;
        }
        if (c == '.') {
            dot = p;
            break;
        }
    }
    if (dot) {
        copyCut(parts->baseName, sizeof parts->baseName, name, static_cast<size_t>(dot - name));
        copyCut(parts->extension, sizeof parts->extension, dot + 1, std::strlen(dot + 1));
    } else {
        copyCut(parts->baseName, sizeof parts->baseName, name, std::strlen(name));
        parts->extension[0] = 0;
    }
}

void makeAbsolutePath(KxPathParts* parts, const char* path) {
    if (!path) return;
    // Built in a local buffer, so path may point into parts itself.
    char work[sizeof parts->path];
    if ((path[0] == '\\' && path[1] == '\\') || hasColon(path)) {
        copyCut(work, sizeof work, path, std::strlen(path));
    } else {
        // An over-long result is cut, as every path field is.
        const size_t b = std::strlen(gBaseDirectory);
        copyCut(work, sizeof work, gBaseDirectory, b);
        const size_t used = std::strlen(work);
        if (used + 1 < sizeof work) {
            work[used] = '\\';
            copyCut(work + used + 1, sizeof work - used - 1, path, std::strlen(path));
        }
    }
    normalisePath(work);
    std::memcpy(parts->path, work, sizeof work);
    splitPath(parts, parts->path);
}
