// Static collision meshes ("sbc"): a triangle mesh cut into parts, each
// part with its own hierarchy over its leaves (a tree block or a grid),
// and one more hierarchy over the parts. A leaf holds one triangle or two
// that share an edge and a plane. Registered static bodies are instances of
// such a resource; the static-world queries walk its parts and leaves and
// report its materials. The system reads this format and never writes it.
#pragma once
#include "engine/app/cResource.h"
#include "engine/collision/cGridCollision.h"
#include "engine/collision/nCollisionLeaf.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class KxDataReader;
class KxGeometry;
class cBVHCollision;

class rCollision : public cResource {
    KX_DECLARE_CLASS(rCollision, cResource)
public:
    static constexpr uint32_t kVersion = 0x77CF4744u;
    static constexpr uint32_t kHeaderBytes = 80;
    static constexpr uint32_t kPartBytes = 80;
    static constexpr uint32_t kLeafBytes = 10;
    static constexpr uint32_t kPolygonBytes = 32;
    static constexpr uint32_t kVertexBytes = 16;
    static constexpr uint32_t kMaterialBytes = 32;
    static constexpr uint16_t kNoPolygon = 0xFFFF;
    // Split types 0-2 carry a tree block, 3 a grid; any other value nothing.
    static constexpr uint32_t kSplitGrid = 3;

    struct Header {
        uint8_t id[4] = {};
        uint32_t version = 0;
        uint32_t splitParts = 0;      // SpaceSplitType[Parts]
        uint32_t splitTriangle = 0;   // SpaceSplitType[Triangle]
        uint16_t partsNum = 0;
        uint16_t materialNum = 0;
        uint32_t leafNum = 0;
        uint32_t polygonNum = 0;
        uint32_t vertexNum = 0;
        uint32_t modifyNum = 0;
        aabb bounds = {};   // w words 0
    };

    // A part record. The file's three pointer slots are never read: the
    // blocks the loader builds are kept in fields of their own.
    struct PartsInfo {
        aabb box;   // the fourth words as read
        cBVHCollision* mpBVH;
        cGridCollision* mpGrid;
        cGridCollision::Element* mpElements;
        uint32_t firstLeaf;
        uint16_t elementNum;   // leaves of a grid part
        uint32_t firstPolygon;
        uint32_t firstVertex;
        uint32_t partId;
        uint32_t leafNum;   // leaves the part's block may name (its item count, or its element count)
    };

    // One triangle, or two sharing an edge and a plane (the second 0xFFFF
    // when there is none). The corner bytes pick, from the six corners of
    // the two triangles, the first three for the first triangle and the
    // first two and the fourth for the second.
    struct Leaf {
        uint16_t polygon[2];
        uint8_t corner[4];
        uint16_t material;
    };

    struct Polygon {
        vector3 normal;
        uint16_t vertex[3];
        uint8_t edge[3];   // active when 0 or bit 1 is set
        bool isEdgeActive(uint32_t k) const { return k < 3 && (edge[k] == 0 || (edge[k] & 2)); }
    };

    struct Material {
        uint32_t mAttribute;   // reported by hits, tested by the query filters
        uint8_t mRest[28];
    };

    rCollision();
    ~rCollision() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "sbc"; }
    bool load(KxStream* stream) override;
    void unload() override;
    bool loadData(KxDataReader& reader);

    bool allocParts(uint32_t n);
    bool allocLeaves(uint32_t n);
    bool allocPolygons(uint32_t n);
    bool allocVertices(uint32_t n);
    bool resizeMaterials(uint32_t n);

    // Walks over one part's leaves (item numbers inside the part) and over
    // the parts (part numbers). First-hit walks return the first non-zero
    // callback result; the others OR them. The thread slot picks the
    // per-thread stacks and stamps (0-24).
    int32_t traversePart(uint32_t partIndex, KxGeometry* query, KxObject* owner, nCollision::LeafCallback callback,
                         void* user, uint32_t slot) const;
    int32_t traversePartAllHits(uint32_t partIndex, KxGeometry* query, KxObject* owner,
                                nCollision::LeafCallback callback, void* user, uint32_t slot) const;
    int32_t traverseParts(KxGeometry* query, KxObject* owner, nCollision::LeafCallback callback, void* user,
                          uint32_t slot) const;
    // The first-hit walk over one tree block, on the collision system's
    // stacks; 0 without a collision system.
    static int32_t traverseSplitSpaceFirstHit(const cBVHCollision* block, KxGeometry* query, KxObject* owner,
                                              nCollision::LeafCallback callback, void* user, uint32_t slot);

    // A leaf hit resolved: leaf k of part p, its triangles, corners and material.
    const Leaf* getLeaf(uint32_t part, uint32_t k) const;
    const Polygon* getLeafPolygon(uint32_t part, const Leaf& leaf, uint32_t which) const;
    const vector3* getPolygonVertex(uint32_t part, const Polygon& polygon, uint32_t corner) const;
    const Material* getLeafMaterial(const Leaf& leaf) const;

    uint32_t getPartsNum() const { return mHeader.partsNum; }
    const PartsInfo* getPart(uint32_t i) const { return i < mHeader.partsNum ? &mpParts[i] : nullptr; }

    Header mHeader;
    cBVHCollision* mpPartsBVH = nullptr;
    cGridCollision* mpPartsGrid = nullptr;
    cGridCollision::Element* mpPartsElements = nullptr;
    uint32_t mPartsElementNum = 0;
    PartsInfo* mpParts = nullptr;
    Material* mpMaterials = nullptr;
    Leaf* mpLeaves = nullptr;
    Polygon* mpPolygons = nullptr;
    vector3* mpVertices = nullptr;

private:
    // Every reference the walks and hits follow lies inside its array.
    bool checkReferences() const;
};
