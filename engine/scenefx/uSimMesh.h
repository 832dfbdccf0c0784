// The grid surfaces whose heights come from coprocessor jobs: the parameter
// block every job of the family reads, the mesh vertex, the vertex job that
// turns a 16-bit height grid into vertices, and the abstract mesh unit that
// owns the index buffer, two dynamic vertex buffers and the texture.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/physics/CoprocessorObject.h"

#include <cstddef>
#include <cstdint>

class rTexture;
namespace nDraw {
class VertexBuffer;
class IndexBuffer;
} // namespace nDraw

// Handed to the jobs by address as one 1120-byte input block.
struct alignas(16) SimParam {
    struct Disturbance {
        float x, y, z, strength;   // local position (y unused)
    };
    static constexpr uint32_t kMaxDisturbances = 64;

    uint32_t mXsubdivision = 64;
    uint32_t mZsubdivision = 64;
    uint32_t mXvertices = 65;
    uint32_t mZvertices = 65;
    float mMeshWidth = 2048.0f;
    float mMeshDepth = 2048.0f;
    float mAmpScale = 10.0f;
    float mStrain = 0.0009765625f;
    float mDumpingCoef = 0.998f;
    float mLambdaScale = 12.0f;
    uint32_t mReserved0[2] = {0, 0};
    Disturbance mDisturbance[kMaxDisturbances] = {};
    uint32_t mDisturbanceNum = 0;
    uint32_t mReserved1[3] = {0, 0, 0};
    float mPos[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
static_assert(sizeof(SimParam) == 1120);
static_assert(offsetof(SimParam, mDisturbance) == 48);
static_assert(offsetof(SimParam, mDisturbanceNum) == 1072);
static_assert(offsetof(SimParam, mPos) == 1088);
static_assert(offsetof(SimParam, mQuat) == 1104);

struct SimVertex {
    float x, y, z;
    uint32_t color;   // 0xFF in the top byte, then R, G, B
    uint32_t tex;     // s x 32768 in the upper half, t x 32768 in the lower
};
static_assert(sizeof(SimVertex) == 20);

// The family's arithmetic, shared by the jobs (and reached by the tests).
namespace simfx {
// A double truncated to an integer and wrapped to 16 bits; not finite
// gives 0, and values beyond 32 bits saturate there first.
int16_t wrap16(double v);
// The grid's limits: both subdivisions above 0, at most 65,536 vertices and
// a margin below half of each subdivision.
bool gridUsable(uint32_t xsub, uint32_t zsub, uint32_t margin);
// The disturbances that a step reads.
inline uint32_t disturbanceCount(const SimParam& p) {
    return p.mDisturbanceNum < SimParam::kMaxDisturbances ? p.mDisturbanceNum : SimParam::kMaxDisturbances;
}
} // namespace simfx

// Builds the vertices: input 0 the heights, input 1 the SimParam; output 0
// the vertex memory.
class cpSimRender : public CoprocessorObject {
public:
    cpSimRender() { setBehavior(1); }
    ~cpSimRender() override = default;
    bool isValid() override { return true; }
    void setup() override {}
    void execute() override;
    void finish() override {}

    const int16_t* mpHeight = nullptr;
    const SimParam* mpParam = nullptr;
    SimVertex* mpVertex = nullptr;
};

class uSimMesh : public uCoord {
    KX_DECLARE_CLASS(uSimMesh, uCoord)
public:
    uSimMesh() = default;
    ~uSimMesh() override;

    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* draw) override;
    virtual void buildIndices() = 0;
    virtual void reserved19() {}

    rTexture* getTexRes() const { return mpTexRes; }
    // Takes the new reference before giving the old one back, so setting
    // the held texture again keeps it alive.
    void setTexRes(rTexture* texture);

    uint32_t mTotalIndexNum = 0;
    uint32_t mTotalVertexNum = 0;
    nDraw::IndexBuffer* mpIndexBuffer = nullptr;
    nDraw::VertexBuffer* mpVertexBuffer[2] = {nullptr, nullptr};
    rTexture* mpTexRes = nullptr;

protected:
    void releaseMesh();
};
