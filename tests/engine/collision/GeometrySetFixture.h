// Geometry sets and groups from the content writer, loaded through the
// resources' own loaders.
#pragma once
#include "content/GeometrySetWriter.h"
#include "engine/collision/rGeometry2.h"
#include "engine/collision/rGeometry2Group.h"
#include "engine/core/KxStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace geofixture {

template <class R>
R* loadImage(std::vector<uint8_t> b) {
    auto* r = new R;
    KxMemoryStream s(b.data(), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
    EXPECT_TRUE(r->load(&s));
    return r;
}

inline rGeometry2* loadSet(const content::GeoSet& set) {
    return loadImage<rGeometry2>(content::writeGeometrySet(set));
}

inline rGeometry2Group* loadGroup(const std::vector<std::optional<content::GeoSet>>& slots) {
    return loadImage<rGeometry2Group>(content::writeGeometryGroup(slots));
}

} // namespace geofixture
