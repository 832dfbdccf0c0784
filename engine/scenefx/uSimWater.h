// Water and sand patches on 16-bit height grids: a step job every mCycle
// units of unit time (a damped ripple recurrence for water, slumping for
// sand), and a vertex job per frame run from the render-side sync point on
// copies of the newest grid and the pose.
#pragma once
#include "engine/scenefx/uSimMesh.h"

#include <atomic>
#include <cstdint>

// Input 0 the boundary mask, 1 the SimParam, 2 the older grid; output 0 the
// newest grid (disturbed in place), 1 the next grid.
class cpSimWater : public CoprocessorObject {
public:
    cpSimWater() { setBehavior(1); }
    ~cpSimWater() override = default;
    bool isValid() override { return true; }
    void setup() override {}
    void execute() override;
    void finish() override {}

    const uint8_t* mpMask = nullptr;
    const SimParam* mpParam = nullptr;
    const int16_t* mpOlder = nullptr;
    int16_t* mpNewest = nullptr;
    int16_t* mpNext = nullptr;
};

// Input 0 the mask, 1 the SimParam; output 0 the surface written, 1 the
// current surface (disturbed in place).
class cpSimSand : public CoprocessorObject {
public:
    cpSimSand() { setBehavior(1); }
    ~cpSimSand() override = default;
    bool isValid() override { return true; }
    void setup() override {}
    void execute() override;
    void finish() override {}

    float mFallLimit = 16.0f;
    const uint8_t* mpMask = nullptr;
    const SimParam* mpParam = nullptr;
    int16_t* mpWritten = nullptr;
    int16_t* mpCurrent = nullptr;
};

class uSimWater : public uSimMesh {
    KX_DECLARE_CLASS(uSimWater, uSimMesh)
public:
    enum : uint32_t { GRID_OLDER = 0, GRID_NEWEST = 1, GRID_NEXT = 2 };

    uSimWater();
    ~uSimWater() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void draw(cDraw* draw) override;
    void buildIndices() override;

    // Tears everything down and starts again with the grid settings.
    void reset();
    // One record for the next step (local x, z); false once 64 wait.
    bool addDisturbance(float x, float z, float strength);

    // The grid in a role (null before start or when the settings were refused).
    const int16_t* getGrid(uint32_t role) const { return mpGrid[mRole[role]]; }
    int16_t* grid(uint32_t role) { return mpGrid[mRole[role]]; }
    const uint8_t* getMask() const { return mpMask; }
    bool isBuilt() const { return mBuilt; }
    // The vertex job of a parity still waits for its sync point.
    bool isRenderPending(uint32_t parity) const { return mRenderPending[parity & 1].load() != 0; }

    SimParam mParam;
    float mTime = 0.0f;
    float mCycle = 2.0f;
    uint32_t mMargin = 0;
    cpSimWater mJobSim;
    cpSimRender mJobRender;

protected:
    // The step of the subclass; the water's runs mJobSim.
    virtual void step();
    void releaseAll();
    void loadTexture(const char* path);

    int16_t* mpGrid[3] = {nullptr, nullptr, nullptr};
    uint32_t mRole[3] = {0, 1, 2};
    uint8_t* mpMask = nullptr;
    bool mBuilt = false;

private:
    static void* renderCallback(KxObject* object, uint32_t parity);
    void cancelRenders();

    // What the vertex job of each frame parity reads and writes.
    int16_t* mpRenderGrid[2] = {nullptr, nullptr};
    SimParam mRenderParam[2];
    void* mpRenderVertices[2] = {nullptr, nullptr};
    std::atomic<uint32_t> mRenderPending[2] = {0, 0};
};

class uSimSand : public uSimWater {
    KX_DECLARE_CLASS(uSimSand, uSimWater)
public:
    uSimSand();
    ~uSimSand() override = default;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;

    cpSimSand mJobSimSand;
    float mFallLimit = 16.0f;

protected:
    void step() override;
};
