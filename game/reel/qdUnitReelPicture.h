// One reel symbol drawn as a textured quad in the station's reel world,
// with the GUI layer on which the symbol's animations play over the same
// spot of the station screen. Its owner places, sizes and dims it every
// frame; the picture itself runs timed alpha changes, hands over between
// the still picture and the GUI animation, and keeps the GUI layer at its
// screen position. The quad recording is shared with the other reel units
// that draw themselves.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cDraw;
class rTexture;
class cQdUnitGuiReelPicture;
struct PrimVertexRecord;

class qdUnitReelPicture : public cUnit {
    KX_DECLARE_CLASS(qdUnitReelPicture, cUnit)
public:
    static constexpr int32_t kSymbols = 13;
    // GUI action codes.
    enum : int32_t { ACTION_NONE = 0, ACTION_STILL = 1, ACTION_RUNNING = 7 };
    // The symbol textures, by symbol number 0-12.
    static const char* const kTexturePath[kSymbols];

    // Made through the type record it gets these defaults too.
    explicit qdUnitReelPicture(int32_t station = 0);
    ~qdUnitReelPicture() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void draw(cDraw* context) override;
    void kill() override;

    // Starts an alpha change when none runs; false while one does.
    bool startAlphaMove(int32_t kind, float frames, float target);
    // The screen point over the picture's bottom edge; unchanged outside stations 0-3.
    void getScreenAnchor(vector4* out) const;
    // The GUI animation of the picture's symbol for an action code; 0 when it has none.
    int32_t animationNumber(int32_t action) const;

    int32_t m_iGuiState = 0;
    rTexture* m_apTexture[kSymbols] = {};
    uint8_t m_bDraw = 1;
    int32_t m_iPictureNo = 0;
    float m_fCellH = 34.666668f;
    float m_fPosX = 0.0f, m_fPosY = 0.0f, m_fPosZ = -102.0f;
    float m_fSizeX = 152.0f, m_fSizeY = 144.0f;
    float m_fScaleX = 1.0f, m_fScaleY = 1.0f;
    float m_fPixelSize = 0.24074074f;
    int32_t m_iAlphaMoveKind = -1;
    uint8_t m_bAlphaMove = 0;
    float m_fAlphaMoveFrames = 0.0f;
    float m_fAlphaMoveTime = 0.0f;
    float m_fAlpha = 1.0f;
    float m_fAlphaFrom = 1.0f, m_fAlphaTo = 1.0f;
    float m_fBright = 1.0f;
    cQdUnitGuiReelPicture* m_pGui = nullptr;
    uint8_t m_bGuiPlay = 0;
    vector4 m_vScreenPos = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_iStation = 0;
    int32_t m_iDrawPosType = 0;
    int32_t m_iAction = ACTION_STILL;
    int32_t m_iGuiPriority = 5;

private:
    void startGuiAnimation();
    void stepAlpha();
    void placeGui();
};

// Records one quad (vertices bottom-left, bottom-right, top-left, top-right)
// through the immediate-primitive system, with the texture or none; false
// when nothing was recorded (no recorder, depth not drawable, no room).
bool qdRecordReelQuad(cDraw* context, const cUnit* owner, const rTexture* texture, const PrimVertexRecord (&v)[4]);
