// Convex hulls ("hul"): the vertices of a convex polyhedron and the
// adjacency of its vertices, the data of the convex hull shape
// (cGeomConvexHull), which climbs the adjacency to its support point.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class rConvexHull : public cResource {
    KX_DECLARE_CLASS(rConvexHull, cResource)
public:
    static constexpr uint32_t kMagic = 0x004C5548u;   // 'H', 'U', 'L', 0
    static constexpr uint8_t kVersion = 2;

    rConvexHull();
    ~rConvexHull() override;
    const char* getExtension() override { return "hul"; }
    // False, with nothing changed, on a wrong magic or version byte; false
    // and an empty hull on a stream that ends early, a neighbour count
    // above the row width or a neighbour that is no vertex.
    bool load(KxStream* stream) override;
    // False when the stream takes less than it is given.
    bool save(KxStream* stream) override;
    void unload() override;

    const uint32_t* getNeighbours(uint32_t i) const { return mpNeighbours + size_t(i) * mRowWidth; }

    uint32_t mMagic = kMagic;
    uint8_t mVersion = kVersion;
    uint32_t mVertexNum = 0;
    vector3* mpVertices = nullptr;
    uint32_t* mpNeighbourCounts = nullptr;
    uint32_t mRowWidth = 0;
    uint32_t* mpNeighbours = nullptr;   // row i: the neighbours of vertex i
    vector3 mBoxMin = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mBoxMax = {0.0f, 0.0f, 0.0f, 0.0f};
    sphere mSphere = {{0.0f, 0.0f, 0.0f}, 0.0f};
};
