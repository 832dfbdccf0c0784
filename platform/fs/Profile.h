// Settings files in the Windows profile format: "[section]" lines, then
// "key=value" lines; lines starting with ';' are comments. Sections and keys
// compare without regard to the case of ASCII letters; blanks around
// sections, keys and values are dropped (the caller's names are trimmed the
// same way, for reads and writes), and one pair of quotes (double or
// single) around a value. The first matching section and key count.
//
// The file is edited by hand, so a write keeps every other line as it
// stands, byte for byte. Each write replaces the whole file atomically (a
// temporary file in the same folder, synced, renamed over the old one), so
// a power cut leaves the old or the new file, never a part of one; the
// temporaries such a cut leaves behind go at the process's first write of
// the file.
#pragma once
#include <cstdint>

namespace plat {

// Copies the value, or the default (null as empty) when the file, section or
// key is missing, into out: at most outSize - 1 bytes, never half of a
// double-byte character, always terminated. Returns the bytes copied.
uint32_t getProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                          uint32_t outSize, const char* path);

// Sets the value, creating the file, the section (at the end of the file)
// or the key (after the last key of its section) when missing. Lines it
// writes end with CR LF. Refuses (false) texts that would not read back as
// one entry: line breaks anywhere, '=' in the key, ']' in the section.
bool writeProfileString(const char* section, const char* key, const char* value, const char* path);

} // namespace plat
