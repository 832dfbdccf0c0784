/*
 * Runs a small menu for adjusting the monitor, in which each picture screen prints its text over a
 * separately drawn picture. The test unit services the menu stack and ends when that reports
 * nothing left; the top menu turns the decided row into a new menu object and hands it to the
 * stack. A picture screen adds its picture unit in start() and kills it at the latest when the
 * screen is destroyed. The picture unit loads its textures in its own start() and chooses what to
 * draw from mMode, which the screen sets before adding it.
 */
#include "game/shell/cQdUnitBootTest.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxTime.h"
#include "engine/render/cDraw.h"
#include "engine/render/rTexture.h"
#include "engine/scene/cPrimDrawer.h"
#include "engine/scene/sPrimitive.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS(cQdUnitBootTest, cHvtUnitTest)
KX_IMPLEMENT_CLASS(cQdUnitBootTestMenuTop, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitBootTestMenuLcdPicture, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitBootTestMenuLcdColorBar, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitBootTestMenuLcdAllWhite, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitBootTestMenuLcdCrossHatch, cQdUnitTestMenuBase)

// ---- the test unit ----

void cQdUnitBootTest::move() {
    if (!serviceMenus()) kill();
}

// A menu that pushMenu refuses still belongs to this method, so it is deleted here.
bool cQdUnitBootTest::openFirstMenu() {
    auto* top = new cQdUnitBootTestMenuTop;
    if (!top) return false;
    if (pushMenu(top)) return true;
    delete top;
    return false;
}

// ---- the top menu ----

namespace {
constexpr uint32_t kDarkGreen = 0xFF006400u;
} // namespace

// The seventh value of the first four rows, 0 to 3, is the action that move() switches on, so a
// new screen needs a row ahead of the blank last one and a case there.
const QdTestMenuItem cQdUnitBootTestMenuTop::kItems[5] = {
    {12, 5, 0xFFFFFFFFu, "ゲームに戻る", 0, 1, 0, 0, 0, 0, 0, 0},
    {12, 8, kDarkGreen, "ＬＣＤカラーバー", 0, 1, 1, 0, 1, 0, 0, 0},
    {12, 10, kDarkGreen, "ＬＣＤオールホワイト", 0, 1, 2, 0, 1, 0, 0, 0},
    {12, 12, kDarkGreen, "ＬＣＤクロスハッチ", 0, 1, 3, 0, 1, 0, 0, 0},
    {0, 0, 0, "", 1, 0, 0, 0, 0, 0, 0, 0},
};

// The boot test's menus show on the centre screen, their text over
// whatever else is there.
void cQdUnitBootTest::onCentreScreen(cQdUnitTestMenuBase* menu) {
    // The picture unit selects view 1 in its constructor too, so a screen's text and its picture
    // share one view.
    menu->setDrawView(1);
    menu->mDrawBackground = 0;
    menu->m_bSolo = true;
}

cQdUnitBootTestMenuTop::cQdUnitBootTestMenuTop() : cQdUnitTestMenuBase(25, 0) { cQdUnitBootTest::onCentreScreen(this); }

void cQdUnitBootTestMenuTop::move() {
    // Printing comes before the early returns, so the texts also appear in frames that take no
    // input. The returned count bounds the cursor below.
    const uint32_t count = printItems(mCursor, kItems, 1, false);
    printAt(80, 86, "選択：ジョイスティック");
    printAt(140, 86, "決定：ＢＥＴボタンまたはスタートボタン");
    if (checkWaitRelease()) return;
    // With a change of menu already requested, further presses are ignored, so no second menu is
    // created.
    if (mBackRequest || mNextRequest) return;
    if (isCursorUpPressed()) mCursor = findPrevItem(mCursor, count, kItems, false);
    if (isCursorDownPressed()) mCursor = findNextItem(mCursor, count, kItems, false);
    // The cursor has already moved, so a direction and a decide in the same frame act on the new
    // row.
    if (isDecidePressed()) {
        if (mCursor >= count || !kItems[mCursor].m_bShow) return;
        cHvtUnitTestMenuBase* next = nullptr;
        switch (kItems[mCursor].m_iAction) {
        case 0: requestExit(); return;
        // The colour-bar screen prints 25 texts a frame, more than its constructor's default
        // capacity of 20.
        case 1: next = new cQdUnitBootTestMenuLcdColorBar(30); break;
        case 2: next = new cQdUnitBootTestMenuLcdAllWhite; break;
        case 3: next = new cQdUnitBootTestMenuLcdCrossHatch; break;
        default: return;
        }
        // A refused menu was not taken over and has to be deleted here.
        if (next && !requestNextMenu(next)) delete next;
    } else if (isCancelPressed() && m_bCancelEnable) {
        requestReturnToGame();
    }
}

// ---- the picture screens ----

cQdUnitBootTestMenuLcd::cQdUnitBootTestMenuLcd(uint32_t lineCapacity, int32_t mode)
    : cQdUnitTestMenuBase(lineCapacity, 0), mPictureMode(mode) {
    cQdUnitBootTest::onCentreScreen(this);
}

cQdUnitBootTestMenuLcd::~cQdUnitBootTestMenuLcd() {
    // The unit list has held the picture since addUnit succeeded, so it is killed and not deleted.
    if (mpPicture) mpPicture->kill();
    mpPicture = nullptr;
}

void cQdUnitBootTestMenuLcd::start() {
    cQdUnitTestMenuBase::start();
    // A repeated start keeps the picture it already has instead of adding a second one.
    if (mpPicture) return;
    mpPicture = new cQdUnitBootTestMenuLcdPicture;
    if (!mpPicture) return;
    mpPicture->mMode = mPictureMode;
    sUnit* units = IUnit();
    // If the unit list is missing or refuses the picture, the screen carries on with its text
    // alone, and the null pointer tells the other methods there is nothing to kill.
    if (!units || !units->addUnit(kPictureLine, mpPicture, nullptr)) {
        delete mpPicture;
        mpPicture = nullptr;
    }
}

void cQdUnitBootTestMenuLcd::move() {
    printTexts();
    if (checkWaitRelease()) return;
    if (!mBackRequest && !mNextRequest && isDecidePressed()) requestExit();
}

void cQdUnitBootTestMenuLcdCrossHatch::move() {
    printTexts();
    if (checkWaitRelease()) return;
    if (!mBackRequest && !mNextRequest && isDecidePressed()) {
        requestExit();
        // The hatch goes at once; the other pictures go with their menu.
        if (mpPicture) mpPicture->kill();
        // Cleared so that the destructor does not kill the same unit again.
        mpPicture = nullptr;
    }
}

void cQdUnitBootTestMenuLcdAllWhite::printTexts() {
    printColoredAt(134, 45, nSystemFont::kBlack, "ＢＥＴボタンまたはスタートボタンで");
    printColoredAt(168, 45, nSystemFont::kBlack, "前画面に戻ります");
}

// A background colour is given as well, because the text lies across the lines of the hatch.
void cQdUnitBootTestMenuLcdCrossHatch::printTexts() {
    printColoredBgAt(134, 45, nSystemFont::kWhite, nSystemFont::kBlack, "ＢＥＴボタンまたはスタートボタンで");
    printColoredBgAt(168, 45, nSystemFont::kWhite, nSystemFont::kBlack, "前画面に戻ります");
}

void cQdUnitBootTestMenuLcdColorBar::printTexts() {
    // The clock is read anew each time the texts are printed, so the shown minute keeps up.
    KxTime now;
    now.setNow();
    printAt(300, 1, "%04d/%02d/%02d %02d:%02d", now.getYear(), now.getMonth(), now.getDay(), now.getHour(),
            now.getMinute());
    printAt(306, 2, "Ver. %5.5s", "1.00");
    printAt(14, 18, "RED");
    printAt(14, 37, "GREEN");
    printAt(14, 56, "BLUE");
    printAt(14, 75, "WHITE");
    printAt(12, 3, "【ＬＣＤテスト→ＬＣＤカラーバー】");
    static const char* const kLabels[8] = {
        "０　　　　　　０１　　　　　　１", "２　　　　　　２３　　　　　　３", "４　　　　　　４５　　　　　　５",
        "６　　　　　　６７　　　　　　７", "８　　　　　　８９　　　　　　９", "Ａ　　　　　　ＡＢ　　　　　　Ｂ",
        "Ｃ　　　　　　ＣＤ　　　　　　Ｄ", "Ｅ　　　　　　ＥＦ　　　　　　Ｆ"};
    // The upper row holds the high hex digit and the lower row runs 0 to F beneath it. The first
    // label thus covers 00 to 1F and the eighth, at column 256, E0 to FF, matching the bars' alpha
    // ramp from 00 to FF.
    for (uint32_t i = 0; i < 8; ++i) printAt(32 + 32 * i, 6, "%s", kLabels[i]);
    for (uint32_t i = 0; i < 8; ++i) printAt(32 + 32 * i, 7, "０　　　　　　Ｆ０　　　　　　Ｆ");
    printAt(136, 86, "前画面に戻る：");
    printAt(150, 86, "ＢＥＴボタンまたはスタートボタン");
}

// ---- the picture unit ----

const char* const cQdUnitBootTestMenuLcdPicture::kTexturePaths[kTextures] = {
    "QD/cmn/tex/white_BM_NOMIP", "QD/cmn/tex/white_BM_NOMIP",      "QD/cmn/tex/white_BM_NOMIP",
    "QD/cmn/tex/white_BM_NOMIP", "QD/cmn/tex/crosshatch_BM_NOMIP", "QD/cmn/tex/white_AM"};

cQdUnitBootTestMenuLcdPicture::cQdUnitBootTestMenuLcdPicture() { setDrawView(1); }

cQdUnitBootTestMenuLcdPicture::~cQdUnitBootTestMenuLcdPicture() { releaseTextures(); }

void cQdUnitBootTestMenuLcdPicture::releaseTextures() {
    // Iterates by reference so that each slot is really cleared; start() and the destructor can
    // then both call this without releasing a texture twice.
    for (rTexture*& t : mTexture) {
        if (t) t->release();
        t = nullptr;
    }
}

// Not every edit made here lasts: draw() rewrites the picture number and sizes in modes 1 and 2,
// and the X and Y position in mode 2. The bar positions and intensity are read afresh in mode 0.
void cQdUnitBootTestMenuLcdPicture::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_S32, "m_iPictureNo", &m_iPictureNo);
    list->addField(this, PT_F32, "m_fPosX", &m_fPosX);
    list->addField(this, PT_F32, "m_fPosY", &m_fPosY);
    list->addField(this, PT_F32, "m_fPosZ", &m_fPosZ);
    list->addField(this, PT_F32, "m_fSizeX", &m_fSizeX);
    list->addField(this, PT_F32, "m_fSizeY", &m_fSizeY);
    list->addField(this, PT_F32, "m_fScaleX", &m_fScaleX);
    list->addField(this, PT_F32, "m_fScaleY", &m_fScaleY);
    list->addField(this, PT_F32, "m_fColorBarRPosY", &m_fColorBarRPosY);
    list->addField(this, PT_F32, "m_fColorBarGPosY", &m_fColorBarGPosY);
    list->addField(this, PT_F32, "m_fColorBarBPosY", &m_fColorBarBPosY);
    list->addField(this, PT_F32, "m_fColorBarWPosY", &m_fColorBarWPosY);
    list->addField(this, PT_U32, "m_uColorBarHdrIntensity", &m_uColorBarHdrIntensity);
}

void cQdUnitBootTestMenuLcdPicture::start() {
    // Drops the references of an earlier start before the slots are overwritten.
    releaseTextures();
    for (uint32_t i = 0; i < kTextures; ++i)
        mTexture[i] = static_cast<rTexture*>(cHvtSysUtility::loadResource(kTexturePaths[i], &rTexture::DTI));
}

namespace {

// The pictures' 2D space is centred on the viewport, y up, with half
// extents the picture scale x (960, 540): it fills the centre screen.
struct PictureSpace {
    float halfW, halfH, scaleX, scaleY;
    // Maps -halfW to 0 and +halfW to the viewport width; y() maps +halfH to 0, the top edge.
    float x(float v) const { return (v + halfW) * scaleX; }
    float y(float v) const { return (halfH - v) * scaleY; }
};

// Takes a centre and half extents. As y points up in picture space, the top edge is cy + hy. The
// corners go top left, top right, bottom left, bottom right.
void drawPictureQuad(cPrimDrawer& d, const PictureSpace& s, float cx, float cy, float hx, float hy, bool textured) {
    const float l = s.x(cx - hx), r = s.x(cx + hx), t = s.y(cy + hy), b = s.y(cy - hy);
    const PrimVertexRecord v[4] = {screenVertex(l, t, 0xFFFFFFFFu, 0, 0), screenVertex(r, t, 0xFFFFFFFFu, 1, 0),
                                   screenVertex(l, b, 0xFFFFFFFFu, 0, 1), screenVertex(r, b, 0xFFFFFFFFu, 1, 1)};
    d.drawQuad(v, textured);
}

} // namespace

void cQdUnitBootTestMenuLcdPicture::draw(cDraw* context) {
    sPrimitive* primitives = IPrimitive();
    cPrim* recorder = primitives && context ? primitives->beginPrimByMode(context, 1, this) : nullptr;
    if (!recorder) return;
    cPrimDrawer d(recorder);
    const cDrawRect& view = context->state().mTarget.mViewport;
    const float width = float(view.right - view.left), height = float(view.bottom - view.top);
    // The bars are placed directly in screen units and do not scale with the viewport: x runs from
    // 192 to 192 + 1536 = 1728, and the first bar from y 108 to 312, leaving 24 before the next at
    // 336.
    if (mMode == 0) {
        const float ys[4] = {m_fColorBarRPosY, m_fColorBarGPosY, m_fColorBarBPosY, m_fColorBarWPosY};
        const uint32_t colours[4] = {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0x00FFFFFFu};
        for (int i = 0; i < 4; ++i) {
            const float l = mColorBarLeft, r = mColorBarLeft + mColorBarWidth, t = ys[i], b = ys[i] + mColorBarHeight;
            // Both ends have the same colour and only alpha differs, 0 at the left and 255 at the
            // right, so the ramp comes from interpolating alpha.
            const uint32_t dark = colours[i], full = colours[i] | 0xFF000000u;
            PrimVertexRecord v[4] = {screenVertex(l, t, dark, 0, 0), screenVertex(r, t, full, 0, 0),
                                     screenVertex(l, b, dark, 0, 0), screenVertex(r, b, full, 0, 0)};
            // The field keeps 16 bits, so a property value of 65536 would wrap to 0.
            for (PrimVertexRecord& p : v) p.mHdrIntensity = uint16_t(m_uColorBarHdrIntensity);
            d.drawQuad(v, false);
        }
        return;
    }
    if (mMode != 1 && mMode != 2) return;
    const PictureSpace space{mPictureScale * 960.0f, mPictureScale * 540.0f, 0.0f, 0.0f};
    // Checked before the scales are worked out, since both divide by these extents.
    if (space.halfW <= 0.0f || space.halfH <= 0.0f) return;
    PictureSpace s = space;
    s.scaleX = width / (2.0f * s.halfW);
    s.scaleY = height / (2.0f * s.halfH);
    // Indexes kTexturePaths: 5 for the all-white picture, 4 for the cross hatch.
    m_iPictureNo = mMode == 1 ? 5 : 4;
    const rTexture* texture = m_iPictureNo >= 0 && m_iPictureNo < int32_t(kTextures) ? mTexture[m_iPictureNo] : nullptr;
    // A picture whose texture did not load draws its quads untextured.
    d.setTexture(texture);
    if (mMode == 1) {
        // These half extents equal those of the space, so at position 0, 0 the quad covers the
        // viewport exactly.
        m_fSizeX = mPictureScale * 960.0f;
        m_fSizeY = mPictureScale * 540.0f;
        drawPictureQuad(d, s, m_fPosX, m_fPosY, m_fSizeX, m_fSizeY, texture != nullptr);
        return;
    }
    // Cells are 40 units wide before scaling, and mPictureScale cancels out against the space: in
    // a 1920 by 1080 viewport a cell is 40 pixels. The 50 columns have centres from 980 to -980
    // and the 29 rows from 560 to -560, so the grid reaches one cell past each edge.
    const float half = mPictureScale * 20.0f;
    for (int j = 0; j < 29; ++j)
        for (int i = 0; i < 50; ++i) {
            m_fPosX = mPictureScale * (980.0f - 40.0f * float(i));
            m_fPosY = mPictureScale * (560.0f - 40.0f * float(j));
            m_fSizeX = m_fSizeY = half;
            drawPictureQuad(d, s, m_fPosX, m_fPosY, half, half, texture != nullptr);
        }
}
