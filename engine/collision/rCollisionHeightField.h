// Terrain collision ("sbch"): a regular lattice of heights over a grid
// whose cells are gathered into cell groups, each a quad of two triangles
// spanned by the group's corner vertices. The grid lists for every cell the
// groups that cover it; a walk visits each group once.
#pragma once
#include "engine/app/cResource.h"
#include "engine/collision/cGridCollision.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class KxGeometry;

class rCollisionHeightField : public cResource {
    KX_DECLARE_CLASS(rCollisionHeightField, cResource)
public:
    static constexpr uint32_t kMagic = 0x48434253u;   // 'S', 'B', 'C', 'H'
    static constexpr uint32_t kVersion = 0x77CF4168u;
    static constexpr uint32_t kGroupBytes = 68;
    static constexpr uint32_t kMaterialBytes = 32;

    struct Group {
        Group();
        vector3 normal0;
        uint16_t material0;
        uint16_t material1;
        vector3 normal1;
        uint16_t x0, z0, x1, z1;   // opposite lattice corners
        uint8_t enabled0;          // 0 skips triangle 0 in queries
        uint8_t enabled1;
        // Queries take the group as one cell with triangle 0's material;
        // the cell's cast tests call it a sloped cell.
        uint8_t singleCell;
        // Read by the cell cast tests as the flat-cell flag: one height over
        // the whole group.
        uint8_t castFlag;
        cGridCollision::Element element;   // box and number, with the visit marks
    };

    struct Material {
        uint32_t mAttribute;
        uint8_t mRest[28];
    };

    rCollisionHeightField();
    ~rCollisionHeightField() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "sbch"; }
    bool load(KxStream* stream) override;
    // False when there is nothing to write or the stream takes less than
    // it is given.
    bool save(KxStream* stream) override;
    void unload() override;

    // The group of cell (x, z): the first item of the cell; -1 for a cell
    // outside the grid or without items.
    int32_t getGroupIndex(int32_t x, int32_t z) const;
    const Group* getGroup(uint32_t i) const { return i < mGroupNum ? &mpGroups[i] : nullptr; }
    const Material* getCellMaterial(int32_t x, int32_t z, uint32_t k) const;
    const vector3* getGroupNormal(int32_t x, int32_t z, uint32_t k) const;
    // Lattice vertex (x, z) in the world; w 0.
    vector3 getLatticePoint(uint32_t x, uint32_t z) const;
    // Triangle k of group i: k 0 is P(x0, z1), P(x1, z0), P(x0, z0); k 1 is
    // P(x0, z1), P(x1, z1), P(x1, z0).
    bool getTriangle(uint32_t group, uint32_t k, triangle* out) const;
    // Both triangles and the corners P(x0, z0), P(x0, z1), P(x1, z0), P(x1, z1).
    bool getCellTriangles(uint32_t group, triangle out[2], vector3 corners[4]) const;
    aabb getAABB() const;

    // The grid walk, each group at most once; (x, z, group, user, mark) on
    // the owner. Slot -1 takes the calling thread's slot.
    int32_t traverse(const KxGeometry* query, KxObject* owner, cGridCollision::ItemCallback callback, void* user,
                     int32_t slot);
    bool isGroupUnvisited(int32_t x, int32_t z, const nCollision::VisitMark& mark) const;

    uint32_t mMagic = 0;
    uint32_t mVersion = 0;
    cGridCollision* mpGrid = nullptr;
    Group* mpGroups = nullptr;
    uint32_t mGroupNum = 0;
    Material* mpMaterials = nullptr;
    uint32_t mMaterialNum = 0;
    float* mpHeights = nullptr;
    uint32_t mVertexNum = 0;

private:
    // Every count and index the walks and triangles follow fits the grid.
    bool checkContent() const;
    // The grid walk's item: each group once per walk, then the owner's leaf.
    int32_t visitGroup(uint32_t x, uint32_t z, uint32_t group, void* walk, const nCollision::VisitMark* mark);
};
