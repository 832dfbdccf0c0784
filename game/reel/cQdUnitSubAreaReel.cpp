/*
 * Runs one station's reel game and keeps what must survive a restart in a byte record. A new or a
 * stored record goes through the same constructor; start then fills the window with units, prepare
 * sets up the fever scene, runMain steps the round frame by frame and cleanup takes it all down.
 * Reel rows, scroll amounts and cell sizes are the state from which layoutReelPictures places the
 * pictures. mainHook refreshes m_bBlocked, which halts runMain and is what isStationBlocked
 * reports to the station's other reel units.
 */
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/reel/cQdUnitReelFade.h"

#include "engine/app/sArea.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/reel/cQdUnitGuiReelBase.h"
#include "game/reel/cQdUnitGuiReelChanceNavi.h"
#include "game/reel/cQdUnitMobReel.h"
#include "game/reel/cQdUnitModelReelDokan.h"
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"
#include "game/reel/qdUnitReelPicture.h"
#include "game/reel/reach/cQdUnitFireRchManager.h"
#include "game/reel/reach/cQdUnitPropeRchManager.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdUnitMainBgManager.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cQdUnitSubAreaReel, cQdUnitSubAreaBase)

using namespace nQdMainArea;

// Indexed by reel and then by row. The layout reads consecutive rows through wrapRow, so the last
// row is followed by row 0.
const int8_t cQdUnitSubAreaReel::kStrip[kReels][kStripRows] = {
    {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 12, 0, 12, 0, 11},
    {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 11, 0, 12, 0, 10},
    {0, 11, 0, 12, 0, 9, 0, 8, 0, 7, 0, 6, 0, 5, 0, 4, 0, 3, 0, 2, 0, 1, 0, 12},
};

namespace {

// The state record's fields by offset, little-endian.
namespace rec {
// Records are written and read back through these same offsets, so moving one changes the meaning
// of records already stored. kBonus holds one 16-bit value per reel: three of them fill 36 to 41,
// and kJpSide follows at 42.
constexpr uint32_t kStop = 0, kFlow = 4, kLine = 8, kFlags = 12, kQBlockKind = 16, kCoins = 20, kEggKind = 24,
                   kBonusSub = 28, kShift = 32, kBonus = 36, kJpSide = 42, kExtra = 43, kSymbol = 44, kChance = 45;
constexpr uint32_t kFeverBit = 1u << 6;
constexpr uint32_t kRestoredBits = 0x3Fu;   // bits 0-5 come back; 6 follows the sub-area's code
} // namespace rec

template <class T>
void put(uint8_t* p, T v) {
    // Copying the bytes lets a value sit at any offset without an unaligned access.
    std::memcpy(p, &v, sizeof v);
}
template <class T>
T get(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A stored row of any value indexes the strips only after it wraps into them.
int32_t wrapRow(int32_t v) {
    const int32_t n = cQdUnitSubAreaReel::kStripRows;
    // The remainder of a negative number is negative in C++, hence the second step. With 24 rows,
    // -1 gives 23 and 25 gives 1.
    return ((v % n) + n) % n;
}

constexpr const char* kStationHeading[4] = {"レンジル", "青ペルクウィット", "ブレム", "黄ペルクウィット"};

} // namespace

// ---- construction and the state record ----

cQdUnitSubAreaReel::cQdUnitSubAreaReel(int32_t station, const uint8_t* state)
    : cQdUnitSubAreaBase(station), m_iStationNo(station) {
    setDrawView(stationBitMask(station));
    std::memcpy(m_State, state, kStateSize);
    for (int32_t r = 0; r < kReels; ++r) {
        // The byte is read as signed, so 0xFF means row -1 and wraps to the last row of the strip.
        const int32_t row = wrapRow(int8_t(state[rec::kStop + r]));
        // Current, target and initial row start out equal, so a restored window shows the stored
        // stop.
        m_iReelPos[r] = m_iStopPos[r] = m_iReelPosInit[r] = row;
    }
    // A record is stored only as a new game or a decided round; any other
    // flow starts afresh.
    m_iFlowNo = get<int32_t>(state + rec::kFlow);
    if (m_iFlowNo != kFlowNew && m_iFlowNo != kFlowClose) m_iFlowNo = kFlowNew;
    m_iLineSetting = get<int32_t>(state + rec::kLine);
    const uint32_t flags = get<uint32_t>(state + rec::kFlags);
    m_bHitLine = flags & 1u ? 1 : 0;
    m_bHitLine2 = flags & 2u ? 1 : 0;
    m_bHitLine3 = flags & 4u ? 1 : 0;
    m_bHitLine4 = flags & 8u ? 1 : 0;
    m_bQBlockWin = (flags & 16u) != 0;
    m_bEggWin = (flags & 32u) != 0;
    m_iQBlockKind = get<int32_t>(state + rec::kQBlockKind);
    m_uCoinNum = get<uint16_t>(state + rec::kCoins);
    m_iEggKind = get<int32_t>(state + rec::kEggKind);
    m_iBonusSub = get<int32_t>(state + rec::kBonusSub);
    for (int32_t r = 0; r < kReels; ++r) {
        m_iReelShift[r] = int8_t(state[rec::kShift + r]);
        m_iBonusValue[r] = get<uint16_t>(state + rec::kBonus + 2 * r);
    }
    m_iJpSide = int8_t(state[rec::kJpSide]);
    m_iExtraKind = int8_t(state[rec::kExtra]);
    m_iSymbolKind = int8_t(state[rec::kSymbol]);
    m_bChanceWon = state[rec::kChance];
    // The award's pay steps count only in a decided round's record.
    m_uPaidSteps = m_iFlowNo == kFlowClose ? state[kPaidStepsByte] : 0;
    // A decided round comes back as one whose award has been reached.
    mResultShown = m_iFlowNo == kFlowClose ? 1 : 0;
    for (float& v : m_fPulseScale) v = 1.0f;
    // Puts the wrapped rows and the corrected flow back into the record, so that a save before the
    // first round matches the fields in use.
    packResume();
    m_UnitList.setCapacity(16);
    m_iMoveLine = 12 + station;
    m_iMoveLine2 = 21 + station;
}

cQdUnitSubAreaReel::~cQdUnitSubAreaReel() { m_UnitList.setLength(0); }

cQdUnitSubAreaReel* cQdUnitSubAreaReel::create(int32_t station) {
    // A fresh game is written as a record too, which leaves the constructor as the one place that
    // turns bytes into fields. What is not set below stays zero.
    uint8_t state[kStateSize] = {};
    for (int32_t r = 0; r < kReels; ++r) state[rec::kStop + r] = uint8_t(gRandom.next() % kStripRows);
    put<int32_t>(state + rec::kFlow, kFlowNew);
    put<int32_t>(state + rec::kLine, -1);
    put<int32_t>(state + rec::kQBlockKind, -1);
    put<int32_t>(state + rec::kEggKind, -1);
    put<int32_t>(state + rec::kBonusSub, -1);
    return new cQdUnitSubAreaReel(station, state);
}

// A null state gives no object; otherwise kStateSize bytes have to be readable there, since the
// constructor copies that many.
cQdUnitSubAreaReel* cQdUnitSubAreaReel::createFromState(int32_t station, const uint8_t* state) {
    return state ? new cQdUnitSubAreaReel(station, state) : nullptr;
}

// The reserved bytes and flag bits 7-31 stay as the record brought them.
void cQdUnitSubAreaReel::packResume() {
    for (int32_t r = 0; r < kReels; ++r) m_State[rec::kStop + r] = uint8_t(int8_t(m_iStopPos[r]));
    put<int32_t>(m_State + rec::kFlow, m_iFlowNo);
    put<int32_t>(m_State + rec::kLine, m_iLineSetting);
    m_State[kPaidStepsByte] = m_uPaidSteps;
    // The known bits are cleared before they are set again, or a flag that has dropped since the
    // last pack would stay in the record. A first-line hit with an egg win gives 1 + 32 = 33.
    uint32_t flags = get<uint32_t>(m_State + rec::kFlags) & ~(rec::kRestoredBits | rec::kFeverBit);
    flags |= (m_bHitLine ? 1u : 0u) | (m_bHitLine2 ? 2u : 0u) | (m_bHitLine3 ? 4u : 0u) | (m_bHitLine4 ? 8u : 0u) |
             (m_bQBlockWin ? 16u : 0u) | (m_bEggWin ? 32u : 0u) | (m_bVariant ? rec::kFeverBit : 0u);
    put<uint32_t>(m_State + rec::kFlags, flags);
    put<int32_t>(m_State + rec::kQBlockKind, m_iQBlockKind);
    // The record has 16 bits for the count, so only the low 16 bits of m_uCoinNum are kept.
    put<uint16_t>(m_State + rec::kCoins, uint16_t(m_uCoinNum));
    put<int32_t>(m_State + rec::kEggKind, m_iEggKind);
    put<int32_t>(m_State + rec::kBonusSub, m_iBonusSub);
    for (int32_t r = 0; r < kReels; ++r) {
        m_State[rec::kShift + r] = uint8_t(int8_t(m_iReelShift[r]));
        put<uint16_t>(m_State + rec::kBonus + 2 * r, uint16_t(m_iBonusValue[r]));
    }
    m_State[rec::kJpSide] = uint8_t(int8_t(m_iJpSide));
    m_State[rec::kExtra] = uint8_t(int8_t(m_iExtraKind));
    m_State[rec::kSymbol] = uint8_t(int8_t(m_iSymbolKind));
    m_State[rec::kChance] = m_bChanceWon;
}

// Hands out the record as packResume last left it: a field changed since then is not in it. The
// target needs room for kStateSize bytes.
void cQdUnitSubAreaReel::saveState(uint8_t* bytes) { std::memcpy(bytes, m_State, kStateSize); }

// Passes on -1, 0, 1 and 10 and turns any other stored value into 10, so 5 comes back as 10. An
// index that names no reel gives 0.
int32_t cQdUnitSubAreaReel::usableReelShift(int32_t i) const {
    if (i < 0 || i >= kReels) return 0;
    const int32_t v = m_iReelShift[i];
    // Out of range it names no row: no bonus picture is looked up.
    return (v >= -1 && v <= 1) || v == 10 ? v : 10;
}

// ---- the station's sub-area ----

cQdUnitSubAreaBase* cQdUnitSubAreaReel::stationSubArea(int32_t station) {
    const sArea* areas = IArea();
    const uint32_t depth = areas ? areas->getDepth() : 0;
    // The area on top of the stack is the one asked. An empty stack, another kind of area or a
    // station out of range all end in null.
    const cQdAreaBase* area = depth ? kxCast<cQdAreaBase>(areas->getArea(depth - 1)) : nullptr;
    return area && station >= 0 && station < int32_t(cQdAreaBase::kStations) ? area->mSubArea[station] : nullptr;
}

bool cQdUnitSubAreaReel::isStationBlocked(int32_t station) {
    const auto* reel = kxCast<cQdUnitSubAreaReel>(stationSubArea(station));
    // A station whose current sub-area is not a reel game counts as free.
    return reel && reel->m_bBlocked;
}

// ---- the debug page ----

void cQdUnitSubAreaReel::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    auto group = [&](const char* name) { list->addMarker(PT_GROUP, name); };
    auto end = [&] { list->addMarker(PT_GROUPEND, nullptr); };
    list->addMarker(PT_PAGEBEGIN, "REEL INFO");
    group("offset pos");
    list->addField(this, PT_F32, "m_fOffsetX", &m_fOffsetX);
    list->addField(this, PT_F32, "m_fOffsetY", &m_fOffsetY);
    list->addField(this, PT_F32, "m_fSizeX", &m_fSizeX);
    list->addField(this, PT_F32, "m_fSizeY", &m_fSizeY);
    end();
    group("bet start");
    list->addField(this, PT_S32, "m_iBetLineNum", &m_iBetLineNum);
    end();
    if (mStation >= 0 && mStation < 4) {
        group(kStationHeading[mStation]);
        end();
    }
    group("リールアクション(ローカルデバッグ設定)");
    list->addField(this, PT_S32, "ライン設定", &m_iLineSetting);
    list->addField(this, PT_BOOL, "リーチ設定有効", &m_bReachEnable);
    list->addField(this, PT_S32, "リーチ種別", &m_iReachKind);
    list->addField(this, PT_BOOL, "アタリ設定有効", &m_bHitEnable);
    list->addField(this, PT_S32, "アタリ種別", &m_iHitKind);
    list->addField(this, PT_BOOL, "復活アタリ有効", &m_bReviveHitEnable);
    list->addField(this, PT_S32, "復活種別", &m_iReviveKind);
    list->addField(this, PT_BOOL, "再抽選アタリ有効", &m_bRedrawHitEnable);
    list->addField(this, PT_S32, "再抽選種別", &m_iRedrawKind);
    end();
    group("予告");
    list->addField(this, PT_S32, "予告種別", &m_iNoticeKind);
    end();
    group("絵柄抽選");
    list->addField(this, PT_S32, "絵柄種別", &m_iSymbolKind);
    end();
    group("？ブロック");
    list->addField(this, PT_BOOL, "当選有効", &m_bQBlockWin);
    list->addField(this, PT_S32, "？ブロック種別", &m_iQBlockKind);
    list->addField(this, PT_U32, "コイン枚数", &m_uCoinNum);
    end();
    group("たまご");
    list->addField(this, PT_BOOL, "当選有効", &m_bEggWin);
    list->addField(this, PT_S32, "たまご種別", &m_iEggKind);
    end();
    group("制御");
    list->addField(this, PT_U32, "m_uStopCount", &m_uStopCount);
    end();
    group("フロー番号");
    list->addField(this, PT_S32, "フロー番号", &m_iFlowNo);
    end();
    list->addMarker(PT_PAGEEND, nullptr);
}

// ---- start: the reel window and its units ----

template <class T>
T* cQdUnitSubAreaReel::adopt(T* unit) {
    if (!unit) return nullptr;
    unit->setDrawView(getDrawView());
    // A unit the sub-area refuses is deleted here and null is returned. The members filled from
    // adopt are therefore null or a unit that was accepted, and their users test for null.
    if (!addUnit(unit, uint32_t(m_iMoveLine))) {
        delete unit;
        return nullptr;
    }
    return unit;
}

void cQdUnitSubAreaReel::start() {
    const uint32_t s = uint32_t(mStation);
    cQdAreaMain* main = cQdAreaMain::getCurrent();
    cQdUnitMainBgManager* bg = main ? main->mpBgManager : nullptr;
    if (bg) {
        if (m_iVariant == 1) bg->showStationFeverBg(s);
        else bg->showStationReelBg(s);
    }

    m_fSizeX = m_fScale * 152.0f;
    m_fSizeY = m_fScale * 144.0f;
    m_fCellScaleX = m_fCellScaleY = 1.0f;
    for (int32_t j = 0; j < kRows; ++j)
        for (int32_t r = 0; r < kReels; ++r) {
            auto* pic = new qdUnitReelPicture(mStation);
            if (!pic) continue;
            // The middle reel and row 2 are each raised by one, so the picture where they meet
            // gets 0x6012 and the others 0x6010 or 0x6011.
            pic->m_iGuiPriority = 0x6010 + (r == 1 ? 1 : 0) + (j == 2 ? 1 : 0);
            pic->m_iPictureNo = kStrip[r][j];
            m_pReelPic[j][r] = adopt(pic);
        }
    for (int32_t r = 0; r < kReels; ++r) {
        // Half a cell of scroll is the resting position: the first and the last row then each show
        // half a picture.
        m_fReelScroll[r] = m_fSizeY * m_fCellScaleY * 0.5f;
        m_bReelRun[r] = m_bSpinning[r] = m_bStopApproach[r] = 0;
        m_iReelDelay[r] = 0;
    }
    const bool left = mStation == 0 || mStation == 2;
    // Stations 0 and 2 have their window to the left of the origin, the others to the right.
    m_fOffsetX = m_fScale * (left ? -732.0f : 228.0f);
    m_fOffsetY = m_fScale * -201.0f;
    for (qdUnitReelPicture*& extra : m_pReelPicExtra) {
        auto* pic = new qdUnitReelPicture(mStation);
        if (!pic) continue;
        pic->m_iGuiPriority = 0x6010;
        pic->m_iPictureNo = 12;
        pic->m_fSizeX = m_fSizeX;
        pic->m_fSizeY = m_fSizeY;
        pic->m_fScaleX = pic->m_fScaleY = 0.5f;
        pic->startAlphaMove(3, 1.0f, 0.0f);
        extra = adopt(pic);
    }

    if ((m_pBetLineGui = adopt(new cQdUnitGuiBetLine))) {
        m_pBetLineGui->mPriority = 0x6005;
        m_pBetLineGui->setFlagBit14(true);
    }
    if ((m_pChanceGui = adopt(new cQdUnitGuiReelChance))) {
        m_pChanceGui->mPriority = 0x6110;
        m_pChanceGui->setFlagBit14(true);
    }
    if ((m_pChanceLRGui = adopt(new cQdUnitGuiReelChanceLR(mStation)))) {
        m_pChanceLRGui->mPriority = 0x6050;
        m_pChanceLRGui->setFlagBit14(true);
    }
    m_pChanceNaviGui = adopt(new cQdUnitGuiReelChanceNavi(mStation));
    for (cQdUnitGuiReelObj*& obj : m_pReelObjGui)
        if ((obj = adopt(new cQdUnitGuiReelObj(mStation)))) obj->mPriority = 0x6100;
    m_pDokan = adopt(new cQdUnitModelReelDokan);
    if ((m_pPlayer = newReelPlayer(mStation))) {
        m_pPlayer->setDrawView(getDrawView());
        // Without a place on the line the player is dropped and the game goes on without one; the
        // mobs below are handled the same way.
        if (!addUnit(m_pPlayer, uint32_t(12 + mStation))) {
            delete m_pPlayer;
            m_pPlayer = nullptr;
        }
    }
    newReelMobs(mStation, m_pMob);
    for (cUnit*& mob : m_pMob) {
        if (!mob) continue;
        mob->setDrawView(getDrawView());
        if (!addUnit(mob, uint32_t(12 + mStation))) {
            delete mob;
            mob = nullptr;
        }
    }
    m_pReelFade = adopt(new cQdUnitReelFade(mStation));
    if ((m_pWindowGui = adopt(new cUnitGuiEx))) {
        cResource* r = cHvtSysUtility::loadResource(kWindowLayout, &rGUI::DTI);
        m_pWindowGui->setResource(kxCast<rGUI>(r));
        if (r) r->release();
        m_pWindowGui->mPriority = 0x6020;
        m_pWindowGui->setPlay(1);
    }
    m_pFeverInfoGui = adopt(new cQdUnitGuiReelFeverInfo(mStation));
    m_pEnemyRouletteGui = adopt(new cQdUnitGuiReelEnemyRoulette(mStation));

    m_iBetLineNum = 0;
    // The sizes, scroll amounts and offsets set above have to be final by now, since the pictures
    // get their places from them.
    layoutReelPictures();

    // Without a background manager the camera is kept as zero.
    const uCamera* cam = bg && s < cQdUnitMainBgManager::kStations ? bg->mpStationCamera[s] : nullptr;
    if (cam) {
        m_vCameraPos = {cam->mCameraPos.x, cam->mCameraPos.y, cam->mCameraPos.z, 0.0f};
        m_vCameraTarget = {cam->mTargetPos.x, cam->mTargetPos.y, cam->mTargetPos.z, 0.0f};
        m_fCameraView = bg->mpStationCamera[s]->mViewHeight;
    }

    if (m_iVariant == 1) {
        m_bVariant = 1;
        // Only a new round opens with the fever title. A restored decided round keeps its close
        // flow.
        if (m_iFlowNo == kFlowNew) m_iFlowNo = kFlowFeverTitle;
    } else {
        m_bVariant = 0;
        if (m_pFeverInfoGui) m_pFeverInfoGui->setFlagBit14(false);
    }
    publishRoundState();

    cQdBackupDataSatellite* sat = satRecord();
    const bool inPlay = sat && s < 4 && sat->inPlay(s) != 0;
    if (cQdUnitSatelliteManager* m = mgr(s)) {
        int32_t mode;
        // A decided round gives 7, or in fever 9, or 10 when the stored level is 5. Any other flow
        // gives 5 while the station is not in play, else 8 in fever and 6 in the normal game.
        if (m_iFlowNo == kFlowClose) mode = m_bVariant ? (sat && sat->mPayoutShow[s & 3][6] == 5 ? 10 : 9) : 7;
        else mode = !inPlay ? 5 : (m_bVariant ? 8 : 6);
        m->setPhaseKind(mode);
    }
    if (cQdUnitSound* snd = sound(); snd && s < 4) {
        // The fever layer needs a station in play as well; a fever game without one asks for the
        // normal layer. The choice is remembered because cleanup must take back the same demand.
        mRaisedLayer = m_iVariant == 1 && inPlay ? kLayerFever : kLayerNormal;
        snd->raiseLayerDemand(s, mRaisedLayer);
    }
}

// ---- the phases ----

cQdUnitSubAreaReel::FeverScene cQdUnitSubAreaReel::feverSceneOf(int32_t flow, int32_t pattern, int32_t level) {
    FeverScene scene;
    const bool stored = flow == kFlowClose;
    if (!stored && flow != kFlowFeverTitle && flow != kFlowNew) return scene;
    // The two readings differ: a decided round takes a form only at level 4, any other from level
    // 4 up. The enemy test below turns likewise, so at level 5 a decided round has neither, while
    // a new one has both.
    if (stored ? level == 4 : level >= 4) {
        switch (pattern) {
        case 1: case 4: case 6: case 9: case 11: case 14: scene.form = FORM_POWERED; break;
        case 0: case 3: case 5: case 8: case 10: case 13: scene.form = FORM_KEEP; break;
        default: scene.form = FORM_STAR; break;
        }
    }
    if (stored ? level <= 4 : level >= 1) {
        // Patterns go to the enemies in blocks of five: up to 4, 5 to 9, and 10 upward. Only the
        // first block uses action 5.
        scene.enemyMob = pattern <= 4 ? kMobGrumb : pattern <= 9 ? kMobDulkes : kMobDraxuJr;
        scene.enemyAction = pattern <= 4 ? 5 : 2;
    }
    return scene;
}

void cQdUnitSubAreaReel::setBetVariables() {
    if (!m_pBetLineGui) return;
    m_pBetLineGui->setVariable(1, cQdAreaMain::maxBet() == 5 ? 7 : 0);
    m_pBetLineGui->setVariable(2, 1);
}

void cQdUnitSubAreaReel::prepare() {
    const uint32_t s = uint32_t(mStation);
    if (cQdUnitSatelliteManager* m = mgr(s)) {
        QdStationPlayRecord& p = m->mPlayRecord;
        p.mActive = 1;
        p.mCounter = m_iVariant == 1 ? 10 : 0;
        p.mByte = 0;
        p.mTimer = 0.0f;
    }
    if (m_iVariant == 1) {
        const cQdBackupDataSatellite* sat = satRecord();
        if (sat && s < 4) {
            int32_t pattern;
            // The row is copied as bytes: its first four hold the pattern, and byte 6 is the level
            // passed on below.
            std::memcpy(&pattern, sat->mPayoutShow[s], 4);
            const FeverScene scene = feverSceneOf(m_iFlowNo, pattern, sat->mPayoutShow[s][6]);
            if (m_pPlayer && scene.form == FORM_POWERED) m_pPlayer->setFormPowered();
            if (m_pPlayer && scene.form == FORM_STAR) m_pPlayer->setFormStar();
            // A scene without an enemy is told by a negative index, which must not reach the
            // array. The slot itself can be null too, if the mob found no place in start.
            if (scene.enemyMob >= 0)
                if (auto* enemy = static_cast<cQdUnitMobReelBase*>(m_pMob[scene.enemyMob])) enemy->request(scene.enemyAction);
        }
    }
    setBetVariables();
    if (m_pBetLineGui) m_pBetLineGui->setPlay(1);
    setState(&cQdUnitSubAreaReel::stateReady, "準備完了");
}

void cQdUnitSubAreaReel::endTelop() {
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    if (!m) return;
    m->mPlayRecord.mActive = 0;
    if (m->mTelop) m->mTelop->clear();
}

void cQdUnitSubAreaReel::runMain() {
    // A finish request is served before the start steps, the pause and the block, so a halted game
    // can still end.
    if (mFinishRequest) {
        endTelop();
        setState(&cQdUnitSubAreaReel::stateMainEnd, "メイン処理終了");
        return;
    }
    pruneUnits(m_UnitList);
    // Spreads the start over three calls: the second sets the bet line's variables and the third
    // clears variable 2 again. That third call already goes on into the round, since the step is 3
    // by the test below. Pause and block do not hold these steps back.
    switch (m_iStartStep) {
    case 0: m_iStartStep = 1; break;
    case 1:
        setBetVariables();
        m_iStartStep = 2;
        break;
    case 2:
        if (m_pBetLineGui) m_pBetLineGui->setVariable(2, 0);
        m_iStartStep = 3;
        break;
    default: break;
    }
    if (m_iStartStep < 3 || m_bPause || m_bBlocked) return;
    publishRoundState();
    updateFlow();
    updateWindow();
    updateSymbolPulse();
    updateCameraMove();
    // The layout runs before stepReels, so what the reels move in this call reaches the pictures
    // at the next layout.
    layoutReelPictures();
    stepReels();
    // Published again because updateFlow may have changed the flow number since the first call.
    publishRoundState();
}

void cQdUnitSubAreaReel::layoutReelPictures() {
    for (int32_t r = 0; r < kReels; ++r) {
        const float scroll = m_fReelScroll[r];
        // Each reel is one cell width plus a gap of 24 further along. At scale 1 the third reel of
        // a left-hand station stands at 48 + 304 - 732 = -380.
        const float x = 24.0f * float(r) * m_fScale + float(r) * m_fSizeX * m_fCellScaleX + m_fOffsetX;
        for (int32_t j = 0; j < kRows; ++j) {
            qdUnitReelPicture* pic = m_pReelPic[j][r];
            if (!pic) continue;
            pic->m_fPosX = x;
            pic->m_fSizeX = m_fSizeX;
            if (j == 0) {
                pic->m_iDrawPosType = 1;
                pic->m_fSizeY = scroll / m_fCellScaleY;
                pic->m_fPosY = m_fOffsetY + m_fSizeY * m_fCellScaleY;
            } else {
                pic->m_iDrawPosType = j == kRows - 1 ? 2 : 0;
                // The first and last rows share one cell height between them, which keeps the
                // window's total height constant. With a cell of 144, unit cell scale and a scroll
                // of 36, the first row is 36 high and the last 108.
                pic->m_fSizeY = j == kRows - 1 ? m_fSizeY - scroll / m_fCellScaleY : m_fSizeY;
                pic->m_fPosY = m_fCellScaleY * m_fSizeY * float(j) + m_fOffsetY + scroll;
            }
            pic->m_iPictureNo = kStrip[r][wrapRow(m_iReelPos[r] + j)];
        }
    }
}

void cQdUnitSubAreaReel::wipeCloseHook() {
    const cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    m_bBlocked = m && m->isPlayBlocked() ? 1 : 0;
    if (m_iFlowNo != 166 && m_iFlowNo != 137) return;
    cQdUnitStTimer* t = m ? m->mTimer : nullptr;
    if (!t) return;
    // In these two flows the timer follows the block. Only the pause value 1 is lifted again, so a
    // timer paused with another value stays paused.
    if (m_bBlocked && !t->mPaused) t->mPaused = 1;
    else if (!m_bBlocked && t->mPaused == 1) t->mPaused = 0;
}

void cQdUnitSubAreaReel::mainHook() {
    // Comes before the leave test, so the block flag is kept up to date even after the game was
    // aborted.
    wipeCloseHook();
    if (!mLeaveRequest || m_bAborted) return;
    // The leave request may stay raised over several frames; this flag makes the shutdown below
    // happen once.
    m_bAborted = 1;
    endTelop();
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    if (m_bCockpitClosed && m && m->mCockpit) {
        m->mCockpit->startOpen();
        m_bCockpitClosed = 0;
    }
    setState(&cQdUnitSubAreaReel::stateMainEnd, "メイン処理終了");
}

bool cQdUnitSubAreaReel::canRun() {
    const cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    // Without a satellite manager nothing can block the station, so the game may run.
    return !m || !m->isPlayBlocked();
}

void cQdUnitSubAreaReel::sync() {
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    if (m_bReqParty) {
        // The flag is dropped before the manager is tested, so a request is used up even when
        // there is no manager to take it.
        m_bReqParty = 0;
        if (m) m->registerParty();
    }
    if (m_bReqJp0) {
        m_bReqJp0 = 0;
        if (m) m->registerJp(0);
    }
    if (m_bReqJp1) {
        m_bReqJp1 = 0;
        if (m) m->registerJp(1);
    }
}

void cQdUnitSubAreaReel::setRoundReadyBytes() {
    cQdBackupDataSatellite* sat = satRecord();
    if (!sat || mStation < 0 || mStation >= 4) return;
    const uint32_t s = uint32_t(mStation);
    sat->mCreditOpen[s] = sat->mFlagA[s] = sat->mFlagB[s] = sat->mFlagD[s] = 1;
    const cQdAreaMain* main = cQdAreaMain::getCurrent();
    bool any = false;
    if (main)
        for (uint8_t e : main->mStationExclusion) any |= e != 0;
    // any can be true only with main set, so main is not null where it is read here. With station
    // 2 excluded, station 2 itself stops at this line, while station 0 goes on unless it is
    // blocked.
    if (any && (main->mStationExclusion[s] || blocked(s))) return;
    sat->mFlagC[s][0] = sat->mFlagC[s][1] = 1;
}

void cQdUnitSubAreaReel::cleanup() {
    const uint32_t s = uint32_t(mStation);
    cQdUnitSatelliteManager* m = mgr(s);
    setRoundReadyBytes();
    if (m && !m->isTestRunning()) {
        m->setStartLamp(0);
        m->setBetLamp(0);
    }
    if (m && m->mNotice) m->mNotice->closeNotice(true);

    auto killUnit = [](auto*& u) {
        if (u) u->kill();
        // Cleared at once, so that no later code reaches a unit that has been told to end.
        u = nullptr;
    };
    for (auto& row : m_pReelPic)
        for (qdUnitReelPicture*& p : row) killUnit(p);
    for (qdUnitReelPicture*& p : m_pReelPicExtra) killUnit(p);
    for (cQdUnitGuiReelObj*& o : m_pReelObjGui) killUnit(o);
    killUnit(m_pBetLineGui);
    killUnit(m_pChanceGui);
    killUnit(m_pChanceLRGui);
    killUnit(m_pChanceNaviGui);
    killUnit(m_pFeverInfoGui);
    killUnit(m_pEnemyRouletteGui);
    killUnit(m_pDokan);
    killUnit(m_pPlayer);
    for (cUnit*& mob : m_pMob) killUnit(mob);
    killUnit(m_pReelFade);
    killUnit(m_pWindowGui);
    // The reach managers are only tracked: they go with the game. The ice
    // chance's units are owned and go with the sub-area's list.
    killHeld(m_pFireRch);
    killHeld(m_pPropeRch);
    m_pIceReel = nullptr;
    m_pIceInstruction = nullptr;
    m_pIceCount = nullptr;
    m_pIceEffect = nullptr;
    for (cUnitGuiEx*& w : m_pIceWindow) w = nullptr;

    if (m && m->mCockpit) m->mCockpit->setFlagBit14(true);
    // The timer is stopped only if this game has it running, which leaves one started elsewhere
    // alone.
    if (m_bTimerRunning && m && m->mTimer) m->mTimer->stop();
    m_bTimerRunning = 0;
    // Keeps runMain from stepping the round now that its units are gone.
    m_bPause = 1;
    setState(&cQdUnitSubAreaReel::stateFinish, "後始末完了");

    if (cQdUnitSound* snd = sound(); snd && s < 4) {
        if (snd->mAccent[s] > 0) {
            snd->lowerStationLevel(s);
            snd->cutStationAccent(s);
        }
        // The layer that start asked for, whichever form the game has now.
        if (mRaisedLayer != 0xFFFFFFFFu) snd->lowerLayerDemand(s, mRaisedLayer);
        // Marks the demand as taken back, so that another cleanup does not lower the layer twice.
        mRaisedLayer = 0xFFFFFFFFu;
    }
    if (m && m->mControlPanel) m->mControlPanel->endPrompt();
}

// ---- the round's status ----

int32_t cQdUnitSubAreaReel::getStatus() const {
    // Idle and new are tested first and report idle whatever their numbers; of the rest, flow 148
    // and up counts as finished and anything lower as busy.
    if (m_iFlowNo == kFlowIdle || m_iFlowNo == kFlowNew) return cQdAreaMain::kReelIdle;
    return m_iFlowNo >= 148 ? cQdAreaMain::kReelFinished : cQdAreaMain::kReelBusy;
}

void cQdUnitSubAreaReel::publishRoundState() {
    cQdAreaMain* main = cQdAreaMain::getCurrent();
    if (main && mStation >= 0 && mStation < 4) main->mReelStatus[mStation] = getStatus();
}

bool cQdUnitSubAreaReel::requestJoin(int32_t joinValue) {
    // A join is taken only from the idle flow. Since the flow is switched to join below, a second
    // request is refused until the game is idle again.
    if (m_iFlowNo != kFlowIdle) return false;
    m_bJoinReq = 1;
    setFlow(kFlowJoin);
    m_fAwardTime = 0.0f;
    // Any nonzero join value becomes mode 2 and zero becomes mode 1.
    m_iJoinMode = joinValue ? 2 : 1;
    return true;
}
