// KxRegistry: named values in the settings file "config.ini" of the
// directory that was current when the object was made.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxString.h"

#include <cstdint>

class KxRegistry : public KxObject {
    KX_DECLARE_CLASS(KxRegistry, KxObject)
public:
    static constexpr uint32_t kPathSize = 260;
    static constexpr uint32_t kValueSize = 256;   // values are read up to 255 characters

    KxRegistry();

    // The value, or the default text when the key is missing or empty.
    KxString getString(const char* section, const char* key, const char* defaultText);
    // "on"/"true" and "off"/"false" in any case, else the leading number's truth.
    bool getBool(const char* section, const char* key, bool defaultValue);
    bool writeString(const char* section, const char* key, const char* text);

    const char* getPath() const { return mPath; }

private:
    char mPath[kPathSize] = {};
};
