/*
 * Loads, checks, saves and queries terrain stored as a lattice of heights over a grid. Grid cells
 * name groups, and each group is a rectangle of lattice points split into two triangles with a
 * normal and a material each. load ends with checkContent, whose guarantees let the cell and
 * triangle methods index the arrays directly. A walk runs through mpGrid and comes back to
 * visitGroup, which drops groups already met and passes the others to the caller's callback.
 */
#include "engine/collision/rCollisionHeightField.h"

#include "engine/collision/KxCollisionRead.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"

#include <cfloat>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rCollisionHeightField, cResource)

namespace {


// Serves the materials and heights. Groups come from the global category, so unload must return
// each array to its own source.
KxAllocator* heightFieldAllocator() { return rCollisionHeightField::DTI.getAllocator(); }

// A walk's owner, leaf and user record, carried through the grid walk.
struct HeightFieldGroupWalk {
    // The callback is a member function and is called on this object, so the two must belong
    // together.
    KxObject* owner;
    cGridCollision::ItemCallback callback;
    void* user;
};

// The accessors can be called on an empty resource, where there is no grid to ask and the answer
// is 0.
uint32_t heightFieldPropGridX(void* o, uint32_t) {
    auto* h = static_cast<rCollisionHeightField*>(o);
    return h->mpGrid ? h->mpGrid->mGridNumX : 0;
}
uint32_t heightFieldPropGridZ(void* o, uint32_t) {
    auto* h = static_cast<rCollisionHeightField*>(o);
    return h->mpGrid ? h->mpGrid->mGridNumZ : 0;
}
// getAABB returns by value, so there is no member to point at. The box is built in the caller's
// scratch memory, which must be large enough for an aabb.
const void* heightFieldPropAABB(void* o, void* scratch, uint32_t) {
    *static_cast<aabb*>(scratch) = static_cast<rCollisionHeightField*>(o)->getAABB();
    return scratch;
}

} // namespace

// Starts as an empty rectangle at the origin with both triangles enabled. load constructs each
// group this way, then overwrites these fields.
rCollisionHeightField::Group::Group() {
    normal0 = {0.0f, 0.0f, 0.0f, 0.0f};
    normal1 = {0.0f, 0.0f, 0.0f, 0.0f};
    material0 = material1 = 0;
    x0 = z0 = x1 = z1 = 0;
    enabled0 = enabled1 = 1;
    singleCell = 0;
    castFlag = 0;
}

rCollisionHeightField::rCollisionHeightField() { mAttr = 18; }

rCollisionHeightField::~rCollisionHeightField() { unload(); }

void rCollisionHeightField::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    constexpr uint16_t RO = PF_READONLY | PF_NOSAVE;
    list->addField(this, PT_U32, "マジック", &mMagic, RO);
    list->addField(this, PT_U32, "バージョン", &mVersion, RO);
    list->addAccessor(this, PT_AABB, "AABB", &heightFieldPropAABB, nullptr, RO);
    list->addAccessor(this, PT_U32, "グリッド数(X)", &heightFieldPropGridX, nullptr, RO);
    list->addAccessor(this, PT_U32, "グリッド数(Z)", &heightFieldPropGridZ, nullptr, RO);
    list->addField(this, PT_U32, "セルグループ数", &mGroupNum, RO);
    list->addField(this, PT_U32, "マテリアル数", &mMaterialNum, RO);
    list->addField(this, PT_U32, "頂点数", &mVertexNum, RO);
}

// Works on a partly loaded object and leaves it ready for another load. The magic and version keep
// their last values.
void rCollisionHeightField::unload() {
    delete mpGrid;
    mpGrid = nullptr;
    if (mpGroups) {
        // Groups were constructed in place, so their destructors are run by hand before the raw
        // memory is freed. This needs mGroupNum unchanged, which is why the counts are cleared
        // last.
        for (uint32_t i = 0; i < mGroupNum; ++i) mpGroups[i].~Group();
        kxGetAllocator(nCollision::kGlobalCategory)->free(mpGroups);
    }
    mpGroups = nullptr;
    KxAllocator* a = heightFieldAllocator();
    if (mpMaterials) a->free(mpMaterials);
    if (mpHeights) a->free(mpHeights);
    mpMaterials = nullptr;
    mpHeights = nullptr;
    mGroupNum = mMaterialNum = mVertexNum = 0;
}

// The old content is dropped before the stream is tested, so even a null stream leaves the
// resource empty. The file order is header, grid, groups, materials, heights.
bool rCollisionHeightField::load(KxStream* stream) {
    unload();
    if (!stream) return false;
    KxDataReader r(stream, 4096);
    uint8_t h[20];
    if (!nCollision::readBytes(r, h, 8) || loadLE<uint32_t>(h) != kMagic || loadLE<uint32_t>(h + 4) != kVersion)
        return false;
    if (!nCollision::readBytes(r, h + 8, 12)) return false;
    const uint32_t G = loadLE<uint32_t>(h + 8), M = loadLE<uint32_t>(h + 12), V = loadLE<uint32_t>(h + 16);
    // What follows the grid block must fit the bytes left before it is allocated.
    if (uint64_t(G) * kGroupBytes + uint64_t(M) * kMaterialBytes + uint64_t(V) * 4 > nCollision::bytesLeft(r))
        return false;
    mMagic = kMagic;
    mVersion = kVersion;
    auto fail = [this] {
        unload();
        return false;
    };
    mpGrid = new cGridCollision;
    KxAllocator* global = kxGetAllocator(nCollision::kGlobalCategory);
    KxAllocator* a = heightFieldAllocator();
    if (G) mpGroups = static_cast<Group*>(global->alloc(size_t(G) * sizeof(Group), 16));
    if (M) mpMaterials = static_cast<Material*>(a->alloc(size_t(M) * sizeof(Material), 16));
    if (V) mpHeights = static_cast<float*>(a->alloc(size_t(V) * sizeof(float), 16));
    // The counts are still 0 here, so a failure frees the arrays without running destructors on
    // groups that were never constructed.
    if (!mpGrid || (G && !mpGroups) || (M && !mpMaterials) || (V && !mpHeights)) return fail();
    for (uint32_t i = 0; i < G; ++i) new (&mpGroups[i]) Group;
    // Set only once all groups are constructed, because unload destroys this many.
    mGroupNum = G;
    mMaterialNum = M;
    mVertexNum = V;
    if (!mpGrid->read(r)) return fail();
    uint8_t b[kGroupBytes];
    for (uint32_t i = 0; i < G; ++i) {
        // The fixed fields take 40 bytes: normal 12, two materials 4, normal 12, four lattice
        // coordinates 8, four flag bytes 4. The group's element follows and reads itself.
        if (!nCollision::readBytes(r, b, 40)) return fail();
        Group& g = mpGroups[i];
        g.normal0 = {loadLE<float>(b), loadLE<float>(b + 4), loadLE<float>(b + 8), 0.0f};
        g.material0 = loadLE<uint16_t>(b + 12);
        g.material1 = loadLE<uint16_t>(b + 14);
        g.normal1 = {loadLE<float>(b + 16), loadLE<float>(b + 20), loadLE<float>(b + 24), 0.0f};
        g.x0 = loadLE<uint16_t>(b + 28);
        g.z0 = loadLE<uint16_t>(b + 30);
        g.x1 = loadLE<uint16_t>(b + 32);
        g.z1 = loadLE<uint16_t>(b + 34);
        g.enabled0 = b[36];
        g.enabled1 = b[37];
        g.singleCell = b[38];
        g.castFlag = b[39];
        if (!g.element.read(r)) return fail();
    }
    for (uint32_t i = 0; i < M; ++i) {
        if (!nCollision::readBytes(r, b, kMaterialBytes)) return fail();
        mpMaterials[i].mAttribute = loadLE<uint32_t>(b);
        std::memcpy(mpMaterials[i].mRest, b + 4, 28);
    }
    for (uint32_t i = 0; i < V; ++i) {
        if (!nCollision::readBytes(r, b, 4)) return fail();
        mpHeights[i] = loadLE<float>(b);
    }
    if (!checkContent()) return fail();
    return true;
}

// Needs mpGrid to be set. It runs after everything is read, since it compares the grid, the groups
// and the counts with each other.
bool rCollisionHeightField::checkContent() const {
    const cGridCollision& g = *mpGrid;
    // The walks and getGroupIndex read a packed table of group numbers.
    if (!g.mPacked || g.mCellMode > cGridCollision::MODE_U16) return false;
    const uint32_t X = g.mGridNumX, Z = g.mGridNumZ;
    // A grid of X by Z cells has one more lattice point than cells along each side: 4 by 3 cells
    // need 5 * 4 = 20 heights. getLatticePoint relies on this exact size.
    if (uint64_t(mVertexNum) != uint64_t(X + 1) * (Z + 1)) return false;
    if (!g.itemsBelow(mGroupNum)) return false;
    for (uint32_t i = 0; i < mGroupNum; ++i) {
        const Group& p = mpGroups[i];
        // x1 and z1 are lattice points, not cells, so they may equal X and Z, the far border.
        if (p.x0 > p.x1 || p.z0 > p.z1 || p.x1 > X || p.z1 > Z) return false;
        if (p.material0 >= mMaterialNum || p.material1 >= mMaterialNum) return false;
    }
    return true;
}

bool rCollisionHeightField::save(KxStream* stream) {
    // An array may be null only when its count is 0, so an empty list can still be saved.
    if (!stream || !mpGrid || (mGroupNum && !mpGroups) || (mMaterialNum && !mpMaterials) ||
        (mVertexNum && !mpHeights))
        return false;
    KxDataWriter w(stream, 4096, 4096);
    w.writeU32(mMagic);
    w.writeU32(mVersion);
    w.writeU32(mGroupNum);
    w.writeU32(mMaterialNum);
    w.writeU32(mVertexNum);
    if (!mpGrid->write(w, false)) return false;
    for (uint32_t i = 0; i < mGroupNum; ++i) {
        const Group& g = mpGroups[i];
        // The fields must keep the order and widths that load reads at its fixed offsets; a change
        // here needs the same change there.
        w.writeVector3(g.normal0);
        w.writeU16(g.material0);
        w.writeU16(g.material1);
        w.writeVector3(g.normal1);
        w.writeU16(g.x0);
        w.writeU16(g.z0);
        w.writeU16(g.x1);
        w.writeU16(g.z1);
        w.writeU8(g.enabled0);
        w.writeU8(g.enabled1);
        w.writeU8(g.singleCell);
        w.writeU8(g.castFlag);
        g.element.write(w);
    }
    for (uint32_t i = 0; i < mMaterialNum; ++i) {
        w.writeU32(mpMaterials[i].mAttribute);
        w.write(mpMaterials[i].mRest, 28);
    }
    for (uint32_t i = 0; i < mVertexNum; ++i) w.writeF32(mpHeights[i]);
    // The single writes are not checked along the way, so the result for the whole stream is taken
    // here.
    return nCollision::finishWrite(w);
}

// ---- cells and groups ----

int32_t rCollisionHeightField::getGroupIndex(int32_t x, int32_t z) const {
    const cGridCollision::CellEntry* e = mpGrid ? mpGrid->getCellEntry(x, z) : nullptr;
    // A cell outside the grid and a cell without a group both give -1, so callers cannot tell the
    // two apart.
    if (!e || e->count == 0) return -1;
    // Only the first item of a cell is used, even if the cell lists more.
    return int32_t(mpGrid->getCellItem(*e, 0));
}

const rCollisionHeightField::Material* rCollisionHeightField::getCellMaterial(int32_t x, int32_t z, uint32_t k) const {
    const int32_t g = getGroupIndex(x, z);
    if (g < 0 || k > 1) return nullptr;
    // k is the triangle's number within the group, 0 or 1, as in getTriangle.
    const uint16_t m = k ? mpGroups[g].material1 : mpGroups[g].material0;
    return m < mMaterialNum ? &mpMaterials[m] : nullptr;
}

const vector3* rCollisionHeightField::getGroupNormal(int32_t x, int32_t z, uint32_t k) const {
    const int32_t g = getGroupIndex(x, z);
    if (g < 0 || k > 1) return nullptr;
    // Points into the group array, so it is valid only until the next unload or load.
    return k ? &mpGroups[g].normal1 : &mpGroups[g].normal0;
}

vector3 rCollisionHeightField::getLatticePoint(uint32_t x, uint32_t z) const {
    const cGridCollision& g = *mpGrid;
    // Heights are stored row by row along x. With 4 cells in x a row has 5 points, so point (2, 3)
    // is at 2 + 3 * 5 = 17. Neither the grid nor the range is tested here; x and z must not exceed
    // the cell counts.
    const float h = mpHeights[x + z * (uint32_t(g.mGridNumX) + 1)];
    return {float(x) * g.mGridSize.x + g.mOffset.x, h, float(z) * g.mGridSize.z + g.mOffset.z, 0.0f};
}

bool rCollisionHeightField::getTriangle(uint32_t group, uint32_t k, triangle* out) const {
    if (!mpGrid || group >= mGroupNum || k > 1 || !out) return false;
    const Group& g = mpGroups[group];
    // Both triangles share the diagonal from (x0, z1) to (x1, z0) and wind the same way. On flat
    // ground with positive cell sizes, (p1 - p0) x (p2 - p0) points to +y for both. The enabled
    // flags are not consulted.
    if (k == 0) {
        out->p0 = getLatticePoint(g.x0, g.z1);
        out->p1 = getLatticePoint(g.x1, g.z0);
        out->p2 = getLatticePoint(g.x0, g.z0);
    } else {
        out->p0 = getLatticePoint(g.x0, g.z1);
        out->p1 = getLatticePoint(g.x1, g.z1);
        out->p2 = getLatticePoint(g.x1, g.z0);
    }
    return true;
}

bool rCollisionHeightField::getCellTriangles(uint32_t group, triangle out[2], vector3 corners[4]) const {
    if (!getTriangle(group, 0, &out[0]) || !getTriangle(group, 1, &out[1])) return false;
    const Group& g = mpGroups[group];
    // The corners run through z first, then x, so corners 1 and 2 are the ends of the shared
    // diagonal.
    corners[0] = getLatticePoint(g.x0, g.z0);
    corners[1] = getLatticePoint(g.x0, g.z1);
    corners[2] = getLatticePoint(g.x1, g.z0);
    corners[3] = getLatticePoint(g.x1, g.z1);
    return true;
}

// Without a grid the box is inside out, its minimum above its maximum, so merging it with a real
// box yields the real box.
aabb rCollisionHeightField::getAABB() const {
    if (mpGrid) return mpGrid->mBoundingAABB;
    return {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
}

// ---- walks ----

int32_t rCollisionHeightField::traverse(const KxGeometry* query, KxObject* owner, cGridCollision::ItemCallback callback,
                                        void* user, int32_t slot) {
    // A slot of -1 stands for the calling thread's own slot; other values are used as given.
    const uint32_t s = slot == -1 ? sCollision::getThreadSlot() : uint32_t(slot);
    if (!mpGrid || !owner || !callback) return 0;
    // Lives on this stack frame, so the pointer handed to the grid is good only while the walk
    // runs.
    HeightFieldGroupWalk walk = {owner, callback, user};
    // The cast to the general callback type is valid because the grid is given this object as the
    // owner to call it on.
    auto visit = static_cast<cGridCollision::ItemCallback>(&rCollisionHeightField::visitGroup);
    return mpGrid->traverseItems(query, this, visit, &walk, s);
}

int32_t rCollisionHeightField::visitGroup(uint32_t x, uint32_t z, uint32_t group, void* user,
                                          const nCollision::VisitMark* mark) {
    // Without a mark a repeated group could not be recognised, so nothing is reported.
    if (group >= mGroupNum || !mark) return 0;
    // A group that spans several cells is met once per walk.
    if (!mpGroups[group].element.visit(*mark)) return 0;
    const auto* w = static_cast<const HeightFieldGroupWalk*>(user);
    return (w->owner->*w->callback)(x, z, group, w->user, mark);
}

// Looks at the mark without setting it, unlike visitGroup, so asking does not use up the group's
// one visit. An empty cell or a mark outside the slot and depth ranges gives false.
bool rCollisionHeightField::isGroupUnvisited(int32_t x, int32_t z, const nCollision::VisitMark& mark) const {
    const int32_t g = getGroupIndex(x, z);
    if (g < 0 || mark.slot >= cGridCollision::kSlots || mark.depth >= cGridCollision::kDepths) return false;
    return !mpGroups[g].element.isVisited(mark);
}
