/*
 * Reads and writes settings through the platform's profile calls, using a path built once in the
 * constructor. Both getters ask for text with an empty fallback, so a missing key and an empty
 * value alike yield the caller's default.
 */
#include "engine/core/KxRegistry.h"

#include "platform/fs/File.h"
#include "platform/fs/Profile.h"

#include <cstdio>
#include <cstdlib>

KX_IMPLEMENT_CLASS(KxRegistry, KxObject)

namespace {

// Folds only A to Z, whatever the locale; a shorter string mismatches at its terminator, so
// neither is read past its end.
bool equalsNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a;
        char y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
}

} // namespace

KxRegistry::KxRegistry() {
    char directory[kPathSize];
    const uint32_t n = plat::getCurrentDirectory(directory, sizeof directory);
    // A path that does not fit stays empty: a cut one could name another file.
    if (n == 0 || n >= sizeof directory) return;
    const int written = std::snprintf(mPath, sizeof mPath, "%s\\%s", directory, "config.ini");
    // snprintf returns the length it wanted: a 250-character directory needs 261, which does not
    // fit in 260.
    if (written < 0 || static_cast<size_t>(written) >= sizeof mPath) mPath[0] = 0;
}

KxString KxRegistry::getString(const char* section, const char* key, const char* defaultText) {
    char value[kValueSize];
    plat::getProfileString(section, key, "", value, sizeof value, mPath);
    return KxString(value[0] ? value : defaultText);
}

bool KxRegistry::getBool(const char* section, const char* key, bool defaultValue) {
    char value[kValueSize];
    plat::getProfileString(section, key, "", value, sizeof value, mPath);
    if (!value[0]) return defaultValue;
    // Any other word, such as "yes", parses as 0 and gives false, not defaultValue.
    if (equalsNoCase(value, "on") || equalsNoCase(value, "true")) return true;
    if (equalsNoCase(value, "off") || equalsNoCase(value, "false")) return false;
    // strtol, not atoi: an over-long number saturates instead of being undefined.
    return std::strtol(value, nullptr, 10) != 0;
}

bool KxRegistry::writeString(const char* section, const char* key, const char* text) {
    return plat::writeProfileString(section, key, text, mPath);
}
