#include "game/reel/cQdUnitSubAreaReel.h"

#include "engine/collision/KxRandom.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(cQdUnitSubAreaReel, cQdUnitSubAreaBase)

namespace {

// The state record: stop targets at 0-2, the flow at 4, flag bits at 12
// (bit 6 the fever form, written from the running game only).
constexpr uint32_t kFlowAt = 4, kLineAt = 8, kFlagsAt = 12, kBlockKindAt = 16, kEggKindAt = 24, kBonusSubAt = 28;
constexpr uint32_t kFeverBit = 0x40;

void putS32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
int32_t getS32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The station's music: layer 0 in the normal game, layer 2 in the fever one.
constexpr uint32_t kNormalLayer = 0, kFeverLayer = 2;

} // namespace

cQdUnitSubAreaReel::cQdUnitSubAreaReel(int32_t station, const uint8_t* state) : cQdUnitSubAreaBase(station) {
    setDrawView(stationBitMask(station));
    std::memcpy(m_State, state, kStateSize);
    for (uint32_t r = 0; r < 3; ++r) m_iReelPos[r] = int8_t(m_State[r]);
    m_iFlowNo = getS32(m_State + kFlowAt);
    packResume();
}

cQdUnitSubAreaReel* cQdUnitSubAreaReel::create(int32_t station) {
    uint8_t state[kStateSize] = {};
    for (uint32_t r = 0; r < 3; ++r) state[r] = uint8_t(gRandom.next() % 24);
    putS32(state + kFlowAt, kFlowNew);
    putS32(state + kLineAt, -1);
    putS32(state + kBlockKindAt, -1);
    putS32(state + kEggKindAt, -1);
    putS32(state + kBonusSubAt, -1);
    return new cQdUnitSubAreaReel(station, state);
}

cQdUnitSubAreaReel* cQdUnitSubAreaReel::createFromState(int32_t station, const uint8_t* state) {
    return state ? new cQdUnitSubAreaReel(station, state) : nullptr;
}

void cQdUnitSubAreaReel::start() {
    m_bVariant = m_iVariant == 1 ? 1 : 0;
    publish();
    if (cQdUnitSound* snd = nQdMainArea::sound(); snd && mStation >= 0 && mStation < 4) {
        cQdBackupDataSatellite* sat = nQdMainArea::satRecord();
        const bool inPlay = sat && sat->inPlay(uint32_t(mStation));
        snd->raiseLayerDemand(uint32_t(mStation), m_iVariant == 1 && inPlay ? kFeverLayer : kNormalLayer);
    }
}

void cQdUnitSubAreaReel::cleanup() {
    if (cQdUnitSound* snd = nQdMainArea::sound(); snd && mStation >= 0 && mStation < 4)
        snd->lowerLayerDemand(uint32_t(mStation), m_iVariant == 1 ? kFeverLayer : kNormalLayer);
    cQdUnitSubAreaBase::cleanup();
}

void cQdUnitSubAreaReel::packResume() {
    for (uint32_t r = 0; r < 3; ++r) m_State[r] = uint8_t(int8_t(m_iReelPos[r]));
    putS32(m_State + kFlowAt, m_iFlowNo);
    uint32_t flags;
    std::memcpy(&flags, m_State + kFlagsAt, 4);
    flags = m_bVariant ? (flags | kFeverBit) : (flags & ~kFeverBit);
    std::memcpy(m_State + kFlagsAt, &flags, 4);
}

void cQdUnitSubAreaReel::saveState(uint8_t* bytes) { std::memcpy(bytes, m_State, kStateSize); }

bool cQdUnitSubAreaReel::canRun() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    const cQdUnitSatelliteManager* m = sys && mStation >= 0 && mStation < 4 ? sys->mpSatelliteManager[mStation] : nullptr;
    return !m || !m->isPlayBlocked();
}

int32_t cQdUnitSubAreaReel::getStatus() const {
    if (m_iFlowNo == kFlowIdle || m_iFlowNo == kFlowNew) return -1;
    return m_iFlowNo >= 148 ? 148 : cQdAreaMain::kReelBusy;
}

void cQdUnitSubAreaReel::publish() {
    cQdAreaMain* main = cQdAreaMain::getCurrent();
    if (main && mStation >= 0 && mStation < 4) main->mReelStatus[mStation] = getStatus();
}

void cQdUnitSubAreaReel::raiseBet() {
    if (m_iBetLineNum < 5) ++m_iBetLineNum;
}

void cQdUnitSubAreaReel::applyGameResult(const QdGameResult& result, bool autoBet) {
    mResult = result;
    m_bAutoFlag = autoBet ? 1 : 0;
    mResultShown = 0;
    m_iFlowNo = kFlowResult;
    mFlowFrames = 0;
}

bool cQdUnitSubAreaReel::startJpAnnounce(int32_t kind) {
    if (m_iFlowNo != kFlowIdle && m_iFlowNo != kFlowNew) return false;
    m_iJpAnnounceKind = kind;
    m_iFlowNo = kFlowAnnounce;
    mFlowFrames = 0;
    return true;
}

void cQdUnitSubAreaReel::runMain() {
    if (mFinishRequest || mLeaveRequest) {
        setState(&cQdUnitSubAreaReel::stateMainEnd, "メイン処理終了");
        return;
    }
    ++mFlowFrames;
    switch (m_iFlowNo) {
    case kFlowNew:
        // An idle game is kept as new, so a resume starts it afresh.
        packResume();
        storeToResumeRecord();
        m_iFlowNo = kFlowIdle;
        break;
    case kFlowResult:
        if (mFlowFrames < kPresentFrames) break;
        m_iBetLineNum = 0;
        m_iFlowNo = kFlowClose;
        mFlowFrames = 0;
        packResume();
        storeToResumeRecord();
        break;
    case kFlowClose:
        if (mFlowFrames < kCloseFrames) break;
        mResultShown = 1;
        m_iFlowNo = kFlowNew;
        break;
    case kFlowAnnounce:
        if (mFlowFrames >= kAnnounceFrames) m_iFlowNo = kFlowIdle;
        break;
    default: break;
    }
    publish();
}
