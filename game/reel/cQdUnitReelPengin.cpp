/*
 * Scrolls five symbol cells as an endless column described by two values: m_iCurPos, the cell in
 * the bottom row, and m_fOffset, how far the column has slid down from it. While spinning, move
 * advances both, rebuilds the quads and then re-registers a hit box per cell. onCellContact only
 * records the touched cell in m_iStopPos, and a later move stops the reel once that cell is at the
 * bottom. start has to run first, since it makes the boxes and nodes.
 */
#include "game/reel/cQdUnitReelPengin.h"

#include "engine/app/sMain.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/rTexture.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/reel/qdUnitReelPicture.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS(cQdUnitReelPengin, cUnit)

cQdUnitReelPengin::cQdUnitReelPengin(int32_t station, int32_t hitSymbol, int32_t missSymbol)
    : m_iStation(station), m_iHitSymbol(hitSymbol), m_iMissSymbol(missSymbol) {
    mDrawMode = 1;
    const bool right = station == 1 || station == 3;
    m_vBasePos = {right ? 239.6f : -239.6f, 28.8f, -102.0f, 0.0f};
    const int32_t symbols[kCells] = {hitSymbol, missSymbol, missSymbol, hitSymbol, missSymbol};
    for (int32_t i = 0; i < kCells; ++i) m_aCell[i].m_iSymbol = symbols[i];
}

cQdUnitReelPengin::~cQdUnitReelPengin() { release(); }

void cQdUnitReelPengin::release() {
    for (rTexture*& t : m_apTexture) {
        if (t) t->release();
        t = nullptr;
    }
    for (int32_t i = 0; i < kCells; ++i) {
        // The node is deleted before its box, because the box was given to it as geometry.
        delete m_apCellNode[i];
        m_apCellNode[i] = nullptr;
        delete m_apCellBox[i];
        m_apCellBox[i] = nullptr;
    }
}

void cQdUnitReelPengin::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_VECTOR3, "基準位置", &m_vBasePos, 0);
    list->addField(this, PT_F32, "回転スピード最大", &m_fSpeedMax, 0);
    list->addField(this, PT_F32, "回転加速度", &m_fAccel, 0);
    list->addField(this, PT_S32, "現在位置", &m_iCurPos, 1);
    list->addField(this, PT_F32, "オフセット値", &m_fOffset, 1);
    list->addField(this, PT_F32, "TEX SIZE X", &m_fTexSizeX, 1);
    list->addField(this, PT_F32, "TEX SIZE Y", &m_fTexSizeY, 1);
}

void cQdUnitReelPengin::start() {
    for (int32_t i = 0; i < kSymbols; ++i) {
        // Textures, boxes and nodes already held are skipped, so another start does not make them
        // twice.
        if (m_apTexture[i]) continue;
        cResource* r = cHvtSysUtility::loadResource(qdUnitReelPicture::kTexturePath[i], &rTexture::DTI);
        m_apTexture[i] = kxCast<rTexture>(r);
        // A resource of another type is not stored in the array, so nothing later would release
        // it.
        if (r && !m_apTexture[i]) r->release();
    }
    // The layout comes first because placeBox takes the box corners from the cells' vertices.
    layoutCells();
    for (int32_t i = 0; i < kCells; ++i) {
        if (!m_apCellBox[i]) m_apCellBox[i] = new KxGeomAABB;
        placeBox(i);
        if (m_apCellNode[i]) continue;
        auto* n = new sCollision::Node(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
        n->addGeometryWithParam(m_apCellBox[i], 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
        n->setUserDataU32(0);
        m_apCellNode[i] = n;
    }
}

// Ten units inside the quad on each side, z -5 to 5 whatever the quad's z.
void cQdUnitReelPengin::placeBox(int32_t i) {
    if (!m_apCellBox[i]) return;
    const PrimVertexRecord& bl = m_aCell[i].m_aVertex[0];
    // Vertices 0 and 3 are opposite corners. At the default size of 60.8 by 57.6 and scale 1 the
    // box is 40.8 by 37.6.
    const PrimVertexRecord& tr = m_aCell[i].m_aVertex[3];
    m_apCellBox[i]->mAABB = {{bl.mPos[0] + kBoxInset, bl.mPos[1] + kBoxInset, -5.0f, 0.0f},
                             {tr.mPos[0] - kBoxInset, tr.mPos[1] - kBoxInset, 5.0f, 0.0f}};
    if (m_apCellNode[i]) m_apCellNode[i]->updateBoundingAABB();
}

void cQdUnitReelPengin::startSpin() {
    // A call during a spin changes nothing, so it cannot wipe a stop target already set.
    if (m_bSpin) return;
    m_iStopPos = -1;
    m_fSpeed = 0.0f;
    m_bSpin = 1;
}

bool cQdUnitReelPengin::isHit() const {
    return m_iCurPos >= 0 && m_iCurPos < kCells && m_aCell[m_iCurPos].m_iSymbol == m_iHitSymbol;
}

void cQdUnitReelPengin::move() {
    // A blocked station's reel stands still and cannot be hit.
    if (cQdUnitSubAreaReel::isStationBlocked(m_iStation)) return;
    if (m_bSpin) {
        const sMain* main = IMain();
        const float dt = main ? main->mDeltaTime : 1.0f;
        m_fSpeed += m_fAccel * dt;
        if (m_fSpeed > m_fSpeedMax) m_fSpeed = m_fSpeedMax;
        m_fOffset += dt * m_fSpeed;
        if (m_fOffset >= m_fTexSizeY) {
            // The remainder is carried over to keep the scroll even: offset 55 plus a step of 10
            // gives 65, so the next cell becomes the bottom one with 7.4 left. One cell at most is
            // passed per move, which holds while a step is shorter than a cell.
            m_fOffset -= m_fTexSizeY;
            if (++m_iCurPos >= kCells) m_iCurPos = 0;
        }
        // Compared on each spinning move, not just when a cell is passed, so a target already at
        // the bottom stops the reel at once. The offset is zeroed so that the cell rests exactly
        // on its row.
        if (m_iStopPos != -1 && m_iStopPos == m_iCurPos) {
            m_fOffset = 0.0f;
            m_bSpin = 0;
        }
    }
    layoutCells();
    // Nodes are registered anew on each spinning move only, so a reel at rest offers no cells to
    // hit.
    if (m_bSpin) updateCellNodes();
}

void cQdUnitReelPengin::layoutCells() {
    for (int32_t r = 0; r < kCells; ++r) {
        // The double modulo keeps the index within 0-4 even for a negative position. With
        // m_iCurPos 3, row 4 shows cell 2.
        const int32_t k = (((m_iCurPos + r) % kCells) + kCells) % kCells;
        QdPenginCell& c = m_aCell[k];
        const float y = float(r) * m_fTexSizeY + m_vBasePos.y - m_fOffset;
        const float x = m_vBasePos.x, z = m_vBasePos.z;
        const float hw = m_fTexSizeX * 0.5f * c.m_fScaleX, hh = m_fTexSizeY * 0.5f * c.m_fScaleY;
        const uint32_t g = uint32_t(int32_t(c.m_fBright * 255.0f)) & 0xFF;
        const uint32_t colour = (uint32_t(int32_t(c.m_fAlpha * 255.0f)) & 0xFF) << 24 | g << 16 | g << 8 | g;
        const auto corner = [&](PrimVertexRecord& o, float vx, float vy, float u, float t) {
            o.mPos[0] = vx;
            o.mPos[1] = vy;
            o.mPos[2] = z;
            o.mColor = colour;
            o.mScale = 1.0f;
            o.mHdrIntensity = 256;
            o.mBinormal = o.mSpare = 0;
            o.mTexCoordU = u;
            o.mTexCoordV = t;
            for (int i = 0; i < 3; ++i) o.mNormal[i] = o.mTangent[i] = 0.0f;
        };
        corner(c.m_aVertex[0], x - hw, y - hh, 0.0f, 1.0f);
        corner(c.m_aVertex[1], x + hw, y - hh, 1.0f, 1.0f);
        corner(c.m_aVertex[2], x - hw, y + hh, 0.0f, 0.0f);
        corner(c.m_aVertex[3], x + hw, y + hh, 1.0f, 0.0f);
    }
}

void cQdUnitReelPengin::updateCellNodes() {
    sCollision* sys = sCollision::get();
    // Each station has its own channel bit, two apart: station 2 uses 1 << 4. A station outside
    // 0-3 gets zero and its nodes are not registered.
    const uint32_t channel = m_iStation >= 0 && m_iStation < 4 ? 1u << (2 * m_iStation) : 0u;
    for (int32_t i = 0; i < kCells; ++i) {
        sCollision::Node* n = m_apCellNode[i];
        if (!n) continue;
        n->setUserDataU32(0);
        // The cell's index travels with the node; onCellContact reads it back as the stop target.
        n->setUserDataU32(uint32_t(i));
        placeBox(i);
        if (sys && channel) sys->registerNode(n, channel);
        n->setOwner(this, static_cast<sCollision::ContactFn>(&cQdUnitReelPengin::onCellContact));
    }
}

// A shot's contact request touched a cell: that cell is the target; a later
// one before the stop replaces it.
int32_t cQdUnitReelPengin::onCellContact(uint32_t kind, sCollision::Node* self, sCollision::Node*, KxHitInfo*,
                                         uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != sCollision::CONTACT_PARTNER || !self) return 0;
    m_iStopPos = int32_t(self->mUserValue);
    return 1;
}

void cQdUnitReelPengin::draw(cDraw* context) {
    for (const QdPenginCell& c : m_aCell) {
        // A symbol outside the thirteen draws an empty cell, as the reel pictures do.
        if (c.m_iSymbol < 0 || c.m_iSymbol >= kSymbols) continue;
        qdRecordReelQuad(context, this, m_apTexture[c.m_iSymbol], c.m_aVertex);
    }
}

// The cell nodes may stand in this frame's contact lists: they go with the
// unit itself, once the manager deletes it.
void cQdUnitReelPengin::kill() {
    for (rTexture*& t : m_apTexture) {
        if (t) t->release();
        // Cleared so that release, run later by the destructor, does not release the textures a
        // second time.
        t = nullptr;
    }
    cUnit::kill();
}
