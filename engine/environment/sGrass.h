// The grass system: the shared blade index buffers, the lists of live
// grass units and grass marks, the shared point-map target pair, the
// global fade and wind settings, and the mark constants of one grass draw.
// A scene creates it through its type record before any grass resource,
// unit or mark; the main system deletes it at the end through its global.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxString.h"

#include <cstdint>

class cDraw;
class cUnit;
class uGrassMark;
namespace nDraw {
class IndexBuffer;
class Texture;
} // namespace nDraw

class sGrass : public cSystem {
    KX_DECLARE_CLASS(sGrass, cSystem)
public:
    static constexpr uint32_t kMaxMarks = 512;
    static constexpr uint32_t kQuads = 10922, kBlades = 3640;
    static constexpr uint32_t kMarkBlock = 692;
    static constexpr uint32_t kPointMarkSwitch = 1997, kLineMarkSwitch = 1998, kMarkSwitchOff = 1999;

    sGrass();
    ~sGrass() override;
    sGrass(const sGrass&) = delete;
    sGrass& operator=(const sGrass&) = delete;

    void createPropertyList(KxPropertyList* list) override;

    void addGrass(cUnit* unit);
    void removeGrass(cUnit* unit);
    void addMark(uGrassMark* mark);
    void removeMark(uGrassMark* mark);
    void acquirePointMap();
    void releasePointMap();
    // The marks that reach box (at most 8, by priority) into the draw.
    void setupMarks(cDraw* draw, const aabb& box);

    uint32_t getGrassNum() const { return mGrassList.getLength(); }
    cUnit* getGrass(uint32_t i) const;
    uint32_t getMarkNum() const { return mMarkList.getLength(); }
    uGrassMark* getMark(uint32_t i) const;
    // The triangle or first-vertex list of a blade form (shape type 1:
    // eight-vertex blades, otherwise quads).
    nDraw::IndexBuffer* getTriangleList(uint32_t shapeType) const { return shapeType == 1 ? mpBladeList : mpQuadList; }
    nDraw::IndexBuffer* getPointList(uint32_t shapeType) const {
        return shapeType == 1 ? mpBladePointList : mpQuadPointList;
    }

    uint32_t mWindMask = 1;
    bool mForcedFade = false;
    float mFadeBeginDistance = 1000.0f;
    float mFadeEndDistance = 30000.0f;
    bool mUseAlphaToCoverage = true;
    nDraw::Texture* mpTarget = nullptr;
    nDraw::Texture* mpDepthTarget = nullptr;
    float mLightMaskMargine = 325.0f;
    float mPointMapConstant = 100.0f;
    uint32_t mPointMapSize = 512;
    vector4 mPointMapScale = {0.0f, 0.0f, 0.0f, 0.0f};
    vector4 mPointMapOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    bool mResetRequest = true;
    KxString mOutputPath;

private:
    void createIndexBuffers();
    void releaseIndexBuffers();

    KxArray mGrassList;
    KxArray mMarkList;
    nDraw::IndexBuffer* mpQuadList = nullptr;
    nDraw::IndexBuffer* mpQuadPointList = nullptr;
    nDraw::IndexBuffer* mpBladeList = nullptr;
    nDraw::IndexBuffer* mpBladePointList = nullptr;
};

sGrass* IGrass();

// Where a grass unit, mark or resource that finds no grass system says so
// (one line each time); the game points it at its message log.
using GrassLogHook = void (*)(const char* line);
void grassSetLogHook(GrassLogHook hook);
void grassLog(const char* line);
