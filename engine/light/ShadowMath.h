// The arithmetic of the directional shadow maps: the stable cascade fit,
// the uniform map's snapped light camera, the light-space perspective warp
// and its shadow range, the map transforms of the receivers, the variance
// blur's taps and the map size. Every routine that divides by an edited or
// degenerate value reports it instead (false): that shadow stops for the
// frame, and no matrix it leaves holds NaN or inf.
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>

namespace shadowmath {

// The unit's members that the stable fit reads.
struct CascadeParams {
    vector3 lightDir = {0, 1, 0, 0};   // towards the light; any length
    float distribution = 0.3f;         // 0 logarithmic, 1 uniform splits
    bool smooth = false;
    float viewDistance = 8192.0f;      // the shadow's range
    float backDistance = 4000.0f;      // kept behind the view for casters
    uint32_t mapSize = 512;
    uint32_t mapType = 0;              // 0 depth map, 1 variance map
};

// What one cascade fit gives besides its matrices.
struct CascadeFit {
    float split = 0.0f;              // far split distance (view depth)
    float radius = 0.0f;             // of the slice's bounding sphere
    float snapR = 0.0f, snapB = 0.0f;   // snapped coordinates across the light
    vector3 centre = {0, 0, 0, 0};   // the snapped world centre
};

// Cascade i of n for the viewer's view and projection matrices and its near
// distance. outCorners (8 points, light view space) may be null.
bool fitCascade(const matrix44& view, const matrix44& proj, float nearDist, const CascadeParams& p, uint32_t i,
                uint32_t n, matrix44& outView, matrix44& outProj, vector3* outCorners, CascadeFit* info);

// The uniform map's light camera around the focus point.
struct UniformParams {
    vector3 lightDir = {0, 1, 0, 0};
    float viewSizeX = 1000.0f, viewSizeY = 1000.0f;   // half extents
    float viewDistance = 8192.0f;
    float backDistance = 4000.0f;
    uint32_t mapSize = 512;
};
bool uniformCamera(const vector3& focus, const UniformParams& p, matrix44& outView, matrix44& outProj,
                   vector3* snappedFocus);

// The warped light camera of the slice a..b along the viewer's direction.
bool lightSpaceProjection(const matrix44& invView, const matrix44& viewProj, const vector3& lightDir,
                          float backDistance, float a, float b, matrix44& outView, matrix44& outProj);

// The light-space map's range end: reach shortened by the view-light cosine's
// curve value times the largest reduction. False when the range is empty.
bool lightSpaceRangeEnd(float reach, float nearDist, float curveValue, float maxReduction, float& rangeEnd);

// The light's occluder camera of the light-space map.
bool occluderCamera(const vector3& focus, const vector3& lightDir, float viewSizeX, float viewSizeY,
                    float viewDistance, float backDistance, matrix44& outView, matrix44& outProj);

// Receiver transform of cascade i of count after the light projection:
// u = x/2 + w/2, v stacked by cascade.
matrix44 mapTransform(uint32_t i, uint32_t count);

// The variance blur: tap offsets in texels and weights; returns the count
// (0 for an unknown type).
uint32_t blurTaps(uint32_t type, float dispersion, float offsets[11], float weights[11]);

// A map size as the setter stores it: up to a multiple of 32, no larger
// than the device's largest texture edge (the cascades stack count maps).
uint32_t roundMapSize(uint32_t v, uint32_t largest, uint32_t count);

// Every float of m finite.
bool finite(const matrix44& m);

} // namespace shadowmath
