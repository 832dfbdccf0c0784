// A resource loaded from file bytes held in memory, and the bytes it saves.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testres {

// An empty file is still a stream (of no bytes) rather than none.
inline bool loadBytes(cResource& r, std::vector<uint8_t> file) {
    uint8_t dummy = 0;
    KxMemoryStream s(file.empty() ? &dummy : file.data(), uint32_t(file.size()), KxMemoryStream::FLAG_READ);
    return r.load(&s);
}

inline std::vector<uint8_t> saved(cResource& r) {
    KxMemoryStream s;
    EXPECT_TRUE(r.save(&s));
    const auto* p = static_cast<const uint8_t*>(s.getBuffer());
    return std::vector<uint8_t>(p, p + s.tell());
}

} // namespace testres
