// Windows-shaped paths: made absolute against the base directory,
// normalised and split. Bytes of 0x80 and above start a Shift-JIS
// double-byte character and are never taken apart.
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
