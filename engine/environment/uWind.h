// Wind fields: a grid of wind vectors over a horizontal rectangle, struck
// by up to four gusting generators and spreading as a damped membrane
// (uWind) or as shallow water (uShallowWind). Grass and the global grass
// wind sample it through getWind.
//
// Readers on other move lines sample the field while it steps: the steps
// run in buffers no reader sees, and each move that stepped copies the
// field's output into the one of two published grids readers do not hold
// and publishes it with a release store. A reader holds a grid for one
// frame at most, so the grid written next has no reader left.
#pragma once
#include "engine/app/cUnit.h"

#include <atomic>
#include <cstdint>

class uWind : public cUnit {
    KX_DECLARE_CLASS(uWind, cUnit)
public:
    class WindGenerator : public KxObject {
        KX_DECLARE_CLASS(WindGenerator, KxObject)
    public:
        enum Type : uint32_t { TYPE_PLANE = 0, TYPE_SPHERE = 1 };

        WindGenerator() = default;
        void createPropertyList(KxPropertyList* list) override;
        // The local shapes moved to the owner's base position.
        void updateWorldShape();

        uWind* mpOwner = nullptr;
        bool mBeFlag = false;
        uint32_t mGeneratorType = TYPE_PLANE;
        float mMaxForce = 1.0f;
        float mForceRandomRatio = 0.5f;
        float mForceBiasRatio = 0.0f;
        float mLogisticCoef = 3.9f;
        uint32_t mLogisticTime = 16;
        Plane mLocalPlane = {{0.0f, 0.0f, 1.0f}, 0.0f};
        sphere mLocalSphere = {{0.0f, 0.0f, 0.0f}, 50.0f};
        float mLogisticVal = 0.01f;
        float mCurrentForce = 0.0f;
        uint32_t mStepCount = 0;
        vector3 mWorldNormal = {0.0f, 0.0f, 1.0f, 0.0f};
        float mWorldDist = 0.0f;
        vector3 mWorldCentre = {0.0f, 0.0f, 0.0f, 0.0f};
        float mWorldRadius = 50.0f;
    };

    // Above this many cells the field has none.
    static constexpr uint64_t kMaxCells = 1048576;
    // Steps one move runs at most when missed steps are caught up.
    static constexpr uint32_t kMaxCatchUp = 8;

    uWind();
    ~uWind() override;
    uWind(const uWind&) = delete;
    uWind& operator=(const uWind&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void sync() override {}
    void draw(cDraw*) override {}
    // a: the address of a shift vector3 added to the base position.
    void notify(uintptr_t a, uintptr_t b) override;
    // One step of the field, and the generators' impulses of a step.
    virtual void updateField();
    virtual void applyGenerators();

    // The wind at a world position; (0, 0, 0) outside. Safe beside a move
    // on another line (see above).
    vector3 getWind(const vector3& position) const;
    // The cell of a position, or -1 outside.
    int64_t getCellIndex(const vector3& position) const;
    vector3 getCellCentre(uint32_t index) const;
    vector3 getGeneratorBias(uint32_t index) const;
    void updateBounds();
    void updateGeneratorShapes();
    uint32_t getCellCount() const { return mCellCount; }
    // The field as a step leaves it (previous role), and the impulse target.
    const vector3* getFieldOutput() const { return mpPrev; }
    const vector3* getImpulseBuffer() const { return mpCur; }
    float getTimeAccumulator() const { return mTimeAccumulator; }
    const aabb& getBounds() const { return mBounds; }

    void setIteratorX(uint32_t n);
    void setIteratorZ(uint32_t n);
    void setGridPitch(float pitch);
    void setBasePos(const vector3& p);

    float mWindDeltaTime = 1.0f;   // listed as "mDeltaTime"
    uint32_t mIteratorX = 40;
    uint32_t mIteratorZ = 40;
    float mGridPitch = 10.0f;
    float mDumpingCoef = 0.98f;
    bool mRecoveriable = false;
    float mUpdateInterval = 2.0f;
    vector3 mBasePos = {0.0f, 0.0f, 0.0f, 0.0f};
    float mBaseScale = 1.0f;
    WindGenerator mWindGenerator[4];

protected:
    // Zeroed cells from the class's allocator, 16-byte aligned; null when
    // it gives none. Freed with freeCells.
    static void* allocCells(uint64_t bytes);
    static void freeCells(void*& block);
    // The cell count the sizes give: 0 when above kMaxCells.
    uint64_t countCells() const;
    // Binds the generators, computes the bounds and publishes a zero grid.
    void finishStart();
    void freePublished();
    // Copies the field output into the grid no reader holds and publishes it.
    void publish();

    vector3* mBuffers[3] = {};
    vector3* mpPrev = nullptr;
    vector3* mpCur = nullptr;
    vector3* mpNext = nullptr;
    uint32_t mCellCount = 0;
    float mTimeAccumulator = 0.0f;
    aabb mBounds = {{0.0f, -100000.0f, 0.0f, 0.0f}, {0.0f, 100000.0f, 0.0f, 0.0f}};

private:
    vector3* mPublished[2] = {};
    std::atomic<const vector3*> mpReadable{nullptr};
    uint32_t mPublishedCells = 0;
};

class uShallowWind : public uWind {
    KX_DECLARE_CLASS(uShallowWind, uWind)
public:
    uShallowWind();
    ~uShallowWind() override;

    void createPropertyList(KxPropertyList* list) override { uWind::createPropertyList(list); }
    void start() override;
    void updateField() override;
    void applyGenerators() override;

    float getDepth(uint32_t i) const { return mpDepth ? mpDepth[i] : 0.0f; }
    float getU(uint32_t i) const { return mpU ? mpU[i] : 0.0f; }
    float getV(uint32_t i) const { return mpV ? mpV[i] : 0.0f; }
    float getSurface(uint32_t i) const { return mpSurface ? mpSurface[i] : 0.0f; }
    float getReferenceLevel() const { return mReferenceLevel; }

    float mTimeStep = 0.016f;
    float mGravity = -9.8f;
    float mCellScale = 1.0f;
    float mDriftU = 0.0f;
    float mDriftV = 0.0f;

private:
    void freeArrays();
    void advect();
    void updateDepth();
    void updateVelocity();
    // Bilinear sample of a field at a row and column position, clamped.
    float sample(const float* field, float row, float column) const;

    vector3* mpOutput = nullptr;
    vector3* mpImpulse = nullptr;
    float* mpSurface = nullptr;
    float* mpGround = nullptr;
    float* mpDepth = nullptr;
    float* mpU = nullptr;
    float* mpV = nullptr;
    float* mpWork[3] = {};
    float mReferenceLevel = 50.0f;
};
