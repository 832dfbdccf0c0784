/*
 * Draws a reel symbol as a quad and hands over to a GUI layer when its animation plays. start
 * loads the textures and creates the layer; each move acts on m_iAction, steps the alpha and
 * places the layer; draw builds four vertices and passes them to qdRecordReelQuad. An animation
 * code starts the layer and turns into ACTION_RUNNING, and the following move hides the quad,
 * which stays hidden until ACTION_STILL is set. The layer pointer stays null when no sub-area
 * takes the layer, so its users check it.
 */
#include "game/reel/qdUnitReelPicture.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cPrim.h"
#include "engine/render/rTexture.h"
#include "engine/scene/sPrimitive.h"
#include "game/reel/cQdUnitGuiReelBase.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS(qdUnitReelPicture, cUnit)

const char* const qdUnitReelPicture::kTexturePath[kSymbols] = {
    "QD/reel/gui/tex/reel_blank_NOMIP", "QD/reel/gui/tex/reel_1_NOMIP",      "QD/reel/gui/tex/reel_2_NOMIP",
    "QD/reel/gui/tex/reel_3_NOMIP",     "QD/reel/gui/tex/reel_4_NOMIP",      "QD/reel/gui/tex/reel_5_NOMIP",
    "QD/reel/gui/tex/reel_6_NOMIP",     "QD/reel/gui/tex/reel_7_NOMIP",      "QD/reel/gui/tex/reel_8_NOMIP",
    "QD/reel/gui/tex/reel_9_NOMIP",     "QD/reel/gui/tex/reel_hatena_NOMIP", "QD/reel/gui/tex/reel_egg_NOMIP",
    "QD/reel/gui/tex/reel_jps_NOMIP",
};

namespace {

constexpr uint32_t kPrimitivePass = 16;
constexpr uint16_t kParameterWord = 256;

// Held to 0-1 before it becomes a colour byte (NaN reads as 0).
float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Converts to fixed point with 4096 steps per unit: 1.0 gives 4096, and 8.0 would give 32768 and
// is held to 32767. The limits come before the cast because converting an out-of-range float to an
// integer is undefined; NaN fails the first comparison and ends as -32768.
int16_t fixed12(float t) {
    float v = t * 4096.0f;
    v = v > -32768.0f ? v : -32768.0f;
    v = v < 32767.0f ? v : 32767.0f;
    return int16_t(v);
}

uint32_t lineOf(int32_t station) { return station >= 0 && station <= 3 ? 12u + uint32_t(station) : 12u; }

} // namespace

bool qdRecordReelQuad(cDraw* context, const cUnit* owner, const rTexture* texture, const PrimVertexRecord (&v)[4]) {
    sPrimitive* prims = IPrimitive();
    cPrim* r = prims ? prims->beginPrim(context, kPrimitivePass, owner) : nullptr;
    if (!r) return false;
    uint32_t set = 0;
    if (texture) {
        r->setTexture(texture, nullptr, nullptr, nullptr);
        // Read only after setTexture has run on this primitive; without a texture the handle bits
        // stay 0.
        set = r->mTexHandle;
    }
    // The mask clears bits 16-25 and 2-4 of the default state; the low ten bits of the handle then
    // fill 16-25, and bits 0 and 1 are set. Handle 5 contributes 0x00050000.
    const uint32_t wordA = (set & 0x3FF) << 16 | (prims->mDefaultStateA & 0xFC00FFE3u) | 3;
    // The first vertex stands for the whole quad in sorting, which suits callers whose corners
    // share one z.
    const int32_t depth = r->getDepthSortKey(v[0].mPos);
    if (depth < 0) return false;
    PrimBufferVertex packed[4];
    for (int i = 0; i < 4; ++i) {
        PrimBufferVertex& o = packed[i];
        o.mX = v[i].mPos[0];
        o.mY = v[i].mPos[1];
        o.mZ = v[i].mPos[2];
        o.mColor = v[i].mColor;
        o.mU = fixed12(v[i].mTexCoordU);
        o.mV = fixed12(v[i].mTexCoordV);
        o.mWord0 = 0;
        // Unsigned wrap-around is intended: 256 - 32768 keeps 33024 in its low 16 bits.
        o.mWord1 = uint16_t(v[i].mHdrIntensity - 32768u);
        o.mExtra[0] = o.mExtra[1] = 0;
    }
    return r->queue(wordA, prims->mDefaultStateB, depth, packed, 4, 6);
}

qdUnitReelPicture::qdUnitReelPicture(int32_t station) : m_iStation(station) { mDrawMode = 1; }

qdUnitReelPicture::~qdUnitReelPicture() {
    for (rTexture*& t : m_apTexture) {
        if (t) t->release();
        t = nullptr;
    }
}

void qdUnitReelPicture::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_F32, "m_fPosX", &m_fPosX, 0);
    list->addField(this, PT_F32, "m_fPosY", &m_fPosY, 0);
    list->addField(this, PT_F32, "m_fPosZ", &m_fPosZ, 0);
    list->addField(this, PT_F32, "m_fSizeX", &m_fSizeX, 0);
    list->addField(this, PT_F32, "m_fSizeY", &m_fSizeY, 0);
    list->addField(this, PT_F32, "m_fScaleX", &m_fScaleX, 0);
    list->addField(this, PT_F32, "m_fScaleY", &m_fScaleY, 0);
    list->addField(this, PT_S32, "m_iPictureNo", &m_iPictureNo, 0);
    list->addField(this, PT_F32, "m_fAlpha", &m_fAlpha, 0);
    list->addField(this, PT_S32, "m_iDrawPosType", &m_iDrawPosType, 0);
}

void qdUnitReelPicture::start() {
    for (int32_t i = 0; i < kSymbols; ++i) {
        if (m_apTexture[i]) continue;
        cResource* r = cHvtSysUtility::loadResource(kTexturePath[i], &rTexture::DTI);
        m_apTexture[i] = kxCast<rTexture>(r);
        // A resource of another type leaves the slot null, so its reference must be given back
        // here or nothing would release it.
        if (r && !m_apTexture[i]) r->release();
    }
    if (m_pGui) return;
    auto* gui = new cQdUnitGuiReelPicture;
    if (!gui) return;
    gui->mPriority = uint32_t(m_iGuiPriority);
    gui->setDrawView(getDrawView());
    cQdUnitSubAreaBase* sub = cQdUnitSubAreaReel::stationSubArea(m_iStation);
    if (!sub || !sub->appendUnitLocked(&sub->mTrackedUnits, gui)) {
        // Outside a sub-area the picture goes without its layer.
        delete gui;
        return;
    }
    if (sUnit* units = IUnit()) units->addUnit(lineOf(m_iStation), gui, nullptr);
    m_pGui = gui;
}

int32_t qdUnitReelPicture::animationNumber(int32_t action) const {
    // The blank and the "?" have no animation; nor has a number outside the symbols.
    if (m_iPictureNo <= 0 || m_iPictureNo == 10 || m_iPictureNo >= kSymbols) return 0;
    int32_t column = 0;
    switch (action) {
    case 5: column = 1; break;
    case 6: column = 2; break;
    case 3: column = 3; break;
    case 8: column = 6; break;
    default: return 0;
    }
    // Ten numbers per symbol, from 0 for symbol 1: symbol 7 with action 6 gives 60 + 2 = 62.
    // Symbol 12 starts at 120, not the 110 the formula would give.
    const int32_t base = m_iPictureNo == 12 ? 120 : 10 * (m_iPictureNo - 1);
    return base + column;
}

void qdUnitReelPicture::startGuiAnimation() {
    const int32_t n = animationNumber(m_iAction);
    if (!n || !m_pGui) return;
    m_pGui->setVariable(1, n);
    m_pGui->setVariable(2, 1);
    m_bGuiPlay = 1;
    m_pGui->setFlagBit14(true);
    m_pGui->setPlay(1);
}

void qdUnitReelPicture::move() {
    // A blocked station freezes everything below, including a running alpha change.
    if (cQdUnitSubAreaReel::isStationBlocked(m_iStation)) return;
    // The layer has started by the third move.
    if (m_iGuiState < 2) {
        ++m_iGuiState;
        return;
    }
    switch (m_iAction) {
    case ACTION_STILL:
        m_bDraw = 1;
        m_bGuiPlay = 0;
        if (m_pGui) {
            m_pGui->setFlagBit14(false);
            m_pGui->setPlay(0);
        }
        break;
    case 3:
    case 5:
    case 6:
    case 8:
        startGuiAnimation();
        // The quad is still drawn after this move; hiding it waits for the next one, by which time
        // the layer has been told to play.
        m_iAction = ACTION_RUNNING;
        break;
    case ACTION_RUNNING:
        // Variable 2 is thus 1 for a single move only.
        if (m_pGui) m_pGui->setVariable(2, 0);
        m_bDraw = 0;
        m_iAction = ACTION_NONE;
        break;
    default: break;
    }
    stepAlpha();
    placeGui();
}

bool qdUnitReelPicture::startAlphaMove(int32_t kind, float frames, float target) {
    if (m_bAlphaMove) return false;
    m_fAlphaFrom = m_fAlpha;
    m_fAlphaMoveTime = 0.0f;
    m_fAlphaMoveFrames = frames;
    m_fAlphaTo = target;
    m_iAlphaMoveKind = kind;
    m_bAlphaMove = 1;
    return true;
}

void qdUnitReelPicture::stepAlpha() {
    if (!m_bAlphaMove) return;
    // A change ends once its time reaches its length: a length of 0 or
    // below takes the target at once, a fractional one ends in the move
    // after it, so that none runs for ever or divides by zero.
    const bool done = !(m_fAlphaMoveTime < m_fAlphaMoveFrames);
    // A kind outside 0-4 leaves the alpha alone until the end, when it jumps to the target. From 1
    // to 0 over 4 frames, successive moves give 1, 0.75, 0.5, 0.25 and 0.
    if (m_fAlphaMoveFrames > 0.0f && m_iAlphaMoveKind >= 0 && m_iAlphaMoveKind <= 4)
        m_fAlpha = m_fAlphaFrom + (m_fAlphaTo - m_fAlphaFrom) * m_fAlphaMoveTime / m_fAlphaMoveFrames;
    if (done) {
        // Overwrites the interpolated value, which overshoots for a fractional length: with 2.5
        // the last step is at time 3.
        m_fAlpha = m_fAlphaTo;
        m_iAlphaMoveKind = -1;
        m_bAlphaMove = 0;
    } else {
        m_fAlphaMoveTime += 1.0f;
    }
}

void qdUnitReelPicture::placeGui() {
    // Outside these stations getScreenAnchor writes nothing, and subtracting 72 anyway would push
    // the layer further up on every move.
    if (m_iStation >= 0 && m_iStation <= 3) {
        getScreenAnchor(&m_vScreenPos);
        m_vScreenPos.y -= 72.0f;
    }
    if (m_pGui) m_pGui->m_vPos = m_vScreenPos;
}

void qdUnitReelPicture::getScreenAnchor(vector4* out) const {
    if (!out || m_iStation < 0 || m_iStation > 3) return;
    // World units become pixels: 24.074074 gives 100. Stations 0 and 2 are then shifted by 960,
    // and y is flipped so that a higher picture has a smaller screen y.
    const float px = m_fPosX / m_fPixelSize;
    const float x = m_iStation == 0 || m_iStation == 2 ? px + 960.0f + 76.0f : px + 76.0f;
    const float y = 488.0f - m_fPosY / m_fPixelSize;
    *out = {x, y - 2.0f, 0.0f, 0.0f};
}

void qdUnitReelPicture::draw(cDraw* context) {
    // A picture number outside the symbols draws nothing.
    if (!m_bDraw || m_iPictureNo < 0 || m_iPictureNo >= kSymbols) return;
    // The position is the unscaled lower-left corner, and scaling works about the centre: from x 0
    // with width 152, a scale of 0.5 covers 38 to 114.
    const float cx = m_fPosX + m_fSizeX / 2.0f, cy = m_fPosY + m_fSizeY / 2.0f;
    const float hw = m_fSizeX / 2.0f * m_fScaleX, hh = m_fSizeY / 2.0f * m_fScaleY;
    // The share of a full cell that is visible. At half height, type 1 shows v 0 to 0.5, type 2
    // shows 0.5 to 1, and other types squeeze the whole texture in.
    const float r = m_fSizeY / m_fCellH;
    float bottom = 1.0f, top = 0.0f;
    if (m_iDrawPosType == 1) bottom = r;
    else if (m_iDrawPosType == 2) top = 1.0f - r;
    const uint32_t g = uint32_t(int32_t(unit(m_fBright) * 255.0f)) & 0xFF;
    // Alpha goes in the top byte and one grey level in the other three: alpha 0.5 at full
    // brightness gives 0x7FFFFFFF.
    const uint32_t colour = uint32_t(int32_t(unit(m_fAlpha) * 255.0f)) << 24 | g << 16 | g << 8 | g;
    // Each corner written straight into its vertex: a table of corners
    // copied over costs more than the rest of the draw.
    PrimVertexRecord v[4];
    const auto corner = [&](PrimVertexRecord& o, float x, float y, float u, float tv) {
        o.mPos[0] = x;
        o.mPos[1] = y;
        o.mPos[2] = m_fPosZ;
        o.mColor = colour;
        o.mScale = 1.0f;
        o.mHdrIntensity = kParameterWord;
        o.mBinormal = o.mSpare = 0;
        o.mTexCoordU = u;
        o.mTexCoordV = tv;
        for (int k = 0; k < 3; ++k) o.mNormal[k] = o.mTangent[k] = 0.0f;
    };
    corner(v[0], cx - hw, cy - hh, 0.0f, bottom);
    corner(v[1], cx + hw, cy - hh, 1.0f, bottom);
    corner(v[2], cx - hw, cy + hh, 0.0f, top);
    corner(v[3], cx + hw, cy + hh, 1.0f, top);
    qdRecordReelQuad(context, this, m_apTexture[m_iPictureNo], v);
}

void qdUnitReelPicture::kill() {
    if (m_pGui) m_pGui->kill();
    // Cleared so that a later move or kill can't reach the layer through this pointer.
    m_pGui = nullptr;
    cUnit::kill();
}
