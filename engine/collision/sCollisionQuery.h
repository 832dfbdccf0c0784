// The static-world queries' records: the hit records callers construct and
// read (compact, full and with the cast's geometry), the per-query states
// that carry the best hit through a walk, the query record with its
// callback row, and the entries of the area queries.
#pragma once
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/sCollision.h"

#include <cstdint>
#include <type_traits>

// Carries a query against the static world from its setup to its result. The setup fills a
// ScrColQuery with bounds, a shape, a row of callbacks and an untyped pointer to a state from the
// ScrColInfo family. The callbacks receive that state together with a working hit record, and the
// state holds its best hit by value, apart from the working one. Hits come as a flat identity that
// can be copied as bytes, and as a polymorphic record that adds resource pointers and matrices.
// Callbacks, state and result buffer must be chosen to match, because the void pointers between
// them hide a mismatch from the compiler.
class rCollisionHeightField;

// What a candidate list holds: the plain, trivially copyable identity of
// a hit, moved with memcpy. It cannot name a dynamic body.
struct sCollision::SbcCompact {
    // Field order matters: SbcInfoBase initialises this struct by position, so a field moved or
    // inserted here shifts the -1 and null defaults onto other fields.
    int32_t mSbcNo;
    int32_t mPolySbcNo;
    int32_t mPartNo;
    int32_t mQuadNo;
    int32_t mPolyNo;
    uScrollCollisionGeometry* mpGeometryUnit;
    int32_t mHeightFieldNo;
    int32_t mHfCellX;
    int32_t mHfCellZ;
    int32_t mHfTriNo;
};

class sCollision::SbcInfoBase : public KxObject, public sCollision::SbcCompact {
    KX_DECLARE_CLASS(SbcInfoBase, KxObject)
public:
    // The body and height field numbers start at -1 because 0 is a usable index; part, quad,
    // polygon and cell numbers start at 0 and mean nothing until a body or height field number is
    // set.
    SbcInfoBase() : SbcCompact{-1, -1, 0, 0, 0, nullptr, -1, 0, 0, 0} {}
    void* getReserved(void*) override { return nullptr; }
    void createPropertyList(KxPropertyList*) override {}
    // Virtual, so a reset through an SbcInfoBase pointer also reaches the override in SbcInfo.
    virtual void reset();
    // Assigns just the SbcCompact slice. The dynamic-body fields below keep their old values, so a
    // record that last described a dynamic body still has its pointer and flag afterwards.
    void copyBase(const SbcCompact& src) { static_cast<SbcCompact&>(*this) = src; }
    // Returns a reference into this record, not a copy; it changes with the record and ends with
    // it.
    const SbcCompact& compact() const { return *this; }
    // A full record from a compact one; body fields only for a body that
    // still holds the named part, quad and polygon.
    static void expand(const SbcCompact& from, SbcInfo* out);
    void expand(SbcInfo* out) const { expand(compact(), out); }

    // These three fields lie outside SbcCompact, so a hit on a dynamic body loses its body when it
    // is stored in compact form.
    uDynamicSbc* mpDynamicSbc = nullptr;
    uint16_t mDynSubNo = 0;
    uint8_t mFlgDynamic = 0;
};
// Guards the memcpy of list entries: a virtual function or a member with its own copy constructor
// added to SbcCompact stops the build here.
static_assert(std::is_trivially_copyable_v<sCollision::SbcCompact>);

class sCollision::SbcInfo : public sCollision::SbcInfoBase {
    KX_DECLARE_CLASS(SbcInfo, SbcInfoBase)
public:
    SbcInfo();
    ~SbcInfo() override;
    // The base is default-constructed and assign does the copying. The four matrix pointers have
    // no initialiser, so assign must write them without reading their old values.
    SbcInfo(const SbcInfo& other) : SbcInfoBase() { assign(other); }
    SbcInfo& operator=(const SbcInfo& other) { return assign(other); }
    void reset() override;
    // Sets the hit body and the body whose polygons are read to the same number: setSbcNo(3)
    // leaves both at 3. Code that needs them to differ has to write mPolySbcNo after this call.
    virtual void setSbcNo(int32_t n) { mSbcNo = mPolySbcNo = n; }
    virtual void setPart(int32_t body, uint32_t part, int32_t buffer1, int32_t buffer2);
    virtual void setPolygon(int32_t polygon);
    virtual void setGeometryUnit(uScrollCollisionGeometry* unit, int32_t buffer1, int32_t buffer2);
    // Changes the number alone and leaves mpGeometryUnit as it was. mGeometryNo is not part of
    // SbcCompact, so compact() does not carry it.
    virtual void setGeometryNo(int32_t n) { mGeometryNo = n; }
    virtual void setHeightField(int32_t heightField, int32_t triangle, int32_t cellX, int32_t cellZ);
    virtual void setDynamic(uDynamicSbc* unit, int32_t part, uint16_t sub, int32_t polygon);

    SbcInfo& assign(const SbcInfo& src);
    bool isDynamicAlive() const;
    uint32_t getAttribute() const;
    uint32_t getDynamicAttribute() const;
    uint32_t getGeometryAttribute() const;
    void getLocalNormal(vector3* out) const;
    void getNormal(vector3* out) const;
    bool getLocalTriangle(vector3* a, vector3* b, vector3* c) const;
    void getWorldTriangle(vector3* a, vector3* b, vector3* c) const;
    void getStaticTriangle(vector3* a, vector3* b, vector3* c) const;
    void getStaticWorldTriangle(vector3* a, vector3* b, vector3* c) const;
    void getStaticNormal(vector3* out) const;
    bool isEdgeActive(int32_t edge) const;
    // The array parameter is really a pointer, so the compiler does not check its length; the
    // caller must supply room for three vertices.
    void getDynamicTriangle(vector3 out[3]) const;
    void getDynamicTriangle3(vector3* a, vector3* b, vector3* c) const;
    void getDynamicNormal(vector3* out) const;
    void getHeightFieldTriangle(vector3 out[3]) const;
    void getHeightFieldNormal(vector3* out) const;
    // The resource the polygon accessors read (of body mPolySbcNo), or null.
    rCollision* getPolyResource() const;
    rCollisionHeightField* getHeightFieldResource() const;

    // These four are borrowed pointers that compact() leaves out. They must not be read after the
    // data they point into is released.
    const rCollision::PartsInfo* mpPartInfo = nullptr;
    const rCollision::Polygon* mpPolygon = nullptr;
    const vector3* mpVertex = nullptr;
    const uint32_t* mpAttribute = nullptr;   // first word of the attribute record
    int32_t mGeometryNo = 0;
    uint8_t mFlgMove = 0;
    uint8_t mFlgMatReset = 1;
    const matrix44* mpWorldMat;
    const matrix44* mpInvWorldMat;
    const matrix44* mpOldWorldMat;
    const matrix44* mpInvOldWorldMat;

private:
    void setDefaults();
};

// Adds the cast's geometry to a full hit. It declares no reset of its own, so the inherited reset
// cannot clear the vertices, plane, position, normal, distance or depth, and old values can remain
// in a reused record.
class sCollision::TriangleInfo : public sCollision::SbcInfo {
    KX_DECLARE_CLASS(TriangleInfo, SbcInfo)
public:
    TriangleInfo();
    // The alignas raises the alignment of the whole class to at least 16, so custom storage or a
    // pool for this type must honour it.
    alignas(16) vector4 mVertex[3];
    alignas(16) vector4 mPlane;
    alignas(16) vector4 mHitPos;
    alignas(16) vector4 mHitNormal;
    float mHitDist = 0.0f;
    float mHitDepth = 0.0f;
};

class sCollision::SbcLockInfo : public sCollision::SbcInfo {
    KX_DECLARE_CLASS(SbcLockInfo, SbcInfo)
public:
    SbcLockInfo();
    alignas(16) vector4 mLockVec[3];
    float mUnused[2] = {0.0f, 0.0f};
};

// ---- query states ----

class sCollision::ScrColInfoBasicBase : public KxObject {
    KX_DECLARE_CLASS(ScrColInfoBasicBase, KxObject)
public:
    ScrColInfoBasicBase() = default;
    ScrColInfoBasicBase(const vector3& start, const vector3& end);
    void* getReserved(void*) override { return nullptr; }
    void createPropertyList(KxPropertyList*) override {}

    vector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mLocalPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mHitLocalPos = {0.0f, 0.0f, 0.0f, 0.0f};
    // Null after default construction, so it has to be aimed at a position before a test reads
    // through it. A memberwise copy of the state keeps the address, so a pointer to the source's
    // own vector must be aimed again in the copy.
    vector3* mpCurPos = nullptr;
    vector3 mEnd = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mLocalEnd = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mHitLocalEnd = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3* mpCurEnd = nullptr;
    // Held by value, so a hit assigned here survives later changes to the working record that the
    // callbacks are given.
    SbcInfo mBestHit;
    uint8_t mFlgUnitHit = 0;
    const ScrColParam* mpParam = nullptr;
    uint8_t mFlgBodyHit = 0;
};

class sCollision::ScrColInfoBasic : public sCollision::ScrColInfoBasicBase {
    KX_DECLARE_CLASS(ScrColInfoBasic, ScrColInfoBasicBase)
public:
    ScrColInfoBasic() = default;
    // Passes on the two points and does nothing more: directions, unit directions and lengths are
    // still zero, and the geometry and current pointers still null. They must be filled before a
    // test uses them.
    ScrColInfoBasic(const vector3& start, const vector3& end) : ScrColInfoBasicBase(start, end) {}
    // Leaves mpCurGeometry unchanged, so that pointer has to be chosen separately. The class
    // declares no destructor that frees the shapes; they must outlive the state's use.
    void setGeometries(KxGeometry* world, KxGeometry* local) { mpGeometry = world, mpLocalGeometry = local; }

    KxGeometry* mpGeometry = nullptr;
    KxGeometry* mpLocalGeometry = nullptr;
    KxGeometry* mpCurGeometry = nullptr;
    vector3 mDir = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mLocalDir = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mUnitDir = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mLocalUnitDir = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mLength = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mLocalLength = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3* mpCurDir = nullptr;
    vector3* mpCurUnitDir = nullptr;
    vector3* mpCurLength = nullptr;
};

class sCollision::ScrColInfoFind : public sCollision::ScrColInfoBasic {
    KX_DECLARE_CLASS(ScrColInfoFind, ScrColInfoBasic)
public:
    ScrColInfoFind() = default;
    ScrColInfoFind(const vector3& start, const vector3& end, KxGeometry* world, KxGeometry* local,
                   TriangleInfo* result);

    vector3 mHitPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mHitNormal = {0.0f, 0.0f, 0.0f, 0.0f};
    vector4 mHitPlane = {0.0f, 0.0f, 0.0f, 0.0f};
    // FLT_MAX stands for no hit yet, the same value segmentTriangleRatio returns for a miss. A
    // first hit at 0.4 is smaller and can replace it, while a later one at 0.7 is not nearer.
    float mHitRatio = FLT_MAX;
    float mHitDepth = FLT_MAX;
    TriangleInfo* mpResult = nullptr;
    float mHitTravel = 0.0f;
    uint8_t mFlgTwoSided = 0;
};

class sCollision::ScrColInfoCastConvex : public sCollision::ScrColInfoFind {
    KX_DECLARE_CLASS(ScrColInfoCastConvex, ScrColInfoFind)
public:
    ScrColInfoCastConvex();
    // The second vector is declared as a motion, where the base states take an end point: a cast
    // from x = 2 to x = 5 passes 3, not 5.
    ScrColInfoCastConvex(const vector3& start, const vector3& motion, KxGeometry* world, KxGeometry* local,
                         TriangleInfo* result, float tolerance);
    void reset();

    KxHitInfo mContact;
    float mTolerance = 0.01f;
    uint8_t mFlgEdgeContact = 0;
    uint8_t mFlgPolygonHit = 0;
    uint8_t mFlgBehind = 0;
    uint8_t mFlgWorldNormal = 1;
    vector3 mWork = {0.0f, 0.0f, 0.0f, 0.0f};    // the cast's radius in three lanes
    aabb mWorkBox = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
};

// Declares no constructor, and the base's are not inherited, so it can only be
// default-constructed; start, motion and shapes have to be written in afterwards.
class sCollision::ScrColInfoAdjustPosition : public sCollision::ScrColInfoCastConvex {
    KX_DECLARE_CLASS(ScrColInfoAdjustPosition, ScrColInfoCastConvex)
public:
    vector3 mAdjust[4] = {};
};

class sCollision::ScrColInfoGetAreaPoly : public sCollision::ScrColInfoBasic {
    KX_DECLARE_CLASS(ScrColInfoGetAreaPoly, ScrColInfoBasic)
public:
    ScrColInfoGetAreaPoly() = default;
    ScrColInfoGetAreaPoly(const vector3& start, const vector3& end, KxGeometry* world, KxGeometry* local,
                          uint32_t capacity, bool facingOn, const vector3& facingDir, float facingLimit);

    // The element type is erased. The collector in the row must match the buffer: an AreaPolygon
    // is larger than the 48 bytes of an AreaTriangle, so writing the one into an array of the
    // other would overrun it.
    void* mpItems = nullptr;
    // Entries stored so far; it must not exceed mItemMax, the capacity of the buffer.
    uint32_t mItemNum = 0;
    uint32_t mItemMax = 0;
    uint8_t mFlgFacing = 0;
    vector3 mFacingDir = {0.0f, 0.0f, 0.0f, 0.0f};
    float mFacingLimit = 0.0f;
    KxGeomOBB mArea;
};

class sCollision::ScrColInfoOriginal : public sCollision::ScrColInfoBasic {
    KX_DECLARE_CLASS(ScrColInfoOriginal, ScrColInfoBasic)
};

class sCollision::ScrColInfoPreTraverse : public sCollision::ScrColInfoBasic {
    KX_DECLARE_CLASS(ScrColInfoPreTraverse, ScrColInfoBasic)
public:
    PoolBuffer* mpHitList = nullptr;
};

class sCollision::ScrColInfoFind4 : public sCollision::ScrColInfoBasicBase {
    KX_DECLARE_CLASS(ScrColInfoFind4, ScrColInfoBasicBase)
};

// The part-coordinate box of the swept local sphere or capsule of a state;
// other shapes leave out untouched.
void getQueryShapeBounds(const sCollision::ScrColInfoBasic& state, aabb* out);

// ---- the query record ----

struct sCollision::QueryRow {
    // The quad and triangle slots have the same function type, so swapping them compiles without
    // complaint. The last argument is the untyped state, which the callback must cast back to the
    // type it was stored as.
    int32_t (*testQuad)(sCollision*, SbcInfo*, void*) = nullptr;
    int32_t (*testTriangle)(sCollision*, SbcInfo*, void*) = nullptr;
    // The local and world slots share one type too, and can be mixed up just as silently.
    int32_t (*enterLocal)(sCollision*, KxGeometry*, SbcInfo*, void*) = nullptr;
    int32_t (*enterWorld)(sCollision*, KxGeometry*, SbcInfo*, void*) = nullptr;
    bool (*testGeometryUnit)(sCollision*, const aabb&, ScrColQuery*, uScrollCollisionGeometry*, void*) = nullptr;
    int32_t (*testHeightCell)(sCollision*, ScrColQuery*, void*) = nullptr;
};

struct sCollision::ScrColQuery {
    // Explicit, so a bare sCollision pointer does not turn into a query by accident.
    explicit ScrColQuery(sCollision* system);
    // Reads the row selected by mRow, while fillRow writes the one selected by mFillRow. Both
    // start at 0; with mFillRow at 1, callbacks go into mCallback[1] and row() still returns
    // mCallback[0] until mRow is changed. Neither index is checked, so both must stay within 0 to
    // 2.
    const QueryRow& row() const { return mCallback[mRow]; }
    QueryRow& fillRow() { return mCallback[mFillRow]; }

    sCollision* mpSystem;
    QueryRow mCallback[3];
    int32_t mFillRow = 0;
    int32_t mRow = 0;
    KxGeomAABB mBounds;
    KxGeometry* mpShape = nullptr;
    // The state handed to the callbacks. Its type is lost here, so changing the row's callbacks
    // may require a different state as well.
    void* mpInfo = nullptr;
    const ScrColParam* mpParam = nullptr;
    uint8_t mFlag = 0;
    Sbc* mpSbc = nullptr;
    uDynamicSbc* mpUnit = nullptr;
    SbcInfo* mpHit = nullptr;
    int32_t mWalkPart = 0;
    int32_t mWalkSub = 0;
    uint32_t mThreadSlot = 0;
    KxGeometry* mpPartShape = nullptr;
};

// An entry of getAreaPolygons.
struct sCollision::AreaPolygon {
    // For a part whose first polygon is 120, its polygon number 5 gives 125.
    int32_t mPolygonIndex = -1;   // part's first polygon + number; -1 for cells, geometries, skinned polygons
    vector3 mVertex[3] = {};
    // A full record with virtual functions and its own copy constructor, so entries must be
    // constructed and assigned as objects, not moved with memcpy as compact hits are.
    SbcInfo mInfo;
};

// An entry of getAreaPolygonsFacing: one world triangle, 48 bytes.
struct sCollision::AreaTriangle {
    vector3 mVertex[3];
};
// Three vertices of 16 bytes, the fourth lane of vector3 included; a vector3 packed to 12 bytes
// would give 36 and stop the build.
static_assert(sizeof(sCollision::AreaTriangle) == 48);

// The per-primitive tests, enter callbacks and collectors of the rows.
struct sCollision::QueryTests {
    // The tests are static and the struct has no data, so they fit plain function pointers, and
    // what they find has to leave through their pointer arguments or the return value.
    static int32_t testSegmentQuad(sCollision*, SbcInfo*, void*);
    static int32_t testSegmentQuad2(sCollision*, SbcInfo*, void*);
    static int32_t castSegmentTriangle(sCollision*, SbcInfo*, void*);
    static int32_t castSegmentTriangleBoth(sCollision*, SbcInfo*, void*);
    static int32_t castSegmentTriangleEdges(sCollision*, SbcInfo*, void*);
    static int32_t castSegmentTriangleBothEdges(sCollision*, SbcInfo*, void*);
    static bool castSegmentUnitStep(sCollision*, const aabb&, ScrColQuery*, uScrollCollisionGeometry*, void*);
    static int32_t castSegmentHeightCell(sCollision*, ScrColQuery*, void*);
    // This seven-argument form, shared with castConvexUnitGeometry, reportAreaGeometry and
    // collectGeometry, fits no slot of QueryRow, so it cannot be installed in a row.
    static bool castSegmentGeometry(sCollision*, ScrColQuery*, SbcInfo*, KxGeometry*, void*, uScrollCollisionGeometry*,
                                    int32_t);

    static int32_t castSphereQuad(sCollision*, SbcInfo*, void*);
    static int32_t castSphereTriangle(sCollision*, SbcInfo*, void*);
    static int32_t castCapsuleTriangle(sCollision*, SbcInfo*, void*);
    static int32_t castSphereHeightCell(sCollision*, ScrColQuery*, void*);
    static int32_t castCapsuleHeightCell(sCollision*, ScrColQuery*, void*);
    static bool castConvexUnitStep(sCollision*, const aabb&, ScrColQuery*, uScrollCollisionGeometry*, void*);
    static bool castConvexUnitGeometry(sCollision*, ScrColQuery*, SbcInfo*, KxGeometry*, void*,
                                       uScrollCollisionGeometry*, int32_t);
    static bool preferContact(sCollision*, float ratio, const vector3& normal, SbcInfo* hit,
                              ScrColInfoCastConvex* state, const vector3& faceNormal, float tolerance);
    static uint32_t compareNormalClass(sCollision*, SbcInfo* hit, ScrColInfoCastConvex* state,
                                       const vector3& faceNormal, float difference);

    static int32_t collectAreaPolygon(sCollision*, SbcInfo*, void*);
    static int32_t collectAreaTriangle(sCollision*, SbcInfo*, void*);
    static int32_t collectCandidate(sCollision*, SbcInfo*, void*);
    static bool testGeometryUnitArea(sCollision*, const aabb&, ScrColQuery*, uScrollCollisionGeometry*, void*);
    static bool queryUnitStep(sCollision*, const aabb&, ScrColQuery*, uScrollCollisionGeometry*, void*);
    static bool reportAreaGeometry(sCollision*, ScrColQuery*, SbcInfo*, KxGeometry*, void*, uScrollCollisionGeometry*,
                                   int32_t);
    static bool collectGeometry(sCollision*, ScrColQuery*, SbcInfo*, KxGeometry*, void*, uScrollCollisionGeometry*,
                                int32_t);

    // World and local variants must go into the matching enterWorld and enterLocal slots; their
    // identical signatures give no protection against a swap.
    static int32_t enterSegmentWorld(sCollision*, KxGeometry*, SbcInfo*, void*);
    static int32_t enterSegmentLocal(sCollision*, KxGeometry*, SbcInfo*, void*);
    static int32_t enterSphereWorld(sCollision*, KxGeometry*, SbcInfo*, void*);
    static int32_t enterSphereLocal(sCollision*, KxGeometry*, SbcInfo*, void*);
    static int32_t enterCapsuleWorld(sCollision*, KxGeometry*, SbcInfo*, void*);
    static int32_t enterCapsuleLocal(sCollision*, KxGeometry*, SbcInfo*, void*);
    static int32_t enterAreaWorld(sCollision*, KxGeometry*, SbcInfo*, void*);
    static int32_t enterAreaLocal(sCollision*, KxGeometry*, SbcInfo*, void*);
    static int32_t enterBoundsWorld(sCollision*, KxGeometry*, SbcInfo*, void*);
    static int32_t enterBoundsLocal(sCollision*, KxGeometry*, SbcInfo*, void*);

    // A polygon of a skinned body too thin to carry a face.
    static bool isDegenerateSkinned(const vector3& a, const vector3& b, const vector3& c);
    // Boxes that only touch overlap.
    static bool isBoxDisjoint(const aabb& a, const aabb& b) {
        // One separated axis is enough. With a.maxpos.x = 2, a box starting at x = 2.5 is
        // disjoint, but one starting at 2 is not, because the comparison is strict. A NaN
        // coordinate makes its comparisons false, so it cannot cause a rejection.
        return a.minpos.x > b.maxpos.x || b.minpos.x > a.maxpos.x || a.minpos.y > b.maxpos.y ||
               b.minpos.y > a.maxpos.y || a.minpos.z > b.maxpos.z || b.minpos.z > a.maxpos.z;
    }
    static void setMeshTriangle(rect3d_collision* out, const vector3& p0, const vector3& p1, const vector3& p2,
                                const vector3& p3, const vector3& n);

    // The convex-cast driver: end in and out, the hit class.
    static uint32_t castConvex(sCollision*, vector3& end, const vector3& start, TriangleInfo* out, ScrColQuery* q,
                               ScrColInfoCastConvex* state, bool candidates);

    // A segment against one triangle (in the state's current frame): the
    // fraction of the segment, FLT_MAX when it misses. Shared by the four
    // variants and by the benchmark's reference loop.
    static float segmentTriangleRatio(const vector3& s, const vector3& d, const vector3& v0, const vector3& v1,
                                      const vector3& v2, const vector3& n, bool twoSided, bool edges, float best);
};
