// The one place where Windows-shaped paths become POSIX paths and back.
//
// Texts are Shift-JIS bytes and POSIX names keep the same bytes. A
// double-byte character (lead 0x81-0x9F or 0xE0-0xFC) is never taken
// apart: its second byte may be 0x5C, the backslash.
//
// Drive z: is the POSIX root; any other drive letter maps to the folder in
// QD7_DRIVE_<LETTER> (default "drives/<letter>" under the starting
// directory). A path without a drive is taken against the current
// directory, a path that starts with one backslash against the root of z:.
// Network paths ("\\host\share") have no mapping: path not found.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

constexpr size_t kMaxPosixPath = 4096;

inline bool isShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Bytes of the character at p: 2 for a double-byte character, 1 otherwise
// (also for a lead byte just before the terminating zero), 0 at the end.
inline size_t sjisCharLength(const char* p) {
    if (!*p) return 0;
    return (isShiftJisLead(static_cast<unsigned char>(*p)) && p[1]) ? 2 : 1;
}

// Equality of names without regard to the case of ASCII letters; the bytes
// of double-byte characters compare exactly.
bool sameNameNoCase(const char* a, size_t aLength, const char* b, size_t bLength);

// Translates a Windows path into an absolute POSIX path: separators, drive,
// "." and ".." resolved by name as Windows does, a trailing single dot of a
// component and trailing dots and blanks of the last component dropped.
// Missing components are then matched case-insensitively against their
// directory's entries (the first in byte order wins). Returns 0, or the
// Windows error code: 3 for an empty, network or unmappable path, 206 for a
// result too long for out. rootLength, when given, receives the length of
// the drive's folder at the start of out (0 for z: and relative paths).
uint32_t toPosixPath(const char* windowsPath, char* out, size_t outSize, size_t* rootLength = nullptr);

// An absolute POSIX path as a z: path ("/home/x" -> "z:\home\x"); a relative
// one keeps being relative, with backslashes. False when out is too small.
bool toWindowsPath(const char* posixPath, char* out, size_t outSize);

} // namespace plat
