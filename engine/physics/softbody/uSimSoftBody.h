// uSimSoftBody, the soft-body simulation unit: a deformable surface whose
// vertices live as texels of float textures 64 wide and advance on the
// graphics device in fixed steps. The processor side gathers each frame what
// the device passes read: the shapes touching its collider node, static-world
// triangles around the target, an approximate 32 x 32 plane map of the
// ground, and the wind.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollision.h"
#include "engine/physics/softbody/rSoftBodyWeightMap.h"

#include <cstdint>

class uModel;
class KxGeometry;
struct KxHitInfo;
namespace nDraw {
class Texture;
}

class uSimSoftBody : public cUnit, public SoftBodySettings {
    KX_DECLARE_CLASS(uSimSoftBody, cUnit)
public:
    static constexpr uint32_t kWidth = 64;
    static constexpr uint32_t kMaxRows = 1024;
    static constexpr uint32_t kMaxIterate = 16;
    static constexpr uint32_t kMaxContacts = 24;
    static constexpr uint32_t kMaxShapes = 8;
    static constexpr uint32_t kMaxScrollTriangles = 16;
    static constexpr uint32_t kQueryHits = 30;
    static constexpr uint32_t kMapSize = 32;
    static constexpr uint32_t kMaxViews = 8;
    static constexpr uint32_t kMaxPointWinds = 8;
    // An unusable step counts as the default; a frame runs at most this many.
    static constexpr float kDefaultStep = 1.0f / 30.0f;
    static constexpr uint32_t kMaxStepsPerFrame = 4;
    static constexpr float kMaxFrameTime = 0.05f;

    // Targets of the pass log: the three states by index, then these.
    enum : uint32_t { kTargetAnchor = 3, kTargetDisplay = 4, kTargetView = 8 };
    static constexpr uint32_t kMaxPassLog = 1024;
    struct PassRecord {
        uint32_t mPass, mTarget;
    };

    enum ListKind : uint32_t { LIST_SPHERE = 0, LIST_SCROLL = 1, LIST_BOX = 2, LIST_SPARE = 3, LIST_CAPSULE = 4,
                               kListNum = 5 };
    // Why a resource was not bound (0: bound or none).
    enum BindFault : uint32_t { BIND_OK = 0, BIND_ROWS = 1, BIND_VERTICES = 2, BIND_VIEWS = 3 };

    // One shape list: the texels of its 64-wide row and its entry count.
    struct ShapeList {
        vector4 mTexel[kWidth];
        uint32_t mCount;
    };
    struct WindSums {
        vector3 mDirection;
        float mStrength;
        vector4 mPoint[kMaxPointWinds];
        float mPointStrength[kMaxPointWinds];
        uint32_t mPointNum;
    };
    struct MapInfo {
        float mX0, mZ0, mDX, mDZ;
        uint32_t mLast;   // the last grid index, 31
        bool mBuilt;
    };
    // Static-world triangle as the query reports it.
    struct HitTriangle {
        vector3 mVertex[3];
        vector3 mNormal;
    };

    uSimSoftBody();
    ~uSimSoftBody() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void moveAfter() override;
    void draw(cDraw* ctx) override;
    void notify(uintptr_t a, uintptr_t b) override;
    void drawTarget(cDraw* ctx);
    // The depth-normal views' matrices and push vectors for the image pass
    // (and passes 0 and 1): an orthographic camera per view record.
    void buildViews();
    void renderDepthNormalMaps(cDraw* ctx);
    uint32_t getViewCount() const { return mViewCount; }
    const float* getViewMatrix(uint32_t v) const { return mViewMatrix[v < kMaxViews ? v : 0]; }
    const float* getViewVector(uint32_t v) const { return mViewVector[v < kMaxViews ? v : 0]; }
    void drawTargetPrimitives(cDraw* ctx, const vector4& centre, int32_t visibility);
    // The positions of the target's draw on the context (nothing without a state).
    void bindDrawTextures(cDraw* ctx);
    nDraw::Texture* drawPositions() const;
    // The frame's device work after the view tests (the state machine and
    // passes); ctx may be null (no wind constants are then set).
    void runFrame(cDraw* ctx = nullptr);
    void gatherWind(cDraw* ctx);
    aabb targetBox() const;

    void setResWeightMap(rSoftBodyWeightMap* res);
    rSoftBodyWeightMap* getResWeightMap() const { return mpResWeightMap; }
    void bindResources();
    void releaseResources();
    void setColliderCollision(bool on);
    bool getColliderCollision() const { return mColliderCollision; }
    void enableColliderCollision();
    void updateColliderSphere();
    int32_t onContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);

    // The frame's processor pieces, in move-after's order.
    void advanceTime();
    void buildColliderLists();
    void buildScrollPlanes();
    void buildApproxCollisionMap();
    // The ground under (x, z) seen from height y, searched down by depth.
    virtual float probeGroundHeight(float x, float y, float z, float depth);
    // The wind of the units given (at most 8 taken) around the target box.
    void sumWinds(cUnit* const* units, uint32_t n, const aabb& box);

    // A unit normal in one float: 8 bits for x, 8 for y, 7 for z (exact in a float).
    static float packNormal(const vector3& n);
    // The triangles a query centre sees from their front, at most 16.
    static uint32_t retainFacing(const vector3& centre, const HitTriangle* hits, uint32_t n, ShapeList& out);
    // The list entries of one contact geometry (false when its kind is not collided).
    bool addContactShape(const KxGeometry* g);

    // The step's time pieces, for the draw step and the tests.
    float getTimeStep() const;
    uint32_t getStepsDue() const { return mStepsDue; }
    float getAccumulator() const { return mAccumulator; }
    float getFrameStepFactor() const { return mFrameStepFactor; }
    uint32_t getFrameParity() const { return mFrameParity; }
    uint32_t getNewestState() const { return mNewestState; }
    void getRing(uint32_t out[3]) const { out[0] = mRing[0], out[1] = mRing[1], out[2] = mRing[2]; }
    uint32_t getInitialised() const { return mInitialised; }
    void clearInitialised() { mInitialised = 0; }
    uint32_t getContactNum() const { return mContactNum; }
    KxGeometry* getContact(uint32_t i) const { return i < mContactNum ? mpContacts[i] : nullptr; }
    const ShapeList& getList(uint32_t kind) const { return mLists[kind < kListNum ? kind : LIST_SPARE]; }
    const vector4* getMapEntries() const { return mpMapEntries; }
    const MapInfo& getMapInfo() const { return mMap; }
    const WindSums& getWind() const { return mWind; }
    uint32_t getBindFault() const { return mBindFault; }
    uint32_t getBindFaultReports() const { return mBindFaultReports; }
    bool isBound() const { return mBound; }
    uint32_t getIterations() const { return mMaxIterate < kMaxIterate ? mMaxIterate : kMaxIterate; }
    nDraw::Texture* getStateTexture(uint32_t i) const { return i < 3 ? mpState[i] : nullptr; }
    const KxGeomSphere& getColliderSphere() const { return mColliderSphere; }
    uint32_t getPassNum() const { return mPassNum; }
    // The passes of the last frame drawn through the context.
    uint32_t getDevicePassNum() const { return mDevicePassNum; }
    nDraw::Texture* getDisplayTexture() const { return mpDisplay; }
    const PassRecord& getPass(uint32_t i) const { return mPassLog[i < kMaxPassLog ? i : 0]; }
    uint32_t getDrawnSteps() const { return mDrawnSteps; }
    float getDisplayAccumulator() const { return mDisplayAccumulator; }
    void setVisibility(uint32_t view, int32_t v) { if (view < 4) mVisibility[view] = v; }
    bool isWarpRequested() const { return mWarpRequest; }

    // Published (with the settings of the base).
    uModel* mpTargetUnit = nullptr;
    bool mRecalcNormal = true;
    bool mEnableVTF = false;
    bool mEnableR2VB = false;
    bool mColTest = false;
    float mMaxForce = 100.0f;
    bool mColMode = false;
    vector3 mBlowSpPos = {0.0f, 0.0f, 0.0f, 0.0f};
    float mBlowSpRad = 100.0f;
    float mSphereFriction = 0.5f;
    bool mColliderCollision = false;
    sCollision::Node* mpColliderNode = nullptr;
    float mTimeStep = kDefaultStep;   // "Sim TimeStep"
    bool mIsDbDisp = false;
    uint32_t mSimState = 0;
    nDraw::Texture* mpTexDepthNorm[kMaxViews] = {};

private:
    bool targetReady() const;
    bool frameQualifies() const;
    void logPass(uint32_t pass, uint32_t target);
    static constexpr uint32_t kNoState = ~0u;
    // a, b: the states on samplers 0 and 1; link: the constrain pass's number.
    void devicePass(cDraw* ctx, uint32_t pass, uint32_t target, uint32_t a, uint32_t b, uint32_t link = 0);
    void fillPassBlock(uint32_t stage, float* k) const;
    void drawView(cDraw* ctx, uint32_t view);
    nDraw::Texture* passTarget(uint32_t target) const;
    uint32_t writeAnchorPalette(float* rows, uint32_t room) const;
    void dropDeadTarget();
    void uploadList(uint32_t kind, uint32_t texels);

    rSoftBodyWeightMap* mpResWeightMap = nullptr;
    bool mBound = false;
    uint32_t mBindFault = BIND_OK;
    uint32_t mBindFaultReports = 0;
    vector3 mWarp = {0.0f, 0.0f, 0.0f, 0.0f};
    bool mWarpRequest = false;
    uint32_t mRing[3] = {0, 1, 2};
    uint32_t mFrameParity = 0;
    uint32_t mStepFrames = 0;
    float mAccumulator = 0.0f;
    uint32_t mStepsDue = 0;
    uint32_t mNewestState = 1;
    int32_t mVisibility[4] = {-1, -1, -1, -1};
    KxGeometry* mpContacts[kMaxContacts] = {};
    uint32_t mContactNum = 0;
    KxGeomSphere mColliderSphere;
    WindSums mWind{};
    ShapeList mLists[kListNum]{};
    MapInfo mMap{};
    vector4* mpMapEntries = nullptr;   // the 1024 entries, kept for the texture's restore
    float mDisplayAccumulator = 0.0f;
    float mFrameStepFactor = 0.0f;
    uint32_t mInitialised = 0;
    uint32_t mResetSeen = 0;
    uint32_t mDrawnSteps = 0;
    bool mDisplayDrawn = false;
    uint32_t mViewCount = 0;
    float mViewMatrix[kMaxViews][16] = {};   // row vectors: clip = (p, 1) M
    float mViewVector[kMaxViews][4] = {};    // the view direction, the push scale
    uint32_t mViewTexture[kMaxViews] = {};   // the depth-normal texture each view renders
    uint32_t mPassNum = 0;
    uint32_t mDevicePassNum = 0;
    PassRecord mPassLog[kMaxPassLog] = {};

    nDraw::Texture* mpState[3] = {};
    nDraw::Texture* mpDisplay = nullptr;
    nDraw::Texture* mpAnchor = nullptr;
    nDraw::Texture* mpAnchorSide = nullptr;
    nDraw::Texture* mpListTex[2][4] = {};   // sphere, scroll, box, capsule by frame parity
    nDraw::Texture* mpDepthSpare = nullptr;
    nDraw::Texture* mpDepthTarget = nullptr;
    nDraw::Texture* mpMapTex = nullptr;
};
