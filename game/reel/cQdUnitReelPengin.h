// The small vertical reel of the ice chance: five cells, the round's hit
// symbol on two and the miss symbol on three, scrolling down faster and
// faster. The cell an ice shot touches becomes the stop target, and the
// reel stops with that cell exactly in the bottom row.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxMath.h"
#include "engine/render/cPrim.h"

#include <cstdint>

class KxGeomAABB;
class rTexture;

struct QdPenginCell {
    int32_t m_iSymbol = 0;
    float m_fScaleX = 1.0f, m_fScaleY = 1.0f;
    float m_fAlpha = 1.0f;
    float m_fBright = 1.0f;
    PrimVertexRecord m_aVertex[4];   // bottom-left, bottom-right, top-left, top-right
};

class cQdUnitReelPengin : public cUnit {
    KX_DECLARE_CLASS(cQdUnitReelPengin, cUnit)
public:
    static constexpr int32_t kCells = 5;
    static constexpr int32_t kSymbols = 13;
    // The hit box stands this far inside the cell's quad on each side.
    static constexpr float kBoxInset = 10.0f;

    // Made through its record: the constructor's defaults for station 0.
    cQdUnitReelPengin() : cQdUnitReelPengin(0, 0, 0) {}
    cQdUnitReelPengin(int32_t station, int32_t hitSymbol, int32_t missSymbol);
    ~cQdUnitReelPengin() override;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void draw(cDraw* context) override;
    void kill() override;

    void layoutCells();
    void updateCellNodes();
    int32_t onCellContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                          uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);
    // The ice chance's spin: from rest, target cleared.
    void startSpin();
    // The symbol in the bottom row matches the hit symbol.
    bool isHit() const;

    int32_t m_iStation = 0;
    int32_t m_iHitSymbol = 0;
    int32_t m_iMissSymbol = 0;
    vector3 m_vBasePos = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_bSpin = 0;
    int32_t m_iCurPos = 0;
    int32_t m_iStopPos = -1;
    float m_fOffset = 0.0f;
    float m_fTexSizeX = 60.8f;
    float m_fTexSizeY = 57.6f;
    float m_fSpeed = 0.0f;
    float m_fSpeedMax = 10.0f;
    float m_fAccel = 2.0f;
    QdPenginCell m_aCell[kCells];
    rTexture* m_apTexture[kSymbols] = {};
    KxGeomAABB* m_apCellBox[kCells] = {};
    sCollision::Node* m_apCellNode[kCells] = {};

private:
    void release();
    void placeBox(int32_t i);
};
