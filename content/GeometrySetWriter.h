// Writer of attachable geometry sets ("geo2") and of groups of them
// ("geog"), byte for byte as rGeometry2 and rGeometry2Group read them.
// Add-ons go in as the engine's object-serialiser blocks.
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>
#include <optional>
#include <vector>

class KxObject;

namespace content {

enum class GeoShape : uint8_t { None, Sphere, Capsule, Cylinder, Box, SweptSphere };

struct GeoEntry {
    GeoShape shape = GeoShape::None;
    bool active = true;
    // Sphere: p0 the centre. Capsule, cylinder: p0 to p1. Swept sphere: p1
    // the end point (a stored one starts where it ends). Box: coord, extent.
    vector3 p0 = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 p1 = {0.0f, 0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    obb box = {};
    uint8_t attachMode = 0;
    uint8_t joint0 = 255;
    uint8_t joint1 = 255;
    bool scale = true;
    KxObject* addon = nullptr;   // not owned; written through the serialiser
};

struct GeoSet {
    bool active = true;
    std::vector<GeoEntry> entries;
    bool sequence = false;
    uint8_t motionListIndex = 0;
    uint8_t sequenceIndex = 0;
    uint8_t sequenceBit = 0;
    KxObject* addon = nullptr;
};

std::vector<uint8_t> writeGeometrySet(const GeoSet& set);
// Empty slots are written with a present flag of 0.
std::vector<uint8_t> writeGeometryGroup(const std::vector<std::optional<GeoSet>>& slots);

} // namespace content
