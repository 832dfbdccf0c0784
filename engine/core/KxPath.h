// Windows-shaped paths: made absolute against the base directory,
// normalised and split. A Shift-JIS double-byte character (lead 0x81-0x9F
// or 0xE0-0xFC) is never taken apart: its second byte may be 0x5C.
#pragma once

struct KxPathParts {
    char path[260];
    char directory[256];
    char drive[3];
    char fileName[256];
    char baseName[256];
    char extension[256];
};

void makeAbsolutePath(KxPathParts* parts, const char* path);
void normalisePath(char* text);
void splitPath(KxPathParts* parts, const char* path);

// The directory that relative paths are taken against (260 characters).
void setBaseDirectoryText(const char* directory);
const char* getBaseDirectoryText();
